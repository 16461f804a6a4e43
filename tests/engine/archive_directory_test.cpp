// The archive directory: reading .h4r archives (both record forms, long and
// empty texts, damaged files), classification and the array lifecycle.
#include "ArchiveBuilder.h"
#include "ArchiveDirectory.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace qel;

// An allocation that can never succeed must come back as a null pointer under
// AddressSanitizer too (a plain build does so by itself), so that allocate()
// can report it.
extern "C" const char* __asan_default_options()
{
    // The AddressSanitizer runtime looks this hook up by its plain C name at start-up, so the name
    // and the C linkage must stay as they are. Without the option, a request too large for its
    // allocator ends the whole test program instead of failing one call, and the last test here
    // could not reach its checks.
    return "allocator_may_return_null=1";
}

namespace {

class ArchiveDirectoryTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to build paths
    // without a scratch folder.
    void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }

    std::string pathOf(const std::string& name) const { return scratch_.file(name); }

    // With the default name a second call in the same test overwrites the first file. The loops
    // below rely on that, so load each archive before writing the next. A failed write is recorded
    // but the path is still returned, since ASSERT_TRUE cannot be used in a function that returns
    // a value.
    std::string writeArchive(const Bytes& bytes, const std::string& name = "test.h4r")
    {
        const std::string path = pathOf(name);
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }

    // GoogleTest makes a new fixture object for each test, so archives written by one test are not
    // seen by another.
    ScratchDir scratch_;
};

// True when the directory holds no entries and no array memory at all.
::testing::AssertionResult holdsNothing(const ArchiveDirectory& d)
{
    if (d.entryCount != 0)
        return ::testing::AssertionFailure() << "entryCount " << d.entryCount;
    // Capacity is compared rather than size because a vector that was only cleared has size 0 and
    // still keeps its memory. An array added to ArchiveDirectory needs a line here and in the list
    // of sizes in AllocateTest, or these tests will not notice it.
    const std::size_t capacities[] = {
        d.selected.capacity(),      d.offsets.capacity(),     d.sizes.capacity(),
        d.types.capacity(),         d.nameLengths.capacity(), d.names.capacity(),
        d.pathLengths.capacity(),   d.paths.capacity(),       d.unpackedSizes.capacity(),
        d.dates.capacity(),         d.extras.capacity(),      d.compressions.capacity(),
        d.cutTexts.capacity(),
    };
    for (std::size_t capacity : capacities)
        if (capacity != 0)
            return ::testing::AssertionFailure() << "an array still holds " << capacity << " elements";
    return ::testing::AssertionSuccess();
}

// The type is passed separately because a record does not store it: it is worked out from the
// name. The checks are EXPECTs, so one wrong field does not hide the others, but the caller must
// first make sure that i is below the entry count.
void expectEntry(const ArchiveDirectory& d, ui32 i, const FixtureEntry& e, ui32 type)
{
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(d.offsets[i], e.offset);
    EXPECT_EQ(d.sizes[i], e.size);
    EXPECT_EQ(d.unpackedSizes[i], e.unpackedSize);
    EXPECT_EQ(d.dates[i], e.date);
    EXPECT_EQ(d.nameLengths[i], e.name.size());
    // Built from a plain pointer, the string ends at the first zero byte. Together with the length
    // check above, this catches both a missing terminator and a stored length that disagrees with
    // the text.
    EXPECT_EQ(std::string(d.names[i].data()), e.name);
    EXPECT_EQ(d.pathLengths[i], e.path.size());
    EXPECT_EQ(std::string(d.paths[i].data()), e.path);
    EXPECT_EQ(d.extras[i], e.extra);
    EXPECT_EQ(d.compressions[i], e.compression);
    EXPECT_EQ(d.types[i], type);
    // Loading selects nothing; selection is left to the caller.
    EXPECT_EQ(d.selected[i], 0);
}

// Unpacked size and date are derived from the arguments so that fields differ and a mix-up shows.
// For offset 20 and size 44 they become 133 and 1000000020; with size 0 the unpacked size is still
// 1, not 0.
FixtureEntry entry(ui32 offset, ui32 size, std::string name, std::string path, std::uint16_t extra,
                   ui32 compression = 1)
{
    FixtureEntry e;
    e.offset = offset;
    e.size = size;
    e.unpackedSize = size * 3 + 1;
    e.date = 1000000000u + offset;
    e.name = std::move(name);
    e.path = std::move(path);
    e.extra = extra;
    e.compression = compression;
    return e;
}

// Extra values and paths are chosen so that reading a record in the wrong
// form gives a different path length, path and extra.
const std::vector<FixtureEntry>& mixedEntries()
{
    // A record is in pointer form only when offset and size are both zero. The second and third
    // entries have just one of them zero, so a reader that tests a single field takes the wrong
    // form. The vector is static so that the returned reference stays valid.
    static const std::vector<FixtureEntry> entries = {
        entry(0, 0, "sound.ptr", "data/sound.real", 0x0203),       // pointer form
        entry(0, 10, "font.zero_offset", "fonts/a", 0x0405),       // regular: size only
        entry(100, 0, "table.zero_size", "tables/b", 0x0607),      // regular: offset only
        entry(20, 44, "bitmap_raw.pic", "", 0x0809, 3),            // regular, empty path
        entry(0, 0, "strings", "", 0xFFFF, 0xDEADBEEF),             // pointer, empty path
    };
    return entries;
}
// One type for each of mixedEntries, in the same order: the stem "sound" is 15, "font" 12, "table"
// 17, "bitmap_raw" 6 and "strings" 16. Adding or moving an entry there means changing this array
// too.
const ui32 mixedTypes[] = {15, 12, 17, 6, 16};

TEST_F(ArchiveDirectoryTest, LoadsBothRecordFormsWithTheDirectoryAtEndOrAtEight)
{
    // The entries are not laid out to match these bytes: offset 100 lies past the 64 bytes of data
    // and must still be read back as written.
    const Bytes data(64, 0xAB);
    const Bytes layouts[] = {
        ArchiveBuilder::directoryAtEnd(data, mixedEntries()),
        ArchiveBuilder::directoryFirst(mixedEntries()),
    };
    for (const Bytes& bytes : layouts) {
        // A new object for each layout, so that values left from the first cannot make the second
        // pass.
        ArchiveDirectory d;
        const std::string path = writeArchive(bytes);
        // This must stop the test on a wrong count, because the loop below uses the loaded count
        // to index mixedEntries and mixedTypes.
        ASSERT_EQ(d.load(path.c_str()), mixedEntries().size());
        EXPECT_EQ(d.entryCount, mixedEntries().size());
        EXPECT_STREQ(d.archivePath.c_str(), path.c_str());
        for (ui32 i = 0; i < d.entryCount; ++i)
            expectEntry(d, i, mixedEntries()[i], mixedTypes[i]);
    }
}

TEST_F(ArchiveDirectoryTest, ZeroLengthTextsAndAThirtyOneByteRecordKeepTheNextRecordInPlace)
{
    const std::vector<FixtureEntry> entries = {
        entry(12, 1, "", "", 0x1111),
        entry(13, 2, "table", "", 0x2222),
        entry(0, 0, "", "", 0x3333),
        entry(15, 3, "font", "p", 0x4444),
    };
    // Confirms the size the test is named for: 31 bytes, five of them the name "table" and none a
    // path. It stands second, so a wrong step over it would garble the two records that follow.
    Bytes record;
    ArchiveBuilder::putRecord(record, entries[1]);
    ASSERT_EQ(record.size(), 31u);

    ArchiveDirectory d;
    ASSERT_EQ(d.load(writeArchive(ArchiveBuilder::directoryFirst(entries)).c_str()), 4u);
    const ui32 types[] = {0, 17, 0, 12};
    for (ui32 i = 0; i < 4; ++i)
        expectEntry(d, i, entries[i], types[i]);
}

// A text cut to 255 bytes is marked as cut, so that nothing takes the kept
// bytes for the whole text; one of exactly 255 bytes is whole.
TEST_F(ArchiveDirectoryTest, LongNamesAndPathsAreCutTo255AndReadingContinuesAfterThem)
{
    const std::string name300 = "sound." + std::string(294, 'n');
    const std::string path65535(65535, 'p');
    // The long texts stand in both record forms, and the short last entry shows whether reading
    // skipped the full stored length and not just the 255 bytes kept. The third entry sets the
    // limit: its name of 256 bytes is cut, its path of 255 is not.
    const std::vector<FixtureEntry> entries = {
        entry(5, 6, name300, path65535, 0x0102),               // regular: extra after path
        entry(0, 0, std::string(65535, 'm'), name300, 0x0304), // pointer: extra before path
        entry(0, 0, std::string(256, 'x'), std::string(255, 'y'), 0x0506),
        entry(7, 8, "font.last", "after/long", 0x0708),
    };
    ArchiveDirectory d;
    ASSERT_EQ(d.load(writeArchive(ArchiveBuilder::directoryAtEnd(Bytes(3, 1), entries)).c_str()), 4u);

    for (ui32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        FixtureEntry cut = entries[i];
        cut.name.resize(std::min<std::size_t>(cut.name.size(), 255));
        cut.path.resize(std::min<std::size_t>(cut.path.size(), 255));
        // The first name is cut but keeps its stem "sound", so it still gets type 15. The other
        // two have no dot and match no type.
        expectEntry(d, i, cut, i == 0 ? 15 : 0);
        // Index 255 is the place after the last kept byte, so each text needs room for 256
        // characters including its terminator.
        EXPECT_EQ(d.names[i][255], '\0');
        EXPECT_EQ(d.paths[i][255], '\0');
        EXPECT_TRUE(nameWasCut(d, i));
        EXPECT_EQ(pathWasCut(d, i), i < 2);
    }
    expectEntry(d, 3, entries[3], 12);
    EXPECT_FALSE(nameWasCut(d, 3));
    EXPECT_FALSE(pathWasCut(d, 3));
    // an index past the directory is not an entry that was cut
    EXPECT_FALSE(nameWasCut(d, 4));
    EXPECT_FALSE(pathWasCut(d, 4));
}

TEST_F(ArchiveDirectoryTest, AnEmptyDirectoryLoadsAsZeroEntries)
{
    ArchiveDirectory d;
    const std::string path = writeArchive(ArchiveBuilder::directoryFirst({}));
    EXPECT_EQ(d.load(path.c_str()), 0u);
    EXPECT_TRUE(holdsNothing(d));
    EXPECT_STREQ(d.archivePath.c_str(), path.c_str());
}

// Every way a file can fail to be an archive gives 0 entries, no arrays, and
// archivePath still names the file.
TEST_F(ArchiveDirectoryTest, ForeignAndDamagedFilesLoadAsZeroEntries)
{
    const Bytes good = ArchiveBuilder::directoryAtEnd(Bytes(10, 0), mixedEntries());
    // Returns a copy with the four bytes at the given position replaced and the length unchanged,
    // so each case differs from a good archive in one number. The position plus four must not pass
    // the end of the input.
    auto withU32 = [](const Bytes& bytes, std::size_t at, ui32 value) {
        Bytes out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        ArchiveBuilder::putU32(out, value);
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), bytes.end());
        return out;
    };
    // The count is the first field of the directory, so this is also the directory offset that the
    // good archive holds at byte 4.
    const ui32 countAt = 18; // header 8 + data 10
    const Bytes listText = {'[', 'H', 'e', 'a', 'd', 'e', 'r', ']', '\r', '\n', 'x', 'y'};
    Bytes wrongMagic = good;
    wrongMagic[3] = 0x06;
    // The header is whole and sends the reader to offset 8, where only two of the count's four
    // bytes are present.
    const Bytes shortCount = {0x48, 0x34, 0x52, 0x05, 8, 0, 0, 0, 1, 0};

    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The good archive ends right after its five records, so a count of 6 asks for one that is not
    // there. With the directory at offset 0, the count would be read from the magic itself, giving
    // some 89 million records.
    const Case cases[] = {
        {"empty file", {}},
        {"list file text", listText},
        {"wrong magic", wrongMagic},
        {"only a magic", {0x48, 0x34, 0x52, 0x05}},
        {"count cut short", shortCount},
        {"directory offset beyond the file", withU32(good, 4, static_cast<ui32>(good.size()) + 100)},
        {"directory offset at the end of the file", withU32(good, 4, static_cast<ui32>(good.size()))},
        {"directory offset 0xFFFFFFFF", withU32(good, 4, 0xFFFFFFFFu)},
        {"count 0xFFFFFFFF", withU32(good, countAt, 0xFFFFFFFFu)},
        {"count one more than the records", withU32(good, countAt, 6)},
        {"directory at offset 0", withU32(good, 4, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveDirectory d;
        const std::string path = writeArchive(c.bytes);
        EXPECT_EQ(d.load(path.c_str()), 0u);
        EXPECT_TRUE(holdsNothing(d));
        EXPECT_STREQ(d.archivePath.c_str(), path.c_str());
    }

    ArchiveDirectory missing;
    const std::string missingPath = pathOf("missing.h4r");
    EXPECT_EQ(missing.load(missingPath.c_str()), 0u);
    EXPECT_TRUE(holdsNothing(missing));
    EXPECT_STREQ(missing.archivePath.c_str(), missingPath.c_str());

    ArchiveDirectory none;
    EXPECT_EQ(none.load(nullptr), 0u);
    EXPECT_TRUE(holdsNothing(none));
}

// Every prefix of a small archive ends inside the header, the directory or a
// record (or cuts the data so the directory offset lies outside the file).
TEST_F(ArchiveDirectoryTest, EveryTruncationOfASmallArchiveLoadsAsZeroEntries)
{
    const Bytes layouts[] = {
        ArchiveBuilder::directoryAtEnd(Bytes(7, 0x55), mixedEntries()),
        ArchiveBuilder::directoryFirst(mixedEntries()),
    };
    for (const Bytes& full : layouts) {
        {
            // The whole file must load first; otherwise the prefixes could fail for a reason that
            // has nothing to do with their length.
            ArchiveDirectory d;
            ASSERT_EQ(d.load(writeArchive(full).c_str()), mixedEntries().size());
        }
        for (std::size_t length = 0; length < full.size(); ++length) {
            SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
            ArchiveDirectory d;
            const std::string path = writeArchive(Bytes(full.begin(), full.begin() + length));
            EXPECT_EQ(d.load(path.c_str()), 0u);
            EXPECT_TRUE(holdsNothing(d));
            EXPECT_STREQ(d.archivePath.c_str(), path.c_str());
        }
    }
}

TEST_F(ArchiveDirectoryTest, ArchivePathOfAtMost255CharactersIsKeptAndLongerIsRefused)
{
    const Bytes bytes = ArchiveBuilder::directoryFirst(mixedEntries());
    // The added one is the separator between folder and file name. The check below keeps the
    // unsigned subtractions from wrapping to a huge string length. With a prefix of 20, the first
    // name has 231 letters and ".h4r", which makes 255 in all.
    const std::size_t prefix = scratch_.path().size() + 1;
    ASSERT_LT(prefix + 10, 255u);

    const std::string fits = writeArchive(bytes, std::string(255 - prefix - 4, 'a') + ".h4r");
    ASSERT_EQ(fits.size(), 255u);
    ArchiveDirectory d;
    EXPECT_EQ(d.load(fits.c_str()), mixedEntries().size());
    EXPECT_STREQ(d.archivePath.c_str(), fits.c_str());

    const std::string tooLong = writeArchive(bytes, std::string(256 - prefix - 4, 'a') + ".h4r");
    ASSERT_EQ(tooLong.size(), 256u);
    ArchiveDirectory refused;
    EXPECT_EQ(refused.load(tooLong.c_str()), 0u);
    EXPECT_TRUE(holdsNothing(refused));
    // Unlike a file that is missing or damaged, a path that is too long is not kept, not even in a
    // shortened form.
    EXPECT_STREQ(refused.archivePath.c_str(), "");
}

TEST_F(ArchiveDirectoryTest, AFailedLoadLeavesNoEntriesFromAnEarlierOne)
{
    ArchiveDirectory d;
    ASSERT_EQ(d.load(writeArchive(ArchiveBuilder::directoryFirst(mixedEntries())).c_str()), 5u);
    const std::string missing = pathOf("missing.h4r");
    EXPECT_EQ(d.load(missing.c_str()), 0u);
    EXPECT_TRUE(holdsNothing(d));
    EXPECT_STREQ(d.archivePath.c_str(), missing.c_str());
}

TEST(DataTypeTableTest, NamesAndExtensions)
{
    // The row number is the type number used throughout these tests, so the order matters as much
    // as the texts. Extensions are not unique: rows 3 and 11 share ".obj", rows 16 and 17 ".txt",
    // so a type cannot be told from its extension.
    const char* const expected[20][2] = {
        {"unknown", ".unk"},     {"actor_sequence", ".seq"},
        {"adv_actor", ".act"},   {"adv_object", ".obj"},
        {"animation", ".ani"},   {"battlefield_preset_map", ".map"},
        {"bitmap_raw", ".raw"},  {"bink", ".bik"},
        {"castle", ".cst"},      {"combat_actor", ".cmb"},
        {"combat_header_table_cache", ".cht"}, {"combat_object", ".obj"},
        {"font", ".fnt"},        {"game_maps", ".h4c"},
        {"layers", ".lay"},      {"sound", ".mp3"},
        {"strings", ".txt"},     {"table", ".txt"},
        {"terrain", ".ter"},     {"transition", ".tra"},
    };
    for (ui32 i = 0; i < 20; ++i) {
        EXPECT_STREQ(DataTypeNames[i], expected[i][0]) << i;
        EXPECT_STREQ(DataTypeExtensions[i], expected[i][1]) << i;
    }
}

TEST(ClassifyTest, TypeComesFromTheStemBeforeTheFirstDot)
{
    // The stem has to match a type name exactly, case included: "soundtrack" and "soun" are no
    // match for "sound". A name without a dot is all stem, and one that starts with a dot has an
    // empty stem.
    const struct {
        const char* name;
        ui32 type;
    } cases[] = {
        {"sound.theme.x", 15},
        {"font", 12},
        {"Sound.x", 0},
        {"", 0},
        {"soundtrack.x", 0},
        {"sound", 15},
        {"sound.", 15},
        {".sound", 0},
        {"strings.a", 16},
        {"table.a", 17},
        {"adv_object.a", 3},
        {"combat_object.a", 11},
        {"actor_sequence.b", 1},
        {"transition.z", 19},
        {"combat_header_table_cache.x", 10},
        {"unknown.x", 0},
        {"sounds.x", 0},
        {"soun.x", 0},
    };
    const ui32 count = sizeof cases / sizeof cases[0];
    ArchiveDirectory d;
    ASSERT_TRUE(d.allocate(count));
    for (ui32 i = 0; i < count; ++i) {
        // Only the text is set and the name's length stays 0, so classify has to go by the
        // terminator.
        std::strcpy(d.names[i].data(), cases[i].name);
        d.classify(i);
        EXPECT_EQ(d.types[i], cases[i].type) << '"' << cases[i].name << '"';
    }
    // Cases 8 and 9 are strings and table, 10 and 11 the two object types: different types with
    // the same extension.
    EXPECT_STREQ(DataTypeExtensions[d.types[8]], DataTypeExtensions[d.types[9]]);
    EXPECT_STREQ(DataTypeExtensions[d.types[10]], DataTypeExtensions[d.types[11]]);
}

TEST(ClassifyTest, AnUnknownStemKeepsThePreviousTypeAndABadIndexIsIgnored)
{
    ArchiveDirectory d;
    ASSERT_TRUE(d.allocate(1));
    std::strcpy(d.names[0].data(), "nothing.x");
    // A fresh entry has type 0, which would look the same as being set to unknown. Starting from 7
    // shows that classify leaves the type alone when nothing matches.
    d.types[0] = 7;
    d.classify(0);
    EXPECT_EQ(d.types[0], 7u);
    d.classify(1);
    d.classify(0xFFFFFFFFu);
    EXPECT_EQ(d.types[0], 7u);
}

TEST(AllocateTest, CreatesZeroedEntriesAndReleaseEmptiesThemButKeepsThePath)
{
    ArchiveDirectory d;
    // Releasing an object that never held anything must be harmless.
    d.release();
    EXPECT_TRUE(holdsNothing(d));
    EXPECT_STREQ(d.archivePath.c_str(), "");

    d.archivePath = "C:/games/data.h4r";
    ASSERT_TRUE(d.allocate(3));
    EXPECT_EQ(d.entryCount, 3u);
    const std::size_t sizes[] = {
        d.selected.size(), d.offsets.size(),     d.sizes.size(),         d.types.size(),
        d.nameLengths.size(), d.names.size(),    d.pathLengths.size(),   d.paths.size(),
        d.unpackedSizes.size(), d.dates.size(),  d.extras.size(),        d.compressions.size(),
        d.cutTexts.size(),
    };
    for (std::size_t size : sizes)
        EXPECT_EQ(size, 3u);
    for (ui32 i = 0; i < 3; ++i) {
        EXPECT_EQ(d.selected[i] + d.offsets[i] + d.sizes[i] + d.types[i] + d.nameLengths[i] +
                      d.pathLengths[i] + d.unpackedSizes[i] + d.dates[i] + d.extras[i] +
                      d.compressions[i] + d.cutTexts[i],
                  0u);
        EXPECT_STREQ(d.names[i].data(), "");
        EXPECT_STREQ(d.paths[i].data(), "");
    }

    d.release();
    EXPECT_TRUE(holdsNothing(d));
    EXPECT_STREQ(d.archivePath.c_str(), "C:/games/data.h4r");

    // Zero entries count as success, and no array may take memory for them.
    ASSERT_TRUE(d.allocate(0));
    EXPECT_TRUE(holdsNothing(d));
}

TEST(AllocateTest, AnImpossibleCountFailsAndLeavesNoEntries)
{
    ArchiveDirectory d;
    // The two entries allocated first show that a failed request also drops what was there before.
    // At 256 bytes or more for each name, the names alone would need over a terabyte.
    ASSERT_TRUE(d.allocate(2));
    EXPECT_FALSE(d.allocate(0xFFFFFFFFu));
    EXPECT_TRUE(holdsNothing(d));
}

} // namespace
