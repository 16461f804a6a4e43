// What Windows guards or reports on a file that qel-cli must respect
// there: a file marked read-only is never replaced, and a full disk stops
// every command as it does on Linux.
#include "CliRun.h"
#include "SampleArchives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
// Sets or clears the read-only mark of the file path (UTF-8) names.
bool markReadOnly(const std::string& path, bool readOnly)
{
    const std::wstring wide = wideText(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD wanted = readOnly ? attributes | FILE_ATTRIBUTE_READONLY : attributes & ~FILE_ATTRIBUTE_READONLY;
    return SetFileAttributesW(wide.c_str(), wanted) != 0;
}

bool isMarkedReadOnly(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(wideText(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}
#endif

} // namespace

// Every command that would replace a read-only file refuses it with that
// reason and leaves it as it was, mark and bytes: the archive of create,
// update, remove and build (before any entry is packed), and an extracted
// file the user protected, while extract writes the other entries.
TEST(CliWindowsFiles, ReadOnlyFilesAreNeverReplaced)
{
#ifndef _WIN32
    GTEST_SKIP() << "a file's mode does not guard its name on Linux";
#else
    ScratchDir dir;
    const std::vector<SampleEntry> entries = {{"strings.a.h4d", "", bytesOf("old a"), false, 0},
                                              {"strings.b.h4d", "", bytesOf("old b"), true, 0}};
    const std::string archive = dir.file("data.h4r");
    ASSERT_TRUE(writeBytes(archive, layOut(entries).bytes));
    ASSERT_TRUE(writeText(dir.file("strings.a.txt"), "new a"));
    const std::string out = dir.file("out");
    ASSERT_EQ(runCli({"extract", archive, "-o", out, "-q"}).exitCode, 0);
    ASSERT_TRUE(writeBytes(dir.file("out/data.h4r"), layOut(entries).bytes));

    struct Case {
        const char* what;
        std::string target; // the read-only file
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {
        {"create", archive, {"create", archive, dir.file("strings.a.txt")}, 2},
        {"update", archive, {"update", archive, dir.file("strings.a.txt")}, 2},
        {"remove", archive, {"remove", archive, "strings.a.h4d"}, 2},
        {"build", dir.file("out/data.h4r"), {"build", dir.file("out/data.h4l")}, 2},
        {"extract", dir.file("out/strings.a.txt"), {"extract", archive, "-o", out}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeText(dir.file("out/strings.b.txt"), "edited b"));
        const Bytes before = readBytes(c.target);
        ASSERT_TRUE(markReadOnly(c.target, true));
        const CliResult result = runCli(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_TRUE(contains(result.err, "is read-only")) << result.err;
        EXPECT_EQ(readBytes(c.target), before);
        EXPECT_TRUE(isMarkedReadOnly(c.target));
        ASSERT_TRUE(markReadOnly(c.target, false));
        if (std::string(c.what) == "extract") {
            EXPECT_EQ(readText(dir.file("out/strings.b.txt")), "old b");
        }
        EXPECT_TRUE(leftoverTemporaries(dir.path()).empty());
        EXPECT_TRUE(leftoverTemporaries(out).empty());
    }

    // the list file too: nothing is extracted when it cannot be replaced
    ASSERT_TRUE(markReadOnly(dir.file("out/data.h4l"), true));
    const CliResult list = runCli({"extract", archive, "-o", out});
    EXPECT_EQ(list.exitCode, 2) << list.err;
    EXPECT_TRUE(contains(list.err, "is read-only")) << list.err;
    ASSERT_TRUE(markReadOnly(dir.file("out/data.h4l"), false));
#endif
}

// A disk that fills up stops every command that writes to it with "No
// space left on device", exit code 2, leaving neither a partial file nor a
// temporary: extract then leaves the list file as it was. The full disk is
// a small file system that scripts/windows.sh mounts where it may (as root)
// and names in QEL_FULL_DISK_FOLDER; each case starts with it empty.
TEST(CliWindowsFiles, AFullDiskStopsEveryCommand)
{
    const char* given = std::getenv("QEL_FULL_DISK_FOLDER");
    if (!given || *given == '\0')
        GTEST_SKIP() << "no small file system to fill (QEL_FULL_DISK_FOLDER)";
    const std::string full = given;
    const auto emptyFullDisk = [&full] {
        std::error_code ignored;
        for (const auto& item : std::filesystem::directory_iterator(std::filesystem::u8path(full), ignored))
            std::filesystem::remove_all(item.path(), ignored);
    };
    ScratchDir dir;
    // more than the full disk holds, and packed no smaller
    const Bytes big = noiseBytes(3 << 20, 7);
    ASSERT_TRUE(writeBytes(dir.file("sound.big.mp3"), big));
    const std::string archive = dir.file("data.h4r");
    ASSERT_TRUE(writeBytes(archive, layOut({{"sound.big.h4d", "", big, false, 0}}).bytes));

    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* also; // said besides the reason
    };
    const Case cases[] = {
        {"extract", {"extract", archive, "-o", full + "/out"}, "the list file was not updated"},
        {"create", {"create", full + "/new.h4r", dir.file("sound.big.mp3")}, "nothing was written"},
        {"build", {"build", full + "/list.h4l"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyFullDisk();
        // the build's data file fits the disk; its packed copy does not
        ASSERT_TRUE(writeBytes(full + "/sound.part.mp3", Bytes(big.begin(), big.begin() + (600 << 10))));
        ASSERT_TRUE(writeText(full + "/list.h4l", "[H4R File List]\r\nlist.h4r\r\n1\r\n"
                                                   "sound.part.mp3\r\n[End]"));
        const CliResult result = runCli(c.args);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_TRUE(contains(result.err, "No space left on device")) << result.err;
        EXPECT_TRUE(contains(result.err, c.also)) << result.err;
        EXPECT_TRUE(leftoverTemporaries(full).empty());
        EXPECT_FALSE(pathExists(full + "/new.h4r"));
        EXPECT_FALSE(pathExists(full + "/list.h4r"));
        EXPECT_FALSE(pathExists(full + "/out/sound.big.mp3"));
        EXPECT_FALSE(pathExists(full + "/out/data.h4l"));
    }
    emptyFullDisk();
}
