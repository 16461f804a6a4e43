// A whole build from a list file, for tests, benches and fuzzers: as the
// window runs it, or along the parallel packer as qel-cli -j runs it.
#pragma once

#include "Bytes.h"
#include "ops/buildarchive.h"

#include <ostream>
#include <string>

// Builds the archive the list at listPath names, line after line on this
// thread, stopping at the first failure as the window does. True when the
// new archive was put in place; built then holds its entry count.
inline bool buildFromList(const std::string& listPath, qel::ui32* built = nullptr)
{
    const qel::BuildOutcome outcome = qel::buildArchive(listPath.c_str(), qel::BuildArchiveOptions());
    if (built && outcome.status == qel::BuildOutcome::Status::Built)
        *built = outcome.entries;
    return outcome.status == qel::BuildOutcome::Status::Built;
}

// What a build gave: the phase and entry where it stopped, and the archive.
struct BuildResult {
    enum class Stop { None, ListHeader, Packing, Writing, Appending, Finishing };
    Stop stop = Stop::None;
    qel::ui32 entry = 0;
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

// How build() packs on its threads.
enum class ThreadedBuild {
    PackedFiles, // the parallel packer through packed files
    CommandLine, // as qel-cli -j builds: in memory and working files
};

// Builds the list folder/listName into the archive it names, removing the
// packed files it made after a failure. threads 0: as the window builds
// (one line after the other); otherwise on threads threads as how says.
inline BuildResult build(const std::string& folder, unsigned threads, const std::string& listName = "list.h4l",
                         ThreadedBuild how = ThreadedBuild::PackedFiles)
{
    qel::BuildArchiveOptions options;
    options.threads = threads == 0 ? 1 : threads;
    options.removePackedFiles = true;
    options.packInMemory = threads > 0 && how == ThreadedBuild::CommandLine;
    options.packIntoWorkingFiles = options.packInMemory;
    const qel::BuildOutcome outcome = qel::buildArchive((folder + "/" + listName).c_str(), options);
    BuildResult result;
    if (outcome.status != qel::BuildOutcome::Status::Built) {
        switch (outcome.phase) {
        case qel::BuildPhase::List: result.stop = BuildResult::Stop::ListHeader; break;
        case qel::BuildPhase::Pack: result.stop = BuildResult::Stop::Packing; break;
        case qel::BuildPhase::Header: result.stop = BuildResult::Stop::Writing; break;
        case qel::BuildPhase::Append: result.stop = BuildResult::Stop::Appending; break;
        case qel::BuildPhase::Finish: result.stop = BuildResult::Stop::Finishing; break;
        }
        result.entry = result.stop == BuildResult::Stop::Finishing ? 0 : outcome.entry;
    }
    if (!outcome.archivePath.empty())
        result.archive = readBytes(outcome.archivePath);
    return result;
}
