// The build operation: how a build ends, told as a value with the phase,
// the list line, the file and the system's reason, on the window's path
// and on several threads alike.
#include "ArchiveBuilder.h"
#include "ScratchDir.h"

#include "ops/buildarchive.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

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
        PackFailure packFailure;
        ui32 line;
        std::string file; // relative to the folder
        int systemError;   // on one thread
    };
    const Case cases[] = {
        {"no list", "missing.h4l", "", BuildPhase::List, BuildFailure::ListUnreadable, PackFailure::None, 0,
         "missing.h4l", ENOENT},
        {"a missing data file", "list.h4l", "bink.gone.bik\r\n", BuildPhase::Pack, BuildFailure::Pack,
         PackFailure::SourceUnreadable, 7, "bink.gone.bik", ENOENT},
        {"a refused line", "list.h4l", "../bink.up.bik\r\n", BuildPhase::Pack, BuildFailure::Pack,
         PackFailure::BadLine, 7, "list.h4l", 0},
    };
    for (const Case& c : cases) {
        for (int run = 0; run < 5; ++run) {
            const unsigned threads = run % 2 == 0 ? 1u : 2u;
            const bool inMemory = run >= 2;
            const bool workingFiles = run == 4;
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads" +
                         (inMemory ? ", in memory" : "") + (workingFiles ? " and working files" : ""));
            ScratchDir dir;
            writeFolder(dir, 3, 1000, c.extra);
            BuildArchiveOptions options;
            options.threads = threads;
            options.packInMemory = inMemory;
            options.packIntoWorkingFiles = workingFiles;
            const BuildOutcome outcome = buildArchive(dir.file(c.list).c_str(), options);
            EXPECT_EQ(outcome.status, BuildOutcome::Status::Failed);
            EXPECT_EQ(outcome.phase, c.phase);
            EXPECT_EQ(outcome.failure, c.failure);
            EXPECT_EQ(outcome.packFailure, c.packFailure);
            EXPECT_EQ(outcome.line, c.line);
            EXPECT_EQ(outcome.file, dir.file(c.file));
            if (threads == 1 || inMemory) {
                EXPECT_EQ(outcome.systemError, c.systemError);
            }
            EXPECT_FALSE(pathExists(dir.file("new.h4r")));
        }
    }
}

// A refused line carries why, on the window's path and on several threads
// alike. Windows' kinds arise only where its names are checked: elsewhere
// such a line names a data file like any other (here one that is missing).
TEST(BuildArchive, ARefusedLineCarriesWhy)
{
    struct Case {
        const char* what;
        std::string line;
        bool windowsNames;
        ListLineRefusal refusal;
    };
    const Case cases[] = {
        {"climbs out", "../bink.up.bik", false, ListLineRefusal::FolderInName},
        {"in a folder", "sub\\bink.down.bik", false, ListLineRefusal::FolderInName},
        {"blank line", "", false, ListLineRefusal::EmptyName},
        {"dot-dot", "..", false, ListLineRefusal::DotName},
        {"packed file name", "bink.p.H4D", false, ListLineRefusal::PackedExtension},
        {"the archive itself", "new.h4r", false, ListLineRefusal::TheArchiveItself},
        {"line of 255 characters", std::string(255, 'a'), false, ListLineRefusal::TooLong},
        {"name over 255 bytes with .h4d", std::string(252, 'a'), false, ListLineRefusal::NameTooLong},
        {"pointer path over 255 bytes with .h4d", "x|" + std::string(252, 'p'), false,
         ListLineRefusal::PointerPathTooLong},
        {"device", "CON.bik", true, ListLineRefusal::DeviceName},
        {"stream", "bink.a:stream", true, ListLineRefusal::ForbiddenCharacter},
        {"trailing dot", "bink.dot.", true, ListLineRefusal::TrailingDotOrSpace},
        {"trailing space", "bink.space ", true, ListLineRefusal::TrailingDotOrSpace},
        {"device, Windows' names not checked", "CON.bik", false, ListLineRefusal::None},
        {"stream, Windows' names not checked", "bink.a:stream", false, ListLineRefusal::None},
    };
    for (const Case& c : cases) {
        if (!c.windowsNames && windowsFileNames)
            continue; // on Windows its names are always checked
        for (const unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
            ScratchDir dir;
            writeFolder(dir, 2, 100, c.line + "\r\n");
            BuildArchiveOptions options;
            options.threads = threads;
            options.packInMemory = threads > 1;
            options.windowsFileNames = c.windowsNames;
            const BuildOutcome outcome = buildArchive(dir.file("list.h4l").c_str(), options);
            EXPECT_EQ(outcome.status, BuildOutcome::Status::Failed);
            EXPECT_EQ(outcome.line, 6u);
            EXPECT_EQ(outcome.packFailure,
                      c.refusal == ListLineRefusal::None ? PackFailure::SourceUnreadable : PackFailure::BadLine);
            EXPECT_EQ(outcome.lineRefusal, c.refusal);
        }
    }
}

// Packing in memory, and into working files (the command line's build),
// makes the archive the window's path makes through packed files, byte for
// byte, with the same outcome and the same files left in the folder, on
// one thread and on two: for every kind of line, empty files, a file too
// large to be packed in memory, and lines that share a packed file (which
// fail as they do through packed files, at the same entry, also where the
// sizes agree and the first append takes the data the last of them
// packed; an empty stored file's line leaves no packed file to take).
TEST(BuildArchive, InMemoryOrWorkingFilesTheSameAsThroughPackedFiles)
{
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"strings.a.txt", contentBytes(5000, 1)},
        {"sound.b.mp3", mixedBytes(70000, 2)},
        {"bink.c.bik", noiseBytes(3000, 3)},
        {"game_maps.d.h4c", contentBytes(2000, 4)},
        {"bink.empty.bik", {}},
        {"table.empty.txt", {}},
        {"unknown_type.e.dat", contentBytes(100, 5)},
        {"bitmap_raw.big.raw", mixedBytes((1 << 20) + 1000, 6)},
        {"strings.shared.txt", contentBytes(300, 7)},
        {"strings.shared.other", contentBytes(300, 8)},
        {"bink.same.bik", noiseBytes(3000, 9)},
        {"bink.same.other", noiseBytes(3000, 10)},
        {"bink.empty.other", noiseBytes(700, 11)},
        {"bink.c.empty", {}},
        {"bitmap_raw.big.other", mixedBytes((1 << 20) + 2000, 12)},
    };
    const std::vector<std::pair<const char*, std::vector<std::string>>> lists = {
        {"every kind of line",
         {"strings.a.txt", "sound.b.mp3", "font.p|fonts/p.fnt", "bink.c.bik", "game_maps.d.h4c", "bink.empty.bik",
          "table.empty.txt", "unknown_type.e.dat", "bitmap_raw.big.raw", "[End]"}},
        {"no entries", {"[End]"}},
        {"lines sharing a packed file", {"strings.a.txt", "strings.shared.txt", "strings.shared.other", "[End]"}},
        {"lines sharing a packed file of one size", {"bink.same.bik", "strings.a.txt", "bink.same.other", "[End]"}},
        {"an empty stored file and a line sharing its packed file", {"bink.empty.bik", "bink.empty.other", "[End]"}},
        {"a line sharing the packed file of an empty stored file", {"bink.c.bik", "bink.c.empty", "[End]"}},
        {"a large file and a line sharing its packed file",
         {"bitmap_raw.big.raw", "strings.a.txt", "bitmap_raw.big.other", "[End]"}},
        {"a missing file", {"strings.a.txt", "sound.gone.mp3", "[End]"}},
    };
    for (const auto& list : lists) {
        std::string text = "[H4R File List]\r\nnew.h4r\r\n" + std::to_string(list.second.size()) + "\r\n";
        for (const std::string& line : list.second)
            text += line + (line == "[End]" ? "" : "\r\n");
        struct Result {
            BuildOutcome outcome;
            Bytes archive;
            std::set<std::string> folder;
        };
        // the window's path; in memory on one thread and two; into
        // working files, with memory (the command line's) and without
        struct Run {
            unsigned threads;
            bool inMemory;
            bool workingFiles;
        };
        const Run runs[] = {{1, false, false}, {1, true, false}, {2, true, false}, {2, true, true}, {1, false, true}};
        std::vector<Result> results;
        for (const Run& run : runs) {
            ScratchDir dir;
            for (const auto& file : files)
                ASSERT_TRUE(writeBytes(dir.file(file.first), file.second));
            ASSERT_TRUE(writeText(dir.file("list.h4l"), text));
            BuildArchiveOptions options;
            options.threads = run.threads;
            options.packInMemory = run.inMemory;
            options.packIntoWorkingFiles = run.workingFiles;
            options.removePackedFiles = true;
            Result result;
            result.outcome = buildArchive(dir.file("list.h4l").c_str(), options);
            result.archive = pathExists(dir.file("new.h4r")) ? readBytes(dir.file("new.h4r")) : Bytes();
            result.folder = listDirectory(dir.path());
            results.push_back(result);
        }
        for (std::size_t run = 1; run < results.size(); ++run) {
            SCOPED_TRACE(std::string(list.first) + ", run " + std::to_string(run));
            EXPECT_EQ(results[run].outcome.status, results[0].outcome.status);
            EXPECT_EQ(results[run].outcome.phase, results[0].outcome.phase);
            EXPECT_EQ(results[run].outcome.failure, results[0].outcome.failure);
            EXPECT_EQ(results[run].outcome.entry, results[0].outcome.entry);
            EXPECT_EQ(results[run].outcome.systemError, results[0].outcome.systemError);
            EXPECT_EQ(results[run].outcome.entries, results[0].outcome.entries);
            EXPECT_TRUE(results[run].archive == results[0].archive);
            EXPECT_EQ(results[run].folder, results[0].folder);
        }
    }
}

// Packed files of 30 KB each fit a file size limit of 100 KB, the archive
// does not: the append phase fails with the system's reason, not as a
// packed file gone missing, and the archive is not made. Packed in memory,
// the data are written while the build still packs; that writing fails
// first, and the build then fails just as through packed files, at the
// same entry.
TEST(BuildArchive, FullDiskWhileAppendingGivesTheSystemsReason)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs fork and a file size limit, which Windows has not";
#else
    std::vector<int> failedEntries;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run == 0 ? "through packed files" : run == 1 ? "in memory" : "in memory on two threads");
        ScratchDir dir;
        writeFolder(dir, 6, 30000);
        BuildArchiveOptions options;
        options.packInMemory = run > 0;
        options.threads = run == 2 ? 2 : 1;
        const int result = runWithFileSizeLimit(100000, [&dir, &options] {
            const BuildOutcome outcome = buildArchive(dir.file("list.h4l").c_str(), options);
            return outcome.phase == BuildPhase::Append && outcome.failure == BuildFailure::AppendFailed &&
                           outcome.systemError == EFBIG
                       ? static_cast<int>(outcome.entry)
                       : 100 + static_cast<int>(outcome.phase);
        });
        EXPECT_LT(result, 6);
        failedEntries.push_back(result);
        EXPECT_FALSE(pathExists(dir.file("new.h4r")));
    }
    EXPECT_EQ(failedEntries, std::vector<int>(3, failedEntries[0]));
#endif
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

// A data file that is a symlink leading out of the list's folder (a shared
// folder's list could otherwise pack any file the user can read) fails its
// line, before the file is opened, on every path, unless links are
// followed; a link that stays inside the folder is packed like a file.
TEST(BuildArchive, ADataFileLinkedFromOutsideTheFolderIsRefusedUnlessFollowed)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs symlinks, which Windows gives only to privileged users";
#else
    struct Case {
        const char* what;
        const char* line; // the third data line
        bool follow;
        bool built;
        std::string target; // relative to the outer folder; "" for none
    };
    const Case cases[] = {
        {"a link out of the folder", "strings.secret.txt", false, false, "outside/id_rsa"},
        {"a link out of the folder that leads nowhere", "strings.dangling.txt", false, false, ""},
        {"a link out of the folder, followed", "strings.secret.txt", true, true, ""},
        {"a link inside the folder", "strings.inside.txt", false, true, ""},
    };
    for (const Case& c : cases) {
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(std::string(c.what) + (run == 0 ? ", window" : run == 1 ? ", two threads" : ", command line"));
            ScratchDir root;
            ASSERT_TRUE(std::filesystem::create_directory(root.file("mods")));
            ASSERT_TRUE(std::filesystem::create_directory(root.file("outside")));
            ASSERT_TRUE(writeText(root.file("outside/id_rsa"), "a private key"));
            const std::string folder = root.file("mods");
            ASSERT_TRUE(writeText(folder + "/strings.a.txt", "a few words"));
            ASSERT_EQ(symlink("../outside/id_rsa", (folder + "/strings.secret.txt").c_str()), 0);
            ASSERT_EQ(symlink("../outside/gone", (folder + "/strings.dangling.txt").c_str()), 0);
            ASSERT_EQ(symlink("strings.a.txt", (folder + "/strings.inside.txt").c_str()), 0);
            ASSERT_TRUE(writeText(folder + "/list.h4l", std::string("[H4R File List]\r\nnew.h4r\r\n3\r\n") +
                                                            "strings.a.txt\r\nfont.p|fonts/p.fnt\r\n" + c.line +
                                                            "\r\n[End]"));
            BuildArchiveOptions options;
            options.threads = run == 0 ? 1 : 2;
            options.packInMemory = run == 2;
            options.packIntoWorkingFiles = run == 2;
            options.followLinks = c.follow;
            const BuildOutcome outcome = buildArchive((folder + "/list.h4l").c_str(), options);
            EXPECT_EQ(pathExists(folder + "/new.h4r"), c.built);
            if (c.built) {
                EXPECT_EQ(outcome.status, BuildOutcome::Status::Built);
                EXPECT_EQ(outcome.entries, 3u);
                continue;
            }
            EXPECT_EQ(outcome.status, BuildOutcome::Status::Failed);
            EXPECT_EQ(outcome.phase, BuildPhase::Pack);
            EXPECT_EQ(outcome.packFailure, PackFailure::LinkOutside);
            EXPECT_EQ(outcome.line, 6u);
            EXPECT_EQ(outcome.file, folder + "/" + c.line);
            EXPECT_EQ(outcome.linkTarget,
                      c.target.empty() ? std::string() : std::filesystem::canonical(root.file(c.target)).string());
        }
    }
#endif
}
