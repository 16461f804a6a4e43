// Writing an archive from a plan: kept entries keep their stored bytes and
// records, files become the entries the build makes of them, and every
// failure or stop leaves the old archive and its folder as they were.
#include "BuildSequence.h"
#include "SampleArchives.h"
#include "ScratchDir.h"
#include "UnnamedFiles.h"

#include "ArchiveDirectory.h"
#include "format/openarchive.h"
#include "ops/rewritearchive.h"
#include "ops/rewriteplan.h"
#include "ops/failuretexts.h"
#include "platform/streamio.h"
#include "platform/streams.h"
#include "platform/workingfiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>
#endif

using namespace qel;

namespace {

// Records the build never writes (dates, extra values, an odd compression
// code, a pointer with an extra value), so keeping them shows.
Bytes sourceArchive()
{
    std::vector<FixtureEntry> records(5);
    std::vector<Bytes> data;
    records[0] = {0, 0, 3000, 1000000000u, "strings.intro.h4d", "", 7, 3};
    data.push_back(gzipBytes(contentBytes(3000, 1)));
    records[1] = {0, 0, 5000, 1200000000u, "bink.movie.h4d", "", 9, 1};
    data.push_back(noiseBytes(5000, 2));
    records[2] = {0, 0, 0, 1300000000u, "font.big.h4d", "fonts/big.h4d", 11, 3};
    data.push_back(Bytes());
    records[3] = {0, 0, 700, 1400000000u, "table.units.h4d", "odd/path", 13, 2};
    data.push_back(gzipBytes(contentBytes(700, 3)));
    records[4] = {0, 0, 2000, 1500000000u, "strings.intro.h4d", "", 15, 3};
    data.push_back(gzipBytes(contentBytes(2000, 4)));
    return ArchiveBuilder::withData(records, data);
}

// Entry index's stored bytes.
Bytes storedBytes(const Bytes& archive, const ArchiveDirectory& d, ui32 index)
{
    return Bytes(archive.begin() + d.offsets[index], archive.begin() + d.offsets[index] + d.sizes[index]);
}

// Everything of a record but the offset.
void expectSameRecord(const ArchiveDirectory& a, ui32 i, const ArchiveDirectory& b, ui32 j)
{
    EXPECT_STREQ(a.names[i].data(), b.names[j].data());
    EXPECT_STREQ(a.paths[i].data(), b.paths[j].data());
    EXPECT_EQ(a.types[i], b.types[j]);
    EXPECT_EQ(a.sizes[i], b.sizes[j]);
    EXPECT_EQ(a.unpackedSizes[i], b.unpackedSizes[j]);
    EXPECT_EQ(a.dates[i], b.dates[j]);
    EXPECT_EQ(a.extras[i], b.extras[j]);
    EXPECT_EQ(a.compressions[i], b.compressions[j]);
}

struct Loaded {
    ArchiveDirectory directory;
    Bytes bytes;
};

void load(Loaded& loaded, const std::string& path)
{
    ASSERT_TRUE(isReadable(openArchive(loaded.directory, path.c_str()).kind())) << path;
    loaded.bytes = readBytes(path);
}

// The archive a build makes of a list naming files in folder.
Bytes builtFrom(const ScratchDir& dir, const std::vector<std::string>& files)
{
    std::string list = "[H4R File List]\r\nbuilt.h4r\r\n" + std::to_string(files.size()) + "\r\n";
    for (const std::string& file : files)
        list += file + "\r\n";
    writeText(dir.file("built.h4l"), list + "[End]");
    EXPECT_TRUE(buildFromList(dir.file("built.h4l")));
    return readBytes(dir.file("built.h4r"));
}

// fork, pipes, signals and system call filters are POSIX's (Linux's).
#ifndef _WIN32
// Runs body in a forked child, which calls reached() at the point it is to
// be killed at: that tells this process through a pipe and waits there,
// and this process kills it with SIGKILL. True when the child got there
// and was killed; false when it ended without getting there.
using StopPoint = std::function<void()>;
bool killWhenReached(const std::function<void(const StopPoint& reached)>& body)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const int tell = pipeEnds[1];
        body([tell] {
            const char byte = 1;
            if (write(tell, &byte, 1) == 1)
                for (;;)
                    pause();
        });
        _exit(0);
    }
    close(pipeEnds[1]);
    char byte = 0;
    const bool reached = child > 0 && read(pipeEnds[0], &byte, 1) == 1;
    close(pipeEnds[0]);
    if (reached)
        kill(child, SIGKILL);
    int status = 0;
    const bool ended = child > 0 && waitpid(child, &status, 0) == child;
    return reached && ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Runs body in a forked child; its result is the child's exit code, -1
// when the child did not exit.
int exitCodeInChild(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(body());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Data files for create: one over the 1 MiB that packing in memory takes,
// so it goes into a working file, and small ones of several types; in
// plan order.
std::vector<std::string> writeCreateInputs(const ScratchDir& dir)
{
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"sound.large.wav", mixedBytes(3u << 19, 1)}, {"bink.large.bik", noiseBytes(5u << 18, 2)},
        {"strings.a.txt", contentBytes(20000, 3)},   {"table.b.txt", contentBytes(300, 4)},
        {"game_maps.c.h4c", contentBytes(900, 5)},   {"table.empty.txt", Bytes()},
    };
    std::vector<std::string> paths;
    for (const auto& [name, content] : files) {
        writeBytes(dir.file(name), content);
        paths.push_back(dir.file(name));
    }
    return paths;
}

// The names beside the archive that start as working folders' do.
std::set<std::string> workingFolders(const std::string& folder)
{
    std::set<std::string> found;
    for (const std::string& name : listDirectory(folder)) {
        if (name.rfind(WorkingFolderPrefix, 0) == 0)
            found.insert(name);
    }
    return found;
}
#endif

} // namespace

TEST(RewriteArchive, UpdateKeepsEveryOtherEntryAndPacksTheFileAsTheBuildDoes)
{
    ScratchDir dir;
    const std::string archivePath = dir.file("data.h4r");
    ASSERT_TRUE(writeBytes(archivePath, sourceArchive()));
    ASSERT_TRUE(writeBytes(dir.file("strings.intro.txt"), contentBytes(4321, 20)));
    ASSERT_TRUE(writeBytes(dir.file("bink.extra.bik"), noiseBytes(2500, 21)));
    Loaded old;
    load(old, archivePath);

    PlanSettings dateZero;
    dateZero.date = 0;
    const ArchivePlan plan =
        planUpdate(old.directory, {dir.file("strings.intro.txt"), dir.file("bink.extra.bik")}, dateZero);
    ASSERT_EQ(plan.problem, PlanProblem::None);
    ASSERT_EQ(plan.changes.size(), 2u);
    EXPECT_EQ(plan.changes[0].kind, PlanChange::Kind::Replace);
    EXPECT_EQ(plan.changes[0].entry, 0u); // the first of the two of that name
    EXPECT_EQ(plan.changes[1].kind, PlanChange::Kind::Add);
    EXPECT_EQ(plan.changes[1].entryName, "bink.extra.h4d");

    const RewriteOutcome outcome = rewriteArchive(plan.entries, &old.directory, archivePath.c_str());
    ASSERT_EQ(outcome.status, RewriteOutcome::Status::Written) << describeRewriteFailure(outcome);
    EXPECT_EQ(outcome.entries, 6u);
    Loaded now;
    load(now, archivePath);
    EXPECT_EQ(outcome.bytes, now.bytes.size());
    ASSERT_EQ(now.directory.entryCount, 6u);
    for (ui32 i = 1; i < 5; ++i) {
        SCOPED_TRACE(i);
        expectSameRecord(old.directory, i, now.directory, i);
        EXPECT_EQ(storedBytes(now.bytes, now.directory, i), storedBytes(old.bytes, old.directory, i));
    }
    EXPECT_EQ(leftoverTemporaries(dir.path()), std::set<std::string>());

    // the replaced and the added entry are the build's entries of those files
    Loaded built;
    writeBytes(dir.file("built.h4r"), builtFrom(dir, {"strings.intro.txt", "bink.extra.bik"}));
    load(built, dir.file("built.h4r"));
    for (const auto& [mine, theirs] : {std::pair<ui32, ui32>{0, 0}, {5, 1}}) {
        SCOPED_TRACE(mine);
        expectSameRecord(now.directory, mine, built.directory, theirs);
        EXPECT_EQ(storedBytes(now.bytes, now.directory, mine), storedBytes(built.bytes, built.directory, theirs));
    }
    EXPECT_EQ(now.directory.compressions[5], CompressionStored);
}

// On one thread or several, packed in memory or in working files (the
// files over 1 MiB), the archive is the build's, byte for byte.
TEST(RewriteArchive, CreateFromFilesAndPointersIsTheBuildsArchive)
{
    ScratchDir dir;
    const std::vector<std::string> files = {"strings.a.txt", "bink.b.bik", "sound.c.wav", "odd.name",
                                            "sound.large.wav", "bink.large.bik"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::size_t size = i < 4 ? 20000 + 1000 * i : (3u << 19) + i;
        ASSERT_TRUE(writeBytes(dir.file(files[i]), mixedBytes(size, static_cast<unsigned>(i))));
    }
    std::vector<std::string> paths;
    for (const std::string& file : files)
        paths.push_back(dir.file(file));
    std::vector<std::string> lines = files;
    lines.push_back("font.big.fnt|fonts/big.fnt");
    const Bytes built = builtFrom(dir, lines);

    // dated as the build dates its entries, the archive is the build's
    PlanSettings dateZero;
    dateZero.date = 0;
    const ArchivePlan plan =
        planCreate(dir.file("new.h4r").c_str(), paths, {{"font.big.fnt", "fonts/big.fnt"}}, dateZero);
    ASSERT_EQ(plan.problem, PlanProblem::None);
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const RewriteOutcome outcome = rewriteArchive(plan.entries, nullptr, dir.file("new.h4r").c_str(), {}, {},
                                                      threads);
        ASSERT_EQ(outcome.status, RewriteOutcome::Status::Written) << describeRewriteFailure(outcome);
        EXPECT_EQ(readBytes(dir.file("new.h4r")), built);
    }
}

// Killed while packing or writing, on one thread or several: the working
// files and the new archive have no names, so nothing is left beside the
// archive.
TEST(RewriteArchive, AKilledRewriteLeavesNothingBesideTheArchive)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs fork and signals";
#else
    struct Case {
        RewritePhase phase;
        unsigned threads;
    };
    for (const Case& c : {Case{RewritePhase::Pack, 1}, Case{RewritePhase::Pack, 4}, Case{RewritePhase::Write, 4}}) {
        SCOPED_TRACE(static_cast<int>(c.phase) * 10 + c.threads);
        ScratchDir dir;
        const std::vector<std::string> inputs = writeCreateInputs(dir);
        const std::string archivePath = dir.file("new.h4r");
        const ArchivePlan plan = planCreate(archivePath.c_str(), inputs, {});
        ASSERT_EQ(plan.problem, PlanProblem::None);
        const std::set<std::string> before = listDirectory(dir.path());

        // both large files are packed by the third entry
        EXPECT_TRUE(killWhenReached([&](const StopPoint& reached) {
            RewriteProgress progress;
            progress.entryDone = [&](RewritePhase phase, ui32 done, ui32) {
                if (phase == c.phase && done == 3)
                    reached();
                return true;
            };
            rewriteArchive(plan.entries, nullptr, archivePath.c_str(), progress, {}, c.threads);
        }));
        EXPECT_EQ(listDirectory(dir.path()), before);
    }
#endif
}

// Where the file system has no unnamed files, the working files stand in a
// locked working folder. The folder a killed rewrite left is removed by the
// next one beside it; a folder whose lock is held, as a running rewrite
// holds it, is kept.
TEST(RewriteArchive, WithoutUnnamedFilesTheNextRunRemovesAKilledRunsFolder)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs unnamed files and flock";
#else
    ScratchDir dir;
    if (!unnamedFilesCanBeRefused(dir.path()))
        GTEST_SKIP() << "cannot filter system calls here";
    const std::vector<std::string> inputs = writeCreateInputs(dir);
    const std::string archivePath = dir.file("new.h4r");
    const ArchivePlan plan = planCreate(archivePath.c_str(), inputs, {});
    ASSERT_EQ(plan.problem, PlanProblem::None);

    ASSERT_TRUE(killWhenReached([&](const StopPoint& reached) {
        RewriteProgress progress;
        progress.entryDone = [&](RewritePhase phase, ui32 done, ui32) {
            if (phase == RewritePhase::Pack && done == 3)
                reached();
            return true;
        };
        if (refuseUnnamedFiles())
            rewriteArchive(plan.entries, nullptr, archivePath.c_str(), progress, {}, 2);
    }));
    const std::set<std::string> left = workingFolders(dir.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(pathExists(dir.file(*left.begin() + "/" + WorkingLockName)));

    const std::string held = dir.file(std::string(WorkingFolderPrefix) + "held00");
    ASSERT_TRUE(std::filesystem::create_directory(held));
    const int lock = open((held + "/" + WorkingLockName).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const int written = exitCodeInChild([&] {
        if (!refuseUnnamedFiles())
            return 1;
        const RewriteOutcome outcome = rewriteArchive(plan.entries, nullptr, archivePath.c_str(), {}, {}, 2);
        return outcome.status == RewriteOutcome::Status::Written ? 0 : 2;
    });
    close(lock);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(workingFolders(dir.path()), std::set<std::string>{held.substr(dir.prefix().size())});
    EXPECT_TRUE(pathExists(archivePath));
#endif
}

TEST(RewriteArchive, RemovePlanKeepsTheOthersInOrder)
{
    ScratchDir dir;
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), sourceArchive()));
    Loaded old;
    load(old, dir.file("data.h4r"));
    old.directory.selected = {0, 1, 1, 0, 0};
    const ArchivePlan plan = planRemove(old.directory);
    ASSERT_EQ(plan.changes.size(), 2u);
    EXPECT_EQ(plan.changes[1].entryName, "font.big.h4d");

    const RewriteOutcome outcome = rewriteArchive(plan.entries, &old.directory, dir.file("data.h4r").c_str());
    ASSERT_EQ(outcome.status, RewriteOutcome::Status::Written);
    Loaded now;
    load(now, dir.file("data.h4r"));
    ASSERT_EQ(now.directory.entryCount, 3u);
    const ui32 keptFrom[] = {0, 3, 4};
    for (ui32 i = 0; i < 3; ++i) {
        expectSameRecord(old.directory, keptFrom[i], now.directory, i);
        EXPECT_EQ(storedBytes(now.bytes, now.directory, i), storedBytes(old.bytes, old.directory, keptFrom[i]));
    }
}

// Every way a rewrite can end early: the old archive is byte for byte what
// it was, and no working file or folder is left beside it.
TEST(RewriteArchive, FailuresAndStopsLeaveTheOldArchive)
{
    enum class Fault {
        MissingFile,
        SourceChanged,
        StopWhilePacking,
        StopWhileWriting,
        StopInsideACopy,
        StopBeforeReplacing,
        FullDisk,
    };
    struct Case {
        const char* what;
        Fault fault;
        RewriteOutcome::Status status;
        RewritePhase phase;
        RewriteFailure failure;
        PackFailure packFailure;
    };
    const Case cases[] = {
        {"missing data file", Fault::MissingFile, RewriteOutcome::Status::Failed, RewritePhase::Pack,
         RewriteFailure::Pack, PackFailure::SourceUnreadable},
        {"source changed since load", Fault::SourceChanged, RewriteOutcome::Status::Failed, RewritePhase::Source,
         RewriteFailure::SourceChanged, PackFailure::None},
        {"stop while packing", Fault::StopWhilePacking, RewriteOutcome::Status::Stopped, RewritePhase::Pack,
         RewriteFailure::None, PackFailure::None},
        {"stop while writing", Fault::StopWhileWriting, RewriteOutcome::Status::Stopped, RewritePhase::Write,
         RewriteFailure::None, PackFailure::None},
        {"stop inside a copy", Fault::StopInsideACopy, RewriteOutcome::Status::Stopped, RewritePhase::Write,
         RewriteFailure::None, PackFailure::None},
        // a signal that came while the complete archive was synced
        {"stop before replacing", Fault::StopBeforeReplacing, RewriteOutcome::Status::Stopped, RewritePhase::Finish,
         RewriteFailure::None, PackFailure::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string archivePath = dir.file("data.h4r");
        // one large kept entry, so a copy runs long enough to be stopped inside
        std::vector<SampleEntry> entries = sampleEntries();
        entries.push_back({"bink.large.h4d", "", noiseBytes(3u << 20, 9), false, 0});
        ASSERT_TRUE(writeBytes(archivePath, layOut(entries).bytes));
        ASSERT_TRUE(writeBytes(dir.file("strings.intro.txt"), contentBytes(5000, 30)));
        Loaded old;
        load(old, archivePath);
        ArchivePlan plan = planUpdate(old.directory, {dir.file("strings.intro.txt")});
        ASSERT_EQ(plan.problem, PlanProblem::None);
        const std::set<std::string> before = listDirectory(dir.path());

        RewriteProgress progress;
        BlockProgress block;
        if (c.fault == Fault::MissingFile)
            std::remove(dir.file("strings.intro.txt").c_str());
        if (c.fault == Fault::SourceChanged) {
            ASSERT_TRUE(writeBytes(archivePath, concat({old.bytes, bytesOf("x")})));
        }
        if (c.fault == Fault::StopWhilePacking || c.fault == Fault::StopWhileWriting) {
            const RewritePhase at = c.fault == Fault::StopWhilePacking ? RewritePhase::Pack : RewritePhase::Write;
            progress.entryDone = [at](RewritePhase phase, ui32 done, ui32) { return phase != at || done < 2; };
        }
        if (c.fault == Fault::StopInsideACopy)
            block = [](std::uint64_t bytes) { return bytes < (1u << 20); };
        if (c.fault == Fault::StopBeforeReplacing)
            progress.entryDone = [](RewritePhase phase, ui32, ui32) { return phase != RewritePhase::Finish; };
        const Bytes expected = readBytes(archivePath);

        const RewriteOutcome outcome = rewriteArchive(plan.entries, &old.directory, archivePath.c_str(), progress, block);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.phase, c.phase);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(outcome.packFailure, c.packFailure);
        if (c.fault == Fault::MissingFile) {
            EXPECT_EQ(outcome.systemError, ENOENT);
            EXPECT_EQ(outcome.file, dir.file("strings.intro.txt"));
        }
        EXPECT_EQ(readBytes(archivePath), expected);
        std::set<std::string> after = listDirectory(dir.path());
        if (c.fault == Fault::MissingFile)
            after.insert("strings.intro.txt");
        EXPECT_EQ(after, before);
    }
}

// Another program changes the archive after the rewrite opened it, here
// once the last entry is written: what that program left at the archive's
// name stays, and the new archive is gone.
// The old archive's time lies in the past, so that a write of the same
// size within the clock's granularity still shows.
TEST(RewriteArchive, AnArchiveChangedMeanwhileIsKept)
{
    enum class Change { RenamedOnto, WrittenInPlace, Appended, Removed };
    struct Case {
        const char* what;
        Change change;
        int systemError;
    };
    const Case cases[] = {
        {"another archive renamed onto it", Change::RenamedOnto, 0},
        {"written in place, same size", Change::WrittenInPlace, 0},
        {"appended to", Change::Appended, 0},
        {"removed", Change::Removed, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string archivePath = dir.file("data.h4r");
        ASSERT_TRUE(writeBytes(archivePath, sourceArchive()));
        {
            FileHandle archive;
            ASSERT_TRUE(openFile(archivePath.c_str(), "r+b", archive));
            ASSERT_TRUE(setModifiedTime(archive.get(), 1000000000));
        }
        ASSERT_TRUE(writeBytes(dir.file("strings.intro.txt"), contentBytes(4321, 20)));
        Loaded old;
        load(old, archivePath);
        const ArchivePlan plan = planUpdate(old.directory, {dir.file("strings.intro.txt")});
        ASSERT_EQ(plan.problem, PlanProblem::None);

        Bytes theirs = old.bytes;
        RewriteProgress progress;
        progress.entryDone = [&](RewritePhase phase, ui32 done, ui32 steps) {
            if (phase != RewritePhase::Write || done < steps)
                return true;
            switch (c.change) {
            case Change::RenamedOnto:
                writeBytes(dir.file("other.h4r"), theirs);
                EXPECT_TRUE(replaceFile(dir.file("other.h4r"), archivePath));
                break;
            case Change::WrittenInPlace: {
                theirs[theirs.size() - 1] ^= 0xFF;
                FileHandle file(std::fopen(archivePath.c_str(), "r+b"));
                std::fseek(file.get(), -1, SEEK_END);
                std::fputc(theirs.back(), file.get());
                break;
            }
            case Change::Appended: {
                theirs.push_back('x');
                FileHandle file(std::fopen(archivePath.c_str(), "ab"));
                std::fputc('x', file.get());
                break;
            }
            case Change::Removed:
                EXPECT_TRUE(removeFile(archivePath));
                break;
            }
            return true;
        };
        const RewriteOutcome outcome = rewriteArchive(plan.entries, &old.directory, archivePath.c_str(), progress);
        EXPECT_EQ(outcome.status, RewriteOutcome::Status::Failed);
        EXPECT_EQ(outcome.phase, RewritePhase::Finish);
        EXPECT_EQ(outcome.failure, RewriteFailure::TargetChanged);
        EXPECT_EQ(outcome.file, archivePath);
        EXPECT_EQ(outcome.systemError, c.systemError);
        if (c.change == Change::Removed) {
            EXPECT_FALSE(pathExists(archivePath));
        } else {
            EXPECT_EQ(readBytes(archivePath), theirs);
        }
        EXPECT_EQ(leftoverTemporaries(dir.path()), std::set<std::string>());
    }
}

TEST(RewriteArchive, FullDiskLeavesTheOldArchive)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs fork and a file size limit, which Windows has not";
#else
    ScratchDir dir;
    const std::string archivePath = dir.file("data.h4r");
    std::vector<SampleEntry> entries = sampleEntries();
    entries.push_back({"bink.large.h4d", "", noiseBytes(1u << 20, 9), false, 0});
    ASSERT_TRUE(writeBytes(archivePath, layOut(entries).bytes));
    ASSERT_TRUE(writeBytes(dir.file("strings.intro.txt"), contentBytes(5000, 30)));
    const Bytes old = readBytes(archivePath);
    const int code = runWithFileSizeLimit(old.size() / 2, [&] {
        ArchiveDirectory source;
        static_cast<void>(openArchive(source, archivePath.c_str()));
        const ArchivePlan plan = planUpdate(source, {dir.file("strings.intro.txt")});
        const RewriteOutcome outcome = rewriteArchive(plan.entries, &source, archivePath.c_str());
        const bool failedWriting =
            outcome.failure == RewriteFailure::WriteFailed || outcome.failure == RewriteFailure::CannotFinish;
        return outcome.status == RewriteOutcome::Status::Failed && failedWriting && outcome.systemError == EFBIG ? 0
                                                                                                                : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readBytes(archivePath), old);
    EXPECT_EQ(leftoverTemporaries(dir.path()), std::set<std::string>());
#endif
}

TEST(RewritePlan, CreateTakesAFoldersRegularFilesInByteOrder)
{
    ScratchDir dir;
    const std::string in = dir.file("in");
    ASSERT_TRUE(std::filesystem::create_directories(fsPath(in + "/sub")));
    for (const char* name : {"table.b.txt", "Table.a.txt", "strings.\xC3\xA0.txt", "data.h4l", "x.h4d", "out.h4r"})
        ASSERT_TRUE(writeText(in + "/" + name, name));
    // Windows names are UTF-16, so none holds bytes that are no UTF-8, and
    // its links need a privilege: both are POSIX's here.
#ifndef _WIN32
    constexpr bool posixNames = true;
    ASSERT_TRUE(writeText(in + "/strings.\xE9.txt", "strings.\xE9.txt"));
    ASSERT_TRUE(writeText(dir.file("outside.txt"), "outside"));
    std::filesystem::create_symlink("../outside.txt", in + "/table.out.txt");
    std::filesystem::create_symlink("table.b.txt", in + "/table.in.txt");
    std::filesystem::create_symlink("sub/../../in/Table.a.txt", in + "/table.round.txt");
#else
    constexpr bool posixNames = false;
#endif

    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        PlanSettings settings;
        settings.followLinks = follow;
        const ArchivePlan plan = planCreate((in + "/out.h4r").c_str(), {in}, {}, settings);
        ASSERT_EQ(plan.problem, PlanProblem::None);
        std::vector<std::string> files;
        std::vector<std::string> names;
        for (const PlannedEntry& entry : plan.entries) {
            files.push_back(entry.file.substr(in.size() + 1));
            names.push_back(entry.name);
        }
        std::vector<std::string> expected = {"Table.a.txt", "strings.\xC3\xA0.txt"};
        if (posixNames)
            expected.push_back("strings.\xE9.txt");
        expected.push_back("table.b.txt");
        if (posixNames) {
            expected.push_back("table.in.txt");
            if (follow)
                expected.push_back("table.out.txt");
            expected.push_back("table.round.txt");
        }
        EXPECT_EQ(files, expected);
        // the entry is named by the Latin-1 of the file's name; the file
        // is still read by its own
        EXPECT_EQ(names[1], "strings.\xE0.txt");

        std::vector<std::string> skipped;
        for (const SkippedItem& item : plan.skipped) {
            skipped.push_back(item.path.substr(in.size() + 1));
            if (item.reason == SkippedItem::Reason::LinkOutside) {
                EXPECT_EQ(item.target, std::filesystem::canonical(dir.file("outside.txt")).string());
            }
        }
        const std::vector<std::string> expectedSkipped = follow || !posixNames
                                                             ? std::vector<std::string>{"sub", "x.h4d"}
                                                             : std::vector<std::string>{"sub", "table.out.txt", "x.h4d"};
        EXPECT_EQ(skipped, expectedSkipped);
        EXPECT_EQ(plan.skipped.back().reason, SkippedItem::Reason::PackedFile);
    }
}

// A file's entry carries the file's modification time, clamped to 32 bits,
// unless the plan gives every entry one date; the rewrite writes the
// plan's dates and keeps those of kept entries.
TEST(RewritePlan, EntriesAreDatedByTheirFilesOrOneDate)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs modification times before 1970 and utimensat";
#else
    ScratchDir dir;
    struct Dated {
        const char* file;
        std::int64_t seconds;
        ui32 date;
    };
    const Dated files[] = {
        {"strings.a.txt", 1700000000, 1700000000u},
        {"strings.b.txt", 4294967295LL, 0xFFFFFFFFu},
        {"strings.c.txt", 5000000000LL, 0xFFFFFFFFu},
        {"strings.d.txt", -86400, 0},
    };
    std::vector<std::string> paths;
    for (const Dated& file : files) {
        const std::string path = dir.file(file.file);
        ASSERT_TRUE(writeText(path, file.file));
        const timespec times[2] = {{file.seconds, 500000000}, {file.seconds, 500000000}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        if (status.st_mtim.tv_sec != file.seconds)
            GTEST_SKIP() << "this file system does not hold the time " << file.seconds;
        paths.push_back(path);
    }

    const ArchivePlan own = planCreate(dir.file("own.h4r").c_str(), paths, {{"font.a", "fonts/a"}});
    ASSERT_EQ(own.problem, PlanProblem::None);
    ASSERT_EQ(rewriteArchive(own.entries, nullptr, dir.file("own.h4r").c_str()).status,
              RewriteOutcome::Status::Written);
    Loaded created;
    load(created, dir.file("own.h4r"));
    ASSERT_EQ(created.directory.entryCount, 5u);
    for (ui32 i = 0; i < 4; ++i)
        EXPECT_EQ(created.directory.dates[i], files[i].date) << files[i].file;
    EXPECT_EQ(created.directory.dates[4], 0u);

    PlanSettings oneDate;
    oneDate.date = 1234567890u;
    const ArchivePlan fixed = planCreate(dir.file("fixed.h4r").c_str(), paths, {{"font.a", "fonts/a"}}, oneDate);
    for (const PlannedEntry& entry : fixed.entries)
        EXPECT_EQ(entry.date, 1234567890u);

    // update: the replaced and the added entry are dated, the others kept
    ASSERT_TRUE(writeText(dir.file("strings.e.txt"), "e"));
    const ArchivePlan update = planUpdate(created.directory, {dir.file("strings.e.txt"), paths[3]}, oneDate);
    ASSERT_EQ(update.problem, PlanProblem::None);
    ASSERT_EQ(rewriteArchive(update.entries, &created.directory, dir.file("own.h4r").c_str()).status,
              RewriteOutcome::Status::Written);
    Loaded now;
    load(now, dir.file("own.h4r"));
    ASSERT_EQ(now.directory.entryCount, 6u);
    const ui32 expected[] = {1700000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 1234567890u, 0, 1234567890u};
    for (ui32 i = 0; i < 6; ++i)
        EXPECT_EQ(now.directory.dates[i], expected[i]) << i;
#endif
}

// A file's entry name is its name's Latin-1: update replaces the entry a
// UTF-8 name spells instead of adding a second, and a name Latin-1 cannot
// spell, or one extraction could not write back, is refused.
TEST(RewritePlan, UpdateFindsTheEntryAUtf8NameSpells)
{
    ScratchDir dir;
    std::vector<SampleEntry> entries = sampleEntries();
    entries.push_back({"strings.caf\xE9.h4d", "", contentBytes(100, 7), false, 0});
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(entries).bytes));
    Loaded old;
    load(old, dir.file("data.h4r"));
    // Windows allows no control character in a file name
#ifdef _WIN32
    const std::vector<std::string> refusedNames = {"strings.\xE6\x97\xA5.txt"};
#else
    const std::vector<std::string> refusedNames = {"strings.\xE6\x97\xA5.txt", "strings.a\rb.txt"};
#endif
    ASSERT_TRUE(writeText(dir.file("strings.caf\xC3\xA9.txt"), "strings.caf\xC3\xA9.txt"));
    for (const std::string& name : refusedNames)
        ASSERT_TRUE(writeText(dir.file(name), name));

    const ArchivePlan plan = planUpdate(old.directory, {dir.file("strings.caf\xC3\xA9.txt")});
    ASSERT_EQ(plan.problem, PlanProblem::None);
    ASSERT_EQ(plan.changes.size(), 1u);
    EXPECT_EQ(plan.changes[0].kind, PlanChange::Kind::Replace);
    EXPECT_EQ(plan.changes[0].entry, old.directory.entryCount - 1);
    ASSERT_EQ(rewriteArchive(plan.entries, &old.directory, dir.file("data.h4r").c_str()).status,
              RewriteOutcome::Status::Written);
    Loaded now;
    load(now, dir.file("data.h4r"));
    ASSERT_EQ(now.directory.entryCount, old.directory.entryCount);
    EXPECT_STREQ(now.directory.names[now.directory.entryCount - 1].data(), "strings.caf\xE9.h4d");
    EXPECT_EQ(now.directory.unpackedSizes[now.directory.entryCount - 1],
              std::string("strings.caf\xC3\xA9.txt").size());

    for (const std::string& refused : refusedNames) {
        SCOPED_TRACE(refused);
        const ArchivePlan bad = planUpdate(now.directory, {dir.file(refused)});
        EXPECT_EQ(bad.problem, PlanProblem::RefusedName);
        EXPECT_EQ(bad.file, dir.file(refused));
        EXPECT_NE(bad.nameFault.kind, NameFault::Kind::None);
    }
}

TEST(RewritePlan, InputsThatCannotBeEntriesAreRefusedByName)
{
    ScratchDir dir;
    // a name no entry can have: a list's pointer separator, which Windows
    // allows in no file name; there one that Latin-1 cannot spell
#ifdef _WIN32
    const std::string badName = "strings.\xE6\x97\xA5.txt";
#else
    const std::string badName = "bad|name.txt";
#endif
    ASSERT_TRUE(writeText(dir.file("table.a.txt"), "a"));
    ASSERT_TRUE(writeText(dir.file("table.a.bin"), "b"));
    ASSERT_TRUE(writeText(dir.file("data.H4L"), "list"));
    ASSERT_TRUE(writeText(dir.file(badName), "x"));
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), sourceArchive()));
    ASSERT_TRUE(std::filesystem::create_directories(dir.file("folder")));
    Loaded archive;
    load(archive, dir.file("data.h4r"));

    struct Case {
        std::vector<std::string> files;
        PlanProblem problem;
        std::string file;
    };
    const Case cases[] = {
        {{"table.a.txt", "table.a.bin"}, PlanProblem::SameName, "table.a.bin"},
        {{"data.H4L"}, PlanProblem::ListFile, "data.H4L"},
        {{"data.h4r"}, PlanProblem::TheArchive, "data.h4r"},
        {{"folder"}, PlanProblem::NotRegular, "folder"},
        {{"gone.txt"}, PlanProblem::Missing, "gone.txt"},
        {{badName}, PlanProblem::RefusedName, badName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> files;
        for (const std::string& file : c.files)
            files.push_back(dir.file(file));
        const ArchivePlan plan = planUpdate(archive.directory, files);
        EXPECT_EQ(plan.problem, c.problem);
        EXPECT_EQ(plan.file, dir.file(c.file));
    }
    const ArchivePlan twice = planCreate(dir.file("new.h4r").c_str(), {dir.file("table.a.txt")},
                                         {{"table.a.x", "somewhere"}});
    EXPECT_EQ(twice.problem, PlanProblem::SameName);
    EXPECT_EQ(twice.otherFile, dir.file("table.a.txt"));
    EXPECT_EQ(twice.entryName, "table.a.h4d");
    EXPECT_EQ(planCreate(dir.file("new.h4l").c_str(), {dir.file("table.a.txt")}, {}).problem,
              PlanProblem::BadArchiveName);
}

// A kept record is copied as it is, which a name or path load cut to 255
// bytes no longer is: a plan that would keep such an entry is refused,
// naming every one, and so is a hand-made plan that keeps one; removing
// them is no copy and works.
TEST(RewritePlan, EntriesWhoseNameOrPathWasCutAreNeverCopied)
{
    ScratchDir dir;
    std::vector<SampleEntry> entries = sampleEntries();
    entries.push_back({"strings." + std::string(288, 'n') + ".h4d", "", contentBytes(10, 5), true, 0});
    entries.push_back({"font.p.h4d", std::string(300, 'p'), Bytes(), true, 0});
    entries.push_back({"table.q.h4d", std::string(300, 'q'), contentBytes(10, 6), true, 0});
    const std::string archivePath = dir.file("data.h4r");
    ASSERT_TRUE(writeBytes(archivePath, layOut(entries).bytes));
    ASSERT_TRUE(writeText(dir.file("strings.intro.txt"), "new"));
    Loaded old;
    load(old, archivePath);
    const std::vector<ui32> cut = {5, 6, 7};

    const ArchivePlan update = planUpdate(old.directory, {dir.file("strings.intro.txt")});
    EXPECT_EQ(update.problem, PlanProblem::CutEntries);
    EXPECT_EQ(update.cutEntries, cut);
    EXPECT_EQ(update.file, archivePath);
    old.directory.selected.assign(old.directory.entryCount, 0);
    old.directory.selected[0] = 1;
    const ArchivePlan removeOther = planRemove(old.directory);
    EXPECT_EQ(removeOther.problem, PlanProblem::CutEntries);
    EXPECT_EQ(removeOther.cutEntries, cut);

    RewritePlan keepsOne(1);
    keepsOne[0].keptIndex = 5;
    const RewriteOutcome refused = rewriteArchive(keepsOne, &old.directory, archivePath.c_str());
    EXPECT_EQ(refused.status, RewriteOutcome::Status::Failed);
    EXPECT_EQ(refused.failure, RewriteFailure::BadEntry);
    EXPECT_EQ(readBytes(archivePath), old.bytes);

    for (const ui32 entry : cut)
        old.directory.selected[entry] = 1;
    const ArchivePlan removeCut = planRemove(old.directory);
    ASSERT_EQ(removeCut.problem, PlanProblem::None);
    ASSERT_EQ(rewriteArchive(removeCut.entries, &old.directory, archivePath.c_str()).status,
              RewriteOutcome::Status::Written);
    Loaded now;
    load(now, archivePath);
    EXPECT_EQ(now.directory.entryCount, 4u);
}

// A sparse archive of almost 4 GiB: one stored entry fills it, so any
// entry more would put bytes past what 32-bit offsets address.
TEST(RewriteArchive, AnArchivePastFourGibibytesIsRefusedBeforeWriting)
{
    ScratchDir dir;
    const std::string archivePath = dir.file("huge.h4r");
    const ui32 dataBytes = 0xFFFFFF80u;
    FixtureEntry record{8, dataBytes, dataBytes, 0, "bink.big.h4d", "", 0, 1};
    Bytes head;
    ArchiveBuilder::putU32(head, ArchiveMagic);
    ArchiveBuilder::putU32(head, 8 + dataBytes);
    Bytes directory;
    ArchiveBuilder::putU32(directory, 1);
    ArchiveBuilder::putRecord(directory, record);
    {
        FileHandle file(std::fopen(archivePath.c_str(), "wb"));
        ASSERT_TRUE(file);
        ASSERT_EQ(std::fwrite(head.data(), 1, head.size(), file.get()), head.size());
        const SystemResult moved = seekStream(file.get(), 8 + std::uint64_t(dataBytes));
        ASSERT_TRUE(moved) << moved.systemError();
        ASSERT_EQ(std::fwrite(directory.data(), 1, directory.size(), file.get()), directory.size());
    }
    ASSERT_TRUE(writeBytes(dir.file("strings.more.txt"), noiseBytes(200, 1)));
    Loaded old;
    ASSERT_EQ(openArchive(old.directory, archivePath.c_str()).kind(), ArchiveStatus::Loaded);

    const ArchivePlan plan = planUpdate(old.directory, {dir.file("strings.more.txt")});
    const RewriteOutcome outcome = rewriteArchive(plan.entries, &old.directory, archivePath.c_str());
    EXPECT_EQ(outcome.status, RewriteOutcome::Status::Failed);
    EXPECT_EQ(outcome.failure, RewriteFailure::Pack);
    EXPECT_EQ(outcome.packFailure, PackFailure::TooLarge);
    EXPECT_EQ(outcome.phase, RewritePhase::Pack);
    EXPECT_EQ(outcome.entry, 1u);
    EXPECT_EQ(listDirectory(dir.path()), (std::set<std::string>{"huge.h4r", "strings.more.txt"}));
}
