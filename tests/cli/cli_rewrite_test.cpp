// qel-cli create, update and remove run as the real program: archives
// made and changed without a list file read back as they should, and a
// refused or dry run writes nothing.
#include "CliRun.h"
#include "SampleArchives.h"

#include "openarchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

using namespace qel;

namespace {

// Data files named with their types' extensions, so extraction gives
// them back under the same names.
const std::vector<std::pair<std::string, Bytes>>& sampleFiles()
{
    static const std::vector<std::pair<std::string, Bytes>> files = {
        {"strings.intro.txt", contentBytes(3000, 1)},
        {"bink.movie.bik", noiseBytes(5000, 2)},
        {"sound.theme.mp3", mixedBytes(70000, 3)},
        {"game_maps.m.h4c", contentBytes(2000, 4)},
        {"table.caf\xE9.txt", contentBytes(10, 5)},
    };
    return files;
}

void writeSampleFiles(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    for (const auto& [name, content] : sampleFiles())
        ASSERT_TRUE(writeBytes(folder + "/" + name, content));
}

// Every record of the archive at path, but the offsets, as comparable text.
std::vector<std::string> recordsOf(const std::string& path)
{
    ArchiveDirectory d;
    int systemError = 0;
    EXPECT_TRUE(isReadable(openArchive(d, path.c_str(), systemError))) << path;
    std::vector<std::string> records;
    for (ui32 i = 0; i < d.entryCount; ++i)
        records.push_back(std::string(d.names[i].data()) + "|" + d.paths[i].data() + "|" + std::to_string(d.sizes[i]) +
                          "|" + std::to_string(d.unpackedSizes[i]) + "|" + std::to_string(d.dates[i]) + "|" +
                          std::to_string(d.extras[i]) + "|" + std::to_string(d.compressions[i]));
    return records;
}

// An archive whose records carry dates and extra values the build never
// writes, made by a build and then given them byte by byte.
std::vector<SampleEntry> datedEntries()
{
    std::vector<SampleEntry> entries = sampleEntries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].date = 1000000000u + static_cast<ui32>(i);
    return entries;
}

// Runs qel-cli with the fsync hook preloaded and variable set to value for
// it; the environment is restored afterwards. AddressSanitizer's runtime
// would refuse to come after the hook in the list of libraries loaded.
CliResult runWithFsyncHook(const std::vector<std::string>& args, const char* variable, const std::string& value)
{
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    const std::string previous = sanitizerOptions ? sanitizerOptions : "";
    setenv("ASAN_OPTIONS", (previous + ":verify_asan_link_order=0").c_str(), 1);
    setenv("LD_PRELOAD", QEL_FSYNC_HOOK_PATH, 1);
    setenv(variable, value.c_str(), 1);
    const CliResult result = runCli(args);
    unsetenv(variable);
    unsetenv("LD_PRELOAD");
    if (sanitizerOptions)
        setenv("ASAN_OPTIONS", previous.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    return result;
}

} // namespace

TEST(CliCreate, CreateThenExtractGivesTheFilesBack)
{
    ScratchDir dir;
    writeSampleFiles(dir.file("in"));
    std::filesystem::create_directories(dir.file("in/sub"));
    ASSERT_TRUE(writeText(dir.file("in/in.h4l"), "[H4R File List]\r\nin.h4r\r\n0\r\n[End]"));

    const CliResult created = runCli({"create", dir.file("out.h4r"), dir.file("in"), "--pointer",
                                      "font.big.h4d=fonts/big.h4d"});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_EQ(created.out, dir.file("out.h4r") + ": 6 entries written\n");
    // the subfolder is named and skipped; the list file is passed over
    EXPECT_TRUE(contains(created.err, dir.file("in/sub") + ": skipped")) << created.err;
    EXPECT_FALSE(contains(created.err, "in.h4l"));

    const CliResult extracted = runCli({"extract", dir.file("out.h4r"), "-o", dir.file("back")});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    for (const auto& [name, content] : sampleFiles())
        EXPECT_EQ(readBytes(dir.file("back/" + name)), content) << name;
    EXPECT_TRUE(contains(readText(dir.file("back/out.h4l")), "font.big.h4d|fonts/big.h4d"));
    EXPECT_EQ(runCli({"verify", dir.file("out.h4r")}).exitCode, 0);

    // the files are in byte order of their names, the pointer last
    std::vector<std::string> names;
    for (const std::string& record : recordsOf(dir.file("out.h4r")))
        names.push_back(record.substr(0, record.find('|')));
    EXPECT_EQ(names, (std::vector<std::string>{"bink.movie.h4d", "game_maps.m.h4d", "sound.theme.h4d",
                                               "strings.intro.h4d", "table.caf\xE9.h4d", "font.big.h4d"}));
}

TEST(CliCreate, RefusedInputsWriteNothing)
{
    ScratchDir dir;
    writeSampleFiles(dir.file("in"));
    ASSERT_TRUE(writeText(dir.file("in/strings.intro.bin"), "other"));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> said; // parts of standard error
    };
    const Case cases[] = {
        {{"create", dir.file("out.h4r"), dir.file("in")},
         2,
         {dir.file("in/strings.intro.txt"), dir.file("in/strings.intro.bin"), "\"strings.intro.h4d\""}},
        {{"create", dir.file("out.h4r"), dir.file("missing.txt")}, 2, {dir.file("missing.txt"), "No such file"}},
        {{"create", dir.file("out.h4l"), dir.file("in/bink.movie.bik")}, 2, {dir.file("out.h4l")}},
        {{"create", dir.file("out.h4r"), dir.file("in/bink.movie.bik"), "--pointer", "nameonly"}, 7, {"NAME=PATH"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        const CliResult result = runCli(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        for (const std::string& part : c.said)
            EXPECT_TRUE(contains(result.err, part)) << result.err;
        EXPECT_FALSE(pathExists(dir.file("out.h4r")));
        EXPECT_FALSE(pathExists(dir.file("out.h4l")));
        EXPECT_EQ(leftoverTemporaries(dir.path()), std::set<std::string>());
    }
}

TEST(CliUpdate, OneEntryChangesAndEveryOtherRecordStays)
{
    ScratchDir dir;
    const std::string archive = dir.file("data.h4r");
    ASSERT_TRUE(writeBytes(archive, layOut(datedEntries()).bytes));
    const std::vector<std::string> before = recordsOf(archive);
    ASSERT_TRUE(writeBytes(dir.file("sound.theme.wav"), contentBytes(9000, 50)));
    ASSERT_TRUE(writeBytes(dir.file("strings.new.txt"), contentBytes(400, 51)));

    const CliResult updated = runCli({"update", archive, dir.file("sound.theme.wav")});
    ASSERT_EQ(updated.exitCode, 0) << updated.err;
    EXPECT_EQ(updated.out, archive + ": 1 entry replaced, 0 added (5 entries)\n");
    const std::vector<std::string> after = recordsOf(archive);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (i != 2) {
            EXPECT_EQ(after[i], before[i]) << i;
        }
    }
    EXPECT_EQ(after[2].substr(0, after[2].find('|')), "sound.theme.h4d");

    ASSERT_TRUE(writeBytes(dir.file("old.h4r"), layOut(datedEntries()).bytes));
    const CliResult diff = runCli({"diff", dir.file("old.h4r"), archive});
    EXPECT_EQ(diff.exitCode, 1);
    EXPECT_TRUE(contains(diff.out, "sound.theme.h4d")) << diff.out;
    for (const char* unchanged : {"strings.intro", "bink.movie", "font.big", "table.caf"})
        EXPECT_FALSE(contains(diff.out, unchanged)) << diff.out;
    EXPECT_EQ(runCli({"verify", archive}).exitCode, 0);

    // a file of a new name is added after the last entry
    const CliResult added = runCli({"update", archive, dir.file("strings.new.txt"), "-q"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(added.out, "");
    const std::vector<std::string> grown = recordsOf(archive);
    ASSERT_EQ(grown.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(grown.begin(), grown.end() - 1), after);
    const CliResult out = runCli({"extract", archive, "strings.new.h4d", "-o", dir.file("x")});
    ASSERT_EQ(out.exitCode, 0) << out.err;
    EXPECT_EQ(readBytes(dir.file("x/strings.new.txt")), contentBytes(400, 51));
}

TEST(CliUpdate, DryRunAndRefusalsWriteNothing)
{
    ScratchDir dir;
    const std::string archive = dir.file("data.h4r");
    ASSERT_TRUE(writeBytes(archive, layOut(datedEntries()).bytes));
    const Bytes old = readBytes(archive);
    ASSERT_TRUE(writeBytes(dir.file("sound.theme.wav"), contentBytes(9000, 50)));
    ASSERT_TRUE(writeBytes(dir.file("strings.new.txt"), contentBytes(400, 51)));
    ASSERT_TRUE(writeText(dir.file("data.h4l"), "[H4R File List]\r\ndata.h4r\r\n0\r\n[End]"));

    const CliResult dry =
        runCli({"update", archive, dir.file("sound.theme.wav"), dir.file("strings.new.txt"), "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(dry.out, "replace \"sound.theme.h4d\" from " + dir.file("sound.theme.wav") +
                           "\nadd \"strings.new.h4d\" from " + dir.file("strings.new.txt") + "\n" + archive +
                           ": would replace 1 entry and add 1; nothing was written\n");

    for (const std::string& refused : {dir.file("data.h4l"), archive, dir.file("gone.txt"), dir.path()}) {
        SCOPED_TRACE(refused);
        const CliResult result = runCli({"update", archive, dir.file("sound.theme.wav"), refused});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(contains(result.err, refused + ": ")) << result.err;
    }
    EXPECT_EQ(runCli({"update", dir.file("none.h4r"), dir.file("sound.theme.wav")}).exitCode, 2);
    EXPECT_EQ(readBytes(archive), old);
    EXPECT_EQ(leftoverTemporaries(dir.path()), std::set<std::string>());
}

TEST(CliRemove, RemovedEntriesAreGoneFromTheList)
{
    ScratchDir dir;
    const std::string archive = dir.file("data.h4r");
    ASSERT_TRUE(writeBytes(archive, layOut(datedEntries()).bytes));
    const std::vector<std::string> before = recordsOf(archive);
    const Bytes old = readBytes(archive);

    const CliResult unknown = runCli({"remove", archive, "font.big.h4d", "nothing.h4d"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(contains(unknown.err, "\"nothing.h4d\"")) << unknown.err;
    const CliResult dry = runCli({"remove", archive, "font.big.h4d", "-n"});
    EXPECT_EQ(dry.exitCode, 0);
    EXPECT_EQ(dry.out, "remove \"font.big.h4d\"\n" + archive + ": would remove 1 entry (4 left); nothing was written\n");
    EXPECT_EQ(readBytes(archive), old);

    const CliResult removed = runCli({"remove", archive, "font.big.h4d", "bink.movie.h4d"});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(removed.out, archive + ": 2 entries removed (3 left)\n");
    const CliResult list = runCli({"list", archive});
    EXPECT_FALSE(contains(list.out, "font.big.h4d"));
    EXPECT_FALSE(contains(list.out, "bink.movie.h4d"));
    EXPECT_TRUE(contains(list.out, "strings.intro.h4d"));
    EXPECT_EQ(recordsOf(archive), (std::vector<std::string>{before[0], before[2], before[4]}));
    EXPECT_EQ(runCli({"verify", archive}).exitCode, 0);
}

// Removing the last entries leaves an archive without entries that list
// and verify accept, and says so even with -q.
TEST(CliRemove, RemovingEveryEntryLeavesAValidEmptyArchive)
{
    ScratchDir dir;
    const std::string archive = dir.file("data.h4r");
    ASSERT_TRUE(writeBytes(archive, layOut(datedEntries()).bytes));
    const CliResult removed = runCli({"remove", archive, "strings.intro.h4d", "bink.movie.h4d", "sound.theme.h4d",
                                      "font.big.h4d", "table.caf\xE9.h4d", "-q"});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(removed.out, "");
    EXPECT_EQ(removed.err, "qel-cli: " + archive + ": every entry was removed; the archive is now empty (0 entries)\n");
    EXPECT_EQ(recordsOf(archive), std::vector<std::string>());
    const CliResult list = runCli({"list", archive, "--json"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    const CliResult verify = runCli({"verify", archive});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    EXPECT_TRUE(contains(verify.out, "0 problems in 0 entries")) << verify.out;
}

// An archive reached through symlinks (a relative link to an absolute one)
// is changed where it lies: the links stay links, unchanged, and the file
// they lead to holds the new archive with its permissions.
TEST(CliRewrite, ALinkedArchiveIsReplacedBehindItsLinks)
{
    ScratchDir dir;
    std::filesystem::create_directories(dir.file("real"));
    std::filesystem::create_directories(dir.file("links"));
    const std::string real = dir.file("real/data.h4r");
    ASSERT_TRUE(writeBytes(real, layOut(datedEntries()).bytes));
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(symlink(real.c_str(), dir.file("absolute.h4r").c_str()), 0);
    ASSERT_EQ(symlink("../absolute.h4r", dir.file("links/data.h4r").c_str()), 0);
    ASSERT_TRUE(writeBytes(dir.file("strings.new.txt"), contentBytes(400, 51)));
    const std::string link = dir.file("links/data.h4r");

    const CliResult updated = runCli({"update", link, dir.file("strings.new.txt")});
    ASSERT_EQ(updated.exitCode, 0) << updated.err;
    const CliResult removed = runCli({"remove", link, "font.big.h4d"});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;

    for (const auto& [path, text] : {std::pair<std::string, std::string>{link, "../absolute.h4r"},
                                     {dir.file("absolute.h4r"), real}}) {
        SCOPED_TRACE(path);
        std::error_code error;
        EXPECT_TRUE(std::filesystem::is_symlink(path, error));
        EXPECT_EQ(std::filesystem::read_symlink(path, error).string(), text);
    }
    std::vector<std::string> names;
    for (const std::string& record : recordsOf(real))
        names.push_back(record.substr(0, record.find('|')));
    EXPECT_EQ(names, (std::vector<std::string>{"strings.intro.h4d", "bink.movie.h4d", "sound.theme.h4d",
                                               "table.caf\xE9.h4d", "strings.new.h4d"}));
    struct stat status;
    ASSERT_EQ(stat(real.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    for (const std::string& folder : {dir.path(), dir.file("real"), dir.file("links")})
        EXPECT_EQ(leftoverTemporaries(folder), std::set<std::string>()) << folder;
}

// What happens while the complete archive is synced, after the last look
// for a stop: a signal still stops the command, which ends by it; another
// program's write to the archive is kept, and the command fails saying so.
// Either way the new archive is gone.
TEST(CliRewrite, WhatComesDuringTheSyncIsHeard)
{
    for (int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signalNumber));
        ScratchDir dir;
        const std::string archive = dir.file("data.h4r");
        ASSERT_TRUE(writeBytes(archive, layOut(datedEntries()).bytes));
        ASSERT_TRUE(writeBytes(dir.file("strings.new.txt"), contentBytes(400, 51)));
        const Bytes old = readBytes(archive);
        const CliResult result = runWithFsyncHook({"update", archive, dir.file("strings.new.txt")},
                                                  "QEL_TEST_FSYNC_SIGNAL", std::to_string(signalNumber));
        EXPECT_EQ(result.signal, signalNumber) << "exit code " << result.exitCode << ": " << result.err;
        EXPECT_EQ(readBytes(archive), old);
        EXPECT_EQ(leftoverTemporaries(dir.path()), std::set<std::string>());
    }
    for (const char* command : {"update", "remove"}) {
        SCOPED_TRACE(command);
        ScratchDir dir;
        const std::string archive = dir.file("data.h4r");
        ASSERT_TRUE(writeBytes(archive, layOut(datedEntries()).bytes));
        ASSERT_TRUE(writeBytes(dir.file("strings.new.txt"), contentBytes(400, 51)));
        const std::string what = std::string(command) == "update" ? dir.file("strings.new.txt") : "font.big.h4d";
        const Bytes appended = concat({readBytes(archive), bytesOf("x")});
        const CliResult result = runWithFsyncHook({command, archive, what}, "QEL_TEST_FSYNC_APPEND", archive);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "qel-cli: " + archive +
                                  ": the archive changed on disk, or another file took its name, while the new "
                                  "archive was written; the new archive was discarded and what is there now was "
                                  "kept\n");
        EXPECT_EQ(readBytes(archive), appended);
        EXPECT_EQ(leftoverTemporaries(dir.path()), std::set<std::string>());
    }
}

TEST(CliRewrite, HelpFitsEightyColumns)
{
    for (const char* command : {"create", "update", "remove"}) {
        const CliResult help = runCli({command, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        std::size_t start = 0;
        while (start < help.out.size()) {
            const std::size_t end = help.out.find('\n', start);
            const std::string line = help.out.substr(start, end == std::string::npos ? std::string::npos : end - start);
            EXPECT_LE(line.size(), 80u) << command << ": " << line;
            start = end == std::string::npos ? help.out.size() : end + 1;
        }
    }
}
