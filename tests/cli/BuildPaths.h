// The build of a list in a folder along the window's per-line path or
// along the parallel packer, with the phases after packing run as the
// window (or, cleaning up after a failure, as qel-cli) runs them.
#pragma once

#include "CliFixtures.h"

#include "ArchiveDirectory.h"
#include "parallelpack.h"

#include <atomic>
#include <cstdio>
#include <ostream>
#include <string>

// What a build gave: the phase and entry where it stopped, and the archive.
struct BuildResult {
    enum class Stop { None, ListHeader, Packing, Writing, Appending, Finishing };
    Stop stop = Stop::None;
    ui32 entry = 0;
    Bytes archive;

    bool operator==(const BuildResult& other) const
    {
        return stop == other.stop && entry == other.entry && archive == other.archive;
    }
};

inline std::ostream& operator<<(std::ostream& out, const BuildResult& r)
{
    return out << "stop " << static_cast<int>(r.stop) << " at entry " << r.entry << ", archive of "
               << r.archive.size() << " bytes";
}

// Phases 2 and 3 of a build, as the window runs them; with cleanUp, as
// qel-cli runs them, removing the packed files left after a failure.
inline void writeArchive(ArchiveDirectory& work, ui32 headerSize, const std::string& folder, bool cleanUp,
                  BuildResult& result)
{
    std::FILE* archive = work.writeArchiveHeader(headerSize);
    if (!archive) {
        result.stop = BuildResult::Stop::Writing;
        return;
    }
    for (ui32 i = 0; i < work.entryCount; ++i) {
        if (!work.appendPackedFile(archive, i, folder.c_str())) {
            work.finishArchive(archive, false);
            if (cleanUp)
                removePackedFiles(work, folder.c_str(), i);
            result.stop = BuildResult::Stop::Appending;
            result.entry = i;
            return;
        }
    }
    if (!work.finishArchive(archive, true))
        result.stop = BuildResult::Stop::Finishing;
}

// Builds the list folder/listName into the archive it names. threads 0: the
// window's per-line path; otherwise packListEntries on that many threads.
inline BuildResult build(const std::string& folder, unsigned threads, const std::string& listName = "list.h4l")
{
    BuildResult result;
    ArchiveDirectory work;
    ui32 headerSize = 0;
    const std::string prefix = folder + "/";
    std::FILE* list = work.readListHeader((prefix + listName).c_str(), prefix.c_str(), headerSize);
    if (!list) {
        result.stop = BuildResult::Stop::ListHeader;
        return result;
    }
    if (threads == 0) {
        for (ui32 i = 0; i < work.entryCount; ++i) {
            if (!work.readListEntry(list, i, prefix.c_str(), headerSize)) {
                result.stop = BuildResult::Stop::Packing;
                result.entry = i;
                break;
            }
        }
    } else {
        std::atomic<bool> cancel{false};
        const PackListOutcome outcome = packListEntries(work, list, prefix.c_str(), headerSize, threads, cancel);
        if (outcome.status != PackListOutcome::Status::Packed) {
            result.stop = BuildResult::Stop::Packing;
            result.entry = outcome.failedEntry;
        }
    }
    std::fclose(list);
    if (result.stop == BuildResult::Stop::None)
        writeArchive(work, headerSize, prefix, threads > 0, result);
    result.archive = readBytes(work.archivePath);
    return result;
}

