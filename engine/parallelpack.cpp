// The first phase of a build on several threads.
#include "parallelpack.h"

#include "helpers.h"
#include "listentry.h"
#include "listfile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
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

// Packs the data entries on worker threads while the calling thread still
// reads lines, and hands each entry's result to the calling thread, which
// lays the entries out in list order. An entry whose packed file an
// earlier line shares is packed only once that line's entry is done, so
// the packed file ends up as the last line made it, as on one thread.
class PackingCrew {
public:
    PackingCrew(const std::atomic<bool>& cancel, PackMemory* memory) : cancel_(cancel), memory_(memory) {}
    ~PackingCrew() { stopFrom(0); }

    // The calling thread is one of the threads: it packs inside await
    // whenever the entry it waits for is not done yet, so one thread needs
    // no hand-over between threads at all, and several need one less.
    void start(unsigned threads)
    {
        for (unsigned t = 1; t < threads; ++t)
            workers_.emplace_back([this] { work(); });
    }

    // Takes the next line of the list (entry lines() before the call); a
    // data line is packed once its batch of lines is handed over.
    void add(ListEntryLine line)
    {
        const ui32 entry = lines();
        Item item{entry, NoEntry};
        if (line.kind == ListEntryLine::Kind::Data) {
            const auto earlier = lastSharer_.find(line.packed);
            if (earlier != lastSharer_.end()) {
                item.after = earlier->second;
                sharedLater_[earlier->second] = 1;
                earlier->second = entry;
            } else {
                lastSharer_.emplace(line.packed, entry);
            }
        }
        sharedLater_.push_back(0);
        pending_.push_back({std::move(line), item});
        if (pending_.size() == LinesPerHandOver)
            handOver();
    }
    // No more lines come: workers with nothing left to pack end.
    void closeAdding()
    {
        handOver();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            addingClosed_ = true;
        }
        itemsAdded_.notify_all();
    }
    ui32 lines() const { return static_cast<ui32>(sharedLater_.size()); }
    // Line index as added; only from the calling thread.
    const ListEntryLine& line(ui32 index)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_[index];
    }
    // Whether a later line shares entry index's packed file; only from the
    // calling thread.
    bool sharedLater(ui32 index) const { return sharedLater_[index] != 0; }

    // Waits for the result of entry index, packing the next entries
    // meanwhile and calling tick about ten times a second once none is
    // left; false when cancel was set first.
    bool await(ui32 index, const std::function<void()>& tick)
    {
        while (!isFinished(index) && !cancel_.load() && packNext(false)) {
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
    // Only once await said entry index is done.
    PackedListEntry& result(ui32 index)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return results_[index];
    }

    // Entries from index on are not needed any more: the threads skip them
    // and stop packing them; then waits for the threads.
    void stopFrom(ui32 index)
    {
        lowerTo(needed_, index);
        closeAdding();
        for (std::thread& worker : workers_)
            worker.join();
        workers_.clear();
    }

    // The packed files that entries packed here left, each named once.
    std::set<std::string> packedFiles() const
    {
        std::set<std::string> files;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (finished_[i] && results_[i].status == PackedListEntry::Status::Packed && results_[i].packedBytes > 0 &&
                !results_[i].inMemory)
                files.insert(lines_[i].packed);
        }
        return files;
    }

private:
    static constexpr ui32 NoEntry = ~ui32(0);
    // lines are handed to the threads in batches, so that taking the lock
    // and waking a thread is not paid for every line
    static constexpr std::size_t LinesPerHandOver = 64;
    struct Item {
        ui32 entry;
        ui32 after; // the entry of the line before that shares its packed file, or NoEntry
    };
    struct PendingLine {
        ListEntryLine line;
        Item item;
    };

    // Hands the lines added since the last hand-over to the threads.
    void handOver()
    {
        if (pending_.empty())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (PendingLine& pending : pending_) {
                const bool data = pending.line.kind == ListEntryLine::Kind::Data;
                lines_.push_back(std::move(pending.line));
                results_.emplace_back();
                finished_.push_back(data ? 0 : 1);
                if (data)
                    items_.push_back(pending.item);
            }
        }
        pending_.clear();
        itemsAdded_.notify_all();
    }

    void work()
    {
        while (packNext(true)) {
        }
    }

    bool isFinished(ui32 index)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_[index] != 0;
    }

    // Packs the next entry not yet taken, waiting for lines to come when
    // wait is true; false when none is left (or, without wait, none is
    // there yet).
    bool packNext(bool wait)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (wait && nextItem_ == items_.size() && !addingClosed_)
            itemsAdded_.wait(lock);
        if (nextItem_ == items_.size())
            return false;
        const Item item = items_[nextItem_++];
        const ListEntryLine& line = lines_[item.entry];
        while (item.after != NoEntry && !finished_[item.after] && !cancel_.load())
            finishedChanged_.wait_for(lock, std::chrono::milliseconds(100));
        lock.unlock();
        PackedListEntry result;
        if (item.entry < needed_.load() && !cancel_.load()) {
            const ui32 entry = item.entry;
            const BlockProgress inside = [this, entry](std::uint64_t) {
                return !cancel_.load(std::memory_order_relaxed) && entry < needed_.load(std::memory_order_relaxed);
            };
            // only the first line of a packed file may leave none: a later
            // line of it must find it as the line before made it
            result = memory_ && item.after == NoEntry ? packListEntryInMemory(line, inside, *memory_)
                                                      : packListEntry(line, inside);
            // what follows a refused entry is never laid out
            if (result.status != PackedListEntry::Status::Packed)
                lowerTo(needed_, entry + 1);
        }
        lock.lock();
        results_[item.entry] = std::move(result);
        finished_[item.entry] = 1;
        lock.unlock();
        finishedChanged_.notify_all();
        return true;
    }

    const std::atomic<bool>& cancel_;
    PackMemory* memory_;
    // lines_, results_, finished_, items_, nextItem_ and addingClosed_ are
    // shared under mutex_; deque elements stay where they are as lines come
    std::deque<ListEntryLine> lines_;
    std::deque<PackedListEntry> results_;
    std::deque<unsigned char> finished_;
    std::deque<Item> items_;
    std::size_t nextItem_ = 0;
    bool addingClosed_ = false;
    // the calling thread's own
    std::vector<PendingLine> pending_;
    std::unordered_map<std::string, ui32> lastSharer_;
    std::vector<unsigned char> sharedLater_;
    std::atomic<ui32> needed_{NoEntry};
    std::mutex mutex_;
    std::condition_variable itemsAdded_;
    std::condition_variable finishedChanged_;
    std::vector<std::thread> workers_;
};

// Lays out entry index as packed by the crew, taking the data it packed in
// memory unless a later line shares its packed file: that entry's data are
// then read from the packed file, as the last line sharing it made it.
bool placePacked(ArchiveDirectory& d, ui32 index, PackingCrew& crew, ui32& headerSize, MemoryPackedEntries* inMemory)
{
    const ListEntryLine& line = crew.line(index);
    if (line.kind != ListEntryLine::Kind::Data) {
        const PackedListEntry noData;
        return placeListEntry(d, index, line, noData, headerSize);
    }
    PackedListEntry& packed = crew.result(index);
    if (!placeListEntry(d, index, line, packed, headerSize))
        return false;
    if (packed.inMemory && crew.sharedLater(index)) {
        inMemory->memory.held.fetch_sub(packed.data.size());
        packed.data = {};
    } else if (packed.inMemory) {
        inMemory->data[index] = std::move(packed.data);
        inMemory->inMemory[index] = 1;
    }
    return true;
}

} // namespace

PackListOutcome packListEntries(ArchiveDirectory& d, std::FILE* list, const char* listDirectory, ui32& headerSize,
                                unsigned threads, const std::atomic<bool>& cancel, const PackListProgress& progress,
                                MemoryPackedEntries* inMemory, const PackListLaidOut& laidOut)
{
    PackListOutcome outcome;
    PackingCrew crew(cancel, inMemory ? &inMemory->memory : nullptr);
    crew.start(threads == 0 ? 1 : threads);
    ui32 done = 0;
    ui32 total = d.entryCount;
    const auto tick = [&] {
        if (progress)
            progress(done, total);
    };

    // Every line is read first, while the other threads pack the lines
    // read, so a bad line is found here, and refused only if no earlier
    // entry fails. A data file that is not there ends the reading too: no
    // entry after it is ever laid out, so the lines that follow are only
    // counted, for the progress total, and a list of many lines naming
    // missing files costs no memory for them.
    bool badLine = false;
    std::string missingFile;
    int missingError = 0;
    bool readingCancelled = false;
    std::uint64_t finalHeaderSize = headerSize;
    for (ui32 i = 0; i < d.entryCount; ++i) {
        if (cancel.load()) {
            readingCancelled = true;
            break;
        }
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
        finalHeaderSize += listEntryRecordBytes(d, i, line);
        crew.add(std::move(line));
        if (i % 1024 == 1023)
            tick();
    }
    crew.closeAdding();
    const ui32 count = crew.lines();
    if (missingFile.empty())
        total = count;
    if (inMemory) {
        inMemory->data.assign(count, {});
        inMemory->inMemory.assign(count, 0);
    }

    for (; done < count; ++done) {
        if (!crew.await(done, tick)) {
            outcome.status = PackListOutcome::Status::Cancelled;
            break;
        }
        const PackedListEntry& packed = crew.result(done);
        if (crew.line(done).kind == ListEntryLine::Kind::Data && packed.status != PackedListEntry::Status::Packed) {
            outcome.status = PackListOutcome::Status::Refused;
            outcome.reason = reasonOf(packed.status);
            outcome.systemError = packed.systemError;
            break;
        }
        if (!placePacked(d, done, crew, headerSize, inMemory)) {
            outcome.status = PackListOutcome::Status::Refused;
            outcome.reason = Reason::TooLarge;
            break;
        }
        if (laidOut)
            laidOut(done, finalHeaderSize);
        tick();
    }
    if (outcome.status == PackListOutcome::Status::Packed && readingCancelled) {
        outcome.status = PackListOutcome::Status::Cancelled;
    } else if (outcome.status == PackListOutcome::Status::Packed && !missingFile.empty()) {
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
            outcome.dataFile = crew.line(done).source;
        else if (outcome.reason == Reason::SourceUnreadable)
            outcome.dataFile = missingFile;
        for (const std::string& file : crew.packedFiles())
            std::remove(file.c_str());
    }
    return outcome;
}

bool writeMemoryPacked(std::FILE* archive, const MemoryPackedEntries& packed, const ArchiveDirectory& d, ui32 entry)
{
    const std::vector<unsigned char>& data = packed.data[entry];
    if (data.size() != d.sizes[entry])
        return false;
    return data.empty() || std::fwrite(data.data(), 1, data.size(), archive) == data.size();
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
