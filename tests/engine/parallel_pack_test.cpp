// packListEntries side by side with the window's per-line path
// (readListEntry for one line after the other): the same entry refused for
// the same lists, the same archive bytes, whatever the thread count.
#include "BuildSequence.h"
#include "SampleArchives.h"

#include "ArchiveDirectory.h"
#include "ops/parallelpack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace qel;

namespace {

struct Scenario {
    const char* what;
    std::vector<std::string> lines; // entry lines, the end marker included when wanted
    std::function<void(const ScratchDir&)> extra = {};
};

// Data files of every kind: packed text and noise, stored bink and
// game_maps data, empty files of both kinds, one file over the 1 MiB step
// of the progress checks.
void writeDataFiles(const ScratchDir& dir)
{
    writeBytes(dir.file("strings.a.txt"), contentBytes(20000, 1));
    writeBytes(dir.file("sound.b.mp3"), contentBytes(3 << 19, 2, false));
    writeBytes(dir.file("bink.c.bik"), contentBytes(7000, 3, false));
    writeBytes(dir.file("game_maps.d.h4c"), contentBytes(100, 4));
    writeBytes(dir.file("bink.empty.bik"), Bytes());
    writeBytes(dir.file("table.empty.txt"), Bytes());
    writeBytes(dir.file("strings.a.other"), contentBytes(500, 5));
    for (int i = 0; i < 20; ++i)
        writeBytes(dir.file("table.t" + std::to_string(i) + ".txt"), contentBytes(1000 + 300 * i, 10 + i, i % 2 == 0));
}

std::vector<std::string> manyLines()
{
    std::vector<std::string> lines;
    for (int i = 0; i < 20; ++i)
        lines.push_back("table.t" + std::to_string(i) + ".txt");
    return lines;
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string listText(const std::vector<std::string>& lines, std::size_t count)
{
    std::string text = "[H4R File List]\r\nnew.h4r\r\n" + std::to_string(count) + "\r\n";
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += lines[i] + (i + 1 < lines.size() ? "\r\n" : "");
    return text;
}

const std::vector<std::string> Mixed = {"strings.a.txt", "sound.b.mp3",     "font.p|fonts/p.fnt", "bink.c.bik",
                                        "game_maps.d.h4c", "bink.empty.bik", "table.empty.txt"};

TEST(ParallelPack, SameOutcomesAsThePerLinePath)
{
    const Scenario scenarios[] = {
        {"every kind of line", join(join(Mixed, manyLines()), {"[End]"})},
        {"end marker before the count", join(Mixed, {"[End]", "strings.a.txt"})},
        {"count below the lines", Mixed},
        {"missing data file", join(join(manyLines(), {"strings.gone.txt"}), join(Mixed, {"[End]"}))},
        {"packed file name refused", join(manyLines(), {"strings.x.h4d", "[End]"})},
        {"separator in a data name", join(Mixed, {"sub/strings.a.txt", "[End]"})},
        {"the archive as data", join(Mixed, {"new.h4r", "[End]"})},
        {"a folder as data", join(manyLines(), {"folder.txt", "[End]"}),
         [](const ScratchDir& dir) { std::filesystem::create_directory(fsPath(dir.file("folder.txt"))); }},
        {"line too long", join(Mixed, {std::string(300, 'x'), "[End]"})},
        {"no end marker", join(Mixed, manyLines())},
        {"two lines share a packed file", join(manyLines(), {"strings.a.txt", "strings.a.other", "[End]"})},
        {"failure and a bad line after it", join(join(manyLines(), {"strings.gone.txt"}), {std::string(300, 'y')})},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        std::vector<BuildResult> results;
        for (unsigned run = 0; run < 5; ++run) {
            // the window's path, then through packed files on 1, 2 and 4
            // threads, then as the command line builds on 4
            const unsigned threads = run == 0 ? 0 : run == 4 ? 4 : 1u << (run - 1);
            const ThreadedBuild how = run == 4 ? ThreadedBuild::CommandLine : ThreadedBuild::PackedFiles;
            ScratchDir dir;
            writeDataFiles(dir);
            if (s.extra)
                s.extra(dir);
            const std::size_t count = std::string(s.what) == "count below the lines" ? 4 : s.lines.size() + 2;
            writeText(dir.file("list.h4l"), listText(s.lines, count));
            const std::set<std::string> before = listDirectory(dir.path());
            results.push_back(build(dir.path(), threads, "list.h4l", how));
            if (threads > 0) {
                // a successful build consumes its packed files, a failed one
                // removes them: the folder holds what it held and the archive
                std::set<std::string> expected = before;
                if (!results.back().archive.empty())
                    expected.insert("new.h4r");
                EXPECT_EQ(listDirectory(dir.path()), expected) << threads << " threads";
            }
        }
        for (std::size_t k = 1; k < results.size(); ++k)
            EXPECT_EQ(results[k], results[0]) << "run " << k;
    }
}

// The packer read every line into the directory before packing, so a list
// of many lines naming missing files cost memory for each of them. Reading
// now stops at a data file that is not there; the lines after it are only
// counted, so the progress total and the refusal stay the same.
TEST(ParallelPack, LinesAfterAMissingDataFileAreOnlyCounted)
{
    ScratchDir dir;
    writeDataFiles(dir);
    std::vector<std::string> lines = {"strings.a.txt", "font.p|fonts/p.fnt", "strings.gone.txt"};
    for (int i = 0; i < 5000; ++i)
        lines.push_back(i % 2 == 0 ? "strings.gone.txt" : "x|y");
    lines.push_back("[End]");
    lines.push_back(std::string(300, 'z'));
    writeText(dir.file("list.h4l"), listText(lines, 4294967295u));
    const std::set<std::string> before = listDirectory(dir.path());
    for (unsigned threads : {1u, 2u}) {
        ArchiveDirectory work;
        ui32 headerSize = 0;
        std::FILE* list = work.readListHeader(dir.file("list.h4l").c_str(), dir.prefix().c_str(), headerSize);
        ASSERT_NE(list, nullptr);
        std::atomic<bool> cancel{false};
        std::set<ui32> totals;
        const PackListProgress progress = [&](ui32, ui32 entries) { totals.insert(entries); };
        const PackListOutcome outcome =
            packListEntries(work, list, dir.prefix().c_str(), headerSize, threads, cancel, progress);
        std::fclose(list);
        EXPECT_EQ(outcome.status, PackListOutcome::Status::Refused);
        EXPECT_EQ(outcome.reason, PackFailure::SourceUnreadable);
        EXPECT_EQ(outcome.failedEntry, 2u);
        EXPECT_EQ(outcome.dataFile, dir.file("strings.gone.txt"));
        EXPECT_EQ(totals, std::set<ui32>{5003u});
        EXPECT_LE(work.names.size(), 3u);
        EXPECT_EQ(listDirectory(dir.path()), before);
    }
}

TEST(ParallelPack, CancelRemovesWhatItMade)
{
    ScratchDir dir;
    writeDataFiles(dir);
    writeText(dir.file("list.h4l"), listText(join(join(manyLines(), Mixed), {"[End]"}), 100));
    const std::set<std::string> before = listDirectory(dir.path());
    for (unsigned threads : {1u, 2u}) {
        ArchiveDirectory work;
        ui32 headerSize = 0;
        std::FILE* list = work.readListHeader(dir.file("list.h4l").c_str(), dir.prefix().c_str(), headerSize);
        ASSERT_NE(list, nullptr);
        std::atomic<bool> cancel{false};
        ui32 calls = 0;
        // stops once the first entries are laid out, while others are packing
        const PackListProgress progress = [&](ui32 done, ui32) {
            ++calls;
            if (done >= 3)
                cancel.store(true);
        };
        const PackListOutcome outcome =
            packListEntries(work, list, dir.prefix().c_str(), headerSize, threads, cancel, progress);
        std::fclose(list);
        EXPECT_EQ(outcome.status, PackListOutcome::Status::Cancelled);
        EXPECT_GE(calls, 3u);
        EXPECT_EQ(listDirectory(dir.path()), before);
    }
}

} // namespace
