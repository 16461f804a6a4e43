// The threads that pack data files for a build and for a rewrite: lines
// are handed over in order, packed by whichever thread is free, and their
// results taken in order again, so the entries and their bytes are the
// same whatever the thread count.
#pragma once

#include "ops/ingest.h"
#include "platform/workerpool.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace qel {

class WorkingFiles;

// Where the crew puts what it packs. Without memory every data line gets
// its packed file; with it, the first line of each packed file is packed
// in memory (packListEntryInMemory). With workingFiles no packed file is
// made at all: what memory does not take goes into a working file (see
// workingfiles.h), the later lines of a packed file too. block, when given,
// is called inside long packs from every packing thread, possibly at once;
// returning false fails the entry under way.
struct PackTargets {
    PackMemory* memory = nullptr;
    WorkingFiles* workingFiles = nullptr;
    BlockProgress block;
};

// Packs the data entries on worker threads while the calling thread still
// hands lines over, and hands each entry's result to the calling thread,
// which lays the entries out in order. An entry whose packed file an
// earlier line shares is packed only once that line's entry is done, so
// the packed file ends up as the last line made it, as on one thread.
class PackingCrew {
public:
    PackingCrew(const std::atomic<bool>& cancel, const PackTargets& targets) : cancel_(cancel), targets_(targets) {}
    ~PackingCrew() { stopFrom(0); }
    PackingCrew(const PackingCrew&) = delete;
    PackingCrew& operator=(const PackingCrew&) = delete;

    // The calling thread is one of the threads: it packs inside await
    // whenever the entry it waits for is not done yet, so one thread needs
    // no hand-over between threads at all, and several need one less.
    void start(unsigned threads);
    // Takes the next line (entry lines() before the call); a data line is
    // packed once its batch of lines is handed over.
    void add(ListEntryLine line);
    // No more lines come: workers with nothing left to pack end.
    void closeAdding();
    ui32 lines() const { return static_cast<ui32>(sharedLater_.size()); }
    // Line index as added; only from the calling thread.
    const ListEntryLine& line(ui32 index);
    // Whether a later line shares entry index's packed file; only from the
    // calling thread.
    bool sharedLater(ui32 index) const { return sharedLater_[index] != 0; }
    // The last line added that shares entry index's packed file, index
    // itself when no later one does; only from the calling thread.
    ui32 lastSharer(ui32 index);

    // Waits for the result of entry index, packing the next entries
    // meanwhile and calling tick about ten times a second once none is
    // left; false when cancel was set first.
    bool await(ui32 index, const std::function<void()>& tick);
    // Only once await said entry index is done.
    PackedListEntry& result(ui32 index);

    // Entries from index on are not needed any more: the threads skip them
    // and stop packing them; then waits for the threads.
    void stopFrom(ui32 index);

    // The packed files that entries packed here left, each named once.
    std::set<std::string> packedFiles() const;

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

    void handOver();
    void work();
    bool isFinished(ui32 index);
    bool packNext(bool wait, MemoryPacker& packer);
    PackedListEntry pack(const ListEntryLine& line, const Item& item, MemoryPacker& packer);

    const std::atomic<bool>& cancel_;
    const PackTargets targets_;
    // lines_, results_, finished_, items_, nextItem_ and addingClosed_ are
    // shared under mutex_; deque elements stay where they are as lines come
    std::deque<ListEntryLine> lines_;
    std::deque<PackedListEntry> results_;
    std::deque<unsigned char> finished_;
    std::deque<Item> items_;
    std::size_t nextItem_ = 0;
    bool addingClosed_ = false;
    // the calling thread's own
    MemoryPacker callerPacker_;
    std::vector<PendingLine> pending_;
    std::unordered_map<std::string, ui32> lastSharer_;
    std::vector<unsigned char> sharedLater_;
    std::atomic<ui32> needed_{NoEntry};
    std::mutex mutex_;
    std::condition_variable itemsAdded_;
    std::condition_variable finishedChanged_;
    WorkerPool workers_;
};

} // namespace qel
