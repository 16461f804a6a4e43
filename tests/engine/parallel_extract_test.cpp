// The extraction operation: a stop leaves the list the caller asked for,
// a changed archive is not read, and every list it writes builds back,
// untouched, into an archive of every entry it lists, also from hostile
// archives.
#include "BuildSequence.h"
#include "DeflateStreams.h"
#include "SampleArchives.h"

#include "ArchiveDirectory.h"
#include "ops/parallelextract.h"
#include "platform/writtenfiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace qel;

namespace {

void selectAll(ArchiveDirectory& archive)
{
    for (ui32 i = 0; i < archive.entryCount; ++i)
        archive.selected[i] = 1;
}

std::int64_t modifiedSeconds(const std::string& path)
{
    std::int64_t seconds = -1;
    return modifiedSecondsOf(path.c_str(), seconds) ? seconds : -1;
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
        // cut to 255 bytes, the name would give "strings.txt" and the build
        // an entry of another name; a data entry's path is not extracted
        {"a name or pointer path over 255 bytes, cut when read", "data.h4r",
         {{"strings." + std::string(288, 'n') + ".h4d", "", text, true, 0},
          {"font.p.h4d", std::string(300, 'p'), Bytes(), true, 0},
          {"strings.e.h4d", std::string(300, 'q'), text, true, 0}},
         {ExtractRefusal::NameCut, ExtractRefusal::PathCut, ExtractRefusal::None}},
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
// anything is written. Windows allows no control character in a file name;
// there a name that Latin-1, the list's text, cannot spell is one such.
TEST(ExtractionOperation, ArchiveNameTheBuildRefusesWritesNothing)
{
#ifdef _WIN32
    const char* const notCarried = "\xE6\x97\xA5.h4r";
#else
    const char* const notCarried = "da\x1bta.h4r";
#endif
    for (const char* name : {"data.h4l", "DATA.H4D", notCarried}) {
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
#ifdef _WIN32
    GTEST_SKIP() << "the folder holds the list being written, and Windows removes no folder while a file in it is open";
#else
    ScratchDir dir;
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(sampleEntries()).bytes));
    for (bool stopAtFolderFailure : {true, false}) {
        SCOPED_TRACE(stopAtFolderFailure ? "stopping" : "going on");
        ArchiveDirectory archive;
        ASSERT_EQ(archive.load(dir.file("data.h4r").c_str()), 5u);
        selectAll(archive);
        const std::string out = dir.file("out");
        ASSERT_TRUE(std::filesystem::create_directory(fsPath(out)));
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
#endif
}

// A folder that does not tell upper from lower case finds the file of
// "strings.Menu" under the file name of "strings.menu": a hard link to the
// first entry's file stands for that, made before the later entry is
// looked at, or while its file is written (the name is then taken between
// the look and the naming). The later entry is refused, also when existing
// files are kept (the file is no user's), the earlier one keeps its file,
// and the list names that file once.
TEST(ExtractionOperation, ANameLeadingToAFileOfTheRunIsRefused)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs hard links and symlinks";
#else
    ScratchDir dir;
    const std::vector<SampleEntry> entries = {
        {"strings.Menu.h4d", "", contentBytes(900, 1), true, 0},
        {"strings.menu.h4d", "", contentBytes(3 << 20, 2), true, 0},
        {"sound.s.h4d", "", contentBytes(500, 3, false), false, 0},
    };
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(entries).bytes));
    for (bool whileWritten : {false, true}) {
        for (bool keep : {false, true}) {
            SCOPED_TRACE(whileWritten ? "linked while the file is written" : "linked before the entry");
            SCOPED_TRACE(keep ? "keeping existing files" : "replacing existing files");
            ArchiveDirectory archive;
            ASSERT_EQ(archive.load(dir.file("data.h4r").c_str()), 3u);
            selectAll(archive);
            ScratchDir out;
            bool linked = false;
            const auto oneFileTwoNames = [&out, &linked] {
                if (!linked && pathExists(out.file("strings.Menu.txt"))) {
                    EXPECT_EQ(link(out.file("strings.Menu.txt").c_str(), out.file("strings.menu.txt").c_str()), 0);
                    linked = true;
                }
                return true;
            };
            ExtractionProgress betweenEntries;
            if (whileWritten)
                archive.blockProgress = [&](std::uint64_t) { return oneFileTwoNames(); };
            else
                betweenEntries = [&](const ExtractionStep&) { return oneFileTwoNames(); };
            ExtractionOptions options;
            options.keepExistingFiles = keep;
            ExtractionOutcome outcome;
            ASSERT_EQ(extractSelected(archive, out.prefix().c_str(), options, outcome, betweenEntries),
                      ExtractionStart::Started);
            EXPECT_TRUE(linked);
            EXPECT_EQ(outcome.refusals[1], ExtractRefusal::SameFileInFolder);
            EXPECT_EQ(outcome.extracted, 2u);
            EXPECT_EQ(outcome.kept, 0u);
            EXPECT_EQ(readBytes(out.file("strings.Menu.txt")), entries[0].content);
            EXPECT_TRUE(leftoverTemporaries(out.path()).empty());
            ASSERT_TRUE(outcome.listWritten);
            EXPECT_EQ(readText(out.file("data.h4l")),
                      "[H4R File List]\r\ndata.h4r\r\n3\r\nstrings.Menu.txt\r\nsound.s.mp3\r\n[End]");
        }
    }
#endif
}

// On several threads a later entry's file may be named first. The file an
// entry's name leads to is told apart by who wrote it; an earlier entry
// then takes the name over, and the later one counts as displaced.
TEST(WrittenFiles, TheEarlierEntryKeepsTheFileWhateverTheOrder)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs hard links and symlinks";
#else
    ScratchDir dir;
    ASSERT_TRUE(writeText(dir.file("later"), "entry 5"));
    ASSERT_TRUE(writeText(dir.file("earlier"), "entry 2"));
    ASSERT_EQ(symlink("later", dir.file("link").c_str()), 0);
    FileKey later;
    FileKey earlier;
    ASSERT_TRUE(fileKeyOf(dir.file("later").c_str(), false, later));
    ASSERT_TRUE(fileKeyOf(dir.file("earlier").c_str(), false, earlier));
    using Kind = WrittenFiles::Holder::Kind;

    WrittenFiles written;
    const auto lock = written.lock();
    EXPECT_EQ(written.holderOf(dir.file("missing").c_str(), 2).kind, Kind::Nothing);
    EXPECT_EQ(written.holderOf(dir.path().c_str(), 2).kind, Kind::Nothing);
    const WrittenFiles::Holder before = written.holderOf(dir.file("later").c_str(), 5);
    EXPECT_EQ(before.kind, Kind::Other);
    written.named(later, 5, before);
    EXPECT_EQ(written.holderOf(dir.file("later").c_str(), 7).kind, Kind::Earlier);
    EXPECT_EQ(written.holderOf(dir.file("link").c_str(), 7).kind, Kind::Other);
    const WrittenFiles::Holder taken = written.holderOf(dir.file("later").c_str(), 2);
    EXPECT_EQ(taken.kind, Kind::Later);
    EXPECT_EQ(taken.entry, 5u);
    written.named(earlier, 2, taken);
    EXPECT_EQ(written.displaced(), std::vector<ui32>{5});
    // the displaced file is forgotten: its inode may be handed out again
    EXPECT_EQ(written.holderOf(dir.file("later").c_str(), 7).kind, Kind::Other);
    EXPECT_EQ(written.holderOf(dir.file("earlier").c_str(), 7).kind, Kind::Earlier);
#endif
}

// Existing files and symlinks of the entries' file names stay with their
// lines in the list; an existing list stays too and no new one is written.
TEST(ExtractionOperation, ExistingFilesAreKeptWhenAsked)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs hard links and symlinks";
#else
    ScratchDir dir;
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(sampleEntries()).bytes));
    const std::string fullList = "[H4R File List]\r\ndata.h4r\r\n5\r\nstrings.intro.txt\r\nbink.movie.bik\r\n"
                                 "sound.theme.mp3\r\nfont.big.h4d|fonts/big.h4d\r\ntable.caf\xE9.txt\r\n[End]";
    for (unsigned threads : {1u, 2u}) {
        for (bool listThere : {false, true}) {
            SCOPED_TRACE(std::to_string(threads) + (listThere ? " threads, a list there" : " threads, no list"));
            ArchiveDirectory archive;
            ASSERT_EQ(archive.load(dir.file("data.h4r").c_str()), 5u);
            selectAll(archive);
            ScratchDir out;
            ASSERT_TRUE(writeText(out.file("strings.intro.txt"), "edited"));
            ASSERT_EQ(symlink("elsewhere", out.file("sound.theme.mp3").c_str()), 0);
            if (listThere) {
                ASSERT_TRUE(writeText(out.file("data.h4l"), "the user's list"));
            }
            ExtractionOptions options;
            options.threads = threads;
            options.keepExistingFiles = true;
            ExtractionOutcome outcome;
            ASSERT_EQ(extractSelected(archive, out.prefix().c_str(), options, outcome), ExtractionStart::Started);
            EXPECT_EQ(outcome.keptEntries, (std::vector<unsigned char>{1, 0, 1, 0, 0}));
            EXPECT_EQ(outcome.kept, 2u);
            EXPECT_EQ(outcome.extracted, 3u);
            EXPECT_EQ(readText(out.file("strings.intro.txt")), "edited");
            char link[16] = "";
            EXPECT_EQ(readlink(out.file("sound.theme.mp3").c_str(), link, sizeof link - 1), 9);
            EXPECT_EQ(readBytes(out.file("bink.movie.bik")), sampleEntries()[1].content);
            EXPECT_EQ(outcome.listKept, listThere);
            EXPECT_EQ(outcome.listWritten, !listThere);
            EXPECT_EQ(readText(out.file("data.h4l")), listThere ? "the user's list" : fullList);
            EXPECT_TRUE(leftoverTemporaries(out.path()).empty());
        }
    }
#endif
}

// Files take their entries' dates only when asked (the command line
// does); otherwise they keep the time they were written.
TEST(ExtractionOperation, EntryDatesBecomeFileTimesWhenAsked)
{
    ScratchDir dir;
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(sampleEntries()).bytes));
    for (unsigned threads : {1u, 2u}) {
        for (bool dates : {false, true}) {
            SCOPED_TRACE(std::to_string(threads) + (dates ? " threads, entry dates" : " threads, time of writing"));
            ArchiveDirectory archive;
            ASSERT_EQ(archive.load(dir.file("data.h4r").c_str()), 5u);
            selectAll(archive);
            ScratchDir out;
            ExtractionOptions options;
            options.threads = threads;
            options.inflateWhole = threads > 1;
            options.entryDatesAsFileTimes = dates;
            ExtractionOutcome outcome;
            ASSERT_EQ(extractSelected(archive, out.prefix().c_str(), options, outcome), ExtractionStart::Started);
            ASSERT_EQ(outcome.extracted, 5u);
            const std::int64_t now = static_cast<std::int64_t>(time(nullptr));
            if (dates) {
                EXPECT_EQ(modifiedSeconds(out.file("strings.intro.txt")), 1000000000);
                EXPECT_EQ(modifiedSeconds(out.file("sound.theme.mp3")), 0);
            } else {
                EXPECT_GE(modifiedSeconds(out.file("strings.intro.txt")), now - 600);
                EXPECT_GE(modifiedSeconds(out.file("sound.theme.mp3")), now - 600);
            }
            // the list is no entry's file
            EXPECT_GE(modifiedSeconds(out.file("data.h4l")), now - 600);
        }
    }
}

// Packed data that are damaged, or unpack to more or fewer bytes than
// their record gives, are written as they unpack and told for each entry,
// whichever inflater reads them; a stored entry is taken as it is. zlib
// judges the data: deflate data that libdeflate alone inflates are damaged,
// and their file holds what zlib inflated before the damage.
TEST(ExtractionOperation, FaultyPackedDataAreWrittenAndTold)
{
    const Bytes text = contentBytes(3000, 1);
    Bytes damaged = gzipBytes(contentBytes(4000, 2));
    damaged[damaged.size() / 2] ^= 0x40;
    const TwoVerdictStream twoVerdicts = twoVerdictStreams()[0];
    std::vector<FixtureEntry> records(6);
    records[0] = {0, 0, 1000, 0, "strings.longer.h4d", "", 0, 3};
    records[1] = {0, 0, 4000, 0, "strings.damaged.h4d", "", 0, 3};
    records[2] = {0, 0, 10, 0, "bink.stored.h4d", "", 0, 1};
    records[3] = {0, 0, 3000, 0, "strings.right.h4d", "", 0, 3};
    records[4] = {0, 0, 5000, 0, "strings.shorter.h4d", "", 0, 3};
    records[5] = {0, 0, static_cast<std::uint32_t>(twoVerdicts.libdeflateContent.size()), 0, "strings.verdicts.h4d",
                  "", 0, 3};
    ScratchDir dir;
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"),
                           ArchiveBuilder::withData(records, {gzipBytes(text), damaged, text, gzipBytes(text),
                                                              gzipBytes(text),
                                                              gzipAround(twoVerdicts.deflate,
                                                                         twoVerdicts.libdeflateContent)})));
    for (unsigned threads : {1u, 2u}) {
        for (bool whole : {false, true}) {
            SCOPED_TRACE(std::to_string(threads) + (whole ? " threads, whole" : " threads, streamed"));
            ArchiveDirectory archive;
            ASSERT_EQ(archive.load(dir.file("data.h4r").c_str()), 6u);
            selectAll(archive);
            ScratchDir out;
            ExtractionOptions options;
            options.threads = threads;
            options.inflateWhole = whole;
            ExtractionOutcome outcome;
            ASSERT_EQ(extractSelected(archive, out.prefix().c_str(), options, outcome), ExtractionStart::Started);
            EXPECT_EQ(outcome.extracted, 6u);
            EXPECT_EQ(outcome.dataFaults,
                      (std::vector<DataFault>{DataFault::LongerThanRecord, DataFault::Damaged, DataFault::None,
                                              DataFault::None, DataFault::ShorterThanRecord, DataFault::Damaged}));
            EXPECT_EQ(outcome.writtenBytes[0], 3000u);
            EXPECT_EQ(readBytes(out.file("strings.longer.txt")), text);
            EXPECT_EQ(outcome.writtenBytes[1], readBytes(out.file("strings.damaged.txt")).size());
            EXPECT_EQ(outcome.writtenBytes[4], 3000u);
            EXPECT_EQ(readBytes(out.file("strings.shorter.txt")), text);
            EXPECT_EQ(outcome.writtenBytes[5], twoVerdicts.zlibContent.size());
            EXPECT_EQ(readBytes(out.file("strings.verdicts.txt")), twoVerdicts.zlibContent);
        }
    }
}
