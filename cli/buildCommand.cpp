// qel-cli build: the window's Build command, packing on several threads.
#include "commands.h"
#include "console.h"
#include "folders.h"
#include "format/paths.h"

#include "ops/buildarchive.h"
#include "ops/failuretexts.h"
#include "helpers.h"
#include "platform/pathtext.h"
#include "platform/systemerrors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace qel;

namespace {

// pathText, a part of a path spelt from a name read from the list, as the
// messages show it: the Latin-1 name it spells, with its control bytes
// (C1 ones among them) as \xNN. Read back as Latin-1 first because on
// Windows the name is spelt in UTF-8 there, where an 8-bit control byte of
// the list is a two-byte character; a text that spells no Latin-1 name
// only has its control bytes shown as \xNN.
std::string shownListText(const char* pathText)
{
    std::string latin1;
    if (latin1TextOf(pathText, latin1))
        return displayText(latin1.c_str());
    return ::shownPath(pathText);
}

// path, which is listDirectory followed by a name read from the list, as the
// messages show it: the folder as given on the command line, the name with
// its control bytes as \xNN, so that a hostile list cannot drive the
// terminal through a message.
std::string shownPath(const std::string& listDirectory, const char* path)
{
    if (std::strncmp(path, listDirectory.c_str(), listDirectory.size()) == 0)
        return withSystemSeparators(listDirectory) + shownListText(path + listDirectory.size());
    return shownListText(path);
}

// What went wrong, with the file concerned and the system's reason; for a
// symlink that leads out of the folder, where it leads, as create says it.
std::string describeFailure(const BuildOutcome& outcome, const std::string& listDirectory)
{
    std::string text = describeBuildFailure(outcome);
    if (outcome.packFailure == PackFailure::LinkOutside)
        text += (outcome.linkTarget.empty() ? std::string() : ", to " + ::shownPath(outcome.linkTarget)) +
                "; --follow takes it in";
    if (isDataFileFailure(outcome.packFailure))
        text = "the data file " + shownPath(listDirectory, outcome.file.c_str()) + " " + text;
    if (outcome.systemError != 0)
        text += std::string(" (") + qel::systemErrorText(outcome.systemError) + ")";
    return text;
}

// The success line, and the warnings a modder must see even with -q: the
// build replaced an archive (a list extracted into the archive's own folder
// builds over the original), or the list holds lines its count leaves out.
int reportBuilt(const BuildOptions& options, const BuildOutcome& outcome, const std::string& archiveShown)
{
    if (outcome.replacedArchive)
        reportError(archiveShown, "replaced the archive of that name that was there (" +
                                      std::to_string(outcome.replacedBytes) + " bytes)");
    if (!options.quiet)
        printOut("%s: %u entr%s built\n", archiveShown.c_str(), outcome.entries, outcome.entries == 1 ? "y" : "ies");
    if (outcome.ignoredLines == 0)
        return ExitSuccess;
    const ui32 n = outcome.ignoredLines;
    reportError(options.list, std::to_string(n) + " entry line" + (n == 1 ? " was" : "s were") +
                                  " ignored: the count on line 3 takes the " + std::to_string(outcome.entries) +
                                  " before; raise it to build them");
    return ExitProblems;
}

// A count of 0 over entry lines, with line 3 quoted as the list holds it.
void reportUncountedLines(const BuildOptions& options, const BuildOutcome& outcome, const std::string& archiveShown)
{
    const ui32 n = outcome.ignoredLines;
    reportError(options.list, "line 3 " + quotedName(outcome.countLine.c_str()) +
                                  " counts no entries (it reads as 0), but " + std::to_string(n) + " entry line" +
                                  (n == 1 ? " follows" : "s follow") + ": write their number there; " + archiveShown +
                                  " was not changed");
}

// Says where and why a build failed, and what it left as it was.
void reportFailure(const BuildOptions& options, const BuildOutcome& outcome, const std::string& listDirectory,
                   const std::string& archiveShown)
{
    switch (outcome.phase) {
    case BuildPhase::List:
        if (outcome.listRefusal == ListHeaderRefusal::UncountedLines) {
            reportUncountedLines(options, outcome, archiveShown);
            break;
        }
        reportError(options.list, std::string(describeListRefusal(outcome.listRefusal)) +
                                      (outcome.systemError != 0 ? std::string(": ") + qel::systemErrorText(outcome.systemError)
                                                                : std::string()));
        break;
    case BuildPhase::Pack:
        // memory runs short for the entries so far, whatever line comes next
        if (outcome.packFailure == PackFailure::OutOfMemory)
            reportError(options.list, notEnoughMemoryText(outcome.unallocatedEntries) + "; the build stopped and " +
                                          archiveShown + " was not changed");
        else
            reportError(options.list, "line " + std::to_string(outcome.line) + ": " +
                                          describeFailure(outcome, listDirectory) + "; the build stopped and " +
                                          archiveShown + " was not changed");
        break;
    case BuildPhase::Header:
        reportError(archiveShown, describeFailure(outcome, listDirectory) + "; nothing was changed");
        break;
    case BuildPhase::Append:
        reportError(shownPath(listDirectory, outcome.file.c_str()),
                    "entry " + std::to_string(outcome.entry) + ": " + describeFailure(outcome, listDirectory) +
                        "; " + archiveShown + " was not changed");
        break;
    case BuildPhase::Finish:
        reportError(archiveShown, describeFailure(outcome, listDirectory) + "; the old one, if any, was not changed");
        break;
    }
}

} // namespace

// The window's Build command, packing on several threads into memory and
// working files instead of packed files. The new archive replaces an old
// one only when complete. On a failure or an interrupt the unfinished
// archive is removed; even a killed build leaves no packed file.
int runBuild(const BuildOptions& options)
{
    const std::string listDirectory = folderPart(options.list);
    BuildArchiveOptions build;
    build.threads = options.jobs;
    build.packInMemory = true;
    build.packIntoWorkingFiles = true;
    build.refuseUncountedLines = true;
    build.refuseCaseTwins = true;
    build.followLinks = options.follow;
    build.pathLimit = PathLimit::System;
    BuildProgress told;
    ProgressBar packBar("pack", options.quiet);
    ProgressBar writeBar("write", options.quiet);
    told.phaseStarted = [&packBar](BuildPhase phase, ui32) {
        if (phase == BuildPhase::Append)
            packBar.clear();
    };
    told.entryDone = [&packBar, &writeBar](BuildPhase phase, ui32 done, ui32 steps) {
        (phase == BuildPhase::Pack ? packBar : writeBar).show(done, steps);
        return !interrupted();
    };
    const BuildOutcome outcome =
        buildArchive(options.list.c_str(), build, told, [](std::uint64_t) { return !interrupted(); });
    packBar.clear();
    writeBar.clear();

    const std::string archiveShown = shownPath(listDirectory, outcome.archivePath.c_str());
    switch (outcome.status) {
    case BuildOutcome::Status::Built:
        return reportBuilt(options, outcome, archiveShown);
    case BuildOutcome::Status::Stopped:
        return interruptExitCode();
    case BuildOutcome::Status::Failed:
        break;
    }
    reportFailure(options, outcome, listDirectory, archiveShown);
    return ExitFatal;
}
