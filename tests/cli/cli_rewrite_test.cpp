// qel-cli create, update and remove run as the real program: archives
// made and changed without a list file read back as they should, and a
// refused or dry run writes nothing.
#include "CliRun.h"
#include "SampleArchives.h"

#include "openarchive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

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
