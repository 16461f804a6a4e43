// The extraction operation: a stop leaves the list the caller asked for,
// a changed archive is not read, and every list it writes builds back,
// untouched, into an archive of every entry it lists, also from hostile
// archives.
#include "BuildSequence.h"
#include "SampleArchives.h"

#include "ArchiveDirectory.h"
#include "parallelextract.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace qel;

namespace {

void selectAll(ArchiveDirectory& archive)
{
    for (ui32 i = 0; i < archive.entryCount; ++i)
        archive.selected[i] = 1;
}

} // namespace

TEST(ExtractionOperation, StopLeavesTheListTheCallerAsksFor)
{
    ScratchDir dir;
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(sampleEntries()).bytes));
    struct Case {
        unsigned threads;
        ListAfterStop list;
        int stopAfter; // progress calls answered true before the stop
        const char* listAfter;
        std::set<std::string> files;
    };
    const Case cases[] = {
        {2, ListAfterStop::KeepPrevious, 0, "complete older list", {"data.h4l"}},
        {2, ListAfterStop::WithoutEndMarker, 0, "[H4R File List]\r\ndata.h4r\r\n5\r\n", {"data.h4l"}},
        {1, ListAfterStop::KeepPrevious, 2, "complete older list", {"data.h4l", "strings.intro.txt", "bink.movie.bik"}},
        // on one thread the stop comes after the entry just handled, which
        // keeps its line
        {1, ListAfterStop::WithoutEndMarker, 2, "[H4R File List]\r\ndata.h4r\r\n5\r\nstrings.intro.txt\r\nbink.movie.bik\r\n",
         {"data.h4l", "strings.intro.txt", "bink.movie.bik"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, stop after " + std::to_string(c.stopAfter));
        ArchiveDirectory archive;
        ASSERT_EQ(archive.load(dir.file("data.h4r").c_str()), 5u);
        selectAll(archive);
        ScratchDir out;
        ASSERT_TRUE(writeText(out.file("data.h4l"), "complete older list"));
        ExtractionOptions options;
        options.threads = c.threads;
        options.listAfterStop = c.list;
        int calls = 0;
        ExtractionOutcome outcome;
        const ExtractionStart start = extractSelected(archive, out.prefix().c_str(), options, outcome,
                                                      [&](const ExtractionStep&) { return calls++ < c.stopAfter; });
        ASSERT_EQ(start, ExtractionStart::Started);
        EXPECT_TRUE(outcome.stopped);
        EXPECT_FALSE(outcome.listWritten);
        EXPECT_EQ(listDirectory(out.path()), c.files);
        EXPECT_EQ(readText(out.file("data.h4l")), c.listAfter);
    }
}

TEST(ExtractionOperation, ChangedArchiveIsNotRead)
{
    ScratchDir dir;
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(sampleEntries()).bytes));
    ArchiveDirectory archive;
    ASSERT_EQ(archive.load(dir.file("data.h4r").c_str()), 5u);
    selectAll(archive);
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut({sampleEntries()[0]}).bytes));
    ScratchDir out;
    ExtractionOutcome outcome;
    for (unsigned threads : {1u, 2u}) {
        ExtractionOptions options;
        options.threads = threads;
        EXPECT_EQ(extractSelected(archive, out.prefix().c_str(), options, outcome), ExtractionStart::ArchiveChanged);
        EXPECT_TRUE(listDirectory(out.path()).empty());
    }
}

// Archives whose entries would give a list the build refuses. The refused
// entries are neither written nor listed; what is listed builds back.
TEST(ExtractionOperation, EveryListItWritesBuildsBack)
{
    const Bytes text = contentBytes(500, 7);
    const std::string longName(252, 'n'); // no '.': the build appends ".h4d" to all of it
    struct Case {
        const char* what;
        const char* archiveName;
        std::vector<SampleEntry> entries;
        std::vector<ExtractRefusal> refusals;
    };
    const Case cases[] = {
        {"two entries give one file: the earlier keeps it", "data.h4r",
         {{"strings.menu.h4d", "", text, true, 0}, {"strings.menu.bak", "", contentBytes(90, 8), false, 0}},
         {ExtractRefusal::None, ExtractRefusal::SharedFile}},
        {"a pointer line over 254 characters", "data.h4r",
         {{"font.a.h4d", std::string(250, 'p'), Bytes(), true, 0}, {"strings.b.h4d", "", text, true, 0}},
         {ExtractRefusal::WouldNotBuild, ExtractRefusal::None}},
        {"a pointer name over 255 bytes once it ends in .h4d", "data.h4r",
         {{longName, "", Bytes(), true, 0}, {"font.short.h4d", "x.h4d", Bytes(), true, 0}},
         {ExtractRefusal::WouldNotBuild, ExtractRefusal::None}},
        {"a file that would take the archive's name", "strings.txt",
         {{"strings.h4d", "", text, true, 0}, {"sound.s.h4d", "", text, false, 0}},
         {ExtractRefusal::ReservedName, ExtractRefusal::None}},
        {"names a list cannot carry", "data.h4r",
         {{"strings.a|b.h4d", "", text, true, 0}, {"strings.c\x1b.h4d", "", text, true, 0},
          {"font.d.h4d", "p\nq", Bytes(), true, 0}, {"strings.e.h4d", "", text, true, 0}},
         {ExtractRefusal::UnsafeName, ExtractRefusal::UnsafeName, ExtractRefusal::UnsafeName, ExtractRefusal::None}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (unsigned threads : {1u, 2u}) {
            ScratchDir dir;
            ASSERT_TRUE(writeBytes(dir.file(c.archiveName), layOut(c.entries).bytes));
            ArchiveDirectory archive;
            ASSERT_EQ(archive.load(dir.file(c.archiveName).c_str()), c.entries.size());
            selectAll(archive);
            // beside the archive, as a user extracts
            ExtractionOptions options;
            options.threads = threads;
            ExtractionOutcome outcome;
            ASSERT_EQ(extractSelected(archive, dir.prefix().c_str(), options, outcome), ExtractionStart::Started);
            ASSERT_TRUE(outcome.listWritten);
            ui32 expected = 0;
            for (std::size_t i = 0; i < c.refusals.size(); ++i) {
                EXPECT_EQ(outcome.refusals[i], c.refusals[i]) << i;
                expected += c.refusals[i] == ExtractRefusal::None;
            }
            EXPECT_EQ(outcome.extracted, expected);
            ASSERT_EQ(readBytes(dir.file(c.archiveName)), layOut(c.entries).bytes) << "the archive stays";

            ui32 built = 0;
            ASSERT_TRUE(buildFromList(outcome.listPath, &built));
            EXPECT_EQ(built, outcome.extracted);
        }
    }
}

// An archive whose own name a list's line 2 cannot carry is refused before
// anything is written.
TEST(ExtractionOperation, ArchiveNameTheBuildRefusesWritesNothing)
{
    for (const char* name : {"data.h4l", "DATA.H4D", "da\x1bta.h4r"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        ASSERT_TRUE(writeBytes(dir.file(name), layOut(sampleEntries()).bytes));
        ArchiveDirectory archive;
        ASSERT_EQ(archive.load(dir.file(name).c_str()), 5u);
        selectAll(archive);
        ScratchDir out;
        ExtractionOutcome outcome;
        EXPECT_EQ(extractSelected(archive, out.prefix().c_str(), ExtractionOptions(), outcome),
                  ExtractionStart::ArchiveNameRefused);
        EXPECT_TRUE(listDirectory(out.path()).empty());
    }
}

// The folder goes away after the first entry: qel-cli's extraction stops
// at the next file with the system's reason instead of failing every entry
// alike; the window's goes on, counting what still counts.
TEST(ExtractionOperation, FolderFailureStopsWhenAsked)
{
    ScratchDir dir;
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(sampleEntries()).bytes));
    for (bool stopAtFolderFailure : {true, false}) {
        SCOPED_TRACE(stopAtFolderFailure ? "stopping" : "going on");
        ArchiveDirectory archive;
        ASSERT_EQ(archive.load(dir.file("data.h4r").c_str()), 5u);
        selectAll(archive);
        const std::string out = dir.file("out");
        ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
        ExtractionOptions options;
        options.stopAtFolderFailure = stopAtFolderFailure;
        ExtractionOutcome outcome;
        const auto removeFolder = [&out](const ExtractionStep& step) {
            if (step.handled == 1) {
                std::remove((out + "/strings.intro.txt").c_str());
                rmdir(out.c_str());
            }
            return true;
        };
        ASSERT_EQ(extractSelected(archive, (out + "/").c_str(), options, outcome, removeFolder),
                  ExtractionStart::Started);
        EXPECT_FALSE(outcome.listWritten);
        EXPECT_EQ(outcome.systemErrors[1], ENOENT);
        if (stopAtFolderFailure) {
            EXPECT_EQ(outcome.folderFailure, ENOENT);
            EXPECT_EQ(outcome.folderFailureEntry, 1u);
            EXPECT_EQ(outcome.extracted, 1u);
        } else {
            EXPECT_EQ(outcome.folderFailure, 0);
            EXPECT_EQ(outcome.systemErrors[2], ENOENT);
            // the first entry and the pointer entry
            EXPECT_EQ(outcome.extracted, 2u);
        }
    }
}
