// The text dump report of an archive's directory.
#include "ArchiveDirectory.h"
#include "Bytes.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

using namespace qel;

namespace {

// Fills only the texts and the type of entry i; the numbers stay as allocate left them. The
// directory must already be allocated for more than i entries, and strcpy checks no length, so
// each text has to fit its buffer together with the closing zero.
void setEntry(ArchiveDirectory& directory, ui32 i, const char* name, const char* path, ui32 type)
{
    std::strcpy(directory.names[i].data(), name);
    std::strcpy(directory.paths[i].data(), path);
    directory.types[i] = type;
}

} // namespace

TEST(Dump, OneEntryArchiveByteForByte)
{
    ScratchDir scratch;
    ArchiveDirectory directory;
    // The path only supplies the header text and the name of the dump; no archive has to exist
    // there.
    directory.archivePath = "C:/games/data.h4r";
    ASSERT_TRUE(directory.allocate(1));
    setEntry(directory, 0, "bink.intro.h4d", "", 7);
    directory.offsets[0] = 64;
    directory.sizes[0] = 512;
    directory.unpackedSizes[0] = 512;
    // Extra2 shows the compression and Pre1 the unpacked size. Date and extra are not set here, so
    // Pre2=0 and Extra1=0 in the expected text rely on allocate clearing them.
    directory.compressions[0] = 1;

    ASSERT_TRUE(directory.writeDump(scratch.prefix().c_str()));
    EXPECT_EQ(listDirectory(scratch.path()), std::set<std::string>{"data.log"});
    EXPECT_EQ(readText(scratch.file("data.log")),
              "qel dump file of the h4r file C:/games/data.h4r (1 files)\r\n"
              "\r\n"
              "\r\n"
              "[File 1]\r\n"
              "Name=bink.intro.h4d\r\n"
              "Path=\r\n"
              "Type=bink\r\n"
              "Offset=64\r\n"
              "Size=512\r\n"
              "Pre1=512\r\n"
              "Pre2=0\r\n"
              "Extra1=0\r\n"
              "Extra2=1\r\n"
              "\r\n"
              "\r\n"
              "[End]");
}

TEST(Dump, EmptyDirectory)
{
    ScratchDir scratch;
    ArchiveDirectory directory;
    directory.archivePath = "/games/empty.h4r";
    // Without entries the two line ends after the header meet the two before [End], which gives
    // four in a row.
    ASSERT_TRUE(directory.writeDump(scratch.prefix().c_str()));
    EXPECT_EQ(readText(scratch.file("empty.log")),
              "qel dump file of the h4r file /games/empty.h4r (0 files)\r\n\r\n\r\n\r\n[End]");
}

// Every field goes through "%d": 2^31 and more print negative, blocks count
// from 1, unselected entries are dumped like selected ones.
TEST(Dump, LargeValuesPrintAsSignedNumbers)
{
    ScratchDir scratch;
    ArchiveDirectory directory;
    directory.archivePath = "/games/big.h4r";
    ASSERT_TRUE(directory.allocate(2));
    setEntry(directory, 0, "font.a", "", 12);
    setEntry(directory, 1, "sound.b", "sound.c", 15);
    // As signed 32-bit numbers, 4294967295 becomes -1 and the date 3000000000 becomes 3000000000 -
    // 4294967296 = -1294967296. The unpacked size 2147483647 is the largest value that stays
    // positive.
    directory.offsets[1] = 2147483648u;
    directory.sizes[1] = 4294967295u;
    directory.unpackedSizes[1] = 2147483647u;
    directory.dates[1] = 3000000000u;
    directory.extras[1] = 65535;
    directory.compressions[1] = 3;
    // Entry 0 stays unselected, yet both blocks are expected below.
    directory.selected[1] = 1;

    ASSERT_TRUE(directory.writeDump(scratch.prefix().c_str()));
    const std::string text = readText(scratch.file("big.log"));
    EXPECT_NE(text.find("(2 files)\r\n\r\n\r\n[File 1]\r\nName=font.a\r\nPath=\r\nType=font\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n\r\n[File 2]\r\nName=sound.b\r\nPath=sound.c\r\nType=sound\r\n"
                        "Offset=-2147483648\r\nSize=-1\r\nPre1=2147483647\r\nPre2=-1294967296\r\n"
                        "Extra1=65535\r\nExtra2=3\r\n\r\n\r\n[End]"),
              std::string::npos);
}

TEST(Dump, NameComesFromTheArchiveFileNameOnly)
{
    ScratchDir scratch;
    // The dot in the target directory must not be taken for the start of an extension. The closing
    // slash is needed because the file name is appended directly to the prefix.
    const std::string dotted = scratch.prefix() + "my.dumps/";
    std::filesystem::create_directory(dotted);
    ArchiveDirectory directory;
    // Backslashes separate directories here on every platform, and a name without an extension
    // still gets .log.
    directory.archivePath = "C:\\games\\data";
    ASSERT_TRUE(directory.writeDump(dotted.c_str()));
    EXPECT_EQ(listDirectory(dotted), std::set<std::string>{"data.log"});

    // a second dump replaces the first completely
    ASSERT_TRUE(writeText(dotted + "data.log", std::string(5000, 'x')));
    // The old 5000 characters are longer than the new report, so any that survived would show in
    // the comparison.
    ASSERT_TRUE(directory.writeDump(dotted.c_str()));
    EXPECT_EQ(readText(dotted + "data.log"),
              "qel dump file of the h4r file C:\\games\\data (0 files)\r\n\r\n\r\n\r\n[End]");
}

TEST(Dump, FailuresGiveFalseAndLeaveNoFile)
{
    ScratchDir scratch;
    ArchiveDirectory directory;
    directory.archivePath = "/games/data.h4r";
    EXPECT_FALSE(directory.writeDump(nullptr));
    const SystemResult missing = directory.writeDump((scratch.prefix() + "missing/").c_str(), PathLimit::Buffers);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.systemError(), ENOENT);
    // 250 characters of prefix leave no room for "data.log"
    const SystemResult tooLong = directory.writeDump(
        (scratch.prefix() + std::string(250 - scratch.prefix().size(), 'p') + "/").c_str(), PathLimit::Buffers);
    EXPECT_FALSE(tooLong);
    // This directory does not exist either, so merely trying to open the file would give ENOENT;
    // the expected code shows that the length limit answers first. The full path would have 250 +
    // 1 + 8 = 259 characters.
    EXPECT_EQ(tooLong.systemError(), ENAMETOOLONG);
    // the file's place is taken by a directory
    std::filesystem::create_directory(scratch.file("data.log"));
    // Cleaning up after the failure must not remove what was there before: the directory is empty,
    // so a plain remove could succeed on it.
    EXPECT_FALSE(directory.writeDump(scratch.prefix().c_str()));
    EXPECT_EQ(listDirectory(scratch.path()), std::set<std::string>{"data.log"});
    EXPECT_TRUE(std::filesystem::is_directory(scratch.file("data.log")));
}

// A disk that fills up while the report is written must not pass for a
// finished dump.
TEST(Dump, WriteFailureIsReported)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs fork and a file size limit, which Windows has not";
#else
    ScratchDir scratch;
    ArchiveDirectory directory;
    directory.archivePath = "/games/data.h4r";
    ASSERT_TRUE(directory.allocate(2000));
    for (ui32 i = 0; i < 2000; ++i)
        setEntry(directory, i, "animation.some.rather.long.name.h4d", "", 4);
    // The names alone take 2000 * 35 = 70000 bytes, far beyond the limit of 8192, so the report
    // cannot be completed.
    const int result = runWithFileSizeLimit(8192, [&]() {
        const SystemResult dumped = directory.writeDump(scratch.prefix().c_str(), PathLimit::Buffers);
        // Success maps to 1, which differs from EFBIG, so a dump wrongly reported as complete
        // fails the check below.
        return dumped ? 1 : dumped.systemError();
    });
    EXPECT_EQ(result, EFBIG) << "the system's reason is told";
    // The part written before the limit was reached must be gone as well.
    EXPECT_TRUE(listDirectory(scratch.path()).empty());
#endif
}
