// qel-cli.exe as a Windows user meets it: /? for help, help texts that
// speak of Windows, paths shown with '\', and Ctrl-C in the middle of a
// command leaving what it leaves on Linux.
#include "CliRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

#ifdef _WIN32
TEST(CliWindowsSpeech, SlashQuestionMarkIsHelp)
{
    const CliResult overall = runCli({"/?"});
    EXPECT_EQ(overall.exitCode, 0) << overall.err;
    EXPECT_EQ(overall.out, runCli({"--help"}).out);
    const CliResult command = runCli({"extract", "/?"});
    EXPECT_EQ(command.exitCode, 0) << command.err;
    EXPECT_EQ(command.out, runCli({"extract", "--help"}).out);
    // after "--" it is an entry name like any other
    ScratchDir dir;
    const CliResult entry = runCli({"cat", dir.file("none.h4r"), "--", "/?"});
    EXPECT_EQ(entry.exitCode, 2) << entry.out;
}

// The help speaks of what Windows has: console events and the exit code
// they give, fc /b for a quiet comparison; none of the POSIX words.
TEST(CliWindowsSpeech, HelpSpeaksOfWindows)
{
    const std::string overview = runCli({"--help"}).out;
    const std::string diff = runCli({"help", "diff"}).out;
    for (const char* posixWord : {"SIGTERM", "130 or 143", "| head", "cmp -s", "/dev/full", "shell reports"}) {
        EXPECT_FALSE(contains(overview, posixWord)) << posixWord;
        EXPECT_FALSE(contains(diff, posixWord)) << posixWord;
    }
    EXPECT_TRUE(contains(overview, "closing the console")) << overview;
    EXPECT_TRUE(contains(overview, "exits with 130")) << overview;
    EXPECT_TRUE(contains(diff, "fc /b")) << diff;
}

// A path a message names is spelt with '\' wherever it was given with '/'
// or qel-cli joined it; the names in a list pass through as they are.
TEST(CliWindowsSpeech, ShownPathsUseBackslashes)
{
    ScratchDir dir;
    ASSERT_TRUE(writeText(dir.file("strings.a.txt"), "some text"));
    const std::string archive = dir.file("sub/a.h4r");
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("sub")));
    const std::string slashed = dir.path() + "/sub/a.h4r";

    const CliResult created = runCli({"create", slashed, dir.file("strings.a.txt")});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_FALSE(contains(created.out, "/")) << created.out;
    EXPECT_TRUE(contains(created.out, "\\sub\\a.h4r: 1 entry written")) << created.out;

    const CliResult missing = runCli({"list", dir.path() + "/sub/none.h4r"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(contains(missing.err, "\\sub\\none.h4r: ")) << missing.err;
    EXPECT_FALSE(contains(missing.err, "/")) << missing.err;

    const CliResult dumped = runCli({"dump", slashed, "-o", dir.path() + "/sub"});
    EXPECT_EQ(dumped.exitCode, 0) << dumped.err;
    EXPECT_TRUE(contains(dumped.out, "\\sub\\")) << dumped.out;
    EXPECT_FALSE(contains(dumped.out, "/")) << dumped.out;

    // the list file holds the archive's bytes, not a message's spelling
    const CliResult extracted = runCli({"extract", slashed, "-o", dir.path() + "/out"});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(readText(dir.file("out/a.h4l")), "[H4R File List]\r\na.h4r\r\n1\r\nstrings.a.txt\r\n[End]");
}

// Names in folder that were not in before.
std::set<std::string> newNames(const std::string& folder, const std::set<std::string>& before)
{
    std::set<std::string> added;
    for (const std::string& name : listDirectory(folder))
        if (before.count(name) == 0)
            added.insert(name);
    return added;
}

// Ctrl-C sent to qel-cli's console once it has started writing: it exits
// with 130 and leaves what an interrupted run leaves on Linux (the old
// archive whole, no working or temporary file; an extraction keeps its
// files and the old list). The time from the event to the end is printed
// (a console closing gives a program five seconds).
TEST(CliWindowsSpeech, CtrlCMidRunLeavesTheOldArchive)
{
    struct Case {
        const char* command;
    };
    const Case cases[] = {{"update"}, {"create"}, {"extract"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ScratchDir dir;
        ScratchDir outputs;
        const std::string data = dir.file("data");
        ASSERT_TRUE(std::filesystem::create_directory(data));
        std::vector<std::string> files;
        // text-like data that deflate packs slowly enough on one thread
        for (int i = 0; i < 6; ++i) {
            files.push_back(data + "/strings.s" + std::to_string(i) + ".txt");
            ASSERT_TRUE(writeBytes(files.back(), contentBytes(12 << 20, static_cast<unsigned>(i))));
        }
        const std::string archive = dir.file("a.h4r");
        const std::string out = dir.file("out");
        std::vector<std::string> args;
        std::string watched = dir.path();
        const std::string list = "[H4R File List]\r\na.h4r\r\n1\r\nstrings.s0.txt\r\n[End]";
        if (std::string(c.command) == "extract") {
            ASSERT_EQ(runCli({"create", archive, data, "-j", "4"}).exitCode, 0);
            ASSERT_TRUE(std::filesystem::create_directory(out));
            ASSERT_TRUE(writeText(out + "/a.h4l", list));
            args = {"extract", archive, "-o", out, "-j", "1"};
            watched = out;
        } else {
            ASSERT_EQ(runCli({"create", archive, files[0]}).exitCode, 0);
            args = {c.command, archive};
            if (std::string(c.command) == "update")
                args.insert(args.end(), files.begin() + 1, files.end());
            else
                args.push_back(data);
            args.insert(args.end(), {"-j", "1"});
        }
        const Bytes oldArchive = readBytes(archive);
        const std::set<std::string> before = listDirectory(dir.path());

        std::vector<std::string> helper = {watched, outputs.file("out"), outputs.file("err"), QEL_CLI_PATH};
        helper.insert(helper.end(), args.begin(), args.end());
        const CliResult sent = runProgram(QEL_CONSOLE_EVENT_PATH, helper);
        ASSERT_EQ(sent.exitCode, 0) << sent.out << sent.err;
        unsigned exitCode = 0;
        double milliseconds = 0;
        ASSERT_EQ(std::sscanf(sent.out.c_str(), "%u %lf", &exitCode, &milliseconds), 2) << sent.out;
        std::printf("%s: ended %.1f ms after Ctrl-C\n", c.command, milliseconds);
        const std::string err = readText(outputs.file("err"));
        EXPECT_EQ(exitCode, 130u) << err;
        EXPECT_EQ(readBytes(archive), oldArchive);
        EXPECT_EQ(newNames(dir.path(), before), std::set<std::string>());
        if (std::string(c.command) == "extract") {
            EXPECT_EQ(readText(out + "/a.h4l"), list);
            EXPECT_TRUE(contains(err, "\\out\\: interrupted")) << err;
            for (const std::string& name : listDirectory(out))
                EXPECT_EQ(name.rfind("strings.s", 0) == 0 || name == "a.h4l", true) << name;
        }
    }
}
#endif

} // namespace
