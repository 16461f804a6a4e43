// What qel-cli needs of its system on Linux and Windows alike: bytes that
// pass standard output unchanged, names from the command line in any
// script, output folders of any name, shell patterns matched as fnmatch
// matches them, Ctrl-C heard; and on Windows the paths and wildcards its
// shells leave to the program.
#include "CliRun.h"
#include "SampleArchives.h"
#include "shellpattern.h"
#include "system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fnmatch.h>
#endif

namespace {

// Writes text into the file path names in UTF-8, whatever the system's own
// encoding of names.
bool writeNamedFile(const std::string& path, const std::string& text)
{
    std::ofstream file(std::filesystem::u8path(path), std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}

bool namedFileExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::u8path(path), error);
}

#ifdef _WIN32
// path with every '/' turned into a backslash, as Windows users write it.
std::string withBackslashes(std::string path)
{
    for (char& c : path)
        c = c == '/' ? '\\' : c;
    return path;
}
#endif

// An archive of one entry per name, each holding text.
std::string writeArchive(const ScratchDir& dir, const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::vector<SampleEntry> samples;
    for (const auto& [name, text] : entries)
        samples.push_back({name, "", bytesOf(text), false, 0});
    const std::string archive = dir.file("data.h4r");
    writeBytes(archive, layOut(samples).bytes);
    return archive;
}

} // namespace

// The matcher qel-cli uses where there is no fnmatch gives what fnmatch
// gives for every kind of pattern qel-cli's --name promises; on Linux each
// case is also checked against fnmatch itself.
TEST(CliShellPattern, MatchesAsFnmatchDoes)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*", "", true},
        {"*.h4d", "strings.intro.h4d", true},
        {"*.h4d", ".h4d", true},
        {"*.h4d", "strings.h4da", false},
        {"a/*", "a/b/c", true},
        {"**a*b", "xaxxb", true},
        {"*a*b", "abab", true},
        {"*ab", "aab", true},
        {"?", "", false},
        {"?", "\xE9", true},
        {"strings.?", "strings.ab", false},
        {"[abc]x", "bx", true},
        {"[!abc]x", "bx", false},
        {"[^abc]x", "dx", true},
        {"[]a]", "]", true},
        {"[!]a]", "]", false},
        {"[a-c]", "b", true},
        {"[c-a]", "b", false},
        {"[a-]", "-", true},
        {"[\xE0-\xEF]", "\xE9", true},
        {"[\\]]", "]", true},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"a\\", "a\\", false},
        {"a\\", "a", false},
        {"[", "[", true},
        {"[ab", "[ab", true},
        {"*[", "x[", true},
        {"caf\xE9*", "caf\xE9.h4d", true},
        {"CAF\xC9*", "caf\xE9.h4d", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " against " + c.name);
        EXPECT_EQ(matchesShellPattern(c.pattern, c.name), c.matches);
        EXPECT_EQ(globMatches(c.pattern, c.name), c.matches);
#ifndef _WIN32
        EXPECT_EQ(fnmatch(c.pattern, c.name, 0) == 0, c.matches);
#endif
    }
}

// Ctrl-C sets the flag that long operations poll, and a command it stopped
// exits with 130, as SIGINT gives. Wine hands a console event to a child
// only when it runs in a terminal, so the handler is tried in this
// process; on Windows on a console of its own, so that Ctrl-C reaches no
// other program (the test runner) that shares this one.
TEST(CliInterrupt, CtrlCSetsTheFlag)
{
    installInterruptHandler();
    ASSERT_FALSE(interrupted());
#ifdef _WIN32
    FreeConsole();
    if (!AllocConsole() || !GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
        GTEST_SKIP() << "no console of its own to send Ctrl-C in, error " << GetLastError();
#else
    std::raise(SIGINT);
#endif
    for (int polls = 0; polls < 5000 && !interrupted(); ++polls)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(interrupted());
    EXPECT_TRUE(interruptFlag().load());
    EXPECT_EQ(interruptExitCode(), 130);
}

// cat writes an entry's bytes exactly: a line feed stays one byte (no
// carriage return is put before it) and 0x1A ends nothing.
TEST(CliPlatform, CatIsByteExactThroughAPipe)
{
    ScratchDir dir;
    const std::string content("one\ntwo\r\n\x1A three\n\0end\n", 22);
    const std::string archive = writeArchive(dir, {{"strings.lines.h4d", content}});
    const CliResult result = runCliThroughPipe({"cat", archive, "strings.lines.h4d"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, content);
    const CliResult listed = runCliThroughPipe({"list", archive});
    EXPECT_EQ(listed.out.find('\r'), std::string::npos) << listed.out;
}

// Names typed on the command line reach qel-cli as the characters they
// are: a file name with a Latin-1 character names its entry, which cat and
// extract find by that name and extract writes back under it, into a
// folder with a Cyrillic name; a name with a character Latin-1 lacks is
// refused, as a file and as a pointer's name.
TEST(CliPlatform, NamesFromTheCommandLineKeepTheirCharacters)
{
    ScratchDir dir;
    const std::string cafe = "strings.caf\xC3\xA9";
    ASSERT_TRUE(writeNamedFile(dir.file(cafe + ".txt"), "bonjour"));
    const std::string archive = dir.file("out.h4r");
    const CliResult created = runCli({"create", archive, dir.file(cafe + ".txt"), "-q"});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_TRUE(contains(runCli({"list", archive}).out, cafe + ".h4d")) << runCli({"list", archive}).out;
    EXPECT_EQ(runCli({"cat", archive, cafe + ".h4d"}).out, "bonjour");

    const std::string folder = dir.file("\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0"); // папка
    const CliResult extracted = runCli({"extract", archive, cafe + ".h4d", "-o", folder, "-q"});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
#ifdef _WIN32
    // the entry's Latin-1 name as the characters Windows names files in
    const std::string extractedName = cafe + ".txt";
#else
    // the entry's Latin-1 bytes, as extract names files on Linux
    const std::string extractedName = "strings.caf\xE9.txt";
#endif
    EXPECT_TRUE(namedFileExists(folder + "/" + extractedName));
    EXPECT_TRUE(namedFileExists(folder + "/out.h4l"));

    const std::string japanese = "strings.\xE6\x97\xA5\xE6\x9C\xAC.txt";
    ASSERT_TRUE(writeNamedFile(dir.file(japanese), "x"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"create", dir.file("new.h4r"), dir.file(japanese)},
          std::vector<std::string>{"create", dir.file("new.h4r"), dir.file(cafe + ".txt"), "--pointer",
                                   "font.\xE6\x97\xA5=a"}}) {
        SCOPED_TRACE(commandLine(args));
        const CliResult refused = runCli(args);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_TRUE(contains(refused.err, "\"\xE6\x97\xA5\" (U+65E5)")) << refused.err;
    }
    EXPECT_FALSE(namedFileExists(dir.file("new.h4r")));
}

// Windows paths: backslashes and a drive letter, for the archive and the
// output folder alike (given with a trailing backslash).
TEST(CliPlatform, WindowsPathsWithBackslashesAndADriveLetter)
{
#ifndef _WIN32
    GTEST_SKIP() << "a backslash is part of a file name on Linux";
#else
    ScratchDir dir;
    writeArchive(dir, {{"strings.intro.h4d", "hello"}});
    const std::string archive = withBackslashes(std::filesystem::absolute(dir.file("data.h4r")).u8string());
    ASSERT_EQ(archive[1], ':') << archive;
    const std::string folder = withBackslashes(std::filesystem::absolute(dir.file("out\\sub")).u8string());
    EXPECT_EQ(runCli({"cat", archive, "strings.intro.h4d"}).out, "hello");
    const CliResult extracted = runCli({"extract", archive, "-o", folder + "\\", "-q"});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(readText(dir.file("out/sub/strings.intro.txt")), "hello");
    EXPECT_TRUE(pathExists(dir.file("out/sub/data.h4l")));
#endif
}

// cmd and PowerShell pass * and ? on: qel-cli expands them in the FILE
// arguments of create and update, in name order, and leaves a pattern that
// matches nothing as it is, so that it is told as a missing file.
TEST(CliPlatform, WildcardsInFileArgumentsAreExpandedOnWindows)
{
#ifndef _WIN32
    GTEST_SKIP() << "the shell expands wildcards on Linux";
#else
    ScratchDir dir;
    std::filesystem::create_directory(std::filesystem::u8path(dir.file("in")));
    for (const char* name : {"strings.b.txt", "strings.a.txt", "sound.c.mp3", ".hidden.txt"})
        ASSERT_TRUE(writeNamedFile(dir.file("in/") + name, name));
    const std::string archive = dir.file("out.h4r");
    const CliResult created = runCli({"create", archive, withBackslashes(dir.file("in/*.txt")), "-q"});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    const CliResult listed = runCli({"list", archive});
    EXPECT_TRUE(contains(listed.out, "strings.b.h4d")) << listed.out;
    EXPECT_LT(listed.out.find("strings.a.h4d"), listed.out.find("strings.b.h4d")) << listed.out;
    EXPECT_FALSE(contains(listed.out, "sound")) << listed.out;
    EXPECT_FALSE(contains(listed.out, "hidden")) << listed.out;

    ASSERT_TRUE(writeNamedFile(dir.file("in/strings.a.txt"), "changed"));
    const CliResult updated = runCli({"update", archive, dir.file("in/strings.?.txt"), "-q"});
    ASSERT_EQ(updated.exitCode, 0) << updated.err;
    EXPECT_EQ(runCli({"cat", archive, "strings.a.h4d"}).out, "changed");

    const CliResult unmatched = runCli({"update", archive, dir.file("in/none*.txt")});
    EXPECT_EQ(unmatched.exitCode, 2);
    EXPECT_TRUE(contains(unmatched.err, "none*.txt")) << unmatched.err;
#endif
}
