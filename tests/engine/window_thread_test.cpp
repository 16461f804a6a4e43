// The window runs Extract and Build on its own thread and handles its
// events inside them, so the engine may start no thread for either: every
// progress call counts the threads of the process, and no worker pool may
// start one. The command line's extraction on several threads shows that
// the pool's count does see the threads it starts.
#include "SampleArchives.h"
#include "ScratchDir.h"

#include "ArchiveDirectory.h"
#include "ops/buildarchive.h"
#include "ops/parallelextract.h"
#include "platform/workerpool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <vector>

using namespace qel;

namespace {

// The threads of this process, as the system lists them.
std::size_t processThreads()
{
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
         task.increment(error))
        ++count;
    return count;
}

void loadAll(ArchiveDirectory& archive, const std::string& path)
{
    ASSERT_GT(archive.load(path.c_str()), 0u);
    for (ui32 i = 0; i < archive.entryCount; ++i)
        archive.selected[i] = 1;
}

} // namespace

TEST(WindowCommands, ExtractAndBuildStayOnTheCallingThread)
{
    ScratchDir dir;
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(sampleEntries()).bytes));
    ArchiveDirectory archive;
    loadAll(archive, dir.file("data.h4r"));
    const std::size_t threads = processThreads();
    ASSERT_GE(threads, 1u);
    const std::uint64_t started = WorkerPool::threadsStarted();
    std::vector<std::size_t> seen; // the threads at every progress call

    // the window's Extract: the options it gives
    ExtractionOptions extraction;
    extraction.listAfterStop = ListAfterStop::WithoutEndMarker;
    ExtractionOutcome extracted;
    const ExtractionProgress step = [&seen](const ExtractionStep&) {
        seen.push_back(processThreads());
        return true;
    };
    ASSERT_EQ(extractSelected(archive, dir.prefix().c_str(), extraction, extracted, step), ExtractionStart::Started);
    EXPECT_TRUE(extracted.listWritten);

    // the window's Build of the list just extracted, with its progress
    // dialogs' callbacks
    BuildProgress told;
    told.phaseStarted = [&seen](BuildPhase, ui32) { seen.push_back(processThreads()); };
    told.entryDone = [&seen](BuildPhase, ui32, ui32) {
        seen.push_back(processThreads());
        return true;
    };
    const BlockProgress block = [&seen](std::uint64_t) {
        seen.push_back(processThreads());
        return true;
    };
    const BuildOutcome built = buildArchive(dir.file("data.h4l").c_str(), BuildArchiveOptions(), told, block);
    EXPECT_EQ(built.status, BuildOutcome::Status::Built);

    EXPECT_EQ(WorkerPool::threadsStarted(), started);
    ASSERT_FALSE(seen.empty());
    for (std::size_t count : seen)
        EXPECT_EQ(count, threads);

    // the command line's extraction on two threads is seen
    ArchiveDirectory again;
    loadAll(again, dir.file("data.h4r"));
    ExtractionOptions twoThreads;
    twoThreads.threads = 2;
    ScratchDir other;
    ASSERT_EQ(extractSelected(again, other.prefix().c_str(), twoThreads, extracted), ExtractionStart::Started);
    EXPECT_EQ(WorkerPool::threadsStarted(), started + 2);
}
