// The packing threads shared by the build and the rewrite.
#include "ops/packingcrew.h"

#include "platform/workingfiles.h"

#include <chrono>

namespace qel {

namespace {

// Lowers value to at most bound.
void lowerTo(std::atomic<ui32>& value, ui32 bound)
{
    ui32 seen = value.load();
    while (bound < seen && !value.compare_exchange_weak(seen, bound)) {
    }
}

} // namespace

// Threads the system refuses to start leave their share to the others, the
// calling thread among them.
void PackingCrew::start(unsigned threads)
{
    if (threads > 1)
        workers_.start(threads - 1, [this](unsigned) { work(); });
}

// Lines without a packed file of their own (packed into memory or working
// files) share none.
void PackingCrew::add(ListEntryLine line)
{
    const ui32 entry = lines();
    Item item{entry, NoEntry};
    if (line.kind == ListEntryLine::Kind::Data && !line.packed.empty()) {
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

void PackingCrew::closeAdding()
{
    handOver();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        addingClosed_ = true;
    }
    itemsAdded_.notify_all();
}

const ListEntryLine& PackingCrew::line(ui32 index)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_[index];
}

bool PackingCrew::await(ui32 index, const std::function<void()>& tick)
{
    while (!isFinished(index) && !cancel_.load() && packNext(false, callerPacker_)) {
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

ui32 PackingCrew::lastSharer(ui32 index)
{
    if (!sharedLater(index))
        return index;
    return lastSharer_.at(line(index).packed);
}

PackedListEntry& PackingCrew::result(ui32 index)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return results_[index];
}

void PackingCrew::stopFrom(ui32 index)
{
    lowerTo(needed_, index);
    closeAdding();
    workers_.join();
}

std::set<std::string> PackingCrew::packedFiles() const
{
    std::set<std::string> files;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const PackedListEntry& result = results_[i];
        if (finished_[i] && result.failure == PackFailure::None && result.packedBytes > 0 &&
            !result.inMemory && !result.workingFile)
            files.insert(lines_[i].packed);
    }
    return files;
}

// Hands the lines added since the last hand-over to the threads.
void PackingCrew::handOver()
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

void PackingCrew::work()
{
    MemoryPacker packer;
    while (packNext(true, packer)) {
    }
}

bool PackingCrew::isFinished(ui32 index)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_[index] != 0;
}

// Packs the next entry not yet taken, waiting for lines to come when
// wait is true; false when none is left (or, without wait, none is
// there yet).
bool PackingCrew::packNext(bool wait, MemoryPacker& packer)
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
        result = pack(line, item, packer);
        // what follows a refused entry is never laid out
        if (result.failure != PackFailure::None)
            lowerTo(needed_, item.entry + 1);
    }
    lock.lock();
    results_[item.entry] = std::move(result);
    finished_[item.entry] = 1;
    lock.unlock();
    finishedChanged_.notify_all();
    return true;
}

// Only the first line of a packed file may leave none: a later line of it
// must find it as the line before made it.
PackedListEntry PackingCrew::pack(const ListEntryLine& line, const Item& item, MemoryPacker& packer)
{
    const ui32 entry = item.entry;
    const BlockProgress inside = [this, entry](std::uint64_t bytes) {
        return !cancel_.load(std::memory_order_relaxed) && entry < needed_.load(std::memory_order_relaxed) &&
               (!targets_.block || targets_.block(bytes));
    };
    if (targets_.memory && item.after == NoEntry)
        return packListEntryInMemory(line, inside, *targets_.memory, packer, targets_.workingFiles);
    if (targets_.workingFiles)
        return packListEntryIntoWorkingFile(line, inside, *targets_.workingFiles);
    return packListEntry(line, inside);
}

} // namespace qel
