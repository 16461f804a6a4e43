// qel-cli verify: one line per problem and per warning, then a summary.
#include "commands.h"
#include "console.h"

#include "ops/failuretexts.h"
#include "ops/verify.h"

#include <cstdio>
#include <string>

using namespace qel;

namespace {

// Takes 64 bits so that entry indices and byte counts share one helper. The result is a string, so
// printText passes it with %s and needs no format letter that matches the integer's width.
std::string number(std::uint64_t value)
{
    return std::to_string(value);
}

// Leaves out the entry's own name, because printText puts it in front of the sentence and
// printJson writes it as a field of its own. What expected and actual stand for changes with the
// kind, so each case has to read them in its own way.
std::string describe(const VerifyProblem& p, const ArchiveDirectory& d)
{
    switch (p.kind) {
    case VerifyProblemKind::DirectoryDamaged:
        return "the directory does not fit in the file: the archive is truncated or damaged";
    case VerifyProblemKind::NameRefused:
        // Only UnsafeName is worded here, since its cause depends on the entry; the other refusals
        // take their sentence from describeRefusal.
        if (p.refusal != ExtractRefusal::UnsafeName)
            return std::string("extraction refuses this entry: ") + describeRefusal(p.refusal);
        // A pointer entry with a path can be refused for its name or for that path, so the
        // sentence names both. With an empty path, or for another sort of entry, it blames the
        // name alone.
        return isPointerEntry(d, p.entry) && d.paths[p.entry][0] != '\0'
                   ? "extraction refuses this entry: its name holds '|' or a control byte, or its pointer path a "
                     "control byte"
                   : "extraction refuses this name: it holds '|', a control byte or a path separator";
    case VerifyProblemKind::NameCut:
        return "extraction refuses this entry: its name is longer than 255 bytes and was cut when the archive was "
               "read, so it cannot be written back as it is";
    case VerifyProblemKind::PathCut:
        // The same cut has two outcomes: it stops the extraction of a pointer entry, while for
        // other entries it matters only when update or remove copies them.
        return isPointerEntry(d, p.entry)
                   ? "extraction refuses this entry: its pointer path is longer than 255 bytes and was cut when the "
                     "archive was read, so it cannot be written back as it is"
                   : "its path is longer than 255 bytes and was cut when the archive was read, so update and "
                     "remove cannot copy the entry as it is";
    case VerifyProblemKind::SharedFile:
        // otherEntry is used as an index into d.names, so it must hold a real entry for this kind
        // and for DataOverlap.
        return "extraction refuses this entry: entry " + number(p.otherEntry) + " " +
               quotedName(d.names[p.otherEntry].data()) + " writes the same file";
    case VerifyProblemKind::DataOutsideFile:
        // Here expected is where the data end and actual is the size of the file.
        return "its data end at byte " + number(p.expected) + ", past the end of the file (" + number(p.actual) +
               " bytes)";
    case VerifyProblemKind::DataOverlap:
        return "its data overlap those of entry " + number(p.otherEntry) + " " +
               quotedName(d.names[p.otherEntry].data());
    case VerifyProblemKind::DataInHeader:
        // The range is half-open: expected is its first byte and actual the byte after its last.
        // With 0 and 64 the sentence reads "bytes 0 to 63".
        return "its data overlap the archive's header (bytes " + number(p.expected) + " to " +
               number(p.actual - 1) + ")";
    case VerifyProblemKind::DataInDirectory:
        // Half-open in the same way as the header's range, hence the minus one.
        return "its data overlap the archive's directory (bytes " + number(p.expected) + " to " +
               number(p.actual - 1) + ")";
    case VerifyProblemKind::StoredSizeMismatch:
        return "stored data of " + number(p.actual) + " bytes, but the directory gives an unpacked size of " +
               number(p.expected);
    case VerifyProblemKind::NotGzip:
        return "packed data that are not a gzip stream";
    case VerifyProblemKind::GzipDamaged:
        // actual counts what inflated before the damage, so it is no measure of the whole stream.
        return "packed data are damaged (bad stream, CRC-32 or length, or bytes after the end): " +
               number(p.actual) + " bytes inflate before the damage, the directory says " + number(p.expected);
    case VerifyProblemKind::UnpackedSizeMismatch:
        return "packed data inflate to " + number(p.actual) + " bytes, but the directory says " + number(p.expected);
    case VerifyProblemKind::ReadError:
        return "its data could not be read";
    }
    // Each case above returns, so only a value without a case gets here. Leaving out a default
    // label lets a compiler warn when a new kind is not handled.
    return "unknown problem";
}

// The problem's kind as the JSON output names it.
const char* kindName(VerifyProblemKind kind)
{
    // Programs reading the JSON match these words, so rewording a sentence in describe is harmless
    // to them, but changing a word here is not.
    switch (kind) {
    case VerifyProblemKind::DirectoryDamaged: return "directory_damaged";
    case VerifyProblemKind::NameRefused: return "name_refused";
    case VerifyProblemKind::NameCut: return "name_cut";
    case VerifyProblemKind::PathCut: return "path_cut";
    case VerifyProblemKind::SharedFile: return "shared_file";
    case VerifyProblemKind::DataOutsideFile: return "data_outside_file";
    case VerifyProblemKind::DataOverlap: return "data_overlap";
    case VerifyProblemKind::DataInHeader: return "data_in_header";
    case VerifyProblemKind::DataInDirectory: return "data_in_directory";
    case VerifyProblemKind::StoredSizeMismatch: return "stored_size_mismatch";
    case VerifyProblemKind::NotGzip: return "not_gzip";
    case VerifyProblemKind::GzipDamaged: return "gzip_damaged";
    case VerifyProblemKind::UnpackedSizeMismatch: return "unpacked_size_mismatch";
    case VerifyProblemKind::ReadError: return "read_error";
    }
    return "unknown";
}

// The warning's sentence, as the text output prints it after "warning: ".
std::string describe(const VerifyWarning& w, const ArchiveDirectory& d)
{
    // Only the case collision reads otherEntry and d; the other two sentences are fixed.
    switch (w.kind) {
    case VerifyWarningKind::WindowsDeviceName:
        return "extraction on Windows refuses this entry: its file name is a device name there (CON, PRN, AUX, NUL, "
               "COM0-9, LPT0-9, CONIN$ or CONOUT$, whatever follows its first '.')";
    case VerifyWarningKind::WindowsForbiddenCharacter:
        return "extraction on Windows refuses this entry: its file name holds one of < > : \" | ? *";
    case VerifyWarningKind::WindowsCaseCollision:
        return "extraction on Windows refuses this entry: its file name differs only in case from that of entry " +
               number(w.otherEntry) + " " + quotedName(d.names[w.otherEntry].data());
    }
    return "unknown warning";
}

// The warning's kind as the JSON output names it.
const char* kindName(VerifyWarningKind kind)
{
    switch (kind) {
    case VerifyWarningKind::WindowsDeviceName: return "windows_device_name";
    case VerifyWarningKind::WindowsForbiddenCharacter: return "windows_forbidden_character";
    case VerifyWarningKind::WindowsCaseCollision: return "windows_case_collision";
    }
    return "unknown";
}

// "N problems", followed by " and M warnings" when there are any.
std::string findingsText(const VerifyReport& report)
{
    const std::size_t problems = report.problems.size();
    const std::size_t warnings = report.warnings.size();
    // The count of problems is given even when it is zero: no problems and one warning give "0
    // problems and 1 warning".
    std::string text = number(problems) + (problems == 1 ? " problem" : " problems");
    if (warnings > 0)
        text += " and " + number(warnings) + (warnings == 1 ? " warning" : " warnings");
    return text;
}

// Prints the problems, then the warnings, then the summary, which comes out even when nothing was
// found.
void printText(const VerifyOptions& options, const VerifyReport& report, const ArchiveDirectory& archive)
{
    for (const VerifyProblem& p : report.problems) {
        // A damaged directory belongs to no entry, so p.entry must not be used to index the names.
        if (p.kind == VerifyProblemKind::DirectoryDamaged)
            printOut("%s: %s\n", options.archive.c_str(), describe(p, archive).c_str());
        else
            printOut("%s: entry %u %s: %s\n", options.archive.c_str(), p.entry,
                     quotedName(archive.names[p.entry].data()).c_str(), describe(p, archive).c_str());
    }
    for (const VerifyWarning& w : report.warnings)
        printOut("%s: entry %u %s: warning: %s\n", options.archive.c_str(), w.entry,
                 quotedName(archive.names[w.entry].data()).c_str(), describe(w, archive).c_str());
    // The strings behind these c_str() calls are temporaries that live until the end of the full
    // expression, so the pointers stay valid throughout the call.
    printOut("%s: %s in %u entr%s (%s bytes of packed data inflated)\n", options.archive.c_str(),
             findingsText(report).c_str(), report.entries, report.entries == 1 ? "y" : "ies",
             number(report.checkedBytes).c_str());
}

// One object: the archive, its entries, the packed bytes inflated, the
// problems, each with its kind, entry (null for the directory), name,
// the entry it overlaps (else null), expected and actual numbers, and the
// sentence the text output prints, and the warnings, each with its kind,
// entry, name, the entry it collides with (else null) and its sentence.
void printJson(const VerifyOptions& options, const VerifyReport& report, const ArchiveDirectory& archive)
{
    std::string out = "{\"archive\":" + jsonArgument(options.archive);
    out += ",\"entries\":" + number(report.entries);
    out += ",\"checked_bytes\":" + number(report.checkedBytes);
    out += ",\"problems\":[";
    for (std::size_t k = 0; k < report.problems.size(); ++k) {
        const VerifyProblem& p = report.problems[k];
        // Guards both uses of p.entry below, for the same reason as in printText.
        const bool ofEntry = p.kind != VerifyProblemKind::DirectoryDamaged;
        // The separator goes before an object rather than after it, so the last one leaves no
        // trailing comma.
        out += k == 0 ? "\n" : ",\n";
        out += "{\"kind\":\"" + std::string(kindName(p.kind)) + "\"";
        out += ",\"entry\":" + (ofEntry ? number(p.entry) : std::string("null"));
        out += ",\"name\":" + (ofEntry ? jsonString(archive.names[p.entry].data()) : std::string("null"));
        // Only these two kinds name a second entry; the others write null, so that a reader does
        // not take a leftover index for a real one.
        out += ",\"other_entry\":" +
               (p.kind == VerifyProblemKind::DataOverlap || p.kind == VerifyProblemKind::SharedFile
                    ? number(p.otherEntry)
                    : std::string("null"));
        // Both numbers are written for every kind, including those whose sentence does not mention
        // them.
        out += ",\"expected\":" + number(p.expected);
        out += ",\"actual\":" + number(p.actual);
        out += ",\"message\":" + jsonArgument(describe(p, archive)) + "}";
    }
    // An empty list closes on the same line as "[]".
    out += report.problems.empty() ? "]" : "\n]";
    out += ",\"warnings\":[";
    for (std::size_t k = 0; k < report.warnings.size(); ++k) {
        const VerifyWarning& w = report.warnings[k];
        out += k == 0 ? "\n" : ",\n";
        out += "{\"kind\":\"" + std::string(kindName(w.kind)) + "\"";
        out += ",\"entry\":" + number(w.entry);
        out += ",\"name\":" + jsonString(archive.names[w.entry].data());
        out += ",\"other_entry\":" +
               (w.kind == VerifyWarningKind::WindowsCaseCollision ? number(w.otherEntry) : std::string("null"));
        out += ",\"message\":" + jsonArgument(describe(w, archive)) + "}";
    }
    out += report.warnings.empty() ? "]}\n" : "\n]}\n";
    writeOut(out.data(), out.size());
}

} // namespace

// Checks the archive with progress shown, then settles the outcome in order: interrupted, not
// checked, checked. A report is printed only in the last case.
int runVerify(const VerifyOptions& options)
{
    ArchiveDirectory archive;
    VerifyReport report;
    ArchiveStatus status = ArchiveStatus::Loaded;
    ProgressBar bar("verify", options.quiet);
    // Returning false asks the check to stop, which is how an interrupt reaches it. The bar is
    // captured by reference and must outlive the call.
    const VerifyProgress progress = [&bar](std::uint64_t done, std::uint64_t total) {
        bar.show(done, total);
        return !interrupted();
    };
    const KindResult<VerifyEnd> checked = verifyArchive(archive, options.archive.c_str(), report, status, progress);
    // Clears the bar before anything else is printed, so that messages do not share its line.
    bar.clear();
    // Tested before the result, because a check stopped by the callback would otherwise be
    // reported as an error of the archive.
    if (interrupted())
        return interruptExitCode();
    if (checked.kind() != VerifyEnd::Checked) {
        reportError(options.archive,
                    describeArchiveStatus(status, checked.systemError(), archive.unallocatedEntries));
        return ExitFatal;
    }
    // json is tested first, so quiet does not suppress it; quiet text output leaves only the exit
    // code to tell the result.
    if (options.json)
        printJson(options, report, archive);
    else if (!options.quiet)
        printText(options, report, archive);
    // warnings leave the exit code as it is: the archive is sound
    return report.problems.empty() ? ExitSuccess : ExitProblems;
}
