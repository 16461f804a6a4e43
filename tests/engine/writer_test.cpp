// The archive writer: the bytes it writes, the packed files it consumes, and
// that an existing archive is only ever replaced by a complete new one.
#include "ArchiveDirectory.h"
#include "Bytes.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qel;

namespace {

// What the tests set for one entry; fill copies it into the directory's parallel arrays. An entry
// written without its last members gets the defaults here, so a short brace list such as
// {"strings.a.h4d", "", 0, 4} has compression 3 and zeros for the rest.
struct Entry {
    std::string name;
    std::string path;
    // Counted from the first byte of data, not from the start of the file: the writer adds the
    // header size. An entry of size 0 has the offset where the next data goes.
    ui32 offset = 0;
    ui32 size = 0;
    ui32 unpackedSize = 0;
    ui32 compression = 3;
    std::uint16_t extra = 0;
    ui32 date = 0;
};

// A directory as readListEntry leaves it, archivePath inside dir. Returns
// the header size of its records.
ui32 fill(ArchiveDirectory& d, const ScratchDir& dir, const std::vector<Entry>& entries)
{
    d.archivePath = dir.file("new.h4r").c_str();
    d.allocate(static_cast<ui32>(entries.size()));
    // The fixed part before the first record: four bytes of signature and version and two 32-bit
    // numbers, the second being the entry count.
    ui32 headerSize = 12;
    for (ui32 i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::strcpy(d.names[i].data(), e.name.c_str());
        d.nameLengths[i] = static_cast<std::uint16_t>(e.name.size());
        std::strcpy(d.paths[i].data(), e.path.c_str());
        d.pathLengths[i] = static_cast<std::uint16_t>(e.path.size());
        d.offsets[i] = e.offset;
        d.sizes[i] = e.size;
        d.unpackedSizes[i] = e.unpackedSize;
        d.compressions[i] = e.compression;
        d.extras[i] = e.extra;
        d.dates[i] = e.date;
        // 26 is what a record takes without its texts: 16 bytes of numbers, two for the name
        // length, two for the path length, two for extra and four for compression. The one record
        // "strings.a.h4d" with no path gives 12 + 26 + 13 = 51.
        headerSize += 26 + static_cast<ui32>(e.name.size() + e.path.size());
    }
    return headerSize;
}

// Reads a little-endian number from its highest byte down. The cast to unsigned char matters where
// char is signed: the bytes D3 00 00 00 must give 211, and a sign-extended D3 would set the upper
// bits as well.
ui32 u32At(const std::string& bytes, std::size_t at)
{
    ui32 value = 0;
    for (int k = 3; k >= 0; --k)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    return value;
}

std::uint16_t u16At(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Appends every entry and finishes with keep; true when all of it worked.
bool writeAll(ArchiveDirectory& d, const ScratchDir& dir, ui32 headerSize)
{
    // A null stream means the directory was refused, so there is nothing to append to or finish.
    std::FILE* archive = d.writeArchiveHeader(headerSize);
    if (!archive)
        return false;
    bool ok = true;
    // Entries go in index order, since the data is laid out in that order, and the first failure
    // ends the loop. finishArchive is still called then, with keep false, to close the attempt and
    // leave no temporary file.
    for (ui32 i = 0; ok && i < d.entryCount; ++i)
        ok = d.appendPackedFile(archive, i, dir.prefix().c_str());
    return d.finishArchive(archive, ok);
}

TEST(ArchiveWriter, EmptyDirectoryGivesTwelveBytes)
{
    ScratchDir dir;
    ArchiveDirectory d;
    const ui32 headerSize = fill(d, dir, {});
    ASSERT_TRUE(writeAll(d, dir, headerSize));
    // The length 12 is given because the literal holds zero bytes; without it the string would end
    // after the fifth byte.
    EXPECT_EQ(readText(dir.file("new.h4r")), std::string("H4R\x05\x08\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(listDirectory(dir.path()), (std::set<std::string>{"new.h4r"}));
}

TEST(ArchiveWriter, WritesDirectoryAndDataBackToBack)
{
    ScratchDir dir;
    const std::string small = "gzip!";
    // 32768 bytes and one byte more, so that sizes on both sides of that boundary are copied.
    const std::string oneBlock = textOf(patternBytes(32768, 1));
    const std::string twoBlocks = textOf(patternBytes(32769, 2));
    writeText(dir.file("sound.a.h4d"), small);
    writeText(dir.file("bink.e.h4d"), "not read");
    writeText(dir.file("bink.big.h4d"), oneBlock);
    writeText(dir.file("table.t.h4d"), twoBlocks);
    ArchiveDirectory d;
    // The offsets run 0, 5, 5, 5, 32773: the two entries of size 0 do not move the data on. The
    // header is 12 + 5 * 26 + 64 bytes of names and paths, 206 in all, so bink.big's data starts
    // at 211 in the file.
    const ui32 headerSize = fill(d, dir, {
        {"sound.a.h4d", "", 0, 5, 9, 3, 7, 1234},
        {"font.p.h4d", "font.q.h4d", 5, 0, 0, 3, 9, 0},
        {"bink.e.h4d", "", 5, 0, 0, 1, 0, 0},
        {"bink.big.h4d", "", 5, 32768, 32768, 1, 0, 0},
        {"table.t.h4d", "", 5 + 32768, 32769, 40000, 3, 0, 0},
    });
    ASSERT_TRUE(writeAll(d, dir, headerSize));

    const std::string bytes = readText(dir.file("new.h4r"));
    // Asserted first, because the reads below index into these bytes.
    ASSERT_EQ(bytes.size(), headerSize + 5 + 32768 + 32769);
    EXPECT_EQ(bytes.substr(0, 4), "H4R\x05");
    EXPECT_EQ(u32At(bytes, 4), 8u);
    EXPECT_EQ(u32At(bytes, 8), 5u);

    struct Record {
        ui32 offset, size;
        const char* name;
        const char* path;
        std::uint16_t extra;
        ui32 compression;
    };
    const Record records[] = {
        {headerSize, 5, "sound.a.h4d", "", 7, 3},
        {0, 0, "font.p.h4d", "font.q.h4d", 9, 3},
        {0, 0, "bink.e.h4d", "", 0, 1},
        {headerSize + 5, 32768, "bink.big.h4d", "", 0, 1},
        {headerSize + 5 + 32768, 32769, "table.t.h4d", "", 0, 3},
    };
    // Records vary in length, so each one's start is known only after walking the one before: the
    // first takes 26 + 11 bytes and the second begins at 49.
    std::size_t at = 12;
    for (const Record& r : records) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(u32At(bytes, at), r.offset);
        EXPECT_EQ(u32At(bytes, at + 4), r.size);
        const std::uint16_t nameLength = u16At(bytes, at + 16);
        EXPECT_EQ(bytes.substr(at + 18, nameLength), r.name);
        at += 18 + nameLength;
        // The size alone picks the form, not the path: with size 0, extra comes before the path
        // length, otherwise after the path. sound.a (extra 7, no path) and font.p (extra 9, a
        // path) show the two orders; for bink.e both values are zero and either order reads the
        // same.
        const bool pointerForm = r.size == 0;
        if (pointerForm) {
            EXPECT_EQ(u16At(bytes, at), r.extra);
            at += 2;
        }
        const std::uint16_t pathLength = u16At(bytes, at);
        EXPECT_EQ(bytes.substr(at + 2, pathLength), r.path);
        at += 2 + pathLength;
        if (!pointerForm) {
            EXPECT_EQ(u16At(bytes, at), r.extra);
            at += 2;
        }
        EXPECT_EQ(u32At(bytes, at), r.compression);
        at += 4;
    }
    // The records must end exactly where the data begins, which also confirms the sum made in
    // fill.
    EXPECT_EQ(at, headerSize);
    EXPECT_EQ(bytes.substr(headerSize), small + oneBlock + twoBlocks);

    // the packed files with data are consumed; a size-0 entry's file is
    // neither read nor deleted
    EXPECT_EQ(listDirectory(dir.path()), (std::set<std::string>{"new.h4r", "bink.e.h4d"}));

    // Loading the archive back covers the unpacked size and the date, which lie in the eight bytes
    // the walk above steps over.
    ArchiveDirectory loaded;
    ASSERT_EQ(loaded.load(dir.file("new.h4r").c_str()), 5u);
    EXPECT_EQ(loaded.unpackedSizes[0], 9u);
    EXPECT_EQ(loaded.dates[0], 1234u);
    EXPECT_STREQ(loaded.paths[1].data(), "font.q.h4d");
    EXPECT_EQ(loaded.extras[1], 9u);
}

// However a build ends, the archive already at archivePath is replaced only
// by a complete new one, and the temporary file never stays.
TEST(ArchiveWriter, ExistingArchiveSurvivesUnlessComplete)
{
    enum class End { Complete, Cancelled, MissingPacked, ShortPacked, LongPacked, WriteError };
    struct Case {
        const char* what;
        End end;
    };
    const Case cases[] = {
        {"complete", End::Complete},
        {"cancelled after the last entry", End::Cancelled},
        {"packed file missing", End::MissingPacked},
        {"packed file short", End::ShortPacked},
        {"packed file too long", End::LongPacked},
        {"write error on the stream", End::WriteError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        writeText(dir.file("new.h4r"), "old archive");
        writeText(dir.file("strings.a.h4d"), "aaaa");
        std::string second = "bbbbbb";
        // The directory below says six bytes whatever the file holds, so five are too few and
        // seven too many.
        if (c.end == End::ShortPacked)
            second.pop_back();
        if (c.end == End::LongPacked)
            second.push_back('b');
        if (c.end != End::MissingPacked)
            writeText(dir.file("strings.b.h4d"), second);
        ArchiveDirectory d;
        const ui32 headerSize = fill(d, dir, {{"strings.a.h4d", "", 0, 4, 4, 3}, {"strings.b.h4d", "", 4, 6, 6, 3}});

        std::FILE* archive = d.writeArchiveHeader(headerSize);
        ASSERT_NE(archive, nullptr);
        EXPECT_TRUE(d.appendPackedFile(archive, 0, dir.prefix().c_str()));
        // A missing, short or long packed file is reported here. Cancelling and the stream error
        // come later, so in those cases this append still succeeds.
        const bool secondOk = d.appendPackedFile(archive, 1, dir.prefix().c_str());
        const bool packedOk = c.end == End::Complete || c.end == End::Cancelled || c.end == End::WriteError;
        EXPECT_EQ(secondOk, packedOk);
        if (c.end == End::WriteError)
            std::fgetc(archive); // the stream is write-only: this sets its error flag
        // keep is asked for even after a missing or short packed file: the
        // archive is then incomplete, which finishArchive sees by itself
        const bool keep = c.end != End::Cancelled && c.end != End::LongPacked;
        // In the write error case both appends succeeded and keep is true, so the stream's error
        // flag is all that tells finishArchive to drop the new file.
        const bool kept = d.finishArchive(archive, keep);
        EXPECT_EQ(kept, c.end == End::Complete);
        const std::string now = readText(dir.file("new.h4r"));
        // A kept archive is compared from the end of its 90-byte header on, data only; otherwise
        // the whole old text must still be there.
        EXPECT_EQ(kept ? now.substr(headerSize) : now, kept ? "aaaabbbbbb" : "old archive");
        EXPECT_TRUE(leftoverTemporaries(dir.path()).empty());
    }
}

TEST(ArchiveWriter, DiskFullKeepsTheOldArchive)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs fork and a file size limit, which Windows has not";
#else
    ScratchDir dir;
    writeText(dir.file("new.h4r"), "old archive");
    // Made outside the limited call, since this file is itself larger than the 50000 bytes allowed
    // there.
    writeText(dir.file("strings.a.h4d"), textOf(patternBytes(100000, 3)));
    ArchiveDirectory d;
    const ui32 headerSize = fill(d, dir, {{"strings.a.h4d", "", 0, 100000, 100000, 3}});
    const int result = runWithFileSizeLimit(50000, [&]() { return writeAll(d, dir, headerSize) ? 1 : 0; });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readText(dir.file("new.h4r")), "old archive");
    EXPECT_TRUE(leftoverTemporaries(dir.path()).empty());
#endif
}

// A directory that cannot make a valid archive is refused before anything is
// created.
TEST(ArchiveWriter, RefusesWhatCannotBeWritten)
{
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        int headerSizeChange;
        std::string archiveName;
    };
    // Each case breaks one rule. In the second, data ends at 4 but the next offset is 5. In the
    // third the offsets do follow on, but 0xF0000000 + 0x10000000 is 2^32, which wraps to 0 in 32
    // bits. The last has a valid empty directory, so only its path can fail.
    const Case cases[] = {
        {"header size that does not match", {{"strings.a.h4d", "", 0, 4}}, 1, "new.h4r"},
        {"offsets with a gap", {{"strings.a.h4d", "", 0, 4}, {"strings.b.h4d", "", 5, 4}}, 0, "new.h4r"},
        {"data past 4 GiB",
         {{"bink.a.h4d", "", 0, 0xF0000000u, 0, 1}, {"bink.b.h4d", "", 0xF0000000u, 0x10000000u, 0, 1}},
         0, "new.h4r"},
        {"directory that does not exist", {}, 0, "missing/new.h4r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        // A bystander whose name starts with the archive's own name: the writer must not take it
        // for a file of its own.
        writeText(dir.file("new.h4r.h4d"), "data");
        writeText(dir.file("new.h4r"), "old archive");
        ArchiveDirectory d;
        const ui32 headerSize = fill(d, dir, c.entries) + static_cast<ui32>(c.headerSizeChange);
        // Replaces the path fill has set, so this must come after it.
        d.archivePath = (dir.prefix() + c.archiveName).c_str();
        const auto before = listDirectory(dir.path());
        EXPECT_EQ(d.writeArchiveHeader(headerSize), nullptr);
        EXPECT_EQ(listDirectory(dir.path()), before);
        // The listing compares names only, so the bystander's content is checked separately.
        EXPECT_EQ(readText(dir.file("new.h4r.h4d")), "data");
    }
}

} // namespace
