// The archive comparison.
#include "compare.h"

#include "entrydata.h"
#include "fileio.h"
#include "helpers.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace {

// Hands the bytes that one thread produces to another thread in order and
// without copying: the producer waits until its whole piece was taken.
class ByteRendezvous {
public:
    // Producer: false when the consumer gave up.
    bool give(const unsigned char* data, std::size_t length)
    {
        // The producer's buffer is lent, not copied, so the wait below may end only once every
        // byte was taken or the consumer has given up; returning sooner would let the producer
        // reuse bytes still being compared.
        std::unique_lock<std::mutex> lock(mutex_);
        if (abandoned_)
            return false;
        data_ = data;
        length_ = length;
        changed_.notify_all();
        changed_.wait(lock, [this] { return length_ == 0 || abandoned_; });
        return !abandoned_;
    }
    void finish()
    {
        // Needed after a failed read too: a consumer waiting for more bytes would otherwise never
        // wake. How the read went is told by the producer's own result, not here.
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

    // Consumer: true when the producer's next length bytes equal data.
    bool match(const unsigned char* data, std::size_t length)
    {
        // The two sides cut their pieces independently. With 10 bytes to match and pieces of 4 and
        // 8 offered, the first round takes 4 and frees the producer, the second takes 6 and leaves
        // 2 on offer for the next call.
        std::unique_lock<std::mutex> lock(mutex_);
        while (length > 0) {
            changed_.wait(lock, [this] { return length_ > 0 || finished_; });
            if (length_ == 0)
                return false;
            const std::size_t take = length < length_ ? length : length_;
            // A mismatch returns with the producer still waiting in give(); abandon() has to
            // follow to release it.
            if (std::memcmp(data, data_, take) != 0)
                return false;
            data += take;
            data_ += take;
            length -= take;
            length_ -= take;
            if (length_ == 0)
                changed_.notify_all();
        }
        return true;
    }
    // Consumer: true when the producer finished without more bytes.
    bool atEnd()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return length_ > 0 || finished_; });
        return length_ == 0;
    }
    // Consumer: the producer's next and current give() return false.
    void abandon()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
        changed_.notify_all();
    }

private:
    // Guards every field below. The one condition variable serves both directions, as each waiter
    // checks its own condition again on waking.
    std::mutex mutex_;
    std::condition_variable changed_;
    const unsigned char* data_ = nullptr;
    // Bytes of the current piece not yet matched; zero means that nothing is on offer, which is
    // what lets give() return.
    std::size_t length_ = 0;
    bool finished_ = false;
    bool abandoned_ = false;
};

struct Side {
    const ArchiveDirectory& directory;
    std::FILE* file;
    std::uint64_t bytes;
};

bool isPointer(const ArchiveDirectory& d, ui32 i)
{
    return d.sizes[i] == 0;
}

// Tells whether two entries' data are the same bytes in their files,
// through two block buffers kept for every pair.
class StoredBytesComparer {
public:
    StoredBytesComparer() : blockA_(BlockSize), blockB_(BlockSize) {}

    bool same(const Side& a, ui32 i, const Side& b, ui32 j)
    {
        // False also covers a failed seek or read: the caller then goes on to compare the
        // contents, and that is where an unreadable entry gets reported.
        const ui32 size = a.directory.sizes[i];
        if (size != b.directory.sizes[j] ||
            fseeko(a.file, static_cast<off_t>(a.directory.offsets[i]), SEEK_SET) != 0 ||
            fseeko(b.file, static_cast<off_t>(b.directory.offsets[j]), SEEK_SET) != 0)
            return false;
        for (ui32 done = 0; done < size;) {
            const std::size_t want = size - done < BlockSize ? size - done : BlockSize;
            if (std::fread(blockA_.data(), 1, want, a.file) != want ||
                std::fread(blockB_.data(), 1, want, b.file) != want ||
                std::memcmp(blockA_.data(), blockB_.data(), want) != 0)
                return false;
            done += static_cast<ui32>(want);
        }
        return true;
    }

private:
    std::vector<unsigned char> blockA_;
    std::vector<unsigned char> blockB_;
};

// Compares the contents of two entries with data: the second is unpacked on
// a thread of its own and matched piece by piece against the first, so
// neither is held in memory. Returns the change flags; stopped is set when
// progress asked to stop.
unsigned compareContent(const Side& a, ui32 i, const Side& b, ui32 j, StoredBytesComparer& storedBytes,
                        const BlockProgress& progress, bool& stopped)
{
    const bool bothStored = a.directory.compressions[i] == CompressionStored &&
                            b.directory.compressions[j] == CompressionStored;
    // Equal bytes prove equal contents only when both sides are read the same way; the same bytes
    // taken raw on one side and unpacked on the other can differ.
    const bool samePacking = bothStored || (a.directory.compressions[i] != CompressionStored &&
                                            b.directory.compressions[j] != CompressionStored);
    if (entryDataInFile(a.directory, i, a.bytes) && entryDataInFile(b.directory, j, b.bytes)) {
        // identical data give identical contents
        if (samePacking && storedBytes.same(a, i, b, j))
            return 0;
    }

    ByteRendezvous rendezvous;
    EntryDataResult second;
    bool secondGivenUp = false;
    // The thread writes second and secondGivenUp, so they are read only after join. It moves the
    // position of b.file while this thread moves that of a.file, so the two must be separate
    // streams.
    std::thread producer([&] {
        const ByteSink give = [&](const unsigned char* data, std::size_t length) {
            secondGivenUp = !rendezvous.give(data, length);
            return !secondGivenUp;
        };
        second = readEntryData(b.file, b.bytes, b.directory, j, give);
        rendezvous.finish();
    });
    bool differs = false;
    const ByteSink match = [&](const unsigned char* data, std::size_t length) {
        differs = !rendezvous.match(data, length);
        return !differs;
    };
    const BlockProgress watch = [&](std::uint64_t done) {
        stopped = progress && !progress(done);
        return !stopped;
    };
    const EntryDataResult first = readEntryData(a.file, a.bytes, a.directory, i, match, watch);
    // Matching covers only as many bytes as the first entry has: "abc" against "abcd" passes every
    // match and is told apart here.
    if (!differs && first.inFile && first.data.ok)
        differs = !rendezvous.atEnd();
    // Has to come before join: after a mismatch, a stop or a failed read of the first entry the
    // producer may be waiting in give(), and join would never return.
    rendezvous.abandon();
    producer.join();

    unsigned changes = 0;
    // A read also ends without ok when its own sink or progress stopped it, so those cases are
    // ruled out before an entry is called unreadable.
    if (!first.inFile || (!first.data.ok && !differs && !stopped))
        changes |= UnreadableInFirst;
    if (!second.inFile || (!second.data.ok && !secondGivenUp))
        changes |= UnreadableInSecond;
    if (differs || changes != 0)
        changes |= ChangedContent;
    return changes;
}

} // namespace

// Pairs entries by name, then compares each pair. False means that a stream is missing or cannot
// be measured, or that progress asked to stop; the report is then incomplete. True says only that
// the comparison ran to its end.
bool compareArchives(const ArchiveDirectory& first, std::FILE* firstFile, const ArchiveDirectory& second,
                     std::FILE* secondFile, ComparisonReport& report, const CompareProgress& progress)
{
    report = ComparisonReport();
    std::uint64_t firstBytes = 0;
    std::uint64_t secondBytes = 0;
    if (!firstFile || !secondFile || !streamSize(firstFile, firstBytes) || !streamSize(secondFile, secondBytes))
        return false;
    const Side a{first, firstFile, firstBytes};
    const Side b{second, secondFile, secondBytes};

    // the entries of each name in the second archive, in directory order
    std::unordered_map<std::string, std::vector<ui32>> secondByName;
    for (ui32 j = 0; j < second.entryCount; ++j)
        secondByName[second.names[j].data()].push_back(j);
    // How many partners of each name are used up, so equal names pair in directory order. With A,
    // A, A in the first archive and A, B, A in the second, the first two pair with entries 0 and
    // 2, and the third is left without a partner.
    std::unordered_map<std::string, std::size_t> taken;
    // Signed and wider than ui32, so that -1 can mean no partner without taking away a valid
    // index.
    std::vector<std::int64_t> partnerOfFirst(first.entryCount, -1);
    std::vector<bool> secondPaired(second.entryCount, false);
    std::uint64_t totalBytes = 0;
    for (ui32 i = 0; i < first.entryCount; ++i) {
        const std::string name = first.names[i].data();
        const auto found = secondByName.find(name);
        std::size_t& next = taken[name];
        if (found == secondByName.end() || next >= found->second.size())
            continue;
        const ui32 j = found->second[next++];
        partnerOfFirst[i] = j;
        secondPaired[j] = true;
        // Only paired entries count, and the second loop adds the same sums to doneBytes, so
        // progress ends exactly at the total.
        totalBytes += static_cast<std::uint64_t>(first.sizes[i]) + second.sizes[j];
    }

    std::vector<EntryDifference> changed;
    StoredBytesComparer storedBytes;
    std::uint64_t doneBytes = 0;
    for (ui32 i = 0; i < first.entryCount; ++i) {
        if (partnerOfFirst[i] < 0) {
            report.differences.push_back({EntryDifference::Kind::OnlyInFirst, i, 0, 0});
            continue;
        }
        const ui32 j = static_cast<ui32>(partnerOfFirst[i]);
        unsigned changes = 0;
        if (std::strcmp(first.paths[i].data(), second.paths[j].data()) != 0)
            changes |= ChangedPath;
        // With data on one side only there are no two contents to compare; when both are pointers,
        // the path alone decides.
        if (isPointer(first, i) != isPointer(second, j)) {
            changes |= ChangedKind;
        } else if (!isPointer(first, i)) {
            bool stopped = false;
            // doneBytes stays put within a pair; these calls mainly give the caller a chance to
            // stop during a long entry.
            const BlockProgress inside = [&](std::uint64_t) { return !progress || progress(doneBytes, totalBytes); };
            changes |= compareContent(a, i, b, j, storedBytes, inside, stopped);
            if (stopped)
                return false;
        }
        if (changes != 0)
            changed.push_back({EntryDifference::Kind::Changed, i, j, changes});
        else
            ++report.unchanged;
        doneBytes += static_cast<std::uint64_t>(first.sizes[i]) + second.sizes[j];
        if (progress && !progress(doneBytes, totalBytes))
            return false;
    }
    for (ui32 j = 0; j < second.entryCount; ++j) {
        if (!secondPaired[j])
            report.differences.push_back({EntryDifference::Kind::OnlyInSecond, 0, j, 0});
    }
    // Changed pairs were kept apart so that they follow the entries found in one archive only.
    report.differences.insert(report.differences.end(), changed.begin(), changed.end());
    return true;
}
