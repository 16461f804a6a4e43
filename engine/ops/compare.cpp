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
    const ArchiveDirectory& directory;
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

// Compares the contents of two entries with data. Two that each read whole
// (stored, or one clean gzip member, of up to WholeEntryLimit bytes) are
// compared in memory; any other pair is read a block at a time on this
// thread, so neither is held in memory. The second is read
// only as far as the first asks: when the first cannot be read or differs,
// the rest of the second is never looked at. Returns the change flags;
// stopped is set when progress asked to stop.
unsigned compareContent(const Side& a, ui32 i, const Side& b, ui32 j, Comparer& comparer,
                        const BlockProgress& progress, bool& stopped)
{
    const bool bothStored = a.directory.compressions[i] == CompressionStored &&
                            b.directory.compressions[j] == CompressionStored;
    const bool samePacking = bothStored || (a.directory.compressions[i] != CompressionStored &&
                                            b.directory.compressions[j] != CompressionStored);
    if (entryDataInFile(a.directory, i, a.bytes) && entryDataInFile(b.directory, j, b.bytes)) {
        // identical data give identical contents
        if (samePacking && sameStoredBytes(a, i, b, j, comparer))
            return 0;
        // both read whole (stored, or one clean member each): neither can
        // be unreadable, so only their bytes tell
        const unsigned char* firstBytes = nullptr;
        const unsigned char* secondBytes = nullptr;
        std::size_t firstLength = 0;
        std::size_t secondLength = 0;
        if (comparer.wholeFirst.contentInMemory(a.file, a.bytes, a.directory, i, firstBytes, firstLength) &&
            comparer.wholeSecond.contentInMemory(b.file, b.bytes, b.directory, j, secondBytes, secondLength)) {
            if (progress && firstLength >= ProgressBytes) {
                stopped = !progress(firstLength);
                if (stopped)
                    return 0;
            }
            const bool same = firstLength == secondLength &&
                              (firstLength == 0 || std::memcmp(firstBytes, secondBytes, firstLength) == 0);
            return same ? 0u : static_cast<unsigned>(ChangedContent);
        }
    }

    EntryReader& first = comparer.first;
    EntryReader& second = comparer.second;
    const bool firstOpen = first.open(a.file, a.bytes, a.directory, i);
    // a second that cannot even start has ended as far as reading goes
    bool secondEnded = !second.open(b.file, b.bytes, b.directory, j);
    bool differs = false;
    if (firstOpen) {
        std::uint64_t nextReport = ProgressBytes;
        for (;;) {
            const std::size_t got = first.read(comparer.blockA.data(), BlockSize);
            if (got > 0) {
                const std::size_t matched = second.read(comparer.blockB.data(), got);
                secondEnded = matched < got;
                if (secondEnded || std::memcmp(comparer.blockA.data(), comparer.blockB.data(), got) != 0) {
                    differs = true;
                    break;
                }
            }
            if (progress && first.result().bytes >= nextReport) {
                nextReport = first.result().bytes + ProgressBytes;
                stopped = !progress(first.result().bytes);
                if (stopped)
                    return 0;
            }
            if (got < BlockSize)
                break;
        }
        if (!differs && first.result().ok) {
            // the first ended whole: so must the second
            unsigned char extra = 0;
            differs = second.read(&extra, 1) != 0;
            secondEnded = !differs;
        }
    }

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
unsigned cutTexts(const ArchiveDirectory& first, ui32 i, const ArchiveDirectory& second, ui32 j)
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

} // namespace

bool compareArchives(const ArchiveDirectory& first, std::FILE* firstFile, const ArchiveDirectory& second,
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

    // the entries of each name in the second archive, in directory order
    std::unordered_map<std::string, std::vector<ui32>> secondByName;
    for (ui32 j = 0; j < second.entryCount; ++j)
        secondByName[second.names[j].data()].push_back(j);
    std::unordered_map<std::string, std::size_t> taken;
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
        totalBytes += static_cast<std::uint64_t>(first.sizes[i]) + second.sizes[j];
    }

    std::vector<EntryDifference> changed;
    Comparer comparer;
    std::uint64_t doneBytes = 0;
    for (ui32 i = 0; i < first.entryCount; ++i) {
        if (partnerOfFirst[i] < 0) {
            report.differences.push_back({EntryDifference::Kind::OnlyInFirst, i, 0, 0});
            continue;
        }
        const ui32 j = static_cast<ui32>(partnerOfFirst[i]);
        unsigned changes = cutTexts(first, i, second, j);
        if (std::strcmp(first.paths[i].data(), second.paths[j].data()) != 0)
            changes |= ChangedPath;
        if (isPointerEntry(first, i) != isPointerEntry(second, j)) {
            changes |= ChangedKind;
        } else if (!isPointerEntry(first, i)) {
            bool stopped = false;
            const BlockProgress inside = [&](std::uint64_t) { return !progress || progress(doneBytes, totalBytes); };
            changes |= compareContent(a, i, b, j, comparer, inside, stopped);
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
    report.differences.insert(report.differences.end(), changed.begin(), changed.end());
    return true;
}

} // namespace qel
