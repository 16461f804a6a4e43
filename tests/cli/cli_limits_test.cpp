// qel-cli where the system runs short: an archive or a list whose entries
// the memory cannot hold, told as such in every command (the memory is
// bounded with RLIMIT_AS), and threads that cannot be started, which leave
// the work to those that did (pthread_create made to fail by a preloaded
// hook). Linux only.
#include "CliRun.h"
#include "SampleArchives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// The address space qel-cli runs in below: ample for a small archive,
// short of the 519 MiB a directory of a million entries takes.
constexpr rlim_t MemoryLimit = rlim_t(256) << 20;
constexpr std::uint32_t ClaimedEntries = 1000000;

// Runs qel-cli with args in a child whose address space is bounded by
// limit bytes, which qel-cli inherits.
CliResult runInAddressSpace(rlim_t limit, const std::vector<std::string>& args)
{
    return runCliInChild(
        [limit] {
            rlimit bound{};
            getrlimit(RLIMIT_AS, &bound);
            bound.rlim_cur = limit < bound.rlim_max ? limit : bound.rlim_max;
            return setrlimit(RLIMIT_AS, &bound) == 0;
        },
        args);
}

// An archive whose directory holds count records of zeros (pointer
// entries without name or path, 26 bytes each): sparse, it takes next to
// nothing on disk, while its directory takes 544 bytes an entry in memory.
bool writeZeroRecordArchive(const std::string& path, std::uint32_t count)
{
    Bytes header;
    ArchiveBuilder::putU32(header, 0x05523448);
    ArchiveBuilder::putU32(header, 8);
    ArchiveBuilder::putU32(header, count);
    if (!writeBytes(path, header))
        return false;
    std::error_code error;
    std::filesystem::resize_file(path, header.size() + std::uintmax_t(26) * count, error);
    return !error;
}

// A list of count pointer lines under a count of count, then "[End]" and
// trailing blank lines: the build reads what the count takes.
std::string pointerList(std::uint32_t count, std::uint32_t blankLinesAfterEnd = 0)
{
    std::string text = "[H4R File List]\r\nnew.h4r\r\n" + std::to_string(count + blankLinesAfterEnd) + "\r\n";
    text.reserve(text.size() + count * 5 + 5 + blankLinesAfterEnd * 2);
    for (std::uint32_t i = 0; i < count; ++i)
        text += "a|b\r\n";
    text += "[End]";
    for (std::uint32_t i = 0; i < blankLinesAfterEnd; ++i)
        text += "\r\n";
    return text;
}

class CliMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeBytes(dir.file("small.h4r"), layOut(sampleEntries()).bytes));
        // a sanitizer's runtime reserves more address space than the limit
        const CliResult control = runInAddressSpace(MemoryLimit, {"list", dir.file("small.h4r")});
        if (control.exitCode != 0)
            GTEST_SKIP() << "qel-cli does not run in 256 MiB of address space (a sanitizer build?): "
                         << control.err;
    }

    ScratchDir dir;
};

// Every command that reads an archive says that the memory for its
// directory's entries, and how much that is, cannot be had, and exits 2;
// update and remove leave the archive as it was.
TEST_F(CliMemory, EveryCommandTellsTheMemoryAnArchivesEntriesNeed)
{
    const std::string big = dir.file("big.h4r");
    ASSERT_TRUE(writeZeroRecordArchive(big, ClaimedEntries));
    const Bytes before = readBytes(big);
    ASSERT_TRUE(writeText(dir.file("strings.x.txt"), "text"));
    const std::vector<std::vector<std::string>> commands = {
        {"list", big},
        {"list", "--json", big},
        {"cat", big, "a"},
        {"extract", big, "-o", dir.file("out"), "-j", "2"},
        {"dump", big, "-o", dir.path()},
        {"verify", big},
        {"diff", dir.file("small.h4r"), big},
        {"update", big, dir.file("strings.x.txt")},
        {"remove", big, "a"},
    };
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(commandLine(args));
        const CliResult result = runInAddressSpace(MemoryLimit, args);
        EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
        EXPECT_EQ(result.err,
                  "qel-cli: " + big + ": not enough memory for the directory's 1000000 entries (518.8 MiB)\n");
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(readBytes(big), before);
    EXPECT_FALSE(pathExists(dir.file("out")));
    EXPECT_FALSE(pathExists(dir.file("big.log")));
}

// A build whose lines the memory cannot hold says so instead of blaming a
// line and leaves the archive it would replace; a list whose end marker
// comes early takes memory for the lines before it only, however many
// lines its count and the file hold.
TEST_F(CliMemory, BuildTellsTheMemoryItsEntriesNeedAndNeedsNoMoreThanItReads)
{
    ASSERT_TRUE(writeText(dir.file("many.h4l"), pointerList(ClaimedEntries)));
    ASSERT_TRUE(writeText(dir.file("new.h4r"), "the old archive"));
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        const CliResult many = runInAddressSpace(MemoryLimit, {"build", dir.file("many.h4l"), "-j", jobs});
        EXPECT_EQ(many.exitCode, 2) << many.err;
        EXPECT_EQ(many.err.rfind("qel-cli: " + dir.file("many.h4l") + ": not enough memory for ", 0), 0u)
            << many.err;
        EXPECT_TRUE(contains(many.err, " entries (")) << many.err;
        EXPECT_TRUE(contains(many.err, " MiB); the build stopped and " + dir.file("new.h4r") + " was not changed\n"))
            << many.err;
        EXPECT_FALSE(contains(many.err, "line ")) << many.err;
        EXPECT_EQ(readText(dir.file("new.h4r")), "the old archive");
        EXPECT_EQ(leftoverTemporaries(dir.path()), std::set<std::string>());
    }

    ASSERT_TRUE(writeText(dir.file("early.h4l"), pointerList(20, 2 * ClaimedEntries)));
    const CliResult early = runInAddressSpace(MemoryLimit, {"build", dir.file("early.h4l"), "-q"});
    EXPECT_EQ(early.exitCode, 0) << early.err;
    EXPECT_EQ(readBytes(dir.file("new.h4r")).size(), 12u + 20u * (26 + 5 + 5));
}

// Runs qel-cli with the thread hook preloaded, letting allowed threads start
// (besides the main one).
CliResult runWithThreadsAllowed(int allowed, const std::vector<std::string>& args)
{
    return runCli(args, -1, preloading(QEL_THREAD_HOOK_PATH, {{"QEL_TEST_THREADS_ALLOWED", std::to_string(allowed)}}));
}

// Every file under folder with its bytes, by path below folder.
std::map<std::string, Bytes> folderContents(const std::string& folder)
{
    std::map<std::string, Bytes> contents;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        if (item.is_regular_file())
            contents[std::filesystem::relative(item.path(), folder).string()] = readBytes(item.path().string());
    }
    return contents;
}

// extract, build and create asked for several threads where the system
// grants none or only some: each runs on the threads it has and writes the
// bytes it writes on one thread.
TEST(CliThreads, CommandsRunOnTheThreadsThatStart)
{
    ScratchDir dir;
    std::vector<SampleEntry> entries = sampleEntries();
    for (int i = 0; i < 20; ++i)
        entries.push_back({"table.t" + std::to_string(i) + ".h4d", "", contentBytes(400 + 911 * i, 60 + i), true, 0});
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(entries).bytes));
    const CliResult extracted = runCli({"extract", dir.file("data.h4r"), "-o", dir.file("one"), "-j", "1", "-q"});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    const std::map<std::string, Bytes> files = folderContents(dir.file("one"));
    const CliResult built = runCli({"build", dir.file("one/data.h4l"), "-j", "1", "-q"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const Bytes archive = readBytes(dir.file("one/data.h4r"));
    std::filesystem::remove(dir.file("one/data.h4r"));
    std::filesystem::remove(dir.file("one/data.h4l"));
    const CliResult created = runCli({"create", dir.file("made.h4r"), dir.file("one"), "--date", "0", "-j", "1", "-q"});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    const Bytes made = readBytes(dir.file("made.h4r"));

    struct Case {
        const char* what;
        int allowed;
        const char* jobs;
    };
    const Case cases[] = {
        {"no thread starts", 0, "2"},
        {"one thread of the few asked for starts", 1, "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir.file(std::string("out-") + c.jobs);
        const CliResult extract =
            runWithThreadsAllowed(c.allowed, {"extract", dir.file("data.h4r"), "-o", out, "-j", c.jobs, "-q"});
        ASSERT_EQ(extract.exitCode, 0) << extract.err;
        EXPECT_EQ(folderContents(out), files);

        const CliResult build = runWithThreadsAllowed(c.allowed, {"build", out + "/data.h4l", "-j", c.jobs, "-q"});
        ASSERT_EQ(build.exitCode, 0) << build.err;
        EXPECT_EQ(readBytes(out + "/data.h4r"), archive);

        std::filesystem::remove(out + "/data.h4r");
        std::filesystem::remove(out + "/data.h4l");
        const std::string target = out + ".h4r";
        const CliResult create =
            runWithThreadsAllowed(c.allowed, {"create", target, out, "--date", "0", "-j", c.jobs, "-q"});
        ASSERT_EQ(create.exitCode, 0) << create.err;
        EXPECT_EQ(readBytes(target), made);
    }
}
#endif

} // namespace
