// qel-cli build: the window's Build command, packing on several threads.
#include "commands.h"
#include "console.h"
#include "folders.h"

#include "fileio.h"
#include "helpers.h"
#include "parallelpack.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// path, which is listDirectory followed by a name read from the list, as the
// messages show it: the folder as given on the command line, the name with
// its control bytes as \xNN, so that a hostile list cannot drive the
// terminal through a message.
std::string shownPath(const std::string& listDirectory, const char* path)
{
    if (std::strncmp(path, listDirectory.c_str(), listDirectory.size()) == 0)
        return listDirectory + displayText(path + listDirectory.size());
    return displayText(path);
}

std::string describeRefusal(const PackListOutcome& outcome, const std::string& listDirectory)
{
    switch (outcome.reason) {
    case PackListOutcome::Reason::BadLine:
        return "the list ends before its end marker, the line is longer than 254 characters, or it names a file "
               "the build refuses (a name ending in .h4d or holding a separator, the archive itself, or a path over "
               "255 bytes)";
    case PackListOutcome::Reason::SourceUnreadable:
        return "the data file " + shownPath(listDirectory, outcome.dataFile.c_str()) +
               " is missing, not a regular file, or cannot be read";
    case PackListOutcome::Reason::PackFailed:
        return "the data file " + shownPath(listDirectory, outcome.dataFile.c_str()) +
               " could not be packed (a read error, or its packed file could not be written: no room or no "
               "permission)";
    case PackListOutcome::Reason::SourceChanged:
        return "the data file " + shownPath(listDirectory, outcome.dataFile.c_str()) +
               " grew or shrank while it was packed; build again once nothing writes to it";
    case PackListOutcome::Reason::TooLarge:
        return "the archive would pass 4 GiB, the most its offsets can address";
    case PackListOutcome::Reason::None:
        break;
    }
    return "the line was refused";
}

// Why readListHeader refused the list.
std::string describeBadList(const std::string& path)
{
    errno = 0;
    FileHandle list = openInputFile(path.c_str());
    if (!list) {
        const int error = errno;
        return std::string("cannot be opened: ") + (error == 0 ? "not a regular file" : std::strerror(error));
    }
    return "is not a list file the build can read (the first line must be \"[H4R File List]\", the second a plain "
           "archive name not ending in .h4d or .h4l, without control characters, naming neither the list nor a "
           "data file it lists, the third the count)";
}

} // namespace

// The phases of the window's Build command: read the list and pack every
// file, write the header and directory, append the packed files; the new
// archive replaces an old one only when complete. On a failure or an
// interrupt the unfinished archive and every packed file made are removed.
int runBuild(const BuildOptions& options)
{
    if (!pathFits(options.list.c_str())) {
        reportError(options.list, "the path is longer than 255 bytes");
        return ExitFatal;
    }
    const std::string listDirectory = folderOf(options.list);
    ArchiveDirectory work;
    ui32 headerSize = 0;
    FileHandle list(work.readListHeader(options.list.c_str(), listDirectory.c_str(), headerSize));
    if (!list) {
        reportError(options.list, describeBadList(options.list));
        return ExitFatal;
    }

    PackListOutcome packed;
    {
        ProgressBar bar("pack", options.quiet);
        const PackListProgress progress = [&bar](ui32 done, ui32 entries) { bar.show(done, entries); };
        packed = packListEntries(work, list.get(), listDirectory.c_str(), headerSize, options.jobs, interruptFlag(),
                                 progress);
    }
    list.reset();
    const std::string archiveShown = shownPath(listDirectory, work.archivePath);
    if (packed.status == PackListOutcome::Status::Cancelled)
        return interruptExitCode();
    if (packed.status == PackListOutcome::Status::Refused) {
        reportError(options.list, "line " + std::to_string(packed.failedEntry + 4) + ": " +
                                      describeRefusal(packed, listDirectory) + "; the build stopped and " +
                                      archiveShown + " was not changed");
        return ExitFatal;
    }

    std::FILE* archive = work.writeArchiveHeader(headerSize);
    if (!archive) {
        removePackedFiles(work, listDirectory.c_str(), 0);
        reportError(archiveShown, "the new archive could not be created in its folder (no room or no "
                                  "permission); nothing was changed");
        return ExitFatal;
    }
    work.blockProgress = [](std::uint64_t) { return !interrupted(); };
    ProgressBar bar("write", options.quiet);
    for (ui32 i = 0; i < work.entryCount; ++i) {
        if (!work.appendPackedFile(archive, i, listDirectory.c_str()) || interrupted()) {
            work.finishArchive(archive, false);
            removePackedFiles(work, listDirectory.c_str(), i);
            bar.clear();
            if (interrupted())
                return interruptExitCode();
            reportError(listDirectory + displayText(work.names[i].data()),
                        "the packed file of entry " + std::to_string(i) +
                            " is missing or changed (two data lines that differ only after their last '.' share "
                            "one), or the archive could not be written; " + archiveShown + " was not changed");
            return ExitFatal;
        }
        bar.show(i + 1, work.entryCount);
    }
    bar.clear();
    if (!work.finishArchive(archive, true)) {
        reportError(archiveShown, "the new archive could not be completed (no room?); the old one, if any, was "
                                  "not changed");
        return ExitFatal;
    }
    if (!options.quiet)
        std::printf("%s: %u entr%s built\n", archiveShown.c_str(), work.entryCount,
                    work.entryCount == 1 ? "y" : "ies");
    return ExitSuccess;
}
