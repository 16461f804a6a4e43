// qel-cli: the archive tool from the command line.
#include "commands.h"
#include "console.h"

#include "ArchiveDirectory.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace qel;

#ifndef QEL_VERSION
#define QEL_VERSION "unknown"
#endif

namespace {

const char* const Overview = R"(A modding round trip:
  qel-cli list data.h4r --type strings      see what the archive holds
  qel-cli extract data.h4r -o work          files and work/data.h4l
  (change the files in work/)
  qel-cli build work/data.h4l               writes work/data.h4r
  qel-cli verify work/data.h4r              check it before sharing
  qel-cli diff data.h4r work/data.h4r       see what the mod changes

Exit codes: 0 success (diff: no difference); 1 a non-fatal problem (some
entries not extracted, verify found problems, diff found differences); 2 a
fatal error (an archive or list cannot be read, the build failed); 7 a wrong
command line. Ctrl-C or SIGTERM ends qel-cli by that signal (a shell reports
130 or 143) after removing what the command left unfinished. Long commands
show a progress bar when standard error is a terminal.

Run 'qel-cli help COMMAND' or 'qel-cli COMMAND --help' for a command's
options.)";

const char* const ListDetails = R"(Without ENTRY, --name, --type or --pointers every entry is listed;
otherwise the entries that any of them names (an ENTRY that names none is
told on standard error, exit code 1). --sort orders by a field, as the
window orders its columns: numbers and dates by value, texts byte by byte,
entries without a debug size last; equal values keep directory order.

Columns: Offset, Nr (entry number from 0), Path, Name, Type, Size (bytes in
the archive), Unpacked size, Date (local time), Compression (No stored, Yes
gzip, else the code), Debug size (bytes between the entry's data and the next
entry's data in offset order; empty when below 1). Names and paths are shown
as Latin-1 in UTF-8, control bytes as \xNN.

JSON fields: offset, number, path, name, type, size, unpacked_size, date
(seconds since 1970), compression (1 stored, 3 gzip), debug_size (also when
below 1); names and paths converted from Latin-1 to UTF-8.
)";

const char* const CatDetails = R"(Writes the entry's content to standard output, byte for byte as 'extract'
writes its file: stored data as they are, packed data unpacked. ENTRY is
the name as 'list' shows it; of entries of the same name, the first.
Exit code 1 when no entry has that name, when it is a pointer entry (it
has no data), or when its packed data are damaged (what can be unpacked
is written).
)";

const char* const ExtractDetails = R"(Without ENTRY, --name, --type or --pointers every entry is extracted;
otherwise the entries that any of them names. Each entry becomes DIR/<name
up to its last '.'><its type's extension>, packed entries unpacked; existing
files are replaced. DIR/<archive name>.h4l lists the extracted files in
directory order; the list always builds back into an archive of every
entry it names. Where two entries give the same file, the earlier one in
directory order writes it and the later one is not extracted, whatever -j
is; nor is an entry whose list line a build would refuse. Prints "N / M
files were extracted"; exit code 1 when some selected entry was not
extracted (each is named on standard error with the reason). When
interrupted, the files written stay and the list file is left as it was.
)";

const char* const BuildDetails = R"(The list's line 2 names the new archive; it is written into the list's
folder. Every data file is packed with gzip (level 6), bink and game_maps
files stored as they are. The new archive replaces an existing one of that
name only once it is complete: after a failure or Ctrl-C the old archive is
as it was and the temporary files of the build are removed. A replaced
archive is named on standard error with its old size. The count on line 3
bounds the entries: when lines follow those it takes, before [End], the
archive is built without them, they are counted on standard error, and the
exit code is 1.
)";

const char* const DumpDetails = R"(Writes <archive name>.log with one block per directory record (name, path,
type, offset, size, unpacked size, date, extra values).
)";

const char* const VerifyDetails = R"(Checks that the directory fits in the file, every entry's data lie inside
the file and overlap neither the header, the directory nor other entries'
data, every name can be extracted, stored entries have their unpacked size,
and packed entries inflate completely with right CRC-32 and length trailers
to the unpacked size the directory gives. Prints one line per problem with
the entry's number and name, then a summary; exit code 1 when there are
problems. With -q it prints nothing: the exit code tells.

JSON: {"archive", "entries", "checked_bytes", "problems": [{"kind",
"entry", "name", "other_entry", "expected", "actual", "message"}]}; entry
and name are null for a damaged directory, other_entry is null but for
data_overlap. Kinds: directory_damaged, name_refused, data_outside_file,
data_overlap, data_in_header, data_in_directory, stored_size_mismatch,
not_gzip, gzip_damaged, unpacked_size_mismatch, read_error.
)";

const char* const DiffDetails = R"(Prints the entries only in A, only in B, and changed: same name (and so
the same data type), but different unpacked bytes or pointer path, or a
pointer entry on one side and data on the other. Entries are compared by
content, not by offset or packing; entries of the same name pair up in
directory order. Exit code 1 when the archives differ; with -q nothing is
printed and the exit code tells, as with cmp -s.

JSON: {"a", "b", "only_in_a": [{"entry", "name"}], "only_in_b": [...],
"changed": [{"name", "entry_a", "entry_b", "changes", "path_a",
"path_b"}], "unchanged"}; changes holds some of "kind", "content",
"unreadable_in_a", "unreadable_in_b", "path".
)";

const char* const CreateDetails = R"(Each FILE becomes one entry, named, typed and packed as 'build' does from a
list line naming it: its name up to the last '.' followed by .h4d, packed
with gzip (bink and game_maps stored as they are). A FOLDER stands for the
regular files directly in it, in byte order of their names; its subfolders
are named on standard error and skipped. .h4d and .h4l files and OUT itself
are never taken in. Two files that give the same entry name are an error.
Pointer entries follow the files, named as the list line NAME|PATH names
them. OUT replaces an existing file only once it is complete.
)";

const char* const UpdateDetails = R"(Each FILE replaces the first entry of the name 'build' would give it
(keeping its place) or is added after the last entry, packed as 'build'
packs it. Every other entry keeps its stored bytes and its directory record
(date, extra value, compression code) as they are, copied, not re-packed.
The archive is written fresh and replaces the old one only when complete:
after a failure or Ctrl-C the old archive is as it was.
)";

const char* const RemoveDetails = R"(ENTRY is an exact entry name, as 'list' shows it; every entry of that name
is removed. An ENTRY the archive does not hold is an error and nothing is
written. Every other entry keeps its stored bytes and its directory record
as they are. The archive is written fresh and replaces the old one only
when complete.
)";

const char* const TypeList = R"(
Data types for --type: unknown, actor_sequence, adv_actor, adv_object,
animation, battlefield_preset_map, bitmap_raw, bink, castle, combat_actor,
combat_header_table_cache, combat_object, font, game_maps, layers, sound,
strings, table, terrain, transition.)";

// Help lines fit 80 columns: option and command descriptions wrap under
// themselves.
class WrappingFormatter : public CLI::Formatter {
public:
    std::string make_option_desc(const CLI::Option* option) const override
    {
        return wrap(CLI::Formatter::make_option_desc(option));
    }
    std::string make_subcommand(const CLI::App* command) const override
    {
        std::stringstream out;
        CLI::detail::format_help(out, command->get_display_name(true), wrap(command->get_description()),
                                 column_width_);
        return out.str();
    }

private:
    std::string wrap(const std::string& text) const
    {
        const std::size_t width = 79 - column_width_;
        std::string out;
        std::size_t lineLength = 0;
        std::istringstream words(text);
        for (std::string word; words >> word;) {
            if (lineLength > 0 && lineLength + 1 + word.size() > width) {
                out += '\n';
                lineLength = 0;
            } else if (lineLength > 0) {
                out += ' ';
                ++lineLength;
            }
            out += word;
            lineLength += word.size();
        }
        return out;
    }
};

// -j 0 and no -j both mean every core.
unsigned jobsFor(unsigned asked)
{
    if (asked != 0)
        return asked;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

void addJobs(CLI::App* command, unsigned& jobs, const char* what)
{
    command->add_option("-j,--jobs", jobs, std::string(what) + " on N threads (default and 0: one per core)")
        ->type_name("N")
        ->check(CLI::Range(0u, 256u).description(""));
}

void addGlobs(CLI::App* command, std::vector<std::string>& globs)
{
    command->add_option("--name", globs, "Entries whose names match this shell pattern (repeatable)")
        ->type_name("GLOB")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// The option of command that arg (not "-" or "--") names: "--name" of
// "--name=x", "-j" of "-j4".
std::string optionNameOf(const std::string& arg)
{
    if (arg.compare(0, 2, "--") == 0)
        return arg.substr(0, arg.find('='));
    return arg.substr(0, 2);
}

// The mistakes that CLI11 names poorly or not at all: a command that does
// not exist, and an option the command does not have (which CLI11 tells
// only after a missing required option). Empty when there is none.
std::string findUsageMistake(const CLI::App& app, int argc, char** argv)
{
    int at = 1;
    for (; at < argc && argv[at][0] == '-' && std::string(argv[at]) != "--"; ++at) {
        if (!app.get_option_no_throw(optionNameOf(argv[at])))
            return "unknown option '" + std::string(argv[at]) + "'; run 'qel-cli --help'";
    }
    if (at >= argc || std::string(argv[at]) == "--")
        return std::string();
    const CLI::App* command = nullptr;
    std::string commands;
    for (const CLI::App* candidate : app.get_subcommands({})) {
        commands += (commands.empty() ? "" : ", ") + candidate->get_name();
        if (candidate->get_name() == argv[at])
            command = candidate;
    }
    if (!command)
        return "'" + argumentText(argv[at]) + "' is not a command; the commands are " + commands;
    for (int i = at + 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--")
            break;
        if (arg.size() < 2 || arg[0] != '-')
            continue;
        if (!command->get_option_no_throw(optionNameOf(arg)))
            return command->get_name() + ": unknown option '" + argumentText(arg) + "'; run 'qel-cli help " +
                   command->get_name() + "'";
    }
    return std::string();
}

// qel-cli help [COMMAND]: the help of the program or of one command.
int runHelp(const CLI::App& app, const std::string& name)
{
    if (name.empty()) {
        // app.help() would show the help of the command parsed: help's own
        printOut("%s", app.get_formatter()->make_help(&app, "qel-cli", CLI::AppFormatMode::Normal).c_str());
        return ExitSuccess;
    }
    for (const CLI::App* command : app.get_subcommands({})) {
        if (command->get_name() == name) {
            printOut("%s", command->help("qel-cli").c_str());
            return ExitSuccess;
        }
    }
    reportError("'" + argumentText(name) + "' is not a command; run 'qel-cli help'");
    return ExitUsage;
}

std::vector<std::string> typeNames()
{
    return std::vector<std::string>(DataTypeNames, DataTypeNames + DataTypeCount);
}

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

void addQuiet(CLI::App* command, bool& quiet, const char* what = "No progress bar and no success messages")
{
    command->add_flag("-q,--quiet", quiet, what);
}

} // namespace

int main(int argc, char** argv)
{
    ignoreBrokenPipe();
    CLI::App app("Lists, prints, extracts, builds, creates, updates, dumps, verifies and compares\n"
                 "h4r archives.",
                 "qel-cli");
    app.formatter(std::make_shared<WrappingFormatter>());
    app.set_version_flag("--version", std::string("qel-cli ") + QEL_VERSION);
    app.require_subcommand(1);

    ListOptions list;
    CLI::App* listCommand = app.add_subcommand("list", "Print the archive's entries, one per line");
    listCommand->footer(ListDetails + std::string(TypeList));
    listCommand->add_option("ARCHIVE", list.archive, "The h4r archive")->required();
    listCommand->add_option("ENTRY", list.selection.names, "Exact entry names to list, as 'list' shows them");
    listCommand->add_flag("--json", list.json, "Print one JSON array of objects instead (fields below)");
    addTypeAndPointerOptions(listCommand, list.selection, "list these and the others named");
    addGlobs(listCommand, list.selection.globs);
    listCommand->add_option("--sort", list.sort, "Order by this JSON field: offset, number, path, name, type, size, "
                                                 "unpacked_size, date, compression or debug_size")
        ->type_name("FIELD")
        ->check(CLI::IsMember(std::vector<std::string>(SortFields, SortFields + SortFieldCount)).description(""));
    listCommand->add_flag("--reverse", list.reverse, "Print the entries in the opposite order");

    CatOptions cat;
    CLI::App* catCommand = app.add_subcommand("cat", "Print one entry's content, unpacked, to standard output");
    catCommand->footer(CatDetails);
    catCommand->add_option("ARCHIVE", cat.archive, "The h4r archive")->required();
    catCommand->add_option("ENTRY", cat.entry, "The entry's name, as 'list' shows it")->required();

    ExtractOptions extract;
    CLI::App* extractCommand =
        app.add_subcommand("extract", "Write entries into a folder as files, with the list file that 'build' reads");
    extractCommand->footer(ExtractDetails + std::string(TypeList));
    extractCommand->add_option("ARCHIVE", extract.archive, "The h4r archive")->required();
    extractCommand->add_option("ENTRY", extract.selection.names, "Exact entry names to extract, as 'list' shows them");
    extractCommand->add_option("-o,--output", extract.directory, "Folder for the files and the list (made when missing)")
        ->type_name("DIR")
        ->required();
    addTypeAndPointerOptions(extractCommand, extract.selection, "extract these and the others named");
    addGlobs(extractCommand, extract.selection.globs);
    addJobs(extractCommand, extract.jobs, "Extract");
    addQuiet(extractCommand, extract.quiet);

    BuildOptions build;
    CLI::App* buildCommand = app.add_subcommand("build", "Build an archive from a list file and the files it names");
    buildCommand->footer(BuildDetails);
    buildCommand->add_option("LIST", build.list, "The h4l list file, as 'extract' writes it")->required();
    addJobs(buildCommand, build.jobs, "Pack (the archive is the same for every N)");
    addQuiet(buildCommand, build.quiet);

    DumpOptions dump;
    CLI::App* dumpCommand = app.add_subcommand("dump", "Write the text report of every directory record");
    dumpCommand->footer(DumpDetails);
    dumpCommand->add_option("ARCHIVE", dump.archive, "The h4r archive")->required();
    dumpCommand->add_option("-o,--output", dump.directory, "Folder for the report (default: the archive's folder)")
        ->type_name("DIR");
    addQuiet(dumpCommand, dump.quiet);

    VerifyOptions verify;
    CLI::App* verifyCommand = app.add_subcommand("verify", "Check the directory and every entry's data");
    verifyCommand->footer(VerifyDetails);
    verifyCommand->add_option("ARCHIVE", verify.archive, "The h4r archive")->required();
    verifyCommand->add_flag("--json", verify.json, "Print one JSON object instead (fields below)");
    addQuiet(verifyCommand, verify.quiet, "Print nothing (but --json and errors): the exit code tells");

    DiffOptions diff;
    CLI::App* diffCommand = app.add_subcommand("diff", "Compare two archives entry by entry, by content");
    diffCommand->footer(DiffDetails);
    diffCommand->add_option("ARCHIVE_A", diff.first, "The first h4r archive")->required();
    diffCommand->add_option("ARCHIVE_B", diff.second, "The second h4r archive")->required();
    diffCommand->add_flag("--json", diff.json, "Print one JSON object instead (fields below)");
    addQuiet(diffCommand, diff.quiet, "Print nothing (but --json and errors): the exit code tells");

    CreateOptions create;
    CLI::App* createCommand = app.add_subcommand("create", "Make an archive straight from files and folders");
    createCommand->footer(CreateDetails);
    createCommand->add_option("OUT", create.archive, "The h4r archive to write")->required();
    createCommand->add_option("FILE", create.inputs, "Files, and folders standing for the files in them")->required();
    createCommand->add_option("--pointer", create.pointers, "A pointer entry NAME naming PATH (repeatable)")
        ->type_name("NAME=PATH")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    addQuiet(createCommand, create.quiet);

    UpdateOptions update;
    CLI::App* updateCommand = app.add_subcommand("update", "Replace or add entries from files, in place");
    updateCommand->footer(UpdateDetails);
    updateCommand->add_option("ARCHIVE", update.archive, "The h4r archive")->required();
    updateCommand->add_option("FILE", update.files, "Files to put in, as 'extract' writes them")->required();
    updateCommand->add_flag("-n,--dry-run", update.dryRun, "Print what would change; write nothing");
    addQuiet(updateCommand, update.quiet);

    RemoveOptions removal;
    CLI::App* removeCommand = app.add_subcommand("remove", "Remove entries from an archive, in place");
    removeCommand->footer(RemoveDetails);
    removeCommand->add_option("ARCHIVE", removal.archive, "The h4r archive")->required();
    removeCommand->add_option("ENTRY", removal.selection.names, "Exact entry names, as 'list' shows them")->required();
    removeCommand->add_flag("-n,--dry-run", removal.dryRun, "Print what would change; write nothing");
    addQuiet(removeCommand, removal.quiet);

    // set last, so that the commands show their own details instead
    app.footer(Overview);

    std::string helpTopic;
    CLI::App* helpCommand = app.add_subcommand("help", "Print the help of qel-cli or of one command");
    helpCommand->add_option("COMMAND", helpTopic, "The command");

    const std::string mistake = findUsageMistake(app, argc, argv);
    if (!mistake.empty()) {
        reportError(mistake);
        return ExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0)
            return finishOutput(app.exit(error) == 0 ? ExitSuccess : ExitUsage);
        reportError(std::string(error.what()) + "; run 'qel-cli --help'");
        return ExitUsage;
    }
    extract.jobs = jobsFor(extract.jobs);
    build.jobs = jobsFor(build.jobs);

    // list, cat and help only read: Ctrl-C ends them at once. The other
    // commands write files or run long; they stop at the next check and
    // clean up.
    if (helpCommand->parsed())
        return finishOutput(runHelp(app, helpTopic));
    if (listCommand->parsed())
        return finishOutput(runList(list));
    if (catCommand->parsed())
        return finishOutput(runCat(cat));
    installInterruptHandler();
    int code = ExitSuccess;
    if (extractCommand->parsed())
        code = runExtract(extract);
    else if (buildCommand->parsed())
        code = runBuild(build);
    else if (dumpCommand->parsed())
        code = runDump(dump);
    else if (verifyCommand->parsed())
        code = runVerify(verify);
    else if (createCommand->parsed())
        code = runCreate(create);
    else if (updateCommand->parsed())
        code = runUpdate(update);
    else if (removeCommand->parsed())
        code = runRemove(removal);
    else
        code = runDiff(diff);
    // A command stopped by the signal has cleaned up; ending by that signal
    // instead of exiting tells the shell it was stopped, which an exit code
    // cannot: bash goes on with a loop after a program that exits, even
    // with 130. A command that finished despite a late signal exits as usual.
    if (interrupted() && code == interruptExitCode())
        endByCaughtSignal();
    return finishOutput(code);
}
