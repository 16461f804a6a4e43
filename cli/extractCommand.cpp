// qel-cli extract: the window's Extract command for a selection named on
// the command line, on several threads.
#include "commands.h"
#include "console.h"
#include "folders.h"
#include "selection.h"

#include "entrydata.h"
#include "openarchive.h"
#include "parallelextract.h"

#include <cstdio>

namespace {

// Why extractEntry refused an entry, as far as the directory tells.
std::string whyNotExtracted(const ArchiveDirectory& a, ui32 entry, std::uint64_t archiveBytes)
{
    if (!isExtractableEntry(a, entry))
        return "extraction refuses its name ('|', a control byte or a path separator)";
    if (!entryDataInFile(a, entry, archiveBytes))
        return "its data lie past the end of the archive";
    return "its file could not be written (no room, no permission, a read error, or a path over 255 bytes)";
}

} // namespace

int runExtract(const ExtractOptions& options)
{
    ArchiveDirectory archive;
    if (!openArchiveOrReport(archive, options.archive))
        return ExitFatal;
    std::vector<std::string> unmatched;
    applySelection(archive, options.selection, unmatched);
    for (const std::string& name : unmatched)
        reportError(options.archive, "no entry is named " + quotedName(name.c_str()));

    ui32 selected = 0;
    for (ui32 i = 0; i < archive.entryCount; ++i)
        selected += archive.selected[i];
    if (selected == 0) {
        reportError(options.archive, "no entry is selected: nothing to extract");
        return ExitProblems;
    }

    std::string prefix;
    std::string error;
    if (!folderPrefix(options.directory, true, prefix, error)) {
        reportError(options.directory, error);
        return ExitFatal;
    }

    ExtractionOutcome outcome;
    ProgressBar bar("extract", options.quiet);
    const ExtractionProgress progress = [&bar](ui32 handled, ui32 total) {
        bar.show(handled, total);
        return !interrupted();
    };
    const ExtractionStart start = extractSelected(archive, prefix.c_str(), options.jobs, outcome, progress);
    bar.clear();
    switch (start) {
    case ExtractionStart::Started:
        break;
    case ExtractionStart::CannotOpen:
        reportError(options.archive, "cannot be opened for extraction");
        return ExitFatal;
    case ExtractionStart::ArchiveChanged:
        reportError(options.archive, describeArchiveStatus(ArchiveStatus::Changed, 0));
        return ExitFatal;
    case ExtractionStart::NoListFile:
        reportError(prefix, "the list file cannot be created in this folder, so nothing was extracted");
        return ExitFatal;
    }
    if (outcome.stopped)
        return interruptExitCode();

    const std::uint64_t archiveBytes = archive.identity.size;
    for (ui32 i = 0; i < archive.entryCount; ++i) {
        if (archive.selected[i] && !outcome.extractedEntries[i])
            reportError(options.archive, "entry " + std::to_string(i) + " " + quotedName(archive.names[i].data()) +
                                             " was not extracted: " + whyNotExtracted(archive, i, archiveBytes));
    }
    if (!outcome.listWritten) {
        reportError(outcome.listPath, "the list file could not be written in full");
        return ExitFatal;
    }
    if (!options.quiet)
        std::printf("%u / %u files were extracted\n", outcome.extracted, archive.entryCount);
    return outcome.extracted == outcome.selected && unmatched.empty() ? ExitSuccess : ExitProblems;
}
