// qel-cli extract: the window's Extract command for a selection named on
// the command line, on several threads.
#include "commands.h"
#include "console.h"
#include "folders.h"
#include "selection.h"

#include "ops/parallelextract.h"
#include "ops/failuretexts.h"
#include "platform/systemerrors.h"

#include <cstdio>

using namespace qel;

namespace {

// Says why an extraction did not start; false when it started.
bool reportStartFailure(ExtractionStart start, const ExtractOptions& options, const std::string& prefix,
                        const ExtractionOutcome& outcome)
{
    switch (start) {
    case ExtractionStart::Started:
        return false;
    case ExtractionStart::CannotOpen:
        reportError(options.archive, describeArchiveStatus(ArchiveStatus::CannotOpen, outcome.archiveError));
        break;
    case ExtractionStart::ArchiveChanged:
        reportError(options.archive, describeArchiveStatus(ArchiveStatus::Changed, 0));
        break;
    case ExtractionStart::ArchiveNameRefused:
        reportError(options.archive, "a list file cannot name this archive (its name ends in .h4d or .h4l, or "
                                     "holds a control byte), so nothing was extracted");
        break;
    case ExtractionStart::NoListFile:
        reportError(prefix, "the list file cannot be created in this folder" + systemReason(outcome.listError) +
                                ", so nothing was extracted");
        break;
    }
    return true;
}

// Names every selected entry that was not extracted, with the reason.
void reportRefusals(const ArchiveDirectory& archive, const std::string& archivePath,
                    const ExtractionOutcome& outcome)
{
    for (ui32 i = 0; i < archive.entryCount; ++i) {
        if (outcome.refusals[i] != ExtractRefusal::None)
            reportError(archivePath, "entry " + std::to_string(i) + " " + quotedName(archive.names[i].data()) +
                                         " was not extracted: " + describeRefusal(outcome.refusals[i]) +
                                         systemReason(outcome.systemErrors[i]));
    }
}

// The file entry i was extracted to, quoted for a message.
std::string quotedFileOf(const ArchiveDirectory& archive, ui32 i)
{
    char fileName[PathBufferSize];
    return extractedFileName(archive, i, fileName) ? quotedName(fileName) : std::string("\"\"");
}

// Names every entry whose existing file -k kept; true when there is one.
bool reportKeptFiles(const ArchiveDirectory& archive, const std::string& archivePath,
                     const ExtractionOutcome& outcome)
{
    for (ui32 i = 0; i < archive.entryCount; ++i) {
        if (outcome.keptEntries[i])
            reportError(archivePath, "entry " + std::to_string(i) + " " + quotedName(archive.names[i].data()) +
                                         ": its file " + quotedFileOf(archive, i) +
                                         " was there already and was kept (-k); the list names it");
    }
    return outcome.kept > 0;
}

// Names every extracted entry whose data were faulty, with what its file
// holds; true when there is one.
bool reportDataFaults(const ArchiveDirectory& archive, const std::string& archivePath,
                      const ExtractionOutcome& outcome)
{
    bool found = false;
    for (ui32 i = 0; i < archive.entryCount; ++i) {
        const std::string entry = "entry " + std::to_string(i) + " " + quotedName(archive.names[i].data());
        const std::string bytes = std::to_string(outcome.writtenBytes[i]);
        switch (outcome.dataFaults[i]) {
        case DataFault::None:
            continue;
        case DataFault::Damaged:
            reportError(archivePath, entry + ": packed data that are not a gzip stream or are damaged; its file " +
                                         quotedFileOf(archive, i) + " holds the " + bytes +
                                         " bytes that could be unpacked");
            break;
        case DataFault::LongerThanRecord:
        case DataFault::ShorterThanRecord:
            reportError(archivePath, entry + ": packed data unpack to " + bytes + " bytes, " +
                                         (outcome.dataFaults[i] == DataFault::LongerThanRecord ? "more" : "fewer") +
                                         " than the " + std::to_string(archive.unpackedSizes[i]) +
                                         " its record gives; its file " + quotedFileOf(archive, i) + " holds all " +
                                         bytes);
            break;
        }
        found = true;
    }
    return found;
}

// The exit code of an extraction that started, with what it says about it.
int finishExtraction(const ArchiveDirectory& archive, const ExtractOptions& options, const std::string& prefix,
                     const ExtractionOutcome& outcome, bool allNamesMatched)
{
    if (outcome.folderFailure != 0) {
        reportError(prefix, std::string(qel::systemErrorText(outcome.folderFailure)) + ": extraction stopped at entry " +
                                std::to_string(outcome.folderFailureEntry) + " " +
                                quotedName(archive.names[outcome.folderFailureEntry].data()) + " with " +
                                std::to_string(outcome.extracted) + " of " + std::to_string(outcome.selected) +
                                " entries written; the list file was not updated");
        return ExitFatal;
    }
    if (outcome.stopped) {
        reportError(prefix, "interrupted: the files written so far stay; the list file was not updated");
        return interruptExitCode();
    }
    reportRefusals(archive, options.archive, outcome);
    const bool keptFiles = reportKeptFiles(archive, options.archive, outcome);
    const bool faults = reportDataFaults(archive, options.archive, outcome);
    if (outcome.listKept) {
        reportError(outcome.listPath, "the list file was there already and was kept (-k); the new list was not "
                                      "written");
    } else if (!outcome.listWritten) {
        reportError(outcome.listPath, "the list file could not be written in full");
        return ExitFatal;
    }
    if (!options.quiet)
        printOut("%u / %u files were extracted\n", outcome.extracted, archive.entryCount);
    const bool complete = outcome.extracted == outcome.selected && allNamesMatched;
    return complete && !keptFiles && !faults && !outcome.listKept ? ExitSuccess : ExitProblems;
}

// Without -o the files go where the command runs, as with other archivers;
// the folder is named, since a list there builds over an archive of the
// same name there.
void tellCurrentFolder()
{
    std::string folder;
    const std::string shown = currentFolder(folder) ? shownPath(folder) : std::string(".");
    reportError(shown, "extracting into the current folder (no -o given)");
}

} // namespace

// The extraction keeps the list that was there when interrupted: a partial
// list would replace a complete one, and the next build would make a
// partial archive of it. The files written so far stay. Unlike the
// window's, the command line's extraction gives every file its entry's date
// as its modification time, as archivers do.
int runExtract(const ExtractOptions& options)
{
    ArchiveDirectory archive;
    if (!openArchiveOrReport(archive, options.archive))
        return ExitFatal;
    std::vector<std::string> unmatched;
    applySelection(archive, options.selection, unmatched);
    for (const std::string& name : unmatched)
        reportError(options.archive, "no entry is named " + quotedArgument(name));

    ui32 selected = 0;
    for (ui32 i = 0; i < archive.entryCount; ++i)
        selected += archive.selected[i];
    if (selected == 0) {
        reportNothingSelected(archive, options.archive, "extract");
        return ExitProblems;
    }

    std::string prefix;
    std::string error;
    if (!folderPrefix(options.directory, true, prefix, error)) {
        reportError(options.directory.empty() ? "." : options.directory, error);
        return ExitFatal;
    }
    if (options.directory.empty() && !options.quiet)
        tellCurrentFolder();

    ExtractionOptions extraction;
    extraction.threads = options.jobs;
    extraction.listAfterStop = ListAfterStop::KeepPrevious;
    extraction.stopAtFolderFailure = true;
    extraction.inflateWhole = true;
    extraction.keepExistingFiles = options.keepOldFiles;
    extraction.entryDatesAsFileTimes = true;
    extraction.pathLimit = PathLimit::System;
    // on one thread the entry under way stops too
    archive.blockProgress = [](std::uint64_t) { return !interrupted(); };
    ExtractionOutcome outcome;
    ProgressBar bar("extract", options.quiet);
    const ExtractionProgress progress = [&bar](const ExtractionStep& step) {
        bar.show(step.handled, step.total);
        return !interrupted();
    };
    const ExtractionStart start = extractSelected(archive, prefix.c_str(), extraction, outcome, progress);
    bar.clear();
    if (reportStartFailure(start, options, prefix, outcome))
        return ExitFatal;
    return finishExtraction(archive, options, prefix, outcome, unmatched.empty());
}
