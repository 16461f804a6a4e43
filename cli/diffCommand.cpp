// qel-cli diff: what changed between two archives, by content.
#include "commands.h"
#include "console.h"

#include "ops/compare.h"
#include "platform/fileio.h"
#include "format/openarchive.h"

#include <string>
#include <utility>

using namespace qel;

namespace {

// " (name longer than 255 bytes, cut when read)" for an entry whose name,
// path or both load cut, else nothing.
std::string cutNote(const ArchiveDirectory& archive, ui32 entry)
{
    // Both cut gives " (name and path longer than 255 bytes, cut when read)", one alone names just
    // that part. The leading space lets callers put the note straight after a quoted name, and the
    // empty string leaves their line unchanged.
    const bool nameCut = nameWasCut(archive, entry);
    const bool pathCut = pathWasCut(archive, entry);
    if (!nameCut && !pathCut)
        return "";
    return std::string(" (") + (nameCut && pathCut ? "name and path" : nameCut ? "name" : "path") +
           " longer than 255 bytes, cut when read)";
}

// The changes of one pair, in words: "content, path "a" -> "b"".
std::string describeChanges(const EntryDifference& d, const ArchiveDirectory& a, const ArchiveDirectory& b)
{
    std::string text;
    auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    // Each row pairs one bit of d.changes with its words, and the rows set the order in the
    // message. NameCutInFirst with PathCutInSecond becomes "name in A and path in B longer than
    // 255 bytes, cut when read (...)".
    const std::pair<unsigned, const char*> cutTexts[] = {
        {NameCutInFirst, "name in A"},
        {PathCutInFirst, "path in A"},
        {NameCutInSecond, "name in B"},
        {PathCutInSecond, "path in B"},
    };
    std::string cut;
    // Inside this loop text is a row of the table and hides the string being built; add still
    // appends to the outer one, which it captured by reference.
    for (const auto& text : cutTexts) {
        if (d.changes & text.first)
            cut += (cut.empty() ? "" : " and ") + std::string(text.second);
    }
    if (!cut.empty())
        add(cut + " longer than 255 bytes, cut when read (only the first 255 bytes compared)");
    // The flag says only that the kinds differ, so looking at A is enough: a pointer entry there
    // means a data entry in B.
    if (d.changes & ChangedKind)
        add(isPointerEntry(a, d.first) ? "pointer entry -> data entry" : "data entry -> pointer entry");
    if (d.changes & ChangedContent)
        add("content");
    if (d.changes & UnreadableInFirst)
        add("data in A cannot be read");
    if (d.changes & UnreadableInSecond)
        add("data in B cannot be read");
    if (d.changes & ChangedPath)
        add("path " + quotedName(a.paths[d.first].data()) + " -> " + quotedName(b.paths[d.second].data()));
    return text;
}

// Prints one line per difference in the report's order, then the totals. Three totals are counted
// in the same switch that prints, so they agree with the lines above them; the unchanged count
// comes from the report, as unchanged pairs have no line.
void printText(const DiffOptions& options, const ComparisonReport& report, const ArchiveDirectory& first,
               const ArchiveDirectory& second)
{
    std::size_t onlyFirst = 0;
    std::size_t onlySecond = 0;
    std::size_t changed = 0;
    for (const EntryDifference& d : report.differences) {
        switch (d.kind) {
        case EntryDifference::Kind::OnlyInFirst:
            ++onlyFirst;
            printOut("only in A: entry %u %s%s\n", d.first, quotedName(first.names[d.first].data()).c_str(),
                     cutNote(first, d.first).c_str());
            break;
        case EntryDifference::Kind::OnlyInSecond:
            ++onlySecond;
            printOut("only in B: entry %u %s%s\n", d.second, quotedName(second.names[d.second].data()).c_str(),
                     cutNote(second, d.second).c_str());
            break;
        case EntryDifference::Kind::Changed:
            ++changed;
            printOut("changed: %s (entry %u in A, %u in B): %s\n", quotedName(first.names[d.first].data()).c_str(),
                     d.first, d.second, describeChanges(d, first, second).c_str());
            break;
        }
    }
    printOut("A = %s, B = %s: %zu only in A, %zu only in B, %zu changed, %u unchanged\n", options.first.c_str(),
             options.second.c_str(), onlyFirst, onlySecond, changed, report.unchanged);
}

// The changes of a pair as JSON strings.
std::string changeList(unsigned changes)
{
    // The table's order, not the value of the flags, sets the order in the array: ChangedPath with
    // ChangedContent gives ["content","path"]. No flag set gives [].
    const std::pair<unsigned, const char*> names[] = {
        {ChangedKind, "kind"},
        {ChangedContent, "content"},
        {UnreadableInFirst, "unreadable_in_a"},
        {UnreadableInSecond, "unreadable_in_b"},
        {ChangedPath, "path"},
        {NameCutInFirst, "name_cut_in_a"},
        {PathCutInFirst, "path_cut_in_a"},
        {NameCutInSecond, "name_cut_in_b"},
        {PathCutInSecond, "path_cut_in_b"},
    };
    std::string out = "[";
    for (const auto& name : names) {
        // out starts as "[", so a size above 1 means a name is already there and a comma is due.
        if (changes & name.first)
            out += std::string(out.size() > 1 ? "," : "") + "\"" + name.second + "\"";
    }
    return out + "]";
}

// The two cut flags are written as bare true or false, so a JSON reader gets booleans and not
// strings.
std::string entryObject(ui32 entry, const ArchiveDirectory& archive)
{
    auto flag = [](bool value) { return value ? std::string("true") : std::string("false"); };
    return "{\"entry\":" + std::to_string(entry) + ",\"name\":" + jsonString(archive.names[entry].data()) +
           ",\"name_cut\":" + flag(nameWasCut(archive, entry)) + ",\"path_cut\":" +
           flag(pathWasCut(archive, entry)) + "}";
}

// One object: both archives, the entries only in A and only in B (with
// whether their name and path were cut when read), the changed pairs with
// what changed and both pointer paths, and the count of unchanged pairs.
void printJson(const DiffOptions& options, const ComparisonReport& report, const ArchiveDirectory& first,
               const ArchiveDirectory& second)
{
    std::string onlyFirst;
    std::string onlySecond;
    std::string changed;
    // Every item starts on its own line, with a comma before all but the first. The array lambda
    // below relies on this: two items become "[", a line for each and "]" on a last line, while an
    // empty list becomes "[]".
    auto append = [](std::string& list, const std::string& item) { list += (list.empty() ? "\n" : ",\n") + item; };
    for (const EntryDifference& d : report.differences) {
        switch (d.kind) {
        case EntryDifference::Kind::OnlyInFirst:
            append(onlyFirst, entryObject(d.first, first));
            break;
        case EntryDifference::Kind::OnlyInSecond:
            append(onlySecond, entryObject(d.second, second));
            break;
        case EntryDifference::Kind::Changed:
            append(changed, "{\"name\":" + jsonString(first.names[d.first].data()) +
                                ",\"entry_a\":" + std::to_string(d.first) + ",\"entry_b\":" +
                                std::to_string(d.second) + ",\"changes\":" + changeList(d.changes) +
                                ",\"path_a\":" + jsonString(first.paths[d.first].data()) +
                                ",\"path_b\":" + jsonString(second.paths[d.second].data()) + "}");
            break;
        }
    }
    auto array = [](const std::string& items) { return "[" + items + (items.empty() ? "]" : "\n]"); };
    const std::string out = "{\"a\":" + jsonArgument(options.first) + ",\"b\":" + jsonArgument(options.second) +
                            ",\"only_in_a\":" + array(onlyFirst) + ",\"only_in_b\":" + array(onlySecond) +
                            ",\"changed\":" + array(changed) +
                            ",\"unchanged\":" + std::to_string(report.unchanged) + "}\n";
    writeOut(out.data(), out.size());
}

// Loads the directory by path, then opens the file again for the data and leaves it in file, which
// the caller must keep as long as it compares. On failure the reason is already reported, so the
// caller only has to return its exit code.
bool load(ArchiveDirectory& archive, const std::string& path, FileHandle& file)
{
    const KindResult<ArchiveStatus> opened = openArchive(archive, path.c_str());
    ArchiveStatus status = opened.kind();
    // The second open is tried only after a readable first one, so an earlier failure keeps its
    // own status. Any result but Loaded here is told as a changed archive.
    if (isReadable(status) && openLoadedArchive(archive, file).kind() != ArchiveStatus::Loaded)
        status = ArchiveStatus::Changed;
    if (!isReadable(status) || !file) {
        reportError(path, describeArchiveStatus(status, opened.systemError(), archive.unallocatedEntries));
        return false;
    }
    return true;
}

} // namespace

// Compares two archives by content and turns the result into an exit code: success without
// differences, ExitProblems with some, ExitFatal when an archive cannot be loaded or compared. The
// code is the same with --quiet, so scripts can rely on it alone.
int runDiff(const DiffOptions& options)
{
    ArchiveDirectory first;
    ArchiveDirectory second;
    FileHandle firstFile;
    FileHandle secondFile;
    // When A fails to load, B is not tried, so only A's failure is reported.
    if (!load(first, options.first, firstFile) || !load(second, options.second, secondFile))
        return ExitFatal;

    ComparisonReport report;
    ProgressBar bar("diff", options.quiet);
    // Besides moving the bar, this is how a signal reaches the comparison: it returns false once
    // one has arrived.
    const CompareProgress progress = [&bar](std::uint64_t done, std::uint64_t total) {
        bar.show(done, total);
        return !interrupted();
    };
    const bool compared = compareArchives(first, firstFile.get(), second, secondFile.get(), report, progress);
    bar.clear();
    // Asked before compared is looked at, so that a stop is not reported as archives that could
    // not be read. A signal that comes just as the comparison ends also drops its report.
    if (interrupted())
        return interruptExitCode();
    if (!compared) {
        reportError(options.first + ", " + options.second, "the archives could not be read");
        return ExitFatal;
    }

    // JSON is printed even with --quiet, which silences just the text form.
    if (options.json)
        printJson(options, report, first, second);
    else if (!options.quiet)
        printText(options, report, first, second);
    return report.differences.empty() ? ExitSuccess : ExitProblems;
}
