// The commands of qel-cli as the parser sees them: each adds its arguments
// and options to the parser and says how it runs.
#include "commandline.h"

#include "commands.h"
#include "console.h"
#include "helptexts.h"

#include "ArchiveDirectory.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace qel;

namespace {

// -j 0 and no -j both mean every core.
unsigned jobsFor(unsigned asked)
{
    if (asked != 0)
        return asked;
    // The standard library may return 0 here when it cannot tell the number of cores; one thread
    // is used then, so the result is at least 1.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

// The parser keeps a reference to jobs and writes it during parsing, after this function has
// returned, so the variable must outlive the parse. The value stays as typed, 0 included; jobsFor
// turns it into a real thread count when the command runs.
void addJobs(CLI::App* command, unsigned& jobs, const char* what)
{
    command->add_option("-j,--jobs", jobs, std::string(what) + " on N threads (default and 0: one per core)")
        ->type_name("N")
        ->check(CLI::Validator(
            [](std::string& value) {
                // The length is tested before any conversion, so std::stoul below gets one to
                // three digits and can neither throw nor overflow. Signs, spaces and the empty
                // text fail here, and so does "0256", which has four characters although its value
                // is in range.
                const bool digits = !value.empty() && value.size() <= 3 &&
                                    value.find_first_not_of("0123456789") == std::string::npos;
                // An empty string is how a validator accepts a value; any other text is the error
                // shown. 256 passes, while 257 has three digits but is refused by this comparison.
                if (digits && std::stoul(value) <= 256)
                    return std::string();
                return "N is a number of threads from 0 to 256 (0: one per core), not '" + argumentText(value) + "'";
            },
            ""));
}

// Each --name takes exactly one pattern, so words after it remain free for the positional
// arguments: in "--name a* --name b* x" the globs are a* and b*, and x is left as an ENTRY.
// TakeAll keeps both patterns where a repeated option could otherwise be refused or reduced to
// one.
void addGlobs(CLI::App* command, std::vector<std::string>& globs)
{
    command->add_option("--name", globs, "Entries whose names match this shell pattern (repeatable)")
        ->type_name("GLOB")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// Copies the table into a vector, the form the membership check takes; the range ends at
// DataTypeCount, so that count must match the table's length.
std::vector<std::string> typeNames()
{
    return std::vector<std::string>(DataTypeNames, DataTypeNames + DataTypeCount);
}

// Both options fill the selection that also receives names and globs. The check's description is
// blanked so the option's help line does not repeat every type name; commands calling this
// therefore need TypeList in their footer, since the help text points to "types below". The verb
// ends both help lines.
void addTypeAndPointerOptions(CLI::App* command, EntrySelection& selection, const char* verb)
{
    command->add_option("--type", selection.types,
                        std::string("Entries of this data type (repeatable, types below): ") + verb)
        ->type_name("NAME")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(CLI::IsMember(typeNames()).description(""));
    command->add_flag("--pointers", selection.pointers,
                      std::string("Pointer entries (size 0, no data): ") + verb);
}

// The date is kept as text in a vector, so an empty vector tells that no --date was given, which a
// plain number could not. TakeLast makes the last one win: "--date 5 --date 9" leaves only "9". No
// check is attached, so whether the text is a number is not settled here.
void addDate(CLI::App* command, std::vector<std::string>& date)
{
    command->add_option("--date", date,
                        "Date every entry made with SECONDS since 1970, not with its file's modification time")
        ->type_name("SECONDS")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// The default wording suits commands that report success; verify and diff pass their own, because
// with them the exit code carries the answer.
void addQuiet(CLI::App* command, bool& quiet, const char* what = "No progress bar and no success messages")
{
    command->add_flag("-q,--quiet", quiet, what);
}

Command addList(CLI::App& app)
{
    // Shared ownership is needed because the parser holds references to these fields and fills
    // them after this function returns. The lambda below copies the pointer, and the returned
    // Command keeps the lambda, so the options live as long as that Command does. The other add
    // functions depend on the same arrangement.
    const auto options = std::make_shared<ListOptions>();
    CLI::App* command = app.add_subcommand("list", "Print the archive's entries, one per line");
    command->footer(helptext::ListDetails + std::string(helptext::TypeList));
    command->add_option("ARCHIVE", options->archive, "The h4r archive")->required();
    command->add_option("ENTRY", options->selection.names, "Exact entry names to list, as 'list' shows them");
    command->add_flag("--json", options->json, "Print one JSON array of objects instead (fields below)");
    addTypeAndPointerOptions(command, options->selection, "list these and the others named");
    addGlobs(command, options->selection.globs);
    // The accepted names come from SortFields, but the help text spells them out by hand, so a
    // change to that table has to be repeated here.
    command->add_option("--sort", options->sort, "Order by this JSON field: offset, number, path, name, type, size, "
                                                 "unpacked_size, date, compression or debug_size")
        ->type_name("FIELD")
        ->check(CLI::IsMember(std::vector<std::string>(SortFields, SortFields + SortFieldCount)).description(""));
    command->add_flag("--reverse", options->reverse, "Print the entries in the opposite order");
    // Nothing runs at this point: the call reads the options when it is made, which has to be
    // after parsing.
    const auto run = [options] { return runList(*options); };
    // The last value is false for list and cat and true for the other commands; the members are
    // set by position, so their order matters.
    return Command{command, run, false};
}

Command addCat(CLI::App& app)
{
    const auto options = std::make_shared<CatOptions>();
    CLI::App* command = app.add_subcommand("cat", "Print one entry's content, unpacked, to standard output");
    command->footer(helptext::CatDetails);
    command->add_option("ARCHIVE", options->archive, "The h4r archive")->required();
    // The name goes into a single string, not into a selection as with list and extract, so one
    // run handles one entry.
    command->add_option("ENTRY", options->entry, "The entry's name, as 'list' shows it")->required();
    const auto run = [options] { return runCat(*options); };
    return Command{command, run, false};
}

Command addExtract(CLI::App& app)
{
    const auto options = std::make_shared<ExtractOptions>();
    CLI::App* command =
        app.add_subcommand("extract", "Write entries into a folder as files, with the list file that 'build' reads");
    command->footer(helptext::ExtractDetails + std::string(helptext::TypeList));
    command->add_option("ARCHIVE", options->archive, "The h4r archive")->required();
    command->add_option("ENTRY", options->selection.names, "Exact entry names to extract, as 'list' shows them");
    command->add_option("-o,--output", options->directory,
                        "Folder for the files and the list (made when missing; default: the current folder)")
        ->type_name("DIR");
    addTypeAndPointerOptions(command, options->selection, "extract these and the others named");
    addGlobs(command, options->selection.globs);
    addJobs(command, options->jobs, "Extract");
    command->add_flag("-k,--keep-old-files", options->keepOldFiles,
                      "Never replace an existing file or list file: keep it and say so");
    addQuiet(command, options->quiet);
    const auto run = [options] {
        // The count is resolved here and not at registration, when the field still holds its
        // default. Repeating the step changes nothing, since a count other than 0 comes back as it
        // is.
        options->jobs = jobsFor(options->jobs);
        return runExtract(*options);
    };
    return Command{command, run, true};
}

Command addBuild(CLI::App& app)
{
    const auto options = std::make_shared<BuildOptions>();
    CLI::App* command = app.add_subcommand("build", "Build an archive from a list file and the files it names");
    command->footer(helptext::BuildDetails);
    command->add_option("LIST", options->list, "The h4l list file, as 'extract' writes it")->required();
    addJobs(command, options->jobs, "Pack (the archive is the same for every N)");
    command->add_flag("--follow", options->follow, "Pack data files that are symlinks leading out of LIST's folder");
    addQuiet(command, options->quiet);
    const auto run = [options] {
        options->jobs = jobsFor(options->jobs);
        return runBuild(*options);
    };
    return Command{command, run, true};
}

Command addDump(CLI::App& app)
{
    const auto options = std::make_shared<DumpOptions>();
    CLI::App* command = app.add_subcommand("dump", "Write the text report of every directory record");
    command->footer(helptext::DumpDetails);
    command->add_option("ARCHIVE", options->archive, "The h4r archive")->required();
    command->add_option("-o,--output", options->directory, "Folder for the report (default: the archive's folder)")
        ->type_name("DIR");
    addQuiet(command, options->quiet);
    const auto run = [options] { return runDump(*options); };
    return Command{command, run, true};
}

Command addVerify(CLI::App& app)
{
    const auto options = std::make_shared<VerifyOptions>();
    CLI::App* command = app.add_subcommand("verify", "Check the directory and every entry's data");
    command->footer(helptext::VerifyDetails);
    command->add_option("ARCHIVE", options->archive, "The h4r archive")->required();
    command->add_flag("--json", options->json, "Print one JSON object instead (fields below)");
    addQuiet(command, options->quiet, "Print nothing (but --json and errors): the exit code tells");
    const auto run = [options] { return runVerify(*options); };
    return Command{command, run, true};
}

Command addDiff(CLI::App& app)
{
    const auto options = std::make_shared<DiffOptions>();
    CLI::App* command = app.add_subcommand("diff", "Compare two archives entry by entry, by content");
    command->footer(helptext::DiffDetails);
    // Positional arguments are filled in the order they are added, so this line before the next is
    // what makes the first archive on the command line the first of the comparison.
    command->add_option("ARCHIVE_A", options->first, "The first h4r archive")->required();
    command->add_option("ARCHIVE_B", options->second, "The second h4r archive")->required();
    command->add_flag("--json", options->json, "Print one JSON object instead (fields below)");
    addQuiet(command, options->quiet, "Print nothing (but --json and errors): the exit code tells");
    const auto run = [options] { return runDiff(*options); };
    return Command{command, run, true};
}

Command addCreate(CLI::App& app)
{
    const auto options = std::make_shared<CreateOptions>();
    CLI::App* command = app.add_subcommand("create", "Make an archive straight from files and folders");
    command->footer(helptext::CreateDetails);
    command->add_option("OUT", options->archive, "The h4r archive to write")->required();
    // FILE takes any number of values and must come after OUT; added first, it would claim the
    // word meant for the output archive.
    command->add_option("FILE", options->inputs, "Files, and folders standing for the files in them")->required();
    // Each value is stored whole as NAME=PATH; it is not split or checked at this stage.
    command->add_option("--pointer", options->pointers, "A pointer entry NAME naming PATH (repeatable)")
        ->type_name("NAME=PATH")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    addJobs(command, options->jobs, "Pack (the archive is the same for every N)");
    addDate(command, options->date);
    command->add_flag("--follow", options->follow, "Take in files that symlinks in a FOLDER lead to outside it");
    addQuiet(command, options->quiet);
    const auto run = [options] {
        options->jobs = jobsFor(options->jobs);
        // The expanded list replaces the typed one before runCreate sees it, so the command works
        // only on the result. Unlike the job count, a second run would expand names that were
        // already expanded.
        options->inputs = expandFileArguments(options->inputs);
        return runCreate(*options);
    };
    return Command{command, run, true};
}

Command addUpdate(CLI::App& app)
{
    const auto options = std::make_shared<UpdateOptions>();
    CLI::App* command = app.add_subcommand("update", "Replace or add entries from files, in place");
    command->footer(helptext::UpdateDetails);
    command->add_option("ARCHIVE", options->archive, "The h4r archive")->required();
    // At least one file is required, and the words after ARCHIVE all land here; they are expanded
    // in the lambda below, as create does with its inputs.
    command->add_option("FILE", options->files, "Files to put in, as 'extract' writes them")->required();
    command->add_flag("-n,--dry-run", options->dryRun, "Print what would change; write nothing");
    addJobs(command, options->jobs, "Pack (the archive is the same for every N)");
    addDate(command, options->date);
    addQuiet(command, options->quiet);
    const auto run = [options] {
        options->jobs = jobsFor(options->jobs);
        options->files = expandFileArguments(options->files);
        return runUpdate(*options);
    };
    return Command{command, run, true};
}

Command addRemove(CLI::App& app)
{
    const auto options = std::make_shared<RemoveOptions>();
    CLI::App* command = app.add_subcommand("remove", "Remove entries from an archive, in place");
    command->footer(helptext::RemoveDetails);
    command->add_option("ARCHIVE", options->archive, "The h4r archive")->required();
    // Only the names of the selection can be filled: no type, pointer or glob option is added, so
    // those fields keep their defaults. With list and extract ENTRY may be left out, but here it
    // is required, so a bare "remove ARCHIVE" is refused by the parser.
    command->add_option("ENTRY", options->selection.names, "Exact entry names, as 'list' shows them")->required();
    command->add_flag("-n,--dry-run", options->dryRun, "Print what would change; write nothing");
    addQuiet(command, options->quiet);
    const auto run = [options] { return runRemove(*options); };
    return Command{command, run, true};
}

} // namespace

std::vector<Command> addCommands(CLI::App& app)
{
    // A braced list is evaluated from left to right, so the subcommands are registered in the
    // order written. The returned pointers refer to subcommands owned by app, which must therefore
    // outlive the vector; the vector in turn must be kept through parsing, because its lambdas
    // hold the options being filled.
    return {addList(app), addCat(app), addExtract(app), addBuild(app), addDump(app), addVerify(app), addDiff(app), addCreate(app), addUpdate(app), addRemove(app)};
}
