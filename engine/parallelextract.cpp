// Extraction on several threads.
#include "parallelextract.h"

#include "fileio.h"
#include "helpers.h"
#include "listfile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

// The output file's name: the entry's name cut at its last '.' and the
// type's extension. Entries of one name here write the same file.
std::string outputName(const ArchiveDirectory& a, ui32 i)
{
    // Only the last dot counts: "town.v2.txt" gives the stem "town.v2", and a name without a dot
    // is kept whole.
    std::string stem = a.names[i].data();
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos)
        stem.resize(dot);
    // A type outside the table takes extension 0, so the index stays in bounds.
    return stem + DataTypeExtensions[a.types[i] < DataTypeCount ? a.types[i] : 0];
}

// The selected entries in groups that share an output file, each group in
// directory order, the groups in the order of their first entries.
std::vector<std::vector<ui32>> groupByOutput(const ArchiveDirectory& a)
{
    std::vector<std::vector<ui32>> groups;
    std::unordered_map<std::string, std::size_t> groupOf;
    for (ui32 i = 0; i < a.entryCount; ++i) {
        if (!a.selected[i])
            continue;
        if (a.sizes[i] == 0) {
            groups.push_back({i}); // a pointer entry writes no file
            continue;
        }
        // groups.size() is read before the push, so it is the index a new group will get. For a
        // name already present emplace changes nothing and returns the older element. If entries 0
        // and 2 write one file and entry 1 another, the groups are {0, 2} and {1}.
        const auto inserted = groupOf.emplace(outputName(a, i), groups.size());
        if (inserted.second)
            groups.push_back({i});
        else
            groups[inserted.first->second].push_back(i);
    }
    return groups;
}

// The list file's path: the prefix and the archive's file name with ".h4l"
// in place of its extension; false when it does not fit.
bool listPathOf(const ArchiveDirectory& a, const char* prefix, char* archiveName, char* listPath)
{
    std::memcpy(archiveName, a.archivePath, PathBufferSize);
    archiveName[PathBufferSize - 1] = '\0';
    baseName(archiveName);
    char listName[PathBufferSize];
    // A copy is cut because archiveName must keep its extension: the caller puts it in the list's
    // header.
    std::memcpy(listName, archiveName, PathBufferSize);
    stripExtension(listName);
    listPath[0] = '\0';
    return appendPath(listPath, prefix) && appendPath(listPath, listName) && appendPath(listPath, ".h4l");
}

} // namespace

// Threads claim whole groups from a shared counter and record results in per-entry slots. The
// calling thread reports progress meanwhile, and writes the list's lines only after joining them.
ExtractionStart extractSelected(ArchiveDirectory& archive, const char* directoryPrefix, unsigned threads,
                                ExtractionOutcome& outcome, const ExtractionProgress& progress)
{
    outcome = ExtractionOutcome();
    if (threads == 0)
        threads = 1;
    const std::vector<std::vector<ui32>> groups = groupByOutput(archive);
    for (const auto& group : groups)
        outcome.selected += static_cast<ui32>(group.size());
    // A group is never split, so more threads than groups would idle: 8 threads with 3 groups
    // become 3. Without groups one thread still starts and ends at once.
    if (threads > groups.size())
        threads = groups.empty() ? 1 : static_cast<unsigned>(groups.size());

    // every thread reads through its own stream of the very file loaded
    std::vector<FileHandle> streams;
    for (unsigned t = 0; t < threads; ++t) {
        FileHandle stream = openInputFile(archive.archivePath);
        if (!stream)
            return ExtractionStart::CannotOpen;
        FileIdentity identity;
        // The identity is taken from the opened stream, not the path, so a file put in the
        // archive's place since loading is noticed before the list file is created.
        if (!identityOf(stream.get(), identity) || identity != archive.identity)
            return ExtractionStart::ArchiveChanged;
        streams.push_back(std::move(stream));
    }

    char archiveName[PathBufferSize];
    char listPath[PathBufferSize];
    ReplacingFile list;
    if (!directoryPrefix || !listPathOf(archive, directoryPrefix, archiveName, listPath) ||
        !createListFile(list, listPath))
        return ExtractionStart::NoListFile;
    outcome.listPath = listPath;
    bool listWritten = writeListHeader(list.stream(), archiveName, outcome.selected);

    std::atomic<bool> stop{false};
    std::atomic<std::size_t> nextGroup{0};
    std::atomic<ui32> handled{0};
    // Both vectors get their full size before any thread starts. Each thread then writes only the
    // elements of its own entries, which needs no lock.
    std::vector<std::string> fileNames(archive.entryCount);
    outcome.extractedEntries.assign(archive.entryCount, 0);
    const BlockProgress savedProgress = archive.blockProgress;
    // This carries a stop into an entry already being extracted. It refers to the local stop, so
    // the saved callback must be back before this function returns.
    archive.blockProgress = [&stop](std::uint64_t) { return !stop.load(std::memory_order_relaxed); };

    std::mutex mutex;
    std::condition_variable finished;
    unsigned running = threads;
    auto work = [&](std::FILE* stream) {
        char outputPath[PathBufferSize];
        while (!stop.load()) {
            // Each index goes to one thread; the counter may run past the last group, which ends
            // the loop.
            const std::size_t g = nextGroup.fetch_add(1);
            if (g >= groups.size())
                break;
            for (ui32 entry : groups[g]) {
                if (stop.load())
                    break;
                if (archive.extractEntry(stream, entry, directoryPrefix, outputPath)) {
                    outcome.extractedEntries[entry] = 1;
                    if (archive.sizes[entry] != 0) {
                        baseName(outputPath);
                        fileNames[entry] = outputPath;
                    }
                }
                // Failed entries count too, so an unstopped run ends at the total.
                handled.fetch_add(1);
            }
        }
        // Counting down under the mutex keeps the last notification from falling between the
        // waiter's test of running and its wait.
        std::lock_guard<std::mutex> lock(mutex);
        if (--running == 0)
            finished.notify_all();
    };
    if (progress && !progress(0, outcome.selected))
        stop.store(true);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back(work, streams[t].get());
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running > 0) {
            finished.wait_for(lock, std::chrono::milliseconds(100));
            // progress runs unlocked, so a slow callback does not hold up threads that are
            // finishing.
            lock.unlock();
            if (progress && !stop.load() && !progress(handled.load(), outcome.selected))
                stop.store(true);
            lock.lock();
        }
    }
    // Joining also makes the threads' plain writes to fileNames and extractedEntries visible here.
    for (std::thread& worker : workers)
        worker.join();
    archive.blockProgress = savedProgress;
    outcome.stopped = stop.load();

    for (ui32 i = 0; i < archive.entryCount; ++i) {
        if (!outcome.extractedEntries[i])
            continue;
        ++outcome.extracted;
        if (archive.sizes[i] == 0)
            listWritten &= writeListPointerLine(list.stream(), archive.names[i].data(), archive.paths[i].data());
        else
            listWritten &= writeListDataLine(list.stream(), fileNames[i].c_str());
    }
    if (progress && !outcome.stopped)
        progress(handled.load(), outcome.selected);
    if (!outcome.stopped)
        listWritten &= writeListEnd(list.stream());
    // commit is tried before stopped is looked at, so a stopped run's list is still committed
    // while listWritten stays false. After a failed write it is not committed.
    outcome.listWritten = listWritten && list.commit() && !outcome.stopped;
    return ExtractionStart::Started;
}
