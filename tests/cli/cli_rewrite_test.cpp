// qel-cli create, update and remove run as the real program: archives
// made and changed without a list file read back as they should, and a
// refused or dry run writes nothing.
#include "CliRun.h"
#include "SampleArchives.h"

#include "openarchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>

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

// Many files of several types, two of them over the 1 MiB that packing in
// memory takes; their paths in byte order of their names.
std::vector<std::string> writeManyFiles(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    const char* const kinds[] = {"strings.s%03d.txt", "bink.b%03d.bik", "sound.w%03d.wav", "game_maps.m%03d.h4c",
                                 "table.t%03d.txt"};
    for (unsigned i = 0; i < 200; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, kinds[i % 5], i);
        const std::size_t size = i % 37 == 0 ? 0 : 500 + 97 * i;
        writeBytes(folder + "/" + name, i % 2 ? contentBytes(size, i) : mixedBytes(size, i));
    }
    writeBytes(folder + "/sound.large.wav", mixedBytes(3u << 19, 900));
    writeBytes(folder + "/bink.large.bik", noiseBytes(5u << 18, 901));
    std::vector<std::string> paths;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        paths.push_back(item.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Runs qel-cli with args in a child of its own mount namespace, in which
// folder is a fresh file system of kib KiB (so writing fills it up) that
// prepare may put files into first. exitCode 77: no such file system can
// be made here.
CliResult runOnSmallDisk(const std::string& folder, unsigned kib, const std::function<void()>& prepare,
                         const std::vector<std::string>& args)
{
    ScratchDir outputs;
    std::filesystem::create_directories(folder);
    const pid_t child = fork();
    if (child == 0) {
        const std::string size = "size=" + std::to_string(kib) + "k";
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) != 0)
            _exit(77);
        prepare();
        const CliResult ran = runCli(args);
        writeText(outputs.file("err"), ran.err);
        _exit(ran.exitCode);
    }
    int status = 0;
    CliResult result;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.err = readText(outputs.file("err"));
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

// -j only changes how many threads pack: create, update and remove write
// the same bytes on one thread as on four.
TEST(CliRewrite, TheArchiveIsTheSameForEveryJobCount)
{
    ScratchDir dir;
    const std::vector<std::string> files = writeManyFiles(dir.file("in"));
    const std::vector<std::string> changes(files.begin() + 20, files.begin() + 60);
    writeManyFiles(dir.file("more"));
    std::rename(dir.file("more/table.t004.txt").c_str(), dir.file("more/table.added.txt").c_str());
    const std::vector<std::string> updates = {dir.file("more/sound.w002.wav"), dir.file("more/table.added.txt"),
                                              dir.file("more/bink.large.bik")};
    Bytes firstRun[3];
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const std::string archive = dir.file(std::string("j") + jobs + ".h4r");
        std::vector<std::string> create = {"create", archive, dir.file("in"), "-q", "-j", jobs};
        std::vector<std::string> update = {"update", archive, "--jobs", jobs, "-q"};
        update.insert(update.end(), updates.begin(), updates.end());
        const std::vector<std::string> remove = {"remove",   archive, "strings.s000.h4d", "bink.large.h4d",
                                                 "-q",       "-j",    jobs};
        const std::vector<std::string>* steps[] = {&create, &update, &remove};
        for (int step = 0; step < 3; ++step) {
            const CliResult result = runCli(*steps[step]);
            ASSERT_EQ(result.exitCode, 0) << commandLine(*steps[step]) << "\n" << result.err;
            const Bytes written = readBytes(archive);
            if (firstRun[step].empty())
                firstRun[step] = written;
            else
                EXPECT_EQ(written, firstRun[step]) << commandLine(*steps[step]);
        }
        EXPECT_EQ(runCli({"verify", archive, "-q"}).exitCode, 0);
    }
}

// A disk that fills up is told as what it is: writing the packed data of a
// large file beside the new archive, or the new archive itself, failed for
// want of space; no data file is blamed.
TEST(CliRewrite, AFullDiskIsToldAsAFailedWrite)
{
    ScratchDir dir;
    const std::string disk = dir.file("disk");
    ASSERT_TRUE(writeBytes(dir.file("bink.large.bik"), noiseBytes(3u << 20, 1)));
    std::vector<std::string> small;
    for (int i = 0; i < 40; ++i) {
        small.push_back(dir.file("table.t" + std::to_string(i) + ".txt"));
        ASSERT_TRUE(writeBytes(small.back(), noiseBytes(60000, 10 + i)));
    }
    const Bytes archive = layOut(sampleEntries()).bytes;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> said; // one of these is in standard error
    };
    std::vector<std::string> createSmall = {"create", disk + "/out.h4r"};
    createSmall.insert(createSmall.end(), small.begin(), small.end());
    std::vector<std::string> updateSmall = {"update", disk + "/data.h4r"};
    updateSmall.insert(updateSmall.end(), small.begin(), small.end());
    const Case cases[] = {
        {"a large file's packed data", {"create", disk + "/out.h4r", dir.file("bink.large.bik")},
         {"writing the packed data beside the new archive"}},
        {"create: the archive", createSmall,
         {"the new archive could not be written", "the new archive could not be completed"}},
        {"update: the archive", updateSmall,
         {"the new archive could not be written", "the new archive could not be completed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult result =
            runOnSmallDisk(disk, 1024, [&] { writeBytes(disk + "/data.h4r", archive); }, c.args);
        if (result.exitCode == 77)
            GTEST_SKIP() << "cannot mount a small file system here";
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(contains(result.err, disk + "/")) << result.err;
        EXPECT_TRUE(contains(result.err, "(No space left on device)")) << result.err;
        EXPECT_TRUE(contains(result.err, c.said[0]) || (c.said.size() > 1 && contains(result.err, c.said[1])))
            << result.err;
        EXPECT_FALSE(contains(result.err, "data file")) << result.err;
    }
}
