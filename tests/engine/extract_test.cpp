// Writing single entries of an open archive out as files.
#include "ArchiveBuilder.h"
#include "ArchiveDirectory.h"
#include "platform/streams.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qel;

namespace {

struct Entry {
    std::string name;
    ui32 type;
    ui32 compression;
    std::vector<unsigned char> data; // as the archive stores it
    bool selected = true;
};

// An archive file holding the entries' data back to back after 8 bytes of
// header, with a directory filled by hand to match; the archive stream is
// open for reading, as the extract command holds it.
class ExtractTest : public ::testing::Test {
protected:
    void makeArchive(const std::vector<Entry>& entries)
    {
        std::vector<unsigned char> bytes(8, 0);
        ASSERT_TRUE(directory.allocate(static_cast<ui32>(entries.size())));
        for (ui32 i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            directory.selected[i] = e.selected ? 1 : 0;
            directory.offsets[i] = e.data.empty() ? 0 : static_cast<ui32>(bytes.size());
            directory.sizes[i] = static_cast<ui32>(e.data.size());
            directory.types[i] = e.type;
            directory.compressions[i] = e.compression;
            std::strcpy(directory.names[i].data(), e.name.c_str());
            directory.nameLengths[i] = static_cast<std::uint16_t>(e.name.size());
            bytes.insert(bytes.end(), e.data.begin(), e.data.end());
        }
        ASSERT_TRUE(writeBytes(archivePath(), bytes));
        ASSERT_TRUE(openFile(archivePath().c_str(), "rb", archive));
    }

    std::string archivePath() const { return scratch.file("data.h4r"); }

    bool extract(ui32 index, const std::string& prefix)
    {
        return directory.extractEntry(archive.get(), index, prefix.c_str(), output);
    }

    ScratchDir scratch;
    ArchiveDirectory directory;
    FileHandle archive;
    char output[256] = "untouched";
};

} // namespace

TEST_F(ExtractTest, StoredAndPackedEntriesBecomeFilesNamedAfterTheirType)
{
    const std::vector<unsigned char> video = patternBytes(3 * 0x8000 + 17, 1);
    const std::vector<unsigned char> sound = patternBytes(5 * 0x8000 + 3, 2);
    makeArchive({
        {"bink.intro.h4d", 7, 1, video},
        {"sound.intro.h4d", 15, 3, gzipBytes(sound)},
        {"table.x.y", 17, 3, gzipBytes(bytesOf("a table"))},
        {"mystery", 0, 1, bytesOf("?")},
    });
    const std::string out = scratch.prefix() + "out/";
    std::filesystem::create_directory(out);

    ASSERT_TRUE(extract(0, out));
    EXPECT_EQ(std::string(output), out + "bink.intro.bik");
    EXPECT_EQ(readBytes(out + "bink.intro.bik"), video);

    ASSERT_TRUE(extract(1, out));
    EXPECT_EQ(std::string(output), out + "sound.intro.mp3");
    EXPECT_EQ(readBytes(out + "sound.intro.mp3"), sound);

    ASSERT_TRUE(extract(2, out));
    EXPECT_EQ(readText(out + "table.x.txt"), "a table");
    ASSERT_TRUE(extract(3, out));
    EXPECT_EQ(readText(out + "mystery.unk"), "?");

    // no temporary file is left beside the results
    EXPECT_EQ(listDirectory(out),
              (std::set<std::string>{"bink.intro.bik", "sound.intro.mp3", "table.x.txt", "mystery.unk"}));
}

TEST_F(ExtractTest, PackedCodeOverPlainDataGivesAPlainCopy)
{
    makeArchive({{"strings.readme.h4d", 16, 3, bytesOf("not gzip at all\n")}});
    ASSERT_TRUE(extract(0, scratch.prefix()));
    EXPECT_EQ(readText(scratch.file("strings.readme.txt")), "not gzip at all\n");
    EXPECT_FALSE(pathExists(scratch.file("strings.readme")));
}

// Data that reach past the end of the archive cannot be the entry's data: a
// short file counted as extracted would be a failure reported as success.
TEST_F(ExtractTest, DataPastTheArchiveEndIsAFailure)
{
    makeArchive({{"font.a", 12, 1, bytesOf("0123456789")}, {"font.b", 12, 3, gzipBytes(bytesOf("packed"))}});
    const std::uint64_t archiveBytes = std::filesystem::file_size(archivePath());
    for (ui32 i = 0; i < 2; ++i) {
        const ui32 size = directory.sizes[i];
        directory.sizes[i] = static_cast<ui32>(archiveBytes - directory.offsets[i] + 1);
        EXPECT_FALSE(extract(i, scratch.prefix())) << i;
        directory.sizes[i] = size;
    }
    directory.offsets[0] = 0xFFFFFFF0u;
    EXPECT_FALSE(extract(0, scratch.prefix()));
    EXPECT_EQ(listDirectory(scratch.path()), (std::set<std::string>{"data.h4r"}));
}

TEST_F(ExtractTest, PointerEntryCountsWithoutWritingAnything)
{
    makeArchive({{"animation.ref", 4, 3, {}}});
    const auto before = listDirectory(scratch.path());
    EXPECT_TRUE(extract(0, scratch.prefix()));
    EXPECT_STREQ(output, "untouched");
    EXPECT_EQ(listDirectory(scratch.path()), before);
}

TEST_F(ExtractTest, SkippedEntriesGiveFalseAndNoFile)
{
    makeArchive({{"font.a", 12, 1, bytesOf("abc"), false}, {"font.b", 12, 1, bytesOf("def")}});
    const std::string out = scratch.prefix() + "out/";
    std::filesystem::create_directory(out);

    EXPECT_FALSE(extract(0, out)) << "unselected";
    EXPECT_FALSE(extract(2, out)) << "index equal to the entry count";
    EXPECT_FALSE(directory.extractEntry(nullptr, 1, out.c_str(), output)) << "no stream";
    EXPECT_FALSE(directory.extractEntry(archive.get(), 1, nullptr, output)) << "no prefix";
    EXPECT_TRUE(listDirectory(out).empty());
    EXPECT_STREQ(output, "untouched");
}

// A name with a separator could reach outside the chosen directory; nothing
// may appear, change or vanish anywhere but inside it.
TEST_F(ExtractTest, NamesWithSeparatorsAreRefused)
{
    const std::vector<std::string> hostile = {"../escaped.x", "sub/inner.x", "..\\escaped.x",
                                              "/tmp/absolute.x", "a\\b"};
    std::vector<Entry> entries;
    for (const std::string& name : hostile) {
        entries.push_back({name, 0, 1, bytesOf("stored")});
        entries.push_back({name, 0, 3, gzipBytes(bytesOf("packed"))});
    }
    makeArchive(entries);
    const std::string out = scratch.prefix() + "out/";
    std::filesystem::create_directory(out);
    std::filesystem::create_directory(out + "sub");
    const auto outside = listDirectory(scratch.path());

    for (ui32 i = 0; i < entries.size(); ++i) {
        EXPECT_FALSE(extract(i, out)) << entries[i].name;
        EXPECT_STREQ(output, "untouched") << entries[i].name;
    }
    EXPECT_EQ(listDirectory(scratch.path()), outside);
    EXPECT_EQ(listDirectory(out), (std::set<std::string>{"sub"}));
    EXPECT_TRUE(listDirectory(out + "sub").empty());
    EXPECT_FALSE(pathExists("/tmp/absolute.unk"));
}

// Dot names cannot leave the directory once separators are refused: cut at
// their last '.', they become plain file names inside it.
TEST_F(ExtractTest, DotNamesStayInsideTheChosenDirectory)
{
    makeArchive({{"..", 0, 1, bytesOf("a")}, {"..", 0, 3, bytesOf("b")}, {".", 0, 3, bytesOf("c")}});
    const std::string out = scratch.prefix() + "out/";
    std::filesystem::create_directory(out);
    EXPECT_TRUE(extract(0, out));
    EXPECT_EQ(std::string(output), out + "..unk");
    EXPECT_TRUE(extract(1, out));
    EXPECT_EQ(readText(out + "..unk"), "b");
    EXPECT_TRUE(extract(2, out));
    EXPECT_EQ(readText(out + ".unk"), "c");
    EXPECT_EQ(listDirectory(scratch.path()), (std::set<std::string>{"data.h4r", "out"}));
    EXPECT_EQ(listDirectory(out), (std::set<std::string>{"..unk", ".unk"}));
}

TEST_F(ExtractTest, DotInTheDirectoryNeverShortensThePath)
{
    makeArchive({{"font", 12, 1, bytesOf("stored font")}, {"layers", 14, 3, gzipBytes(bytesOf("layers"))}});
    const std::string mods = scratch.prefix() + "my.mods/";
    std::filesystem::create_directory(mods);

    ASSERT_TRUE(extract(0, mods));
    EXPECT_EQ(std::string(output), mods + "font.fnt");
    ASSERT_TRUE(extract(1, mods));
    EXPECT_EQ(std::string(output), mods + "layers.lay");
    EXPECT_EQ(readText(mods + "layers.lay"), "layers");
    EXPECT_EQ(listDirectory(mods), (std::set<std::string>{"font.fnt", "layers.lay"}));
    EXPECT_EQ(listDirectory(scratch.path()), (std::set<std::string>{"data.h4r", "my.mods"}));
}

TEST_F(ExtractTest, PathsOver255CharactersAreRefusedNotCut)
{
    makeArchive({{"font.a", 12, 1, bytesOf("x")}, {"font.a", 12, 3, gzipBytes(bytesOf("y"))}});
    // a directory whose prefix leaves room for exactly "font.fnt"
    const std::size_t room = 255 - std::string("font.fnt").size();
    const std::string dirName(room - scratch.prefix().size() - 1, 'd');
    const std::string prefix = scratch.prefix() + dirName + "/";
    ASSERT_EQ(prefix.size() + 8, 255u);
    std::filesystem::create_directory(prefix);

    EXPECT_TRUE(extract(0, prefix));
    EXPECT_EQ(std::string(output).size(), 255u);
    EXPECT_EQ(readText(prefix + "font.fnt"), "x");

    std::strcpy(output, "untouched");
    const std::string longer = scratch.prefix() + dirName + "e/";
    std::filesystem::create_directory(longer);
    EXPECT_FALSE(extract(0, longer));
    EXPECT_FALSE(extract(1, longer));
    EXPECT_STREQ(output, "untouched");
    EXPECT_TRUE(listDirectory(longer).empty());
}

TEST_F(ExtractTest, FileThatCannotBeCreatedGivesFalseAndTheTriedPath)
{
    makeArchive({{"font.a", 12, 1, bytesOf("x")}});
    const std::string missing = scratch.prefix() + "missing/";
    EXPECT_FALSE(extract(0, missing));
    EXPECT_EQ(std::string(output), missing + "font.fnt");
    EXPECT_FALSE(pathExists(missing));
}

// A full disk: the copy into the final file (stored) or the unpacking into
// it (packed) fails part way; nothing half written remains, and a file of
// the same name from before is left as it was.
TEST_F(ExtractTest, WriteFailureLeavesNoPartialFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs fork and a file size limit, which Windows has not";
#else
    const std::vector<unsigned char> big(200000, 'z'); // packs to a few hundred bytes
    makeArchive({{"bink.movie.h4d", 7, 1, patternBytes(200000, 5)}, {"sound.theme.h4d", 15, 3, gzipBytes(big)}});
    ASSERT_LT(directory.sizes[1], 4096u);
    const std::string out = scratch.prefix() + "out/";
    std::filesystem::create_directory(out);
    ASSERT_TRUE(writeText(out + "sound.theme.mp3", "an older extraction"));

    const int results = runWithFileSizeLimit(65536, [&]() {
        int bits = 0;
        if (extract(0, out))
            bits |= 1;
        if (extract(1, out))
            bits |= 2;
        return bits;
    });
    EXPECT_EQ(results, 0);
    EXPECT_EQ(listDirectory(out), std::set<std::string>{"sound.theme.mp3"});
    EXPECT_EQ(readText(out + "sound.theme.mp3"), "an older extraction");
#endif
}

// A stream that fails to read must not pass for a short entry at the end
// of the archive.
TEST_F(ExtractTest, ReadErrorIsAFailure)
{
    makeArchive({{"font.a", 12, 1, bytesOf("abc")}});
    const std::string out = scratch.prefix() + "out/";
    std::filesystem::create_directory(fsPath(out));
    int reason = 0;
    FileHandle unreadable(unreadableStream(scratch.path(), reason));
    ASSERT_TRUE(unreadable);
    EXPECT_FALSE(directory.extractEntry(unreadable.get(), 0, out.c_str(), output));
    EXPECT_TRUE(listDirectory(out).empty());
}

// A name or pointer path that load cut to 255 bytes would come back as
// another entry: such an entry gives false and no file, and the file the
// cut name leads to ("strings.txt") is not written. A data entry's path is
// no part of its file or list line, so a cut one keeps nothing from being
// extracted.
TEST(ExtractLoadedTest, EntriesWhoseNameOrPointerPathWasCutAreRefused)
{
    ScratchDir scratch;
    std::vector<FixtureEntry> records(4);
    records[0] = {0, 0, 3, 0, "strings.keep.h4d", "", 0, 1};
    records[1] = {0, 0, 3, 0, "strings." + std::string(288, 'n') + ".h4d", "", 0, 1};
    records[2] = {0, 0, 0, 0, "font.p.h4d", std::string(300, 'p'), 0, 1};
    records[3] = {0, 0, 3, 0, "table.keep.h4d", std::string(300, 'q'), 0, 1};
    const std::string path = scratch.file("data.h4r");
    ASSERT_TRUE(writeBytes(path, ArchiveBuilder::withData(
                                     records, {bytesOf("abc"), bytesOf("def"), Bytes(), bytesOf("ghi")})));
    ArchiveDirectory directory;
    ASSERT_EQ(directory.load(path.c_str()), 4u);
    FileHandle archive;
    ASSERT_TRUE(openFile(path.c_str(), "rb", archive));
    const std::string out = scratch.prefix() + "out/";
    std::filesystem::create_directory(out);

    const bool extracted[] = {true, false, false, true};
    for (ui32 i = 0; i < 4; ++i) {
        directory.selected[i] = 1;
        char output[256] = "untouched";
        EXPECT_EQ(directory.extractEntry(archive.get(), i, out.c_str(), output), extracted[i]) << i;
    }
    EXPECT_EQ(listDirectory(out), (std::set<std::string>{"strings.keep.txt", "table.keep.txt"}));
}
