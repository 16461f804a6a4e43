// The first phase of a build on several threads.
#include "parallelpack.h"

#include "helpers.h"
#include "listentry.h"
#include "listfile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>


namespace qel {

namespace {

using Reason = PackListOutcome::Reason;

Reason reasonOf(PackedListEntry::Status status)
{
    switch (status) {
    case PackedListEntry::Status::Packed:
        return Reason::None;
    case PackedListEntry::Status::SourceUnreadable:
        return Reason::SourceUnreadable;
    case PackedListEntry::Status::SourceTooLarge:
        return Reason::TooLarge;
    case PackedListEntry::Status::SourceChanged:
        return Reason::SourceChanged;
    case PackedListEntry::Status::PackFailed:
        break;
    }
    return Reason::PackFailed;
}

// The data entries in groups that share a packed file, each group in list
// order, the groups in the order of their first entries.
std::vector<std::vector<ui32>> groupByPackedFile(const std::vector<ListEntryLine>& lines)
{
    std::vector<std::vector<ui32>> groups;
    std::unordered_map<std::string, std::size_t> groupOf;
    for (ui32 i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != ListEntryLine::Kind::Data)
            continue;
        const auto inserted = groupOf.emplace(lines[i].packed, groups.size());
        if (inserted.second)
            groups.push_back({i});
        else
            groups[inserted.first->second].push_back(i);
    }
    return groups;
}

// False when path leads to no regular file: packListEntry then refuses the
// entry as unreadable, since a data file is only opened if it is one.
bool canBeDataFile(const std::string& path)
{
    return isRegularFile(path.c_str());
}

// Counts the entry lines of list from entry index from on, reading them as
// readListEntryLine does but keeping none: up to entryCount, the end
// marker (which lowers entryCount as it does there) or the first line it
// refuses.
ui32 countEntryLines(ArchiveDirectory& d, std::FILE* list, ui32 from, const char* listDirectory)
{
    ui32 index = from;
    char line[ListLineMax + 1];
    ListLineParts parts;
    for (; index < d.entryCount; ++index) {
        if (readListLine(list, line) != ListLine::Text || !splitListLine(line, listDirectory, d.archivePath, parts))
            break;
        if (parts.kind == ListEntryLine::Kind::End) {
            d.entryCount = index;
            break;
        }
    }
    return index - from;
}

// Lowers value to at most bound.
void lowerTo(std::atomic<ui32>& value, ui32 bound)
{
    ui32 seen = value.load();
    while (bound < seen && !value.compare_exchange_weak(seen, bound)) {
    }
}

// Packs the groups on worker threads and hands each entry's result to the
// calling thread, which lays the entries out in list order.
class PackingCrew {
public:
    PackingCrew(const ArchiveDirectory& directory, const std::vector<ListEntryLine>& lines,
                const std::atomic<bool>& cancel, PackMemory* memory)
        : directory_(directory), lines_(lines), cancel_(cancel), memory_(memory), groups_(groupByPackedFile(lines)),
          results_(lines.size()), finished_(lines.size(), 0), needed_(static_cast<ui32>(lines.size()))
    {
    }
    ~PackingCrew() { stop(); }

    // The calling thread is one of the threads: it packs inside await
    // whenever the entry it waits for is not done yet, so one thread needs
    // no hand-over between threads at all, and several need one less.
    void start(unsigned threads)
    {
        if (threads > groups_.size())
            threads = static_cast<unsigned>(groups_.size());
        for (unsigned t = 1; t < threads; ++t)
            workers_.emplace_back([this] { work(); });
    }

    // Waits for the result of data entry index, packing the next groups
    // meanwhile and calling tick about ten times a second once none is
    // left; false when cancel was set first.
    bool await(ui32 index, const std::function<void()>& tick)
    {
        while (!isFinished(index) && !cancel_.load() && packNextGroup()) {
        }
        std::unique_lock<std::mutex> lock(mutex_);
        while (!finished_[index]) {
            if (cancel_.load())
                return false;
            if (finishedChanged_.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout) {
                lock.unlock();
                tick();
                lock.lock();
            }
        }
        return !cancel_.load();
    }
    const PackedListEntry& result(ui32 index) const { return results_[index]; }
    bool isFinished(ui32 index)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_[index] != 0;
    }
    // The data of entry index, packed in memory; only once await said it
    // is done.
    std::vector<unsigned char> takeData(ui32 index) { return std::move(results_[index].data); }

    // Entries from index on are not needed any more: the threads skip them
    // and stop packing them; then waits for the threads.
    void stopFrom(ui32 index)
    {
        lowerTo(needed_, index);
        stop();
    }

    // The packed files that entries packed here left, each named once.
    std::set<std::string> packedFiles() const
    {
        std::set<std::string> files;
        for (ui32 i = 0; i < lines_.size(); ++i) {
            if (finished_[i] && results_[i].status == PackedListEntry::Status::Packed && results_[i].packedBytes > 0 &&
                !results_[i].inMemory)
                files.insert(lines_[i].packed);
        }
        return files;
    }

private:
    void stop()
    {
        for (std::thread& worker : workers_)
            worker.join();
        workers_.clear();
    }

    void work()
    {
        while (packNextGroup()) {
        }
    }

    // Packs the next group not yet taken; false when none is left.
    bool packNextGroup()
    {
        const std::size_t group = nextGroup_.fetch_add(1);
        if (group >= groups_.size())
            return false;
        // a packed file that several lines share is made, and
        // replaced, as on one thread
        const bool alone = groups_[group].size() == 1;
        for (ui32 entry : groups_[group]) {
            PackedListEntry result;
            if (entry < needed_.load() && !cancel_.load()) {
                const BlockProgress inside = [this, entry](std::uint64_t) {
                    return !cancel_.load(std::memory_order_relaxed) &&
                           entry < needed_.load(std::memory_order_relaxed);
                };
                result = memory_ && alone
                    ? packListEntryInMemory(directory_, entry, lines_[entry], inside, *memory_)
                    : packListEntry(directory_, entry, lines_[entry], inside);
                // what follows a refused entry is never laid out
                if (result.status != PackedListEntry::Status::Packed)
                    lowerTo(needed_, entry + 1);
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                results_[entry] = result;
                finished_[entry] = 1;
            }
            finishedChanged_.notify_all();
        }
        return true;
    }

    const ArchiveDirectory& directory_;
    const std::vector<ListEntryLine>& lines_;
    const std::atomic<bool>& cancel_;
    PackMemory* memory_;
    const std::vector<std::vector<ui32>> groups_;
    std::vector<PackedListEntry> results_;
    std::vector<unsigned char> finished_;
    std::atomic<std::size_t> nextGroup_{0};
    std::atomic<ui32> needed_;
    std::mutex mutex_;
    std::condition_variable finishedChanged_;
    std::vector<std::thread> workers_;
};

} // namespace

PackListOutcome packListEntries(ArchiveDirectory& d, std::FILE* list, const char* listDirectory, ui32& headerSize,
                                unsigned threads, const std::atomic<bool>& cancel, const PackListProgress& progress,
                                MemoryPackedEntries* inMemory)
{
    PackListOutcome outcome;
    // Every line is read first, so a bad line is found here, and refused
    // only if no earlier entry fails. A data file that is not there ends
    // the reading too: no entry after it is ever laid out, so the lines
    // that follow are only counted, for the progress total, and a list of
    // many lines naming missing files costs no memory for them.
    std::vector<ListEntryLine> lines;
    bool badLine = false;
    std::string missingFile;
    int missingError = 0;
    ui32 total = 0;
    for (ui32 i = 0; i < d.entryCount; ++i) {
        ListEntryLine line;
        if (!readListEntryLine(d, list, i, listDirectory, line)) {
            badLine = true;
            break;
        }
        if (line.kind == ListEntryLine::Kind::End)
            break;
        errno = 0;
        if (line.kind == ListEntryLine::Kind::Data && !canBeDataFile(line.source)) {
            missingError = errno;
            missingFile = line.source;
            total = i + 1 + countEntryLines(d, list, i + 1, listDirectory);
            break;
        }
        lines.push_back(std::move(line));
    }
    const ui32 count = static_cast<ui32>(lines.size());
    if (missingFile.empty())
        total = count;

    PackingCrew crew(d, lines, cancel, inMemory ? &inMemory->memory : nullptr);
    if (inMemory) {
        inMemory->data.assign(count, {});
        inMemory->inMemory.assign(count, 0);
    }
    crew.start(threads == 0 ? 1 : threads);
    ui32 done = 0;
    const auto tick = [&] {
        if (progress)
            progress(done, total);
    };
    for (; done < count; ++done) {
        const ListEntryLine& line = lines[done];
        PackedListEntry noData;
        if (line.kind == ListEntryLine::Kind::Data) {
            if (!crew.await(done, tick)) {
                outcome.status = PackListOutcome::Status::Cancelled;
                break;
            }
            if (crew.result(done).status != PackedListEntry::Status::Packed) {
                outcome.status = PackListOutcome::Status::Refused;
                outcome.reason = reasonOf(crew.result(done).status);
                outcome.systemError = crew.result(done).systemError;
                break;
            }
        } else if (cancel.load()) {
            outcome.status = PackListOutcome::Status::Cancelled;
            break;
        }
        if (!placeListEntry(d, done, line, line.kind == ListEntryLine::Kind::Data ? crew.result(done) : noData,
                            headerSize)) {
            outcome.status = PackListOutcome::Status::Refused;
            outcome.reason = Reason::TooLarge;
            break;
        }
        if (line.kind == ListEntryLine::Kind::Data && crew.result(done).inMemory) {
            inMemory->data[done] = crew.takeData(done);
            inMemory->inMemory[done] = 1;
        }
        tick();
    }
    if (outcome.status == PackListOutcome::Status::Packed && !missingFile.empty()) {
        outcome.status = PackListOutcome::Status::Refused;
        outcome.reason = Reason::SourceUnreadable;
        outcome.systemError = missingError;
    } else if (outcome.status == PackListOutcome::Status::Packed && badLine) {
        outcome.status = PackListOutcome::Status::Refused;
        outcome.reason = Reason::BadLine;
    }
    crew.stopFrom(done);
    if (outcome.status != PackListOutcome::Status::Packed) {
        outcome.failedEntry = done;
        if (done < count)
            outcome.dataFile = lines[done].source;
        else if (outcome.reason == Reason::SourceUnreadable)
            outcome.dataFile = missingFile;
        for (const std::string& file : crew.packedFiles())
            std::remove(file.c_str());
    }
    return outcome;
}

// A build that failed while reading lines has entries only for the lines
// read, fewer than entryCount.
void removePackedFiles(const ArchiveDirectory& d, const char* listDirectory, ui32 from,
                       const MemoryPackedEntries* inMemory)
{
    const std::size_t entries = std::min<std::size_t>({d.entryCount, d.names.size(), d.sizes.size()});
    for (ui32 i = from; i < entries; ++i) {
        if (inMemory && i < inMemory->inMemory.size() && inMemory->inMemory[i])
            continue;
        char packed[PathBufferSize] = "";
        if (!isPointerEntry(d, i) && appendPath(packed, listDirectory) && appendPath(packed, d.names[i].data()))
            std::remove(packed);
    }
}

} // namespace qel
