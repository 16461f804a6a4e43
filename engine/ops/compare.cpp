// The archive comparison.
#include "ops/compare.h"

#include "content/entryreader.h"
#include "content/entryunpacker.h"
#include "platform/fileio.h"
#include "platform/streamio.h"
#include "content/filestreams.h"
#include "format/paths.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace qel {

namespace {

struct Side {
    const EntryDirectory& directory;
    std::FILE* file;
    std::uint64_t bytes;
};

// The two readers and blocks every pair is compared through, kept from one
// pair to the next.
struct Comparer {
    Comparer()
        : blockA(BlockSize), blockB(BlockSize), wholeFirst(EntryUnpacker::Mode::Whole),
          wholeSecond(EntryUnpacker::Mode::Whole)
    {
    }
    EntryReader first;
    EntryReader second;
    std::vector<unsigned char> blockA;
    std::vector<unsigned char> blockB;
    EntryUnpacker wholeFirst;
    EntryUnpacker wholeSecond;
};

// Tells whether two entries' data are the same bytes in their files.
bool sameStoredBytes(const Side& a, ui32 i, const Side& b, ui32 j, Comparer& comparer)
{
    const ui32 size = a.directory.sizes[i];
    int seekError = 0;
    if (size != b.directory.sizes[j] || !seekStream(a.file, a.directory.offsets[i], seekError) ||
        !seekStream(b.file, b.directory.offsets[j], seekError))
        return false;
    for (ui32 done = 0; done < size;) {
        const std::size_t want = size - done < BlockSize ? size - done : BlockSize;
        if (std::fread(comparer.blockA.data(), 1, want, a.file) != want ||
            std::fread(comparer.blockB.data(), 1, want, b.file) != want ||
            std::memcmp(comparer.blockA.data(), comparer.blockB.data(), want) != 0)
            return false;
        done += static_cast<ui32>(want);
    }
    return true;
}

// Whether both entries' data are packed, or both stored: then identical
// data give identical contents.
bool samePacking(const Side& a, ui32 i, const Side& b, ui32 j)
{
    return (a.directory.compressions[i] == CompressionStored) == (b.directory.compressions[j] == CompressionStored);
}

// Compares two entries that each read whole (stored, or one clean gzip
// member, of up to WholeEntryLimit bytes) in memory: neither can be
// unreadable, so only their bytes tell. False when either does not read
// whole; otherwise changes receives the change flags, and stopped is set
// when progress asked to stop.
bool compareInMemory(const Side& a, ui32 i, const Side& b, ui32 j, Comparer& comparer,
                     const BlockProgress& progress, bool& stopped, unsigned& changes)
{
    const unsigned char* firstBytes = nullptr;
    const unsigned char* secondBytes = nullptr;
    std::size_t firstLength = 0;
    std::size_t secondLength = 0;
    if (!comparer.wholeFirst.contentInMemory(a.file, a.bytes, a.directory, i, firstBytes, firstLength) ||
        !comparer.wholeSecond.contentInMemory(b.file, b.bytes, b.directory, j, secondBytes, secondLength))
        return false;
    changes = 0;
    if (progress && firstLength >= ProgressBytes) {
        stopped = !progress(firstLength);
        if (stopped)
            return true;
    }
    const bool same = firstLength == secondLength &&
                      (firstLength == 0 || std::memcmp(firstBytes, secondBytes, firstLength) == 0);
    if (!same)
        changes = ChangedContent;
    return true;
}

// Reads the opened first entry a block at a time and the second as far
// as the first asks. True when they differ; secondEnded is set when the
// second gave out first; stopped when progress asked to stop.
bool streamsDiffer(Comparer& comparer, const BlockProgress& progress, bool& secondEnded, bool& stopped)
{
    EntryReader& first = comparer.first;
    EntryReader& second = comparer.second;
    std::uint64_t nextReport = ProgressBytes;
    for (;;) {
        const std::size_t got = first.read(comparer.blockA.data(), BlockSize);
        if (got > 0) {
            const std::size_t matched = second.read(comparer.blockB.data(), got);
            secondEnded = matched < got;
            if (secondEnded || std::memcmp(comparer.blockA.data(), comparer.blockB.data(), got) != 0)
                return true;
        }
        if (progress && first.result().bytes >= nextReport) {
            nextReport = first.result().bytes + ProgressBytes;
            stopped = !progress(first.result().bytes);
            if (stopped)
                return false;
        }
        if (got < BlockSize)
            break;
    }
    if (!first.result().ok)
        return false;
    // the first ended whole: so must the second
    unsigned char extra = 0;
    const bool differs = second.read(&extra, 1) != 0;
    secondEnded = !differs;
    return differs;
}

// Compares two entries a block at a time on this thread, so neither is
// held in memory. The second is read only as far as the first asks: when
// the first cannot be read or differs, the rest of the second is never
// looked at. Returns the change flags; stopped is set when progress asked
// to stop.
unsigned compareStreamed(const Side& a, ui32 i, const Side& b, ui32 j, Comparer& comparer,
                         const BlockProgress& progress, bool& stopped)
{
    EntryReader& first = comparer.first;
    EntryReader& second = comparer.second;
    const bool firstOpen = first.open(a.file, a.bytes, a.directory, i);
    // a second that cannot even start has ended as far as reading goes
    bool secondEnded = !second.open(b.file, b.bytes, b.directory, j);
    const bool differs = firstOpen && streamsDiffer(comparer, progress, secondEnded, stopped);
    if (stopped)
        return 0;

    unsigned changes = 0;
    if (!first.inFile() || (!differs && !first.result().ok))
        changes |= UnreadableInFirst;
    // the second counts as unreadable only when reading reached its failure
    if (!second.inFile() || (secondEnded && !second.result().ok))
        changes |= UnreadableInSecond;
    if (differs || changes != 0)
        changes |= ChangedContent;
    return changes;
}

// The flags of the texts load cut in entry i of first and entry j of
// second.
unsigned cutTexts(const EntryDirectory& first, ui32 i, const EntryDirectory& second, ui32 j)
{
    unsigned changes = 0;
    if (nameWasCut(first, i))
        changes |= NameCutInFirst;
    if (pathWasCut(first, i))
        changes |= PathCutInFirst;
    if (nameWasCut(second, j))
        changes |= NameCutInSecond;
    if (pathWasCut(second, j))
        changes |= PathCutInSecond;
    return changes;
}

// Compares the contents of two entries with data: alike when their data
// are the same bytes, in memory when both read whole, else block by block.
// Returns the change flags; stopped is set when progress asked to stop.
unsigned compareContent(const Side& a, ui32 i, const Side& b, ui32 j, Comparer& comparer,
                        const BlockProgress& progress, bool& stopped)
{
    if (entryDataInFile(a.directory, i, a.bytes) && entryDataInFile(b.directory, j, b.bytes)) {
        if (samePacking(a, i, b, j) && sameStoredBytes(a, i, b, j, comparer))
            return 0;
        unsigned changes = 0;
        if (compareInMemory(a, i, b, j, comparer, progress, stopped, changes))
            return changes;
    }
    return compareStreamed(a, i, b, j, comparer, progress, stopped);
}

// Pairs the k-th entry of a name in first with the k-th of that name in
// second, in directory order: partnerOfFirst[i] is entry i's partner or -1,
// secondPaired[j] whether entry j of second has one. Returns the bytes of
// data of every pair.
std::uint64_t pairByName(const EntryDirectory& first, const EntryDirectory& second,
                         std::vector<std::int64_t>& partnerOfFirst, std::vector<bool>& secondPaired)
{
    std::unordered_map<std::string, std::vector<ui32>> secondByName;
    for (ui32 j = 0; j < second.entryCount; ++j)
        secondByName[second.names[j].data()].push_back(j);
    std::unordered_map<std::string, std::size_t> taken;
    partnerOfFirst.assign(first.entryCount, -1);
    secondPaired.assign(second.entryCount, false);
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
        totalBytes += static_cast<std::uint64_t>(first.sizes[i]) + second.sizes[j];
    }
    return totalBytes;
}

// The change flags of a pair: path, kind and, for two entries with data,
// content; stopped is set when progress asked to stop.
unsigned comparePair(const Side& a, ui32 i, const Side& b, ui32 j, Comparer& comparer,
                     const BlockProgress& progress, bool& stopped)
{
    unsigned changes = 0;
    if (std::strcmp(a.directory.paths[i].data(), b.directory.paths[j].data()) != 0)
        changes |= ChangedPath;
    if (isPointerEntry(a.directory, i) != isPointerEntry(b.directory, j))
        changes |= ChangedKind;
    else if (!isPointerEntry(a.directory, i))
        changes |= compareContent(a, i, b, j, comparer, progress, stopped);
    return changes;
}

} // namespace

bool compareArchives(const EntryDirectory& first, std::FILE* firstFile, const EntryDirectory& second,
                     std::FILE* secondFile, ComparisonReport& report, const CompareProgress& progress)
{
    report = ComparisonReport();
    std::uint64_t firstBytes = 0;
    std::uint64_t secondBytes = 0;
    int sizeError = 0;
    if (!firstFile || !secondFile || !streamSize(firstFile, firstBytes, sizeError) ||
        !streamSize(secondFile, secondBytes, sizeError))
        return false;
    const Side a{first, firstFile, firstBytes};
    const Side b{second, secondFile, secondBytes};
    std::vector<std::int64_t> partnerOfFirst;
    std::vector<bool> secondPaired;
    const std::uint64_t totalBytes = pairByName(first, second, partnerOfFirst, secondPaired);

    std::vector<EntryDifference> changed;
    Comparer comparer;
    std::uint64_t doneBytes = 0;
    const BlockProgress inside = [&](std::uint64_t) { return !progress || progress(doneBytes, totalBytes); };
    for (ui32 i = 0; i < first.entryCount; ++i) {
        if (partnerOfFirst[i] < 0) {
            report.differences.push_back({EntryDifference::Kind::OnlyInFirst, i, 0, 0});
            continue;
        }
        const ui32 j = static_cast<ui32>(partnerOfFirst[i]);
        bool stopped = false;
        const unsigned changes = cutTexts(first, i, second, j) | comparePair(a, i, b, j, comparer, inside, stopped);
        if (stopped)
            return false;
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
    report.differences.insert(report.differences.end(), changed.begin(), changed.end());
    return true;
}

} // namespace qel
