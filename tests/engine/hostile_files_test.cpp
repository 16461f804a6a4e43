// Archives, list files and folders made by an attacker: what extraction and
// the build may never do with them (destroy, write through or leak files,
// hang, allocate without bound, or report lost data as success).
#include "InputFile.h"
#include "ArchiveBuilder.h"
#include "ArchiveDirectory.h"
#include "BuildSequence.h"
#include "ScratchDir.h"
#include "helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace qel;

namespace {

using Bytes = std::vector<unsigned char>;

FixtureEntry entry(const std::string& name, std::uint32_t compression, const std::string& path = "")
{
    FixtureEntry e;
    e.name = name;
    e.path = path;
    e.compression = compression;
    return e;
}

// Loads the archive at path and extracts every entry into prefix, as the
// Extract command does with everything selected; one result per entry.
std::vector<bool> extractAll(ArchiveDirectory& archive, const std::string& path, const std::string& prefix)
{
    std::vector<bool> results;
    if (archive.load(path.c_str()) == 0)
        return results;
    FileHandle file = openInput(path.c_str());
    for (ui32 i = 0; i < archive.entryCount; ++i) {
        archive.selected[i] = 1;
        char output[PathBufferSize] = "";
        results.push_back(archive.extractEntry(file.get(), i, prefix.c_str(), output));
    }
    return results;
}

std::string listOf(const std::string& archiveName, const std::vector<std::string>& lines, const std::string& count)
{
    std::string text = "[H4R File List]\r\n" + archiveName + "\r\n" + count + "\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text + "[End]";
}

// fork and alarm are POSIX's.
#ifndef _WIN32
// Runs body in a forked child that is killed after a few seconds, so a call
// that blocks for ever fails the test instead of hanging the suite. The
// result is body's, or -1 when the child did not finish in time.
int runWithDeadline(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        alarm(5);
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
#endif

// An entry's packed data were first written to its name without the last
// extension and deleted afterwards, which destroyed the archive being read
// (data.h4r.h4d), the list file being written (game.h4l.h4d) and an earlier
// output (strings.a.txt.h4d). Now nothing but the outputs changes.
TEST(HostileArchive, ExtractionNeverTouchesOtherFilesOfTheFolder)
{
    ScratchDir dir;
    const std::string archivePath = dir.file("data.h4r");
    const Bytes archiveBytes = ArchiveBuilder::withData(
        {entry("strings.a.h4d", 3), entry("data.h4r.h4d", 3), entry("game.h4l.h4d", 3),
         entry("strings.a.txt.h4d", 3), entry("strings.z.h4d", 3)},
        {gzipBytes(bytesOf("first")), gzipBytes(bytesOf("over the archive")), gzipBytes(bytesOf("over the list")),
         gzipBytes(bytesOf("over the first output")), gzipBytes(bytesOf("last"))});
    ASSERT_TRUE(writeBytes(archivePath, archiveBytes));
    ASSERT_TRUE(writeText(dir.file("game.h4l"), "the list being written"));

    ArchiveDirectory archive;
    EXPECT_EQ(extractAll(archive, archivePath, dir.prefix()), std::vector<bool>(5, true));
    EXPECT_EQ(readBytes(archivePath), archiveBytes);
    EXPECT_EQ(readText(dir.file("game.h4l")), "the list being written");
    EXPECT_EQ(readText(dir.file("strings.a.txt")), "first");
    EXPECT_EQ(readText(dir.file("data.h4r.unk")), "over the archive");
    EXPECT_EQ(readText(dir.file("strings.a.txt.txt")), "over the first output");
    EXPECT_EQ(readText(dir.file("strings.z.txt")), "last");
    EXPECT_TRUE(leftoverTemporaries(dir.path()).empty());
}

// An output whose name is the archive's own replaces it by rename: the open
// stream keeps reading the old data, so every later entry is still right.
TEST(HostileArchive, OutputNamedLikeTheArchiveLeavesTheReaderIntact)
{
    ScratchDir dir;
    const std::string archivePath = dir.file("strings.a.txt");
    ASSERT_TRUE(writeBytes(
        archivePath, ArchiveBuilder::withData({entry("strings.a.h4d", 1), entry("strings.b.h4d", 3)},
                                              {bytesOf("replaces the archive"), gzipBytes(bytesOf("second"))})));
    ArchiveDirectory archive;
    EXPECT_EQ(extractAll(archive, archivePath, dir.prefix()), std::vector<bool>(2, true));
    EXPECT_EQ(readText(dir.file("strings.a.txt")), "replaces the archive");
    EXPECT_EQ(readText(dir.file("strings.b.txt")), "second");
}

// '|' would make a data line read back as a pointer line, a line feed would
// split the line (and "[End]" after it would end the list early): such
// entries are not extracted, so no list line can lose data on rebuild.
TEST(HostileArchive, NamesTheListFileCannotCarryAreNotExtracted)
{
    struct Case {
        const char* what;
        FixtureEntry entry;
        bool extracted;
    };
    const Case cases[] = {
        {"'|' in a data entry's name", entry("strings.a|b.h4d", 1), false},
        {"line feed then [End]", entry("strings.c\n[End]", 1), false},
        {"carriage return", entry("strings.d\r.h4d", 1), false},
        {"tab", entry("strings.e\t.h4d", 1), false},
        {"'|' in a pointer's name", entry("animation.a|b.h4d", 3, "target.h4d"), false},
        {"line feed in a pointer's path", entry("animation.c.h4d", 3, "a\nb.h4d"), false},
        {"'|' in a pointer's path", entry("animation.d.h4d", 3, "a|b.h4d"), true},
        {"plain data entry", entry("strings.f.h4d", 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const bool pointer = !c.entry.path.empty();
        ASSERT_TRUE(writeBytes(
            dir.file("data.h4r"), ArchiveBuilder::withData({c.entry}, {pointer ? Bytes() : bytesOf("data")})));
        ArchiveDirectory archive;
        EXPECT_EQ(extractAll(archive, dir.file("data.h4r"), dir.prefix()), std::vector<bool>{c.extracted});
        const std::size_t files = listDirectory(dir.path()).size();
        EXPECT_EQ(files, c.extracted && !pointer ? 2u : 1u);
    }
}

// Symlinks planted at a packed file's name, at the old temporary archive
// name and at the archive's own name are replaced, never written through:
// the files they point to, outside the list folder, stay as they were.
TEST(HostileFolder, TheBuildNeverWritesThroughSymlinks)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs symlinks, which Windows gives only to privileged users";
#else
    ScratchDir dir;
    ScratchDir outside;
    for (const char* victim : {"packed", "temporary", "archive"})
        ASSERT_TRUE(writeText(outside.file(victim), victim));
    ASSERT_TRUE(writeText(dir.file("strings.a.txt"), "a"));
    ASSERT_TRUE(writeText(dir.file("strings.b.txt"), "b"));
    ASSERT_EQ(symlink(outside.file("packed").c_str(), dir.file("strings.b.h4d").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("temporary").c_str(), dir.file("new.h4r.h4d").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("archive").c_str(), dir.file("new.h4r").c_str()), 0);
    ASSERT_TRUE(writeText(dir.file("game.h4l"), listOf("new.h4r", {"strings.a.txt", "strings.b.txt"}, "2")));

    ASSERT_TRUE(buildFromList(dir.file("game.h4l")));
    for (const char* victim : {"packed", "temporary", "archive"})
        EXPECT_EQ(readText(outside.file(victim)), victim);
    struct stat status;
    ASSERT_EQ(lstat(dir.file("new.h4r").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    ArchiveDirectory built;
    EXPECT_EQ(built.load(dir.file("new.h4r").c_str()), 2u);
    // the user's own file of the old temporary name survives too
    EXPECT_TRUE(pathExists(dir.file("new.h4r.h4d")));
    EXPECT_TRUE(leftoverTemporaries(dir.path()).empty());
#endif
}

// A FIFO (or any file that is not a regular one) as a data file, a list or
// an archive is refused at once instead of blocking for ever.
TEST(HostileFolder, FifosAreRefusedWithoutBlocking)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs FIFOs, which Windows has not";
#else
    ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.file("strings.b.txt").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo.h4l").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo.h4r").c_str(), 0600), 0);
    ASSERT_TRUE(writeText(dir.file("strings.a.txt"), "a"));
    ASSERT_TRUE(writeText(dir.file("game.h4l"), listOf("new.h4r", {"strings.a.txt", "strings.b.txt"}, "2")));

    EXPECT_EQ(runWithDeadline([&]() { return buildFromList(dir.file("game.h4l")) ? 1 : 0; }), 0);
    EXPECT_EQ(runWithDeadline([&]() { return buildFromList(dir.file("fifo.h4l")) ? 1 : 0; }), 0);
    EXPECT_EQ(runWithDeadline([&]() {
                  ArchiveDirectory archive;
                  return static_cast<int>(archive.load(dir.file("fifo.h4r").c_str()));
              }),
              0);
    EXPECT_EQ(runWithDeadline([&]() { return static_cast<int>(fileSize(dir.file("strings.b.txt").c_str())); }), 0);
    EXPECT_FALSE(pathExists(dir.file("new.h4r")));
#endif
}

// Line 2 naming a ".h4d" file made the build pack a data file over the
// existing archive in phase 1; a later failure then left it destroyed.
TEST(HostileList, ArchiveNamedLikeAPackedFileIsRefused)
{
    for (const char* archiveName : {"strings.a.h4d", "STRINGS.A.H4D", "x.H4d"}) {
        SCOPED_TRACE(archiveName);
        ScratchDir dir;
        ASSERT_TRUE(writeText(dir.file(archiveName), "old archive"));
        ASSERT_TRUE(writeText(dir.file("strings.a.txt"), "a"));
        ASSERT_TRUE(writeText(dir.file("game.h4l"), listOf(archiveName, {"strings.a.txt", "strings.missing.txt"}, "2")));
        ArchiveDirectory work;
        ui32 headerSize = 0;
        EXPECT_EQ(work.readListHeader(dir.file("game.h4l").c_str(), dir.prefix().c_str(), headerSize), nullptr);
        EXPECT_FALSE(buildFromList(dir.file("game.h4l")));
        EXPECT_EQ(readText(dir.file(archiveName)), "old archive");
    }
}

// A list whose line 2 stood for the list itself, or for a data file it
// names, was built and the file replaced by the archive. The name is now
// compared by what it leads to, not by its spelling, over the lines the
// build reads; such a list is refused before anything is written.
TEST(HostileList, ArchiveThatIsTheListOrADataFileIsRefused)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs symlinks, which Windows gives only to privileged users";
#else
    struct Case {
        const char* what;
        const char* listName;    // the path the build is given
        const char* archiveName; // line 2
        std::vector<std::string> lines;
        std::string count;
        std::function<void(const ScratchDir&)> plant;
        bool refused;
    };
    const auto hardLink = [](const char* from, const char* to) {
        return [=](const ScratchDir& dir) { ASSERT_EQ(link(dir.file(from).c_str(), dir.file(to).c_str()), 0); };
    };
    const auto softLink = [](const char* target, const char* at) {
        return [=](const ScratchDir& dir) { ASSERT_EQ(symlink(target, dir.file(at).c_str()), 0); };
    };
    const Case cases[] = {
        {"the list by its own name", "game.lst", "game.lst", {"strings.a.txt"}, "1", {}, true},
        {"the list through a hard link", "game.lst", "new.h4r", {"strings.a.txt"}, "1",
         hardLink("game.lst", "new.h4r"), true},
        {"the list behind the symlink the build is given", "link.lst", "game.lst", {"strings.a.txt"}, "1",
         softLink("game.lst", "link.lst"), true},
        {"a data file through a hard link", "game.lst", "new.h4r", {"strings.a.txt", "strings.b.txt"}, "2",
         hardLink("strings.b.txt", "new.h4r"), true},
        {"a data file that is a symlink to it", "game.lst", "new.h4r", {"strings.a.txt", "alias.txt"}, "2",
         [](const ScratchDir& dir) {
             ASSERT_TRUE(writeText(dir.file("new.h4r"), "old archive"));
             ASSERT_EQ(symlink("new.h4r", dir.file("alias.txt").c_str()), 0);
         },
         true},
        {"a data file past the count", "game.lst", "new.h4r", {"strings.a.txt", "strings.b.txt"}, "1",
         hardLink("strings.b.txt", "new.h4r"), false},
        {"a data file past the end marker", "game.lst", "new.h4r", {"strings.a.txt", "[End]", "strings.b.txt"}, "3",
         hardLink("strings.b.txt", "new.h4r"), false},
        {"a symlink to a data file at its name", "game.lst", "new.h4r", {"strings.a.txt"}, "1",
         softLink("strings.a.txt", "new.h4r"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_TRUE(writeText(dir.file("strings.a.txt"), "a"));
        ASSERT_TRUE(writeText(dir.file("strings.b.txt"), "b"));
        const std::string list = listOf(c.archiveName, c.lines, c.count);
        ASSERT_TRUE(writeText(dir.file("game.lst"), list));
        if (c.plant)
            c.plant(dir);
        const auto before = listDirectory(dir.path());
        ArchiveDirectory work;
        ui32 headerSize = 0;
        FileHandle header(work.readListHeader(dir.file(c.listName).c_str(), dir.prefix().c_str(), headerSize));
        EXPECT_EQ(!header, c.refused);
        header.reset();
        EXPECT_EQ(buildFromList(dir.file(c.listName)), !c.refused);
        EXPECT_EQ(readText(dir.file("game.lst")), list);
        EXPECT_EQ(readText(dir.file("strings.a.txt")), "a");
        EXPECT_EQ(readText(dir.file("strings.b.txt")), "b");
        if (c.refused) {
            EXPECT_EQ(listDirectory(dir.path()), before);
        }
    }
#endif
}

// The count line is capped by the lines that follow (plus one), so memory
// grows with the real list; the cap changes no outcome.
TEST(HostileList, CountLineCannotForceAHugeAllocation)
{
    struct Case {
        const char* what;
        std::string tail;
        ui32 allocated;
        bool builds;
    };
    const Case cases[] = {
        {"end marker", "strings.a.txt\r\nstrings.b.txt\r\n[End]", 4, true},
        {"no end marker, lines run out", "strings.a.txt\r\nstrings.b.txt\r\n", 3, false},
        {"no end marker, last line without line end", "strings.a.txt\r\nstrings.b.txt", 3, false},
        {"no lines at all", "", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_TRUE(writeText(dir.file("strings.a.txt"), "a"));
        ASSERT_TRUE(writeText(dir.file("strings.b.txt"), "b"));
        ASSERT_TRUE(writeText(dir.file("game.h4l"), "[H4R File List]\r\nnew.h4r\r\n4294967295\r\n" + c.tail));
        ArchiveDirectory work;
        ui32 headerSize = 0;
        FileHandle list(work.readListHeader(dir.file("game.h4l").c_str(), dir.prefix().c_str(), headerSize));
        ASSERT_TRUE(list);
        EXPECT_EQ(work.entryCount, c.allocated);
        list.reset();
        EXPECT_EQ(buildFromList(dir.file("game.h4l")), c.builds);
    }
}

// A build into a folder that holds a user's file of the name the old
// temporary archive had: the file survives, and so does everything else.
TEST(HostileFolder, UserFilesBesideTheArchiveSurviveABuild)
{
    ScratchDir dir;
    ASSERT_TRUE(writeText(dir.file("out.h4r.h4d"), "mine"));
    ASSERT_TRUE(writeText(dir.file("strings.a.txt"), "a"));
    ASSERT_TRUE(writeText(dir.file("game.h4l"), listOf("out.h4r", {"strings.a.txt"}, "1")));
    ASSERT_TRUE(buildFromList(dir.file("game.h4l")));
    EXPECT_EQ(readText(dir.file("out.h4r.h4d")), "mine");
    EXPECT_EQ(listDirectory(dir.path()),
              (std::set<std::string>{"out.h4r.h4d", "strings.a.txt", "game.h4l", "out.h4r"}));
}

// Open notes the archive's identity: a file rewritten or replaced since no
// longer matches it.
TEST(HostileFolder, LoadNotesTheArchiveIdentity)
{
    ScratchDir dir;
    const std::string path = dir.file("data.h4r");
    const Bytes bytes = ArchiveBuilder::withData({entry("strings.a.h4d", 1)}, {bytesOf("data")});
    ASSERT_TRUE(writeBytes(path, bytes));
    ArchiveDirectory archive;
    ASSERT_EQ(archive.load(path.c_str()), 1u);
    FileIdentity now;
    FileHandle same = openInput(path.c_str());
    ASSERT_TRUE(identityOf(same.get(), now));
    EXPECT_EQ(now, archive.identity);

    ASSERT_TRUE(writeBytes(dir.file("other"), bytes));
    ASSERT_TRUE(replaceFile(dir.file("other"), path));
    FileHandle replaced = openInput(path.c_str());
    ASSERT_TRUE(identityOf(replaced.get(), now));
    EXPECT_NE(now, archive.identity);
}

} // namespace
