// qel-cli diff: what changed between two archives, by content.
#include "commands.h"
#include "console.h"

#include "compare.h"
#include "fileio.h"
#include "openarchive.h"

#include <cstdio>
#include <string>

using namespace qel;

namespace {

// The changes of one pair, in words: "content, path "a" -> "b"".
std::string describeChanges(const EntryDifference& d, const ArchiveDirectory& a, const ArchiveDirectory& b)
{
    std::string text;
    auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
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

bool load(ArchiveDirectory& archive, const std::string& path, FileHandle& file)
{
    int systemError = 0;
    ArchiveStatus status = openArchive(archive, path.c_str(), systemError);
    if (isReadable(status) && openLoadedArchive(archive, file) != ArchiveStatus::Loaded)
        status = ArchiveStatus::Changed;
    if (!isReadable(status) || !file) {
        reportError(path, describeArchiveStatus(status, systemError));
        return false;
    }
    return true;
}

} // namespace

int runDiff(const DiffOptions& options)
{
    ArchiveDirectory first;
    ArchiveDirectory second;
    FileHandle firstFile;
    FileHandle secondFile;
    if (!load(first, options.first, firstFile) || !load(second, options.second, secondFile))
        return ExitFatal;

    ComparisonReport report;
    ProgressBar bar("diff", options.quiet);
    const CompareProgress progress = [&bar](std::uint64_t done, std::uint64_t total) {
        bar.show(done, total);
        return !interrupted();
    };
    const bool compared = compareArchives(first, firstFile.get(), second, secondFile.get(), report, progress);
    bar.clear();
    if (interrupted())
        return interruptExitCode();
    if (!compared) {
        reportError(options.first + ", " + options.second, "the archives could not be read");
        return ExitFatal;
    }

    std::size_t onlyFirst = 0;
    std::size_t onlySecond = 0;
    std::size_t changed = 0;
    for (const EntryDifference& d : report.differences) {
        switch (d.kind) {
        case EntryDifference::Kind::OnlyInFirst:
            ++onlyFirst;
            std::printf("only in A: entry %u %s\n", d.first, quotedName(first.names[d.first].data()).c_str());
            break;
        case EntryDifference::Kind::OnlyInSecond:
            ++onlySecond;
            std::printf("only in B: entry %u %s\n", d.second, quotedName(second.names[d.second].data()).c_str());
            break;
        case EntryDifference::Kind::Changed:
            ++changed;
            std::printf("changed: %s (entry %u in A, %u in B): %s\n", quotedName(first.names[d.first].data()).c_str(),
                        d.first, d.second, describeChanges(d, first, second).c_str());
            break;
        }
    }
    std::printf("A = %s, B = %s: %zu only in A, %zu only in B, %zu changed, %u unchanged\n", options.first.c_str(),
                options.second.c_str(), onlyFirst, onlySecond, changed, report.unchanged);
    return report.differences.empty() ? ExitSuccess : ExitProblems;
}
