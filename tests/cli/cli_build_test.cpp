// qel-cli build run as the real program: the round trip through extract
// and build gives the window's archive for every thread count, a failed or
// interrupted build leaves the folder as it was.
#include "BuildSequence.h"
#include "CliRun.h"
#include "SampleArchives.h"

#include "platform/workingfiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <string.h>
#include <unistd.h>
#endif

using namespace qel;

namespace {

#ifndef _WIN32
// The size of the largest file that process pid holds open in folder (or
// a folder in it) and that has no name there: an unnamed file, or one
// whose name is gone. 0 when there is none.
std::uintmax_t largestNamelessFileIn(pid_t pid, const std::string& folder)
{
    const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
    const std::string gone = " (deleted)";
    std::uintmax_t largest = 0;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(descriptors, error)) {
        const std::string target = std::filesystem::read_symlink(item.path(), error).string();
        if (error || target.rfind(folder + "/", 0) != 0 || target.size() < gone.size() ||
            target.compare(target.size() - gone.size(), gone.size(), gone) != 0)
            continue;
        const std::uintmax_t size = std::filesystem::file_size(item.path(), error);
        if (!error && size > largest)
            largest = size;
    }
    return largest;
}
#endif

void copyFolder(const std::string& from, const std::string& to)
{
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

std::vector<SampleEntry> roundTripEntries()
{
    std::vector<SampleEntry> entries = sampleEntries();
    for (int i = 0; i < 30; ++i)
        entries.push_back({"table.t" + std::to_string(i) + ".h4d", "", contentBytes(500 + 997 * i, 40 + i, i % 3 != 0),
                           i % 2 == 0, 0});
    entries.push_back({"game_maps.m.h4d", "", contentBytes(2000, 90), false, 0});
    return entries;
}

TEST(CliBuild, RoundTripGivesTheWindowsArchiveOnAnyThreadCount)
{
    ScratchDir dir;
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(roundTripEntries()).bytes));
    const CliResult extracted = runCli({"extract", dir.file("data.h4r"), "-o", dir.file("work")});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    copyFolder(dir.file("work"), dir.file("two"));
    copyFolder(dir.file("work"), dir.file("window"));

    const CliResult one = runCli({"build", dir.file("work/data.h4l"), "-j", "1"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(one.out, asShown(dir.file("work/data.h4r")) + ": 36 entries built\n");
    const CliResult two = runCli({"build", dir.file("two/data.h4l"), "-j", "2", "--quiet"});
    ASSERT_EQ(two.exitCode, 0) << two.err;
    EXPECT_EQ(two.out, "");
    const BuildResult window = build(dir.file("window"), 0, "data.h4l");
    ASSERT_EQ(window.stop, BuildResult::Stop::None);

    const Bytes built = readBytes(dir.file("work/data.h4r"));
    EXPECT_EQ(built, window.archive);
    EXPECT_EQ(readBytes(dir.file("two/data.h4r")), window.archive);
    // the build consumed its packed files: the folders hold the same files
    EXPECT_EQ(listDirectory(dir.file("work")), listDirectory(dir.file("window")));

    // same contents as the archive extracted, and sound
    const CliResult diff = runCli({"diff", dir.file("data.h4r"), dir.file("work/data.h4r")});
    EXPECT_EQ(diff.exitCode, 0) << diff.out;
    EXPECT_EQ(runCli({"verify", dir.file("work/data.h4r")}).exitCode, 0);

    // building again from the same files gives the same bytes
    ASSERT_EQ(runCli({"build", dir.file("work/data.h4l"), "-j", "3"}).exitCode, 0);
    EXPECT_EQ(readBytes(dir.file("work/data.h4r")), built);
}

TEST(CliBuild, FailureLeavesTheOldArchiveAndNoFilesBehind)
{
    ScratchDir dir;
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(roundTripEntries()).bytes));
    ASSERT_EQ(runCli({"extract", dir.file("data.h4r"), "-o", dir.file("work")}).exitCode, 0);
    ASSERT_EQ(runCli({"build", dir.file("work/data.h4l")}).exitCode, 0);
    const Bytes old = readBytes(dir.file("work/data.h4r"));
    ASSERT_FALSE(old.empty());

    // a file in the middle of the list goes missing
    std::remove(dir.file("work/table.t20.txt").c_str());
    const std::set<std::string> before = listDirectory(dir.file("work"));
    for (const char* jobs : {"1", "2"}) {
        const CliResult result = runCli({"build", dir.file("work/data.h4l"), "-j", jobs});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(contains(result.err, "data.h4l: line 29: the data file " + asShown(dir.file("work/table.t20.txt")) +
                                             " is missing")) << result.err;
        EXPECT_EQ(readBytes(dir.file("work/data.h4r")), old);
        EXPECT_EQ(listDirectory(dir.file("work")), before);
    }

    // a long list failing early, once data packed in memory were written:
    // the archive written so far is discarded while the directory holds
    // only the lines read, far fewer than the list's count
    std::filesystem::create_directory(dir.file("long"));
    std::string longList = "[H4R File List]\r\ndata.h4r\r\n300\r\n";
    for (int i = 0; i < 300; ++i) {
        const std::string name = "strings.s" + std::to_string(i) + ".txt";
        if (i != 2) {
            ASSERT_TRUE(writeText(dir.file("long/" + name), "text " + std::to_string(i)));
        }
        longList += name + "\r\n";
    }
    ASSERT_TRUE(writeText(dir.file("long/data.h4l"), longList + "[End]"));
    const std::set<std::string> longBefore = listDirectory(dir.file("long"));
    for (const char* jobs : {"1", "2"}) {
        const CliResult result = runCli({"build", dir.file("long/data.h4l"), "-j", jobs});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(contains(result.err, "line 6: the data file " + asShown(dir.file("long/strings.s2.txt")) +
                                             " is missing")) << result.err;
        EXPECT_EQ(listDirectory(dir.file("long")), longBefore);
    }

    // a bad list is fatal too
    ASSERT_TRUE(writeText(dir.file("work/bad.h4l"), "[H4R File List]\r\n../escape.h4r\r\n1\r\n"));
    const CliResult bad = runCli({"build", dir.file("work/bad.h4l")});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(contains(bad.err, "bad.h4l: line 2 is not an archive name the build writes")) << bad.err;
    const CliResult missing = runCli({"build", dir.file("work/missing.h4l")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(contains(missing.err, "missing.h4l: cannot be opened: No such file or directory")) << missing.err;
}

// A count on line 3 that reads as 0 (no leading digits, "0", "0x10") over
// entry lines is refused, quoted, with the old archive left as it was;
// blank lines and lines after the end marker are no entry lines, so such
// a list builds an archive without entries, as the window builds it.
TEST(CliBuild, CountThatReadsAsZeroOverEntryLinesIsRefused)
{
    struct Case {
        std::string count;
        std::string lines; // between line 3 and the end of the file
        std::string refusal; // what follows "line 3 "; empty: the build is done
    };
    const Case cases[] = {
        {"ten", "strings.a.txt\r\nfont.p|x\r\n[End]",
         "\"ten\" counts no entries (it reads as 0), but 2 entry lines follow"},
        {"", "strings.a.txt\r\n[End]", "\"\" counts no entries (it reads as 0), but 1 entry line follows"},
        {"0x10", "font.p|x\r\n", "\"0x10\" counts no entries (it reads as 0), but 1 entry line follows"},
        {"0", "\r\nstrings.a.txt\r\n[End]", "\"0\" counts no entries (it reads as 0), but 1 entry line follows"},
        {"0", "[End]", ""},
        {"ten", "\r\n\r\n[End]", ""},
        {"0", "[End]\r\nstrings.a.txt", ""},
    };
    for (const Case& c : cases) {
        for (const char* jobs : {"1", "2"}) {
            SCOPED_TRACE("count \"" + c.count + "\", -j " + jobs);
            ScratchDir dir;
            ASSERT_TRUE(writeText(dir.file("strings.a.txt"), "text"));
            ASSERT_TRUE(writeText(dir.file("data.h4r"), "the old archive"));
            ASSERT_TRUE(
                writeText(dir.file("data.h4l"), "[H4R File List]\r\ndata.h4r\r\n" + c.count + "\r\n" + c.lines));
            const std::set<std::string> before = listDirectory(dir.path());
            const CliResult result = runCli({"build", dir.file("data.h4l"), "-j", jobs, "-q"});
            if (c.refusal.empty()) {
                EXPECT_EQ(result.exitCode, 0) << result.err;
                EXPECT_EQ(readBytes(dir.file("data.h4r")).size(), 12u);
                continue;
            }
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_EQ(result.err, "qel-cli: " + asShown(dir.file("data.h4l")) + ": line 3 " + c.refusal +
                                      ": write their number there; " + asShown(dir.file("data.h4r")) +
                                      " was not changed\n");
            EXPECT_EQ(readText(dir.file("data.h4r")), "the old archive");
            EXPECT_EQ(listDirectory(dir.path()), before);
        }
    }
}

// Ctrl-C or SIGTERM while packing: the old archive as it was, neither
// packed files nor a temporary archive left in the folder, and the program
// ends by that signal, so that a shell loop around it stops too.
// A data file that is a symlink leading out of the list's folder is refused
// with the words create skips such a link with, and the archive is left as
// it was; --follow packs what it leads to.
TEST(CliBuild, ADataFileLinkedFromOutsideTheFolderIsRefusedUnlessFollowed)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs symlinks, which Windows gives only to privileged users";
#else
    ScratchDir dir;
    const std::string mods = dir.file("mods");
    std::filesystem::create_directories(mods);
    std::filesystem::create_directories(dir.file("home/.ssh"));
    ASSERT_TRUE(writeText(dir.file("home/.ssh/id_rsa"), "a private key"));
    ASSERT_TRUE(writeText(mods + "/strings.a.txt", "a few words"));
    ASSERT_EQ(symlink("../home/.ssh/id_rsa", (mods + "/strings.notes.txt").c_str()), 0);
    ASSERT_TRUE(writeText(mods + "/mod.h4l", "[H4R File List]\r\nmod.h4r\r\n2\r\nstrings.a.txt\r\nstrings.notes.txt\r\n[End]"));
    ASSERT_TRUE(writeText(mods + "/mod.h4r", "the old archive"));
    const std::string target = std::filesystem::canonical(dir.file("home/.ssh/id_rsa")).string();
    const std::string refusal = "is a symlink that leads out of the folder, to " + target + "; --follow takes it in";

    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        const CliResult refused = runCli({"build", mods + "/mod.h4l", "-j", jobs});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.err, "qel-cli: " + mods + "/mod.h4l: line 5: the data file " + mods +
                                   "/strings.notes.txt " + refusal + "; the build stopped and " + mods +
                                   "/mod.h4r was not changed\n");
        EXPECT_EQ(readText(mods + "/mod.h4r"), "the old archive");
    }
    const CliResult created = runCli({"create", dir.file("new.h4r"), mods});
    EXPECT_TRUE(contains(created.err, mods + "/strings.notes.txt: skipped: a symlink that leads out of the folder, to " +
                                          target + "; --follow takes it in"))
        << created.err;

    const CliResult followed = runCli({"build", mods + "/mod.h4l", "--follow", "-q"});
    ASSERT_EQ(followed.exitCode, 0) << followed.err;
    const CliResult extracted = runCli({"extract", mods + "/mod.h4r", "-o", dir.file("back"), "-q"});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(readText(dir.file("back/strings.notes.txt")), "a private key");
#endif
}

// Interrupted, the build removes what it made; killed, it has made nothing
// that outlives it where the file system has unnamed files: it packs into
// unnamed working files, never into packed files beside the data. Where
// the file system has none (the hook), a killed build leaves a locked
// working folder, which the next build there removes.
TEST(CliBuild, InterruptedOrKilledLeavesNoPackedFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no signals to send; the console handler's flag is tested in cli_system_test";
#else
    struct Case {
        int signal;
        bool unnamedFiles;
    };
    const Case cases[] = {{SIGINT, true}, {SIGTERM, true}, {SIGKILL, true}, {SIGINT, false}, {SIGKILL, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.unnamedFiles ? "" : ", no unnamed files"));
        ScratchDir dir;
        std::string list = "[H4R File List]\r\ndata.h4r\r\n8\r\n";
        for (int i = 0; i < 8; ++i) {
            const std::string name = "sound.s" + std::to_string(i) + ".mp3";
            ASSERT_TRUE(writeBytes(dir.file(name), contentBytes(4 << 20, i, false)));
            list += name + "\r\n";
        }
        ASSERT_TRUE(writeText(dir.file("data.h4l"), list + "[End]"));
        ASSERT_TRUE(writeText(dir.file("data.h4r"), "the old archive"));
        const std::set<std::string> before = listDirectory(dir.path());
        Environment environment;
        if (!c.unnamedFiles)
            environment = preloading(QEL_UNNAMED_FILES_HOOK_PATH);

        CliProcess process({"build", dir.file("data.h4l"), "-j", "1"}, -1, environment);
        // stop it once it has packed a file (each packs to over 4 MiB):
        // once a new name appears, or a file without a name holds more
        bool packed = false;
        for (int polls = 0; polls < 20000 && !packed; ++polls) {
            for (const std::string& name : listDirectory(dir.path()))
                packed = packed || before.count(name) == 0;
            packed = packed || largestNamelessFileIn(process.pid(), dir.path()) > (5u << 20);
            if (!packed)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ASSERT_TRUE(packed);
        process.signal(c.signal);
        const CliResult result = process.finish();
        EXPECT_EQ(result.signal, c.signal) << "exit code " << result.exitCode << ": " << result.err;
        EXPECT_EQ(readText(dir.file("data.h4r")), "the old archive");
        std::set<std::string> left;
        for (const std::string& name : listDirectory(dir.path()))
            if (before.count(name) == 0)
                left.insert(name);
        if (c.signal == SIGKILL && !c.unnamedFiles) {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left.begin()->rfind(WorkingFolderPrefix, 0), 0u) << *left.begin();
        } else {
            EXPECT_EQ(left, std::set<std::string>());
        }

        CliProcess next({"build", dir.file("data.h4l"), "-q"}, -1, environment);
        EXPECT_EQ(next.finish().exitCode, 0);
        EXPECT_EQ(listDirectory(dir.path()), before);
    }
#endif
}

// Every refused list line is told with its own reason, after its number;
// the Windows kinds where Windows' names are checked. The data files the
// lines would name are there, so no line is refused as a missing file.
TEST(CliBuild, ARefusedLineIsToldWhy)
{
    struct Case {
        const char* what;
        std::string line;
        std::string said;
        bool listEnds = false; // the list stops after line 4 instead
    };
    const Case cases[] = {
        {"climbs out", "..\\secret.txt", "line 5: it holds a '/' or '\\', but a data line names a file in the "
                                          "list's own folder"},
        {"blank line", "", "line 5: the line is empty and names no data file"},
        {"dot-dot", "..", "line 5: it names the folder itself or the one above it"},
        {"packed file name", "strings.b.h4d", "line 5: its name ends in .h4d, the extension of the build's packed "
                                              "files"},
        {"the archive itself", "data.h4r", "line 5: it names the archive of line 2, which the build replaces"},
        {"line of 255 characters", std::string(255, 'a'), "line 5: the line is longer than 254 characters"},
        {"name over 255 bytes", std::string(252, 'a'), "line 5: the entry's name would be over 255 bytes once .h4d "
                                                        "replaces its last extension"},
        {"pointer path over 255 bytes", "x|" + std::string(252, 'p'), "line 5: the pointer's path (after '|') "
                                                                       "would be over 255 bytes"},
        {"no end marker", "", "line 5: the list ends before its end marker \"[End]\", with fewer entry lines than "
                              "the count on line 3", true},
#ifdef _WIN32
        {"device", "CON", "line 5: its name is a device name on Windows"},
        {"device with an extension", "nul.txt", "line 5: its name is a device name on Windows"},
        {"stream", "a:stream", "line 5: its name holds one of < > : \" | ? * or a control character, which Windows "
                               "refuses in a file name (after ':' it would name a stream of another file)"},
        {"trailing dot", "strings.b.", "line 5: its name ends in '.' or ' ', which Windows drops"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_TRUE(writeText(dir.file("strings.a.txt"), "text"));
        ASSERT_TRUE(writeText(dir.file("data.h4r"), "old"));
        const std::string rest = c.listEnds ? "" : c.line + "\r\n[End]";
        ASSERT_TRUE(writeText(dir.file("data.h4l"), "[H4R File List]\r\ndata.h4r\r\n2\r\nstrings.a.txt\r\n" + rest));
        const CliResult result = runCli({"build", dir.file("data.h4l")});
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_TRUE(contains(result.err, c.said)) << result.err;
        EXPECT_TRUE(contains(result.err, "; the build stopped and ")) << result.err;
        EXPECT_TRUE(contains(result.err, "data.h4r was not changed")) << result.err;
        EXPECT_EQ(readText(dir.file("data.h4r")), "old");
    }
}

// No control byte of a hostile list reaches the terminal raw: a data file
// name holding an escape sequence (here one that would set the terminal's
// title) and an archive name holding an 8-bit control sequence (CSI, clear
// the screen) are shown with \xNN in every message and in the success line;
// an archive name holding ESC is refused before it is shown.
TEST(CliBuild, ListTextIsEscapedInMessages)
{
    const std::string title = "\x1B]0;PWNED\x07";
    const std::string titleShown = "\\x1B]0;PWNED\\x07";
    const std::string clear = "\x9B" "2J";
    const std::string clearShown = "\\x9B2J";
    struct Case {
        const char* what;
        std::string archiveName;
        std::string dataName;
        bool dataPresent;
        std::string expected; // in standard output or error
    };
    const Case cases[] = {
        {"archive name, built", "data" + clear + ".h4r", "strings.a.txt", true,
         "data" + clearShown + ".h4r: 1 entry built"},
        {"archive name, data missing", "data" + clear + ".h4r", "strings.a.txt", false,
         "data" + clearShown + ".h4r was not changed"},
        {"archive name with ESC", "data" + title + ".h4r", "strings.a.txt", true,
         "line 2 is not an archive name the build writes"},
#ifdef _WIN32
        // Windows holds no file whose name has a control byte: the line is
        // refused before its file is looked for
        {"data file name, refused", "data.h4r", "strings." + title + ".txt", false,
         "line 4: its name holds one of < > : \" | ? * or a control character, which Windows refuses"},
#else
        {"data file name, missing", "data.h4r", "strings." + title + ".txt", false,
         "strings." + titleShown + ".txt is missing"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        if (c.dataPresent) {
            ASSERT_TRUE(writeText(dir.file(c.dataName), "text"));
        }
        ASSERT_TRUE(writeText(dir.file("data.h4l"),
                              "[H4R File List]\r\n" + c.archiveName + "\r\n1\r\n" + c.dataName + "\r\n[End]"));
        const CliResult result = runCli({"build", dir.file("data.h4l")});
        const std::string printed = result.out + result.err;
        EXPECT_TRUE(contains(printed, c.expected)) << printed;
        EXPECT_FALSE(contains(printed, clear)) << printed;
        for (char byte : printed) {
            EXPECT_TRUE(static_cast<unsigned char>(byte) >= 0x20 || byte == '\n') << printed;
        }
    }
}

} // namespace
