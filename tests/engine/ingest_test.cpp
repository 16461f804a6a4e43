// readListEntry: list lines into entries, packed files, offsets and header
// size, and the lines and data files a build must refuse.
#include "ArchiveDirectory.h"
#include "Bytes.h"
#include "ScratchDir.h"
#include "ops/ingest.h"
#include "ops/parallelpack.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace qel;

namespace {

// The unpacked content of a packed file that must be exactly one complete
// gzip stream (zlib's gzip reader would also pass plain data through).
std::string gunzipped(const std::string& path)
{
    bool complete = false;
    const std::string out = textOf(gunzipBytes(readBytes(path), &complete));
    return complete ? out : "<not one complete gzip stream>";
}

std::string listText(const std::vector<std::string>& lines, ui32 count, const std::string& tail)
{
    std::string text = "[H4R File List]\r\nnew.h4r\r\n" + std::to_string(count) + "\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text + tail;
}

// A list in a scratch directory, its header read into a fresh directory.
struct ListBuild {
    ScratchDir dir;
    ArchiveDirectory archive;
    std::FILE* list = nullptr;
    ui32 headerSize = 0;

    ~ListBuild()
    {
        if (list)
            std::fclose(list);
    }

    bool open(const std::string& text)
    {
        writeText(dir.file("list.h4l"), text);
        list = archive.readListHeader(dir.file("list.h4l").c_str(), dir.prefix().c_str(), headerSize);
        return list != nullptr;
    }

    bool next(ui32 index)
    {
        return archive.readListEntry(list, index, dir.prefix().c_str(), headerSize);
    }

    // Reads entries until the directory's count is reached or a call fails.
    bool readAll()
    {
        for (ui32 i = 0; i < archive.entryCount; ++i) {
            if (!next(i))
                return false;
        }
        return true;
    }
};

TEST(ReadListEntry, FillsDataAndPointerEntries)
{
    ListBuild build;
    const std::string sound = textOf(patternBytes(70000, 1));
    const std::string movie = textOf(patternBytes(1000, 2));
    const std::string map = textOf(patternBytes(40000, 3));
    const std::string plain = "no type";
    writeText(build.dir.file("sound.intro.mp3"), sound);
    writeText(build.dir.file("bink.intro.bik"), movie);
    writeText(build.dir.file("game_maps.one.h4c"), map);
    writeText(build.dir.file("noext"), plain);
    ASSERT_TRUE(build.open(listText({"sound.intro.mp3", "name.x|path.y|z.w", "bink.intro.bik", "|",
                                     "game_maps.one.h4c", "noext"},
                                    9, "[End]")));
    ASSERT_TRUE(build.readAll());
    const ArchiveDirectory& a = build.archive;
    ASSERT_EQ(a.entryCount, 6u);

    struct Expected {
        const char* name;
        const char* path;
        ui32 type;
        ui32 compression;
        std::string content; // of a data entry
    };
    const Expected expected[] = {
        {"sound.intro.h4d", "", 15, 3, sound},
        {"name.h4d", "path.y|z.h4d", 0, 3, ""},
        {"bink.intro.h4d", "", 7, 1, movie},
        {".h4d", ".h4d", 0, 3, ""},
        {"game_maps.one.h4d", "", 13, 1, map},
        {"noext.h4d", "", 0, 3, plain},
    };
    ui32 offset = 0;
    ui32 headerSize = 12;
    for (ui32 i = 0; i < 6; ++i) {
        SCOPED_TRACE(expected[i].name);
        const Expected& e = expected[i];
        EXPECT_STREQ(a.names[i].data(), e.name);
        EXPECT_EQ(a.nameLengths[i], std::strlen(e.name));
        EXPECT_STREQ(a.paths[i].data(), e.path);
        EXPECT_EQ(a.pathLengths[i], std::strlen(e.path));
        EXPECT_EQ(a.types[i], e.type);
        EXPECT_EQ(a.compressions[i], e.compression);
        EXPECT_EQ(a.offsets[i], offset);
        EXPECT_EQ(a.dates[i], 0u);
        EXPECT_EQ(a.extras[i], 0u);
        const bool pointer = e.path[0] != '\0';
        if (pointer) {
            EXPECT_EQ(a.sizes[i], 0u);
            EXPECT_EQ(a.unpackedSizes[i], 0u);
        } else {
            const std::string packedPath = build.dir.file(e.name);
            const std::string packed = readText(packedPath);
            EXPECT_EQ(a.sizes[i], packed.size());
            EXPECT_EQ(a.unpackedSizes[i], e.content.size());
            EXPECT_EQ(e.compression == 1 ? packed : gunzipped(packedPath), e.content);
        }
        offset += a.sizes[i];
        headerSize += 26 + a.nameLengths[i] + a.pathLengths[i];
    }
    EXPECT_EQ(build.headerSize, headerSize);
    // a pointer entry takes no room: its offset is the next entry's
    EXPECT_EQ(a.offsets[1], a.offsets[2]);
    EXPECT_EQ(a.offsets[3], a.offsets[4]);
    // the data files are read only
    EXPECT_EQ(readText(build.dir.file("sound.intro.mp3")), sound);
}

TEST(ReadListEntry, EndMarkerWithAnyLineEnd)
{
    for (const char* tail : {"[End]", "[End]\n", "[End]\r\n"}) {
        SCOPED_TRACE(tail);
        ListBuild build;
        writeText(build.dir.file("strings.a.txt"), "abc");
        ASSERT_TRUE(build.open(listText({"strings.a.txt"}, 5, tail)));
        ASSERT_TRUE(build.readAll());
        EXPECT_EQ(build.archive.entryCount, 1u);
        EXPECT_EQ(build.headerSize, 12u + 26 + std::strlen("strings.a.h4d"));
    }

    ListBuild empty;
    ASSERT_TRUE(empty.open(listText({}, 3, "[End]")));
    ASSERT_TRUE(empty.next(0));
    EXPECT_EQ(empty.archive.entryCount, 0u);
    EXPECT_EQ(empty.headerSize, 12u);
}

// "[End] " is no end marker but a data line. On Windows, which holds no
// file whose name ends in a blank, it is refused as such a line, where the
// end marker would have ended the list.
TEST(ReadListEntry, EndMarkerWithBlankIsDataLine)
{
    ListBuild build;
    if (windowsFileNames) {
        ASSERT_TRUE(build.open(listText({"[End] "}, 1, "[End]")));
        EXPECT_FALSE(build.next(0));
        EXPECT_EQ(build.archive.entryCount, 1u);
        return;
    }
    writeText(build.dir.file("[End] "), "data");
    ASSERT_TRUE(build.open(listText({"[End] "}, 1, "[End]")));
    ASSERT_TRUE(build.next(0));
    EXPECT_EQ(build.archive.entryCount, 1u);
    EXPECT_STREQ(build.archive.names[0].data(), "[End] .h4d");
    EXPECT_EQ(build.archive.unpackedSizes[0], 4u);
}

TEST(ReadListEntry, EmptyDataFiles)
{
    ListBuild build;
    writeText(build.dir.file("bink.empty.bik"), "");
    writeText(build.dir.file("sound.empty.mp3"), "");
    writeText(build.dir.file("font.a.fnt"), "xyz");
    ASSERT_TRUE(build.open(listText({"bink.empty.bik", "sound.empty.mp3", "font.a.fnt"}, 3, "[End]")));
    ASSERT_TRUE(build.readAll());
    const ArchiveDirectory& a = build.archive;
    // stored and empty: no data, so no packed file is left behind
    EXPECT_EQ(a.sizes[0], 0u);
    EXPECT_EQ(a.compressions[0], 1u);
    EXPECT_FALSE(pathExists(build.dir.file("bink.empty.h4d")));
    // packed and empty: a gzip stream of its own
    EXPECT_GT(a.sizes[1], 0u);
    EXPECT_EQ(a.unpackedSizes[1], 0u);
    EXPECT_EQ(gunzipped(build.dir.file("sound.empty.h4d")), "");
    EXPECT_EQ(a.offsets[2], a.sizes[1]);
}

// Every line here must stop the build at entry 1, with no packed file left
// for it. Entry 0 is a good line so that failures after it are seen too.
TEST(ReadListEntry, RefusedLinesAndFiles)
{
    const std::string longName(250, 'n');
    struct Case {
        const char* what;
        std::string line;
    };
    const Case cases[] = {
        {"missing data file", "strings.missing.txt"},
        {"unreadable data file", "strings.folder.txt"},
        {"line over 254 characters", std::string(255, 'x')},
        {"slash", "sub/strings.a.txt"},
        {"backslash", "sub\\strings.a.txt"},
        {"parent directory", ".."},
        {"packed file name", "strings.b.h4d"},
        {"packed file name in capitals", "strings.b.H4D"},
        {"path over 255 characters", longName},
        {"pointer name over 255 characters once formed", std::string(252, 'p') + "|x"},
        {"pointer path over 255 characters once formed", "x|" + std::string(252, 'p')},
        {"the archive being built", "new.h4r"},
#ifndef _WIN32
        {"symlink out of the list directory", "strings.outside.txt"},
#endif
    };
    ScratchDir outside;
    writeText(outside.file("secret"), "a private key");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListBuild build;
#ifndef _WIN32
        ASSERT_EQ(symlink(outside.file("secret").c_str(), build.dir.file("strings.outside.txt").c_str()), 0);
#endif
        writeText(build.dir.file("strings.a.txt"), "first");
        writeText(build.dir.file("strings.b.h4d"), "packed");
        writeText(build.dir.file("new.h4r"), "old archive");
        std::filesystem::create_directory(build.dir.file("strings.folder.txt"));
        ASSERT_TRUE(build.open(listText({"strings.a.txt", c.line}, 2, "[End]")));
        ASSERT_TRUE(build.next(0));
        const auto before = listDirectory(build.dir.path());
        const ui32 headerSize = build.headerSize;
        EXPECT_FALSE(build.next(1));
        EXPECT_EQ(listDirectory(build.dir.path()), before);
        EXPECT_EQ(build.headerSize, headerSize);
        EXPECT_EQ(readText(build.dir.file("new.h4r")), "old archive");
    }
}

TEST(ReadListEntry, NothingToRead)
{
    ListBuild build;
    writeText(build.dir.file("strings.a.txt"), "x");
    // count 3, one line, no end marker
    ASSERT_TRUE(build.open(listText({"strings.a.txt"}, 3, "")));
    EXPECT_FALSE(build.archive.readListEntry(nullptr, 0, build.dir.prefix().c_str(), build.headerSize));
    ASSERT_TRUE(build.next(0));
    EXPECT_FALSE(build.next(1));
    EXPECT_FALSE(build.next(3));
    // entries for the one line there is and one more
    EXPECT_EQ(build.archive.entryCount, 2u);
}

// A count far above the lines, as a hostile list gives it, made the header
// reader allocate about 540 bytes for every line of the file before the
// first one was read. The entries now grow with the lines read, along the
// per-line path and the parallel packer alike, while entryCount (the
// progress total) stays the capped count.
TEST(ReadListEntry, EntriesGrowWithTheLinesRead)
{
    {
        ListBuild build;
        std::string emptyLines;
        for (int i = 0; i < 100000; ++i)
            emptyLines += "\r\n";
        ASSERT_TRUE(build.open(listText({}, 4294967295u, emptyLines)));
        EXPECT_EQ(build.archive.entryCount, 100001u);
        EXPECT_FALSE(build.next(0));
        EXPECT_EQ(build.archive.names.size(), 0u);
    }
    for (unsigned threads : {0u, 2u}) {
        SCOPED_TRACE(threads);
        ListBuild build;
        writeText(build.dir.file("strings.a.txt"), "a");
        writeText(build.dir.file("strings.b.txt"), "b");
        ASSERT_TRUE(build.open(listText({"strings.a.txt", "x|y", "strings.b.txt"}, 4294967295u,
                                        "[End]\r\n" + std::string(4000, '\n'))));
        EXPECT_EQ(build.archive.entryCount, 4005u);
        EXPECT_EQ(build.archive.names.size(), 0u);
        if (threads == 0) {
            ASSERT_TRUE(build.readAll());
        } else {
            const std::atomic<bool> cancel{false};
            ASSERT_EQ(packListEntries(build.archive, build.list, build.dir.prefix().c_str(), build.headerSize,
                                      threads, cancel)
                          .status,
                      PackListOutcome::Status::Packed);
        }
        const ArchiveDirectory& a = build.archive;
        ASSERT_EQ(a.entryCount, 3u);
        for (std::size_t size : {a.selected.size(), a.offsets.size(), a.sizes.size(), a.types.size(),
                                 a.nameLengths.size(), a.names.size(), a.pathLengths.size(), a.paths.size(),
                                 a.unpackedSizes.size(), a.dates.size(), a.extras.size(), a.compressions.size()})
            EXPECT_EQ(size, 3u);
        EXPECT_STREQ(a.names[2].data(), "strings.b.h4d");
        EXPECT_STREQ(a.paths[1].data(), "y.h4d");
        EXPECT_EQ(a.offsets[2], a.sizes[0]);
    }
}

// A data file was measured by one open and packed to its end by another,
// so one truncated during the build gave a directory whose unpacked size
// its data did not fill, and success. Measured and packed through one
// open, a file that grows or shrinks in between now fails its entry and
// leaves no packed file. The change is made from the progress callback,
// once the first megabyte is packed.
TEST(ReadListEntry, DataFileThatChangesWhilePackedFailsTheEntry)
{
    const std::string original = textOf(patternBytes(3 << 20, 9));
    for (const char* name : {"bink.big.bik", "strings.big.txt"}) {
        for (const bool grow : {false, true}) {
            SCOPED_TRACE(std::string(name) + (grow ? " grows" : " shrinks"));
            ListBuild build;
            const std::string source = build.dir.file(name);
            writeText(source, original);
            ASSERT_TRUE(build.open(listText({name}, 1, "[End]")));
            bool changed = false;
            const auto change = [&](std::uint64_t) {
                if (!changed) {
                    changed = true;
                    if (grow) {
                        std::FILE* more = std::fopen(source.c_str(), "ab");
                        std::fwrite(original.data(), 1, 1 << 20, more);
                        std::fclose(more);
                    } else {
                        std::error_code error;
                        std::filesystem::resize_file(fsPath(source), 3 << 19, error);
                        EXPECT_FALSE(error);
                    }
                }
                return true;
            };
            const auto before = listDirectory(build.dir.path());
            build.archive.blockProgress = change;
            EXPECT_FALSE(build.next(0));
            EXPECT_TRUE(changed);
            EXPECT_EQ(listDirectory(build.dir.path()), before);
            EXPECT_EQ(build.headerSize, 12u);

            // the step that packs tells why
            writeText(source, original);
            changed = false;
            ListEntryLine line;
            line.kind = ListEntryLine::Kind::Data;
            line.source = source;
            line.packed = build.dir.file("packed.h4d");
            line.type = build.archive.types[0];
            const PackedListEntry packed = packListEntry(line, change);
            EXPECT_EQ(packed.failure, PackFailure::SourceChanged);
            EXPECT_EQ(listDirectory(build.dir.path()), before);
        }
    }
}

// Offsets are 32-bit: an archive whose data would end past 4 GiB, or a data
// file of 4 GiB or more, is refused instead of wrapping.
TEST(ReadListEntry, RefusesWhatOutgrowsTheFormat)
{
    {
        ListBuild build;
        writeText(build.dir.file("strings.a.txt"), textOf(patternBytes(1000, 5)));
        ASSERT_TRUE(build.open(listText({"strings.a.txt"}, 1, "[End]")));
        build.headerSize = 0xFFFFFF00u;
        EXPECT_FALSE(build.next(0));
        EXPECT_FALSE(pathExists(build.dir.file("strings.a.h4d")));
    }
    {
        ListBuild build;
        const std::string big = build.dir.file("bink.big.bik");
        writeText(big, "");
        std::error_code error;
        std::filesystem::resize_file(fsPath(big), 0x100000000LL, error); // sparse, takes no room
        ASSERT_FALSE(error);
        ASSERT_TRUE(build.open(listText({"bink.big.bik"}, 1, "[End]")));
        EXPECT_FALSE(build.next(0));
        EXPECT_FALSE(pathExists(build.dir.file("bink.big.h4d")));
    }
}

} // namespace
