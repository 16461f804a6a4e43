// The build operation: how a build ends, told as a value with the phase,
// the list line, the file and the system's reason, on the window's path
// and on several threads alike.
#include "ArchiveBuilder.h"
#include "ScratchDir.h"

#include "buildarchive.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

using namespace qel;

namespace {

// Stored (bink) data that do not pack smaller, so sizes are what they seem.
// A folder with files bink.f0.bik ... and list.h4l naming them (and
// whatever extra lines say), building new.h4r.
void writeFolder(const ScratchDir& dir, int files, std::size_t size, const std::string& extraLines = "")
{
    std::string list = "[H4R File List]\r\nnew.h4r\r\n" + std::to_string(files + 5) + "\r\n";
    for (int i = 0; i < files; ++i) {
        const std::string name = "bink.f" + std::to_string(i) + ".bik";
        ASSERT_TRUE(writeBytes(dir.file(name), noiseBytes(size, i)));
        list += name + "\r\n";
    }
    ASSERT_TRUE(writeText(dir.file("list.h4l"), list + extraLines + "[End]"));
}

} // namespace

TEST(BuildArchive, FailuresTellPhaseLineFileAndReason)
{
    struct Case {
        const char* what;
        std::string list;  // relative to the folder
        std::string extra; // lines after the data files
        BuildPhase phase;
        BuildFailure failure;
        ui32 line;
        std::string file; // relative to the folder
        int systemError;   // on one thread
    };
    const Case cases[] = {
        {"no list", "missing.h4l", "", BuildPhase::List, BuildFailure::ListUnreadable, 0, "missing.h4l", ENOENT},
        {"a missing data file", "list.h4l", "bink.gone.bik\r\n", BuildPhase::Pack, BuildFailure::SourceUnreadable, 7,
         "bink.gone.bik", ENOENT},
        {"a refused line", "list.h4l", "../bink.up.bik\r\n", BuildPhase::Pack, BuildFailure::BadLine, 7, "list.h4l", 0},
    };
    for (const Case& c : cases) {
        for (unsigned threads : {1u, 2u}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
            ScratchDir dir;
            writeFolder(dir, 3, 1000, c.extra);
            BuildArchiveOptions options;
            options.threads = threads;
            const BuildOutcome outcome = buildArchive(dir.file(c.list).c_str(), options);
            EXPECT_EQ(outcome.status, BuildOutcome::Status::Failed);
            EXPECT_EQ(outcome.phase, c.phase);
            EXPECT_EQ(outcome.failure, c.failure);
            EXPECT_EQ(outcome.line, c.line);
            EXPECT_EQ(outcome.file, dir.file(c.file));
            if (threads == 1) {
                EXPECT_EQ(outcome.systemError, c.systemError);
            }
            EXPECT_FALSE(pathExists(dir.file("new.h4r")));
        }
    }
}

// Packed files of 30 KB each fit a file size limit of 100 KB, the archive
// does not: the append phase fails with the system's reason, not as a
// packed file gone missing, and the archive is not made.
TEST(BuildArchive, FullDiskWhileAppendingGivesTheSystemsReason)
{
    ScratchDir dir;
    writeFolder(dir, 6, 30000);
    const int result = runWithFileSizeLimit(100000, [&dir] {
        const BuildOutcome outcome = buildArchive(dir.file("list.h4l").c_str(), BuildArchiveOptions());
        return outcome.phase == BuildPhase::Append && outcome.failure == BuildFailure::AppendFailed &&
                       outcome.systemError == EFBIG
                   ? 0
                   : 1 + static_cast<int>(outcome.phase);
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(pathExists(dir.file("new.h4r")));
}

// A stop asked for after an entry ends the build there: no archive, and the
// packed files made stay or go as the caller asks.
TEST(BuildArchive, StopEndsTheBuildAndKeepsOrRemovesPackedFiles)
{
    for (bool remove : {false, true}) {
        for (unsigned threads : {1u, 2u}) {
            SCOPED_TRACE(std::to_string(threads) + (remove ? " threads, removing" : " threads, keeping"));
            ScratchDir dir;
            writeFolder(dir, 4, 1000);
            ASSERT_TRUE(writeText(dir.file("new.h4r"), "old archive"));
            BuildArchiveOptions options;
            options.threads = threads;
            options.removePackedFiles = remove;
            BuildProgress progress;
            progress.entryDone = [](BuildPhase phase, ui32 done, ui32) { return phase == BuildPhase::Pack && done < 2; };
            const BuildOutcome outcome = buildArchive(dir.file("list.h4l").c_str(), options, progress);
            EXPECT_EQ(outcome.status, BuildOutcome::Status::Stopped);
            if (threads == 1) {
                EXPECT_EQ(outcome.phase, BuildPhase::Pack);
            }
            EXPECT_EQ(readText(dir.file("new.h4r")), "old archive");
            if (threads == 1 || remove) {
                EXPECT_EQ(pathExists(dir.file("bink.f0.h4d")), !remove);
            }
        }
    }
}
