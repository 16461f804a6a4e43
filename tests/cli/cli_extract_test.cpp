// qel-cli extract run as the real program: the files and list of the
// window's Extract command, whatever the thread count, and the selection
// options.
#include "SampleArchives.h"
#include "CliRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The commands run in folder while this lives, as typed there by a user.
class InFolder {
public:
    explicit InFolder(const std::string& folder)
    {
        if (getcwd(previous_, sizeof previous_) == nullptr || chdir(folder.c_str()) != 0)
            previous_[0] = '\0';
    }
    ~InFolder()
    {
        if (previous_[0] != '\0' && chdir(previous_) != 0)
            std::abort();
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    bool entered() const { return previous_[0] != '\0'; }

private:
    char previous_[4096];
};

std::int64_t modifiedSeconds(const std::string& path)
{
#ifdef _WIN32
    struct _stat64 status;
    return _wstat64(std::filesystem::u8path(path).c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_mtime)
                                                                          : -1;
#else
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_mtim.tv_sec) : -1;
#endif
}

// Every file of a folder with its bytes.
std::map<std::string, Bytes> folderContents(const std::string& folder)
{
    std::map<std::string, Bytes> files;
    for (const std::string& name : listDirectory(folder))
        files[name] = readBytes(folder + "/" + name);
    return files;
}

// Pairs of entries that give the same file ("strings.kN.one" and
// "strings.kN.two" both become "strings.kN.txt") among entries of their own.
std::vector<SampleEntry> collidingEntries(int pairs)
{
    std::vector<SampleEntry> entries;
    for (int k = 0; k < pairs; ++k) {
        const std::string stem = "strings.k" + std::to_string(k);
        entries.push_back({stem + ".one", "", contentBytes(2000 + k * 37, k), k % 2 == 0, 0});
        entries.push_back({"sound.s" + std::to_string(k) + ".h4d", "", contentBytes(5000, 100 + k, false), true, 0});
        entries.push_back({stem + ".two", "", contentBytes(1000 + k * 11, 200 + k), k % 3 == 0, 0});
    }
    return entries;
}

// Of two entries that give one file, the earlier in directory order writes
// it and the later is not extracted, so the list names each file once and
// builds back; the same whatever the thread count.
TEST(CliExtract, ThreadsGiveTheSameFilesAndListAndTheEarlierEntryKeepsAFile)
{
    ScratchDir dir;
    std::vector<SampleEntry> entries = sampleEntries();
    const std::vector<SampleEntry> colliding = collidingEntries(12);
    entries.insert(entries.end(), colliding.begin(), colliding.end());
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(entries).bytes));

    std::map<std::string, Bytes> first;
    for (const char* jobs : {"1", "2", "4"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string out = dir.file(std::string("out") + jobs);
        const CliResult result = runCli({"extract", dir.file("data.h4r"), "-o", out, "-j", jobs});
        ASSERT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(result.out, "29 / 41 files were extracted\n");
        EXPECT_TRUE(contains(result.err, "entry 7 \"strings.k0.two\" was not extracted: an earlier entry writes the "
                                         "same file"))
            << result.err;
        const std::map<std::string, Bytes> files = folderContents(out);
        if (first.empty())
            first = files;
        EXPECT_EQ(files, first);
    }

    // 5 sample files (no file for the pointer entry), 12 sounds, 12 texts,
    // and the list
    EXPECT_EQ(first.size(), 4u + 12u + 12u + 1u);
    EXPECT_EQ(first["bink.movie.bik"], entries[1].content);
    EXPECT_EQ(first["sound.theme.mp3"], entries[2].content);
    EXPECT_EQ(first[nativeName("table.caf\xE9.txt")], entries[4].content);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(first["strings.k" + std::to_string(k) + ".txt"], colliding[k * 3].content) << k;

    std::string list = "[H4R File List]\r\ndata.h4r\r\n41\r\nstrings.intro.txt\r\nbink.movie.bik\r\n"
                       "sound.theme.mp3\r\nfont.big.h4d|fonts/big.h4d\r\ntable.caf\xE9.txt\r\n";
    for (int k = 0; k < 12; ++k) {
        const std::string n = std::to_string(k);
        list += "strings.k" + n + ".txt\r\nsound.s" + n + ".mp3\r\n";
    }
    list += "[End]";
    const Bytes& written = first["data.h4l"];
    EXPECT_EQ(std::string(written.begin(), written.end()), list);
    EXPECT_EQ(runCli({"build", dir.file("out1/data.h4l")}).exitCode, 0);
}

TEST(CliExtract, SelectionOptions)
{
    ScratchDir dir;
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(sampleEntries()).bytes));
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> files; // the list file aside
        int exitCode;
    };
    const Case cases[] = {
        {{"--type", "sound"}, {"sound.theme.mp3"}, 0},
        {{"--type", "sound", "--type", "bink"}, {"bink.movie.bik", "sound.theme.mp3"}, 0},
        {{"--pointers"}, {}, 0},
        {{"--name", "*.h4d", "--type", "strings"}, {"bink.movie.bik", "sound.theme.mp3", "strings.intro.txt",
                                                      nativeName("table.caf\xE9.txt")}, 0},
        {{"--name", "s*"}, {"sound.theme.mp3", "strings.intro.txt"}, 0},
        {{"bink.movie.h4d", "font.big.h4d"}, {"bink.movie.bik"}, 0},
        // an entry name after an option is an entry, not another value
        {{"--name", "x*", "bink.movie.h4d"}, {"bink.movie.bik"}, 0},
        {{"--type", "sound", "bink.movie.h4d"}, {"bink.movie.bik", "sound.theme.mp3"}, 0},
        {{"bink.movie.h4d", "bink.nothing"}, {"bink.movie.bik"}, 1},
        {{"--type", "castle"}, {}, 1},
    };
    int run = 0;
    for (const Case& c : cases) {
        const std::string out = dir.file("out" + std::to_string(run++));
        std::vector<std::string> args = {"extract", dir.file("data.h4r"), "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(args.back());
        const CliResult result = runCli(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        std::set<std::string> expected(c.files.begin(), c.files.end());
        if (c.exitCode == 0 || !c.files.empty())
            expected.insert("data.h4l");
        EXPECT_EQ(listDirectory(out), expected);
    }
    const CliResult missing = runCli({"extract", dir.file("data.h4r"), "-o", dir.file("m"), "bink.nothing"});
    EXPECT_TRUE(contains(missing.err, "data.h4r: no entry is named \"bink.nothing\"")) << missing.err;
    EXPECT_TRUE(contains(missing.err, "no entry is selected: nothing to extract")) << missing.err;
}

// Without -o the files and the list go into the current folder, which is
// named on standard error; the files take their entries' dates.
TEST(CliExtract, WithoutOutputTheCurrentFolderIsUsed)
{
    ScratchDir dir;
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(sampleEntries()).bytes));
    const std::string work = dir.file("work");
    ASSERT_TRUE(std::filesystem::create_directory(work));
    CliResult result;
    {
        const InFolder in(work);
        ASSERT_TRUE(in.entered());
        result = runCli({"extract", dir.file("data.h4r")});
    }
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // the folder as the system names it: on Windows with '\'
    std::string workShown = work;
#ifdef _WIN32
    std::replace(workShown.begin(), workShown.end(), '/', '\\');
#endif
    EXPECT_EQ(result.err, "qel-cli: " + workShown + ": extracting into the current folder (no -o given)\n");
    EXPECT_EQ(listDirectory(work), (std::set<std::string>{"data.h4l", "strings.intro.txt", "bink.movie.bik",
                                                          "sound.theme.mp3", nativeName("table.caf\xE9.txt")}));
    EXPECT_EQ(modifiedSeconds(work + "/strings.intro.txt"), 1000000000);
    EXPECT_EQ(modifiedSeconds(work + "/bink.movie.bik"), 0);
}

// -k keeps every file that is there, the user's edit among them, with its
// line in the list, and a list that is there; each is named, and the exit
// code says that not everything was extracted.
TEST(CliExtract, KeepOldFilesKeepsEditsAndTheList)
{
    ScratchDir dir;
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(sampleEntries()).bytes));
    const std::string out = dir.file("out");
    ASSERT_EQ(runCli({"extract", dir.file("data.h4r"), "-o", out, "-q"}).exitCode, 0);
    const std::string list = readText(out + "/data.h4l");
    ASSERT_TRUE(writeText(out + "/strings.intro.txt", "edited"));
    ASSERT_TRUE(writeText(out + "/data.h4l", "the user's list"));
    ASSERT_EQ(std::remove((out + "/bink.movie.bik").c_str()), 0);

    const CliResult kept = runCli({"extract", dir.file("data.h4r"), "-o", out, "-k", "-j", "2"});
    EXPECT_EQ(kept.exitCode, 1) << kept.err;
    EXPECT_EQ(kept.out, "2 / 5 files were extracted\n");
    EXPECT_TRUE(contains(kept.err, "data.h4r: entry 0 \"strings.intro.h4d\": its file \"strings.intro.txt\" was "
                                   "there already and was kept (-k); the list names it"))
        << kept.err;
    EXPECT_TRUE(contains(kept.err, "data.h4l: the list file was there already and was kept (-k); the new list was "
                                   "not written"))
        << kept.err;
    EXPECT_EQ(readText(out + "/strings.intro.txt"), "edited");
    EXPECT_EQ(readText(out + "/data.h4l"), "the user's list");
    EXPECT_EQ(readBytes(out + "/bink.movie.bik"), sampleEntries()[1].content);

    // without a list there, the new one names the kept files too
    ASSERT_EQ(std::remove((out + "/data.h4l").c_str()), 0);
    const CliResult listed = runCli({"extract", dir.file("data.h4r"), "-o", out, "--keep-old-files", "-q"});
    EXPECT_EQ(listed.exitCode, 1) << listed.err;
    EXPECT_EQ(readText(out + "/data.h4l"), list);
    EXPECT_EQ(readText(out + "/strings.intro.txt"), "edited");
}

// Entries that cannot be extracted are named, the others are written, and
// the exit code says that something is missing.
TEST(CliExtract, RefusedEntriesAreNamedAndCounted)
{
    ScratchDir dir;
    std::vector<FixtureEntry> records(4);
    records[0] = {8, 4, 4, 0, "strings.ok", "", 0, 1};
    records[1] = {8, 4, 4, 0, "strings.a|b", "", 0, 1};
    records[2] = {8, 4, 4, 0, "strings.x/../../y", "", 0, 1};
    records[3] = {8, 400, 400, 0, "strings.long.h4d", "", 0, 1};
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), ArchiveBuilder::directoryAtEnd(bytesOf("abcd"), records)));
    const CliResult result = runCli({"extract", dir.file("data.h4r"), "-o", dir.file("out"), "-j", "2"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "1 / 4 files were extracted\n");
    EXPECT_TRUE(contains(result.err, "entry 1 \"strings.a|b\" was not extracted: its name holds '|', a control byte"))
        << result.err;
    EXPECT_TRUE(contains(result.err, "entry 2 \"strings.x/../../y\" was not extracted: its name holds '|', a control byte"));
    EXPECT_TRUE(contains(result.err, "entry 3 \"strings.long.h4d\" was not extracted: its data lie past the end"));
    EXPECT_EQ(listDirectory(dir.file("out")), (std::set<std::string>{"data.h4l", "strings.txt"}));
    EXPECT_EQ(readText(dir.file("out/data.h4l")), "[H4R File List]\r\ndata.h4r\r\n4\r\nstrings.txt\r\n[End]");
}

// Ctrl-C during an extraction into a folder that holds a complete list:
// the files written stay, but the list stays the complete one, so the next
// build still makes the whole archive.
TEST(CliExtract, InterruptKeepsThePreviousList)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no signals to send; the console handler's flag is tested in cli_system_test";
#else
    ScratchDir dir;
    std::vector<SampleEntry> entries;
    // stored entries, long enough to copy that the signal comes first
    for (int i = 0; i < 12; ++i)
        entries.push_back({"bink.b" + std::to_string(i) + ".h4d", "", Bytes(16 << 20, static_cast<unsigned char>(i)), false, 0});
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(entries).bytes));
    const std::string out = dir.file("out");
    ASSERT_TRUE(std::filesystem::create_directory(out));
    const std::string completeList = "[H4R File List]\r\ndata.h4r\r\n1\r\nbink.b0.bik\r\n[End]";
    ASSERT_TRUE(writeText(out + "/data.h4l", completeList));
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        for (const std::string& name : listDirectory(out)) {
            if (name != "data.h4l")
                std::remove((out + "/" + name).c_str());
        }
        CliProcess process({"extract", dir.file("data.h4r"), "-o", out, "-j", jobs});
        bool writing = false;
        for (int polls = 0; polls < 20000 && !writing; ++polls) {
            writing = listDirectory(out).size() > 1;
            if (!writing)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ASSERT_TRUE(writing);
        process.signal(SIGINT);
        const CliResult result = process.finish();
        EXPECT_EQ(result.exitCode, 128 + SIGINT) << result.err;
        EXPECT_TRUE(contains(result.err, "the list file was not updated")) << result.err;
        EXPECT_EQ(readText(out + "/data.h4l"), completeList);
    }
#endif
}

} // namespace
