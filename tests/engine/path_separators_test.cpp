// The path-separator rule ('/' and '\' both separate, on every system),
// the places that follow it, and the system's own rule beside it; and an
// archive whose file name holds a '\' on a system where that is part of
// the name.
#include "ArchiveBuilder.h"
#include "ArchiveDirectory.h"
#include "BuildSequence.h"
#include "ScratchDir.h"
#include "helpers.h"
#include "ops/parallelextract.h"
#include "platform/filenamerules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qel;

namespace {

std::string edited(void (*editor)(char*), const std::string& path)
{
    char buffer[PathBufferSize] = "";
    std::strcpy(buffer, path.c_str());
    editor(buffer);
    return buffer;
}

} // namespace

// Per path: its name after the last separator by the rule, and by the
// system's rule on POSIX. The path editors agree
// with the rule; the system's rule differs only in '\' on POSIX.
TEST(PathSeparators, TheRuleIsAskedEverywhereAndTheSystemsRuleDiffersOnlyInBackslashOnPosix)
{
    struct Case {
        const char* path;
        const char* name;      // by the rule
        const char* posixName; // by the system's rule on POSIX
    };
    const Case cases[] = {
        {"plain.h4r", "plain.h4r", "plain.h4r"},
        {"C:/games/data.h4r", "data.h4r", "data.h4r"},
        {"we\\ird.h4r", "ird.h4r", "we\\ird.h4r"},
        {"out/we\\ird.h4r", "ird.h4r", "we\\ird.h4r"},
        {"a\\b/c", "c", "c"},
        {"dir\\", "", "dir\\"},
        {"/", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::size_t length = std::strlen(c.path);
        const std::size_t split = lastSeparator(c.path, length);
        EXPECT_EQ(std::string(c.path + split + 1), c.name);
        EXPECT_EQ(edited(stripFileName, c.path), std::string(c.path, split + 1));
        if (std::strcmp(c.name, "") != 0) {
            EXPECT_EQ(edited(baseName, c.path), c.name);
        }
        EXPECT_EQ(holdsSeparator(c.path), split != std::size_t(-1));

        const std::size_t systemSplit = lastSystemSeparator(c.path, length);
        EXPECT_EQ(std::string(c.path + systemSplit + 1), windowsFileNames ? c.name : c.posixName);
    }
}

// On POSIX "we\ird.h4r" is one file. Its list is named after what follows
// the '\', as the dump is, and the list builds "ird.h4r" beside itself.
TEST(PathSeparators, AnArchiveNamedWithABackslashExtractsAndBuildsAfterTheLastSeparator)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows holds no '\\' in a file name";
#else
    ScratchDir dir;
    const Bytes data = bytesOf("text of the entry");
    FixtureEntry e;
    e.offset = 8;
    e.size = e.unpackedSize = static_cast<ui32>(data.size());
    e.name = "strings.menu.h4d";
    const std::string archivePath = dir.file("we\\ird.h4r");
    ASSERT_TRUE(writeBytes(archivePath, ArchiveBuilder::directoryAtEnd(data, {e})));

    ArchiveDirectory archive;
    ASSERT_EQ(archive.load(archivePath.c_str()), 1u);
    archive.selected[0] = 1;
    ExtractionOutcome outcome;
    ASSERT_EQ(extractSelected(archive, dir.prefix().c_str(), ExtractionOptions(), outcome),
              ExtractionStart::Started);
    EXPECT_EQ(outcome.listPath, dir.file("ird.h4l"));
    EXPECT_EQ(textOf(readBytes(outcome.listPath)), "[H4R File List]\r\nird.h4r\r\n1\r\nstrings.menu.txt\r\n[End]");
    ASSERT_TRUE(archive.writeDump(dir.prefix().c_str()));
    EXPECT_TRUE(pathExists(dir.file("ird.log")));

    ASSERT_TRUE(buildFromList(outcome.listPath));
    ArchiveDirectory built;
    ASSERT_EQ(built.load(dir.file("ird.h4r").c_str()), 1u);
    EXPECT_STREQ(built.names[0].data(), "strings.menu.h4d");
    EXPECT_EQ(readBytes(archivePath), ArchiveBuilder::directoryAtEnd(data, {e})) << "the source stays";
#endif
}
