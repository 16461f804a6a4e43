// The archive comparison on contents of several blocks: equal contents in
// other packings are unchanged; a difference in a later block, a content
// one byte longer or shorter, and data past the end of the file are found.
#include "Bytes.h"
#include "ScratchDir.h"
#include "ArchiveDirectory.h"
#include "ops/compare.h"
#include "helpers.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qel;

namespace {


struct Side {
    ArchiveDirectory directory;
    FileHandle file;
};

struct Content {
    Bytes bytes;
    bool packed;
};

// An archive file of the given contents, one entry each, named e0, e1, ...
// in order; its directory is set up in memory. pastEnd makes the last
// entry's data reach one byte past the file.
void makeSide(Side& side, const std::string& path, const std::vector<Content>& contents, bool pastEnd = false)
{
    Bytes file(12, 0);
    ASSERT_TRUE(side.directory.allocate(static_cast<ui32>(contents.size())));
    for (ui32 i = 0; i < contents.size(); ++i) {
        const Bytes data = contents[i].packed ? gzipBytes(contents[i].bytes) : contents[i].bytes;
        side.directory.offsets[i] = static_cast<ui32>(file.size());
        side.directory.sizes[i] = static_cast<ui32>(data.size());
        side.directory.compressions[i] = contents[i].packed ? CompressionGzip : CompressionStored;
        std::snprintf(side.directory.names[i].data(), 256, "e%u", i);
        file.insert(file.end(), data.begin(), data.end());
    }
    if (pastEnd)
        ++side.directory.sizes[contents.size() - 1];
    ASSERT_TRUE(writeText(path, std::string(file.begin(), file.end())));
    side.file = openFile(path.c_str(), "rb");
    ASSERT_TRUE(side.file);
}

TEST(CompareArchives, ContentsOfManyBlocksCompareByteForByte)
{
    const Bytes big = patternBytes(5 * BlockSize + 123, 1);
    Bytes laterBlock = big;
    laterBlock[3 * BlockSize + 7] ^= 1;
    Bytes longer = big;
    longer.push_back(0);
    const Bytes shorter(big.begin(), big.end() - 1);
    ScratchDir dir;
    Side a;
    Side b;
    makeSide(a, dir.file("a.h4r"),
             {{big, false}, {big, true}, {big, false}, {big, true}, {big, false}, {big, true}, {big, false}});
    makeSide(b, dir.file("b.h4r"),
             {{big, true}, {big, false}, {laterBlock, true}, {longer, true}, {shorter, false}, {shorter, true},
              {big, false}},
             true);
    ComparisonReport report;
    ASSERT_TRUE(compareArchives(a.directory, a.file.get(), b.directory, b.file.get(), report));
    EXPECT_EQ(report.unchanged, 2u);
    struct Expected {
        ui32 entry;
        unsigned changes;
    };
    const Expected expected[] = {
        {2, ChangedContent},
        {3, ChangedContent},
        {4, ChangedContent},
        {5, ChangedContent},
        {6, ChangedContent | UnreadableInSecond},
    };
    ASSERT_EQ(report.differences.size(), std::size(expected));
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(report.differences[k].kind, EntryDifference::Kind::Changed);
        EXPECT_EQ(report.differences[k].first, expected[k].entry);
        EXPECT_EQ(report.differences[k].changes, expected[k].changes);
    }
}

// Stopping from progress ends the comparison as a failure, also inside an
// entry of many blocks.
TEST(CompareArchives, ProgressStopsInsideAnEntry)
{
    const Bytes big = patternBytes(3 * ProgressBytes, 2);
    ScratchDir dir;
    Side a;
    Side b;
    makeSide(a, dir.file("a.h4r"), {{big, false}});
    makeSide(b, dir.file("b.h4r"), {{big, true}});
    ComparisonReport report;
    int calls = 0;
    EXPECT_FALSE(compareArchives(a.directory, a.file.get(), b.directory, b.file.get(), report,
                                 [&](std::uint64_t, std::uint64_t) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

// A pair whose name or path was cut when read was matched and compared on
// the kept bytes only, so it is never counted unchanged, whichever side was
// cut; its flags say what was cut where.
TEST(CompareArchives, PairsWithCutTextsAreNeverUnchanged)
{
    const Bytes same = patternBytes(100, 3);
    ScratchDir dir;
    Side a;
    Side b;
    makeSide(a, dir.file("a.h4r"), {{same, false}, {same, false}, {same, true}});
    makeSide(b, dir.file("b.h4r"), {{same, false}, {same, false}, {same, true}});
    a.directory.cutTexts[1] = NameCutBit | PathCutBit;
    b.directory.cutTexts[2] = PathCutBit;
    ComparisonReport report;
    ASSERT_TRUE(compareArchives(a.directory, a.file.get(), b.directory, b.file.get(), report));
    EXPECT_EQ(report.unchanged, 1u);
    ASSERT_EQ(report.differences.size(), 2u);
    EXPECT_EQ(report.differences[0].first, 1u);
    EXPECT_EQ(report.differences[0].changes, unsigned(NameCutInFirst | PathCutInFirst));
    EXPECT_EQ(report.differences[1].first, 2u);
    EXPECT_EQ(report.differences[1].changes, unsigned(PathCutInSecond));
}

} // namespace
