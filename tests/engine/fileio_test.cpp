// The engine's file facilities: fresh-then-renamed outputs, regular-file
// inputs, and the gzip unpacker that extraction and gunzipFile share.
#include "InputFile.h"
#include "Bytes.h"
#include "ScratchDir.h"
#include "UnnamedFiles.h"
#include "platform/fileio.h"
#include "platform/replacingfile.h"
#include "platform/workingfiles.h"
#include "codec/rangereader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace qel;

namespace {

struct Unpacked {
    UnpackResult result;
    Bytes output;
};

// Unpacks input through a memory stream, optionally claiming more input
// bytes than there are.
Unpacked unpack(const Bytes& input, std::uint64_t extraClaimed = 0, const BlockProgress& progress = {})
{
    Unpacked out;
    // fmemopen wants a non-empty buffer: one spare byte, never claimed
    // unless the case claims more input than there is
    Bytes buffer = input;
    buffer.push_back(0);
    std::FILE* in = readStreamOver(buffer.data(), buffer.size());
    const ByteSink sink = [&](const unsigned char* data, std::size_t length) {
        out.output.insert(out.output.end(), data, data + length);
        return true;
    };
    out.result = unpackGzip(in, input.size() + extraClaimed, sink, progress);
    std::fclose(in);
    return out;
}

// File modes, unnamed files and fork are POSIX's.
#ifndef _WIN32
mode_t modeOf(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Whether files without a name (O_TMPFILE) can be made in directory.
bool unnamedFilesWork(const std::string& directory)
{
    const int fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Runs body in a forked child. The result is the child's exit code, or the
// negated signal number that ended it.
int runInChild(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(body());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return 255;
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

// The temporary files in the one working folder that directory holds, each
// as "folder/name" (the lock left out); empty when there is no working
// folder or more than one.
std::set<std::string> temporariesInWorkingFolder(const std::string& directory)
{
    const std::set<std::string> left = leftoverTemporaries(directory);
    if (left.size() != 1 || left.begin()->rfind(WorkingFolderPrefix, 0) != 0)
        return {};
    std::set<std::string> files;
    for (const std::string& name : listDirectory(directory + "/" + *left.begin())) {
        if (name != WorkingLockName)
            files.insert(*left.begin() + "/" + name);
    }
    return files;
}
#endif

// The ways a file is opened to replace its target: by the target's path,
// unsynced or synced, or by its name in an output folder, as extraction
// opens its many files.
enum class Opening { Path, SyncedPath, InFolder };
const Opening everyOpening[] = {Opening::Path, Opening::SyncedPath, Opening::InFolder};

const char* describe(Opening how)
{
    return how == Opening::Path ? "by path" : how == Opening::SyncedPath ? "by path, synced" : "in a folder";
}

bool openBy(Opening how, ReplacingFile& file, OutputFolder& folder, const std::string& target)
{
    if (how != Opening::InFolder)
        return static_cast<bool>(
            file.open(target.c_str(), how == Opening::SyncedPath ? Durability::Synced : Durability::Unsynced));
    const char* name = nullptr;
    return folder.openFor(target.c_str(), name) && file.open(folder, name);
}

TEST(ReplacingFile, ReplacesFilesAndSymlinksWithoutWritingThroughThem)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs symlinks and POSIX file modes";
#else
    for (const Opening how : everyOpening) {
        SCOPED_TRACE(describe(how));
        ScratchDir dir;
        ScratchDir outside;
        ASSERT_TRUE(writeText(dir.file("plain"), "old"));
        ASSERT_TRUE(writeText(outside.file("victim"), "victim"));
        ASSERT_EQ(symlink(outside.file("victim").c_str(), dir.file("link").c_str()), 0);
        // one folder for all, as extraction keeps it for its many files
        OutputFolder folder;
        for (const char* name : {"plain", "link", "new"}) {
            SCOPED_TRACE(name);
            ReplacingFile file;
            ASSERT_TRUE(openBy(how, file, folder, dir.file(name)));
            ASSERT_GE(std::fputs("fresh", file.stream()), 0);
            ASSERT_TRUE(file.commit());
            EXPECT_EQ(file.error(), 0);
            EXPECT_EQ(readText(dir.file(name)), "fresh");
            struct stat status;
            ASSERT_EQ(lstat(dir.file(name).c_str(), &status), 0);
            EXPECT_TRUE(S_ISREG(status.st_mode));
        }
        EXPECT_EQ(readText(outside.file("victim")), "victim");
        EXPECT_TRUE(leftoverTemporaries(dir.path()).empty());
    }
#endif
}

TEST(ReplacingFile, AnUncommittedFileLeavesTheOldOneAndNoTrace)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs FIFOs, which Windows has not";
#else
    ScratchDir dir;
    ASSERT_TRUE(writeText(dir.file("target"), "old"));
    {
        ReplacingFile file;
        ASSERT_TRUE(file.open(dir.file("target").c_str()));
        std::fputs("half written", file.stream());
    }
    EXPECT_EQ(readText(dir.file("target")), "old");
    EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"target"});

    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ReplacingFile refused;
    EXPECT_FALSE(refused.open(dir.file("fifo").c_str()));
    EXPECT_EQ(refused.error(), EINVAL);
    EXPECT_FALSE(refused.open(dir.path().c_str()));
    EXPECT_EQ(refused.error(), EISDIR);
    EXPECT_FALSE(refused.open(dir.file("missing/target").c_str()));
    EXPECT_EQ(refused.error(), ENOENT);
    EXPECT_FALSE(refused.open((dir.prefix() + std::string(256, 'x')).c_str()));
    EXPECT_EQ(refused.error(), ENAMETOOLONG);
    EXPECT_FALSE(refused.commit());
    EXPECT_EQ(refused.error(), EBADF);
    EXPECT_EQ(listDirectory(dir.path()), (std::set<std::string>{"target", "fifo"}));
#endif
}

// In an output folder what has the target's name is looked at only when
// the file is complete: a FIFO or folder there still fails, then, and is
// left as it was, with nothing beside it.
TEST(ReplacingFile, InAFolderOnlyFilesAndSymlinksAreReplaced)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs FIFOs, which Windows has not";
#else
    ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    const std::pair<const char*, int> refusals[] = {{"fifo", EINVAL}, {"folder", EISDIR}};
    OutputFolder folder;
    for (const auto& [name, reason] : refusals) {
        SCOPED_TRACE(name);
        ReplacingFile file;
        const std::string target = dir.file(name);
        const char* inFolder = nullptr;
        ASSERT_TRUE(folder.openFor(target.c_str(), inFolder));
        if (file.open(folder, inFolder)) {
            ASSERT_GE(std::fputs("new", file.stream()), 0);
            EXPECT_FALSE(file.commit());
        }
        EXPECT_EQ(file.error(), reason);
    }
    EXPECT_EQ(listDirectory(dir.path()), (std::set<std::string>{"fifo", "folder"}));
    const std::string missing = dir.file("missing/target");
    const char* name = nullptr;
    const SystemResult opened = folder.openFor(missing.c_str(), name);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.systemError(), ENOENT);
#endif
}

// New files get what fopen would give them, 0666 less the umask, not the
// 0600 of a private temporary file.
TEST(ReplacingFile, NewFilesFollowTheUmask)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs POSIX file modes and owners";
#else
    ScratchDir dir;
    const mode_t previous = umask(027);
    ReplacingFile file;
    const SystemResult opened = file.open(dir.file("out").c_str());
    const bool committed = opened && file.commit();
    umask(previous);
    ASSERT_TRUE(committed);
    struct stat status;
    ASSERT_EQ(stat(dir.file("out").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
#endif
}

// A new file is named straight under the target's name when it is
// complete; a file that took that name meanwhile is replaced, not kept and
// not written through, and no temporary name is left either way.
TEST(ReplacingFile, ANameTakenMeanwhileIsReplaced)
{
    for (const Opening how : everyOpening) {
        for (bool taken : {false, true}) {
            SCOPED_TRACE(describe(how));
            SCOPED_TRACE(taken);
            ScratchDir dir;
            OutputFolder folder;
            ReplacingFile file;
            ASSERT_TRUE(openBy(how, file, folder, dir.file("out")));
            ASSERT_GE(std::fputs("new", file.stream()), 0);
            if (taken) {
                ASSERT_TRUE(writeText(dir.file("out"), "meanwhile"));
            }
            ASSERT_TRUE(file.commit());
            EXPECT_EQ(readText(dir.file("out")), "new");
            EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"out"});
        }
    }
}

// The last check is asked once, when the new file is complete and the
// target still holds the old one; a refusal leaves the target as it was (or
// absent) and nothing beside it, an agreement lets the new file in.
TEST(ReplacingFile, ALastCheckCanCallTheReplacementOff)
{
    for (const Opening how : everyOpening) {
        for (bool existed : {true, false}) {
            for (bool agree : {false, true}) {
                SCOPED_TRACE(describe(how));
                SCOPED_TRACE(existed ? "replacing a file" : "new file");
                SCOPED_TRACE(agree ? "agreed" : "refused");
                ScratchDir dir;
                const std::string target = dir.file("out");
                if (existed) {
                    ASSERT_TRUE(writeText(target, "old"));
                }
                OutputFolder folder;
                ReplacingFile file;
                ASSERT_TRUE(openBy(how, file, folder, target));
                ASSERT_GE(std::fputs("new", file.stream()), 0);
                int asked = 0;
                std::string seen;
                const SystemResult committed = file.commit(ExistingTarget::Replace, [&] {
                    ++asked;
                    seen = pathExists(target) ? readText(target) : "nothing";
                    return agree;
                });
                EXPECT_EQ(static_cast<bool>(committed), agree);
                EXPECT_EQ(asked, 1);
                EXPECT_EQ(seen, existed ? "old" : "nothing");
                EXPECT_EQ(file.error(), agree ? 0 : ECANCELED);
                const std::string expected = agree ? "new" : existed ? "old" : "";
                if (expected.empty()) {
                    EXPECT_FALSE(pathExists(target));
                    EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>());
                } else {
                    EXPECT_EQ(readText(target), expected);
                    EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"out"});
                }
            }
        }
    }
}

// A commit that keeps what has the target's name fails with EEXIST and
// leaves it as it was, whether it was there at the open or came meanwhile,
// a file or a symlink, and no temporary name stays; with nothing there the
// new file is named as ever.
TEST(ReplacingFile, AKeepingCommitNeverReplaces)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs symlinks and POSIX file modes";
#else
    enum class There { Nothing, FileAtOpen, FileMeanwhile, SymlinkMeanwhile };
    for (const Opening how : everyOpening) {
        for (const There there : {There::Nothing, There::FileAtOpen, There::FileMeanwhile, There::SymlinkMeanwhile}) {
            SCOPED_TRACE(describe(how));
            SCOPED_TRACE(static_cast<int>(there));
            ScratchDir dir;
            const std::string target = dir.file("out");
            if (there == There::FileAtOpen) {
                ASSERT_TRUE(writeText(target, "user's"));
            }
            OutputFolder folder;
            ReplacingFile file;
            ASSERT_TRUE(openBy(how, file, folder, target));
            ASSERT_GE(std::fputs("new", file.stream()), 0);
            if (there == There::FileMeanwhile) {
                ASSERT_TRUE(writeText(target, "user's"));
            }
            if (there == There::SymlinkMeanwhile) {
                ASSERT_EQ(symlink("elsewhere", target.c_str()), 0);
            }
            const SystemResult committed = file.commit(ExistingTarget::Keep);
            EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"out"});
            if (there == There::Nothing) {
                EXPECT_TRUE(committed);
                EXPECT_EQ(readText(target), "new");
                continue;
            }
            EXPECT_FALSE(committed);
            EXPECT_EQ(file.error(), EEXIST);
            if (there == There::SymlinkMeanwhile) {
                char link[16] = "";
                EXPECT_EQ(readlink(target.c_str(), link, sizeof link - 1), 9);
                EXPECT_STREQ(link, "elsewhere");
            } else {
                EXPECT_EQ(readText(target), "user's");
            }
        }
    }
#endif
}

// A replaced regular file keeps its permission bits, whatever the umask,
// but never its set-user-ID bit; a replaced symlink is not the file it
// points to, so its replacement is a new file like any other.
TEST(ReplacingFile, KeepsThePermissionsOfTheFileItReplaces)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs symlinks and POSIX file modes";
#else
    enum class Before { Nothing, File, Symlink };
    struct Case {
        const char* what;
        Before before;
        mode_t oldMode;
        mode_t umask;
        mode_t expected;
    };
    const Case cases[] = {
        {"new file, umask 022", Before::Nothing, 0, 022, 0644},
        {"private file", Before::File, 0600, 022, 0600},
        {"group-readable file", Before::File, 0640, 022, 0640},
        {"file wider than the umask allows", Before::File, 0664, 077, 0664},
        {"read-only file", Before::File, 0444, 022, 0444},
        {"set-user-ID program", Before::File, 04755, 022, 0755},
        {"symlink to a private file", Before::Symlink, 0600, 022, 0644},
    };
    for (const Opening how : everyOpening) {
        for (const Case& c : cases) {
            SCOPED_TRACE(describe(how));
            SCOPED_TRACE(c.what);
            ScratchDir dir;
            const std::string target = dir.file("target");
            if (c.before != Before::Nothing) {
                const std::string old = c.before == Before::File ? target : dir.file("pointed-to");
                ASSERT_TRUE(writeText(old, "old"));
                ASSERT_EQ(chmod(old.c_str(), c.oldMode), 0);
                if (c.before == Before::Symlink) {
                    ASSERT_EQ(symlink(old.c_str(), target.c_str()), 0);
                }
            }
            const mode_t previous = umask(c.umask);
            OutputFolder folder;
            ReplacingFile file;
            const bool opened = openBy(how, file, folder, target);
            const bool written = opened && std::fputs("new", file.stream()) >= 0;
            const bool committed = written && file.commit();
            umask(previous);
            ASSERT_TRUE(committed);
            EXPECT_EQ(readText(target), "new");
            EXPECT_EQ(modeOf(target), c.expected);
            if (c.before == Before::Symlink) {
                EXPECT_EQ(modeOf(dir.file("pointed-to")), c.oldMode);
            }
        }
    }
#endif
}

// Only root can give a file to another owner; as anyone else there is
// nothing to see but the process's own ids.
TEST(ReplacingFile, KeepsTheOwnerWhereAllowed)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs POSIX file modes and owners";
#else
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root";
    ScratchDir dir;
    const std::string target = dir.file("target");
    ASSERT_TRUE(writeText(target, "old"));
    for (const Opening how : everyOpening) {
        SCOPED_TRACE(describe(how));
        ASSERT_EQ(chown(target.c_str(), 4321, 4322), 0);
        OutputFolder folder;
        ReplacingFile file;
        ASSERT_TRUE(openBy(how, file, folder, target));
        ASSERT_TRUE(file.commit());
        struct stat status;
        ASSERT_EQ(stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 4321u);
        EXPECT_EQ(status.st_gid, 4322u);
        ASSERT_EQ(chown(target.c_str(), 0, 0), 0);
    }
#endif
}

// While the new content is written, nothing in the folder shows it to more
// readers than the old file had: with unnamed files there is no new name at
// all, otherwise the temporary file is private until it takes over.
TEST(ReplacingFile, TheNewContentIsNeverMoreReadableThanTheOld)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs POSIX file modes and owners";
#else
    ScratchDir dir;
    const std::string target = dir.file("target");
    ASSERT_TRUE(writeText(target, "old"));
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const mode_t previous = umask(022);
    ReplacingFile file;
    const SystemResult opened = file.open(target.c_str());
    umask(previous);
    ASSERT_TRUE(opened);
    ASSERT_GE(std::fputs("secret", file.stream()), 0);
    ASSERT_EQ(std::fflush(file.stream()), 0);
    if (unnamedFilesWork(dir.path())) {
        EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"target"});
    }
    for (const std::string& name : leftoverTemporaries(dir.path()))
        EXPECT_EQ(modeOf(dir.file(name)) & 077, 0u) << name;
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(modeOf(target), 0600u);
#endif
}

// A writer killed before commit() leaves the old file and no other name,
// where the file system has unnamed files.
TEST(ReplacingFile, AKilledWriterLeavesNothingBehind)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs fork, unnamed files and mount namespaces";
#else
    ScratchDir dir;
    if (!unnamedFilesWork(dir.path()))
        GTEST_SKIP() << "no unnamed files (O_TMPFILE) in " << dir.path();
    ASSERT_TRUE(writeText(dir.file("old"), "old"));
    const int ended = runInChild([&] {
        ReplacingFile replacing;
        ReplacingFile fresh;
        OutputFolder folder;
        ReplacingFile freshInFolder;
        if (!replacing.open(dir.file("old").c_str(), Durability::Synced) || !fresh.open(dir.file("new").c_str()) ||
            !openBy(Opening::InFolder, freshInFolder, folder, dir.file("extracted")))
            return 1;
        const std::vector<unsigned char> block(1 << 20, 'x');
        for (std::FILE* stream : {replacing.stream(), fresh.stream(), freshInFolder.stream()}) {
            if (std::fwrite(block.data(), 1, block.size(), stream) != block.size() || std::fflush(stream) != 0)
                return 2;
        }
        raise(SIGKILL);
        return 3;
    });
    EXPECT_EQ(ended, -SIGKILL);
    EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"old"});
    EXPECT_EQ(readText(dir.file("old")), "old");
#endif
}

// Without /proc an unnamed file could never be given a name, so the file is
// written under a private temporary name from the start, in a working
// folder, and still replaces the target as before, or keeps it when asked
// to. The child hides /proc in a mount namespace of its own; where that is
// not allowed the test is skipped.
TEST(ReplacingFile, WithoutProcANamedTemporaryIsUsed)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs fork, unnamed files and mount namespaces";
#else
    ScratchDir dir;
    const std::string target = dir.file("target");
    ASSERT_TRUE(writeText(target, "old"));
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    enum Step { Done, NoNamespace, NotOpened, NoPrivateTemporary, NotCommitted, NotKept, WrongResult };
    const int ended = runInChild([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            umount2("/proc", MNT_DETACH) != 0)
            return NoNamespace;
        for (const Opening how : {Opening::SyncedPath, Opening::InFolder}) {
            {
                OutputFolder folder;
                ReplacingFile file;
                if (!openBy(how, file, folder, target) || std::fputs("new", file.stream()) < 0)
                    return NotOpened;
                const std::set<std::string> temporaries = temporariesInWorkingFolder(dir.path());
                if (temporaries.size() != 1 || modeOf(dir.file(*temporaries.begin())) != 0600)
                    return NoPrivateTemporary;
                if (!file.commit() || file.error() != 0)
                    return NotCommitted;
                const bool right = readText(target) == "new" && modeOf(target) == 0640 &&
                                   temporariesInWorkingFolder(dir.path()).empty();
                if (!right)
                    return WrongResult;
                // the temporary is renamed only where nothing has the name
                ReplacingFile keeping;
                if (!openBy(how, keeping, folder, target) || std::fputs("newer", keeping.stream()) < 0)
                    return NotOpened;
                if (keeping.commit(ExistingTarget::Keep) || keeping.error() != EEXIST)
                    return NotKept;
                if (readText(target) != "new" || !temporariesInWorkingFolder(dir.path()).empty())
                    return WrongResult;
            }
            // the working folder goes with the last file or folder that used it
            if (listDirectory(dir.path()) != std::set<std::string>{"target"})
                return WrongResult;
        }
        return Done;
    });
    if (ended == NoNamespace)
        GTEST_SKIP() << "cannot hide /proc in a mount namespace here";
    EXPECT_EQ(ended, Done);
#endif
}

// Where the file system has no unnamed files, a writer killed before
// commit() leaves its temporary in a locked working folder, and the next
// process that writes a file beside it removes that folder: for every way
// a file is opened (the archive, the list file, packed and extracted
// files).
TEST(ReplacingFile, WithoutUnnamedFilesTheNextWriterRemovesAKilledWritersTemporary)
{
#ifdef _WIN32
    GTEST_SKIP() << "the system deletes a killed writer's temporaries itself";
#else
    ScratchDir dir;
    if (!unnamedFilesCanBeRefused(dir.path()))
        GTEST_SKIP() << "cannot filter system calls here";
    ASSERT_TRUE(writeText(dir.file("old"), "old"));
    const auto writeFile = [&](Opening how, const std::string& target, bool killed) {
        return runInChild([&] {
            if (!refuseUnnamedFiles())
                return 1;
            OutputFolder folder;
            ReplacingFile file;
            if (!openBy(how, file, folder, target))
                return 2;
            const std::vector<unsigned char> block(1 << 20, 'x');
            if (std::fwrite(block.data(), 1, block.size(), file.stream()) != block.size() ||
                std::fflush(file.stream()) != 0)
                return 3;
            if (killed)
                raise(SIGKILL);
            return file.commit() ? 0 : 4;
        });
    };
    for (const Opening how : everyOpening) {
        SCOPED_TRACE(describe(how));
        EXPECT_EQ(writeFile(how, dir.file("old"), true), -SIGKILL);
        const std::set<std::string> left = leftoverTemporaries(dir.path());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(pathExists(dir.file(*left.begin() + "/" + WorkingLockName)));
        EXPECT_EQ(temporariesInWorkingFolder(dir.path()).size(), 1u);
        EXPECT_EQ(readText(dir.file("old")), "old");

        EXPECT_EQ(writeFile(how, dir.file("next"), false), 0);
        EXPECT_EQ(listDirectory(dir.path()), (std::set<std::string>{"old", "next"}));
        ASSERT_TRUE(std::filesystem::remove(dir.file("next")));
    }
#endif
}

// A relative link is read from the folder that holds it, an absolute one
// as it is; a chain is followed to its end, and a link that leads nowhere or
// in a circle is refused with the system's reason.
TEST(LinkedFile, FollowsAChainOfLinksToTheFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs symlinks, which Windows gives only to privileged users";
#else
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("links").c_str(), 0700), 0);
    ASSERT_TRUE(writeText(dir.file("real/data.h4r"), "archive"));
    ASSERT_EQ(symlink("../real/data.h4r", dir.file("links/relative").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("links/relative").c_str(), dir.file("absolute").c_str()), 0);
    ASSERT_EQ(symlink("gone", dir.file("dangling").c_str()), 0);
    ASSERT_EQ(symlink("circle", dir.file("circle").c_str()), 0);
    struct Case {
        const char* path;
        std::string file;
        int systemError;
    };
    const Case cases[] = {
        {"real/data.h4r", dir.file("real/data.h4r"), 0},
        {"links/relative", dir.file("links/../real/data.h4r"), 0},
        {"absolute", dir.file("links/../real/data.h4r"), 0},
        {"dangling", "", ENOENT},
        {"circle", "", ELOOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string file;
        const SystemResult followed = linkedFile(dir.file(c.path).c_str(), file);
        EXPECT_EQ(static_cast<bool>(followed), c.systemError == 0);
        EXPECT_EQ(followed.systemError(), c.systemError);
        if (c.systemError == 0) {
            EXPECT_EQ(file, c.file);
        }
    }
#endif
}

TEST(OpenInputFile, OnlyRegularFilesAreOpened)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs symlinks, FIFOs and /dev/zero";
#else
    ScratchDir dir;
    ASSERT_TRUE(writeText(dir.file("file"), "x"));
    ASSERT_EQ(symlink(dir.file("file").c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        InputRefusal refusal;
        int systemError;
    };
    const Case cases[] = {
        {dir.file("file"), InputRefusal::None, 0},
        {dir.file("link"), InputRefusal::None, 0},
        {dir.file("fifo"), InputRefusal::NotRegular, 0},
        {dir.path(), InputRefusal::NotRegular, 0},
        {"/dev/zero", InputRefusal::NotRegular, 0},
        {dir.file("missing"), InputRefusal::CannotOpen, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FileHandle file;
        const KindResult<InputRefusal> opened = openInputFile(c.path.c_str(), file);
        EXPECT_EQ(opened.kind(), c.refusal);
        EXPECT_EQ(opened.systemError(), c.systemError);
        EXPECT_EQ(static_cast<bool>(file), c.refusal == InputRefusal::None);
    }
#endif
}

// What zlib's gzip file reader gives for the same input, also for input
// that is not one clean gzip member.
TEST(UnpackGzip, BehavesLikeTheGzipFileReader)
{
    const Bytes a = patternBytes(70000, 0);
    const Bytes b = bytesOf("second member");
    struct Case {
        const char* what;
        Bytes input;
        Bytes output;
        bool clean;
        bool gzip;
    };
    const Case cases[] = {
        {"one member", gzipBytes(a), a, true, true},
        {"two members", concat({gzipBytes(a), gzipBytes(b)}), concat({a, b}), true, true},
        {"empty member", gzipBytes({}), {}, true, true},
        {"trailing bytes after a member", concat({gzipBytes(b), bytesOf("junk")}), b, false, true},
        {"a lone magic byte after a member", concat({gzipBytes(b), Bytes{0x1f}}), b, false, true},
        {"plain data", bytesOf("not gzip"), bytesOf("not gzip"), false, false},
        {"one byte of magic only", Bytes{0x1f}, Bytes{0x1f}, false, false},
        {"empty input", {}, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Unpacked got = unpack(c.input);
        EXPECT_TRUE(got.result.ok);
        EXPECT_EQ(got.result.clean, c.clean);
        EXPECT_EQ(got.result.gzip, c.gzip);
        EXPECT_EQ(got.result.bytes, got.output.size());
        EXPECT_EQ(got.output, c.output);
    }
}

// Damage ends the output but keeps everything decoded before it: with a
// full flush in the middle, the first half is decodable whatever follows.
TEST(UnpackGzip, DamageKeepsEverythingBeforeIt)
{
    const Bytes data = patternBytes(200000, 0);
    const std::size_t half = data.size() / 2;
    z_stream stream{};
    ASSERT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes packed(deflateBound(&stream, static_cast<uLong>(data.size())) + 64);
    stream.next_out = packed.data();
    stream.avail_out = static_cast<uInt>(packed.size());
    stream.next_in = const_cast<unsigned char*>(data.data());
    stream.avail_in = static_cast<uInt>(half);
    ASSERT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
    const std::size_t flushedAt = stream.total_out;
    stream.avail_in = static_cast<uInt>(data.size() - half);
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    packed.resize(stream.total_out);
    deflateEnd(&stream);

    Bytes damaged = packed;
    for (std::size_t i = flushedAt + 2; i < flushedAt + 40; ++i)
        damaged[i] = 0xFF;
    const Unpacked got = unpack(damaged);
    EXPECT_TRUE(got.result.ok);
    EXPECT_FALSE(got.result.clean);
    ASSERT_GE(got.output.size(), half);
    ASSERT_LE(got.output.size(), data.size());
    EXPECT_TRUE(std::equal(got.output.begin(), got.output.end(), data.begin()));

    const Bytes truncated(packed.begin(), packed.begin() + static_cast<long>(flushedAt));
    const Unpacked cut = unpack(truncated);
    EXPECT_TRUE(cut.result.ok);
    EXPECT_FALSE(cut.result.clean);
    EXPECT_EQ(cut.output, Bytes(data.begin(), data.begin() + static_cast<long>(half)));
}

TEST(UnpackGzip, FailuresAreReported)
{
    const Bytes packed = gzipBytes(patternBytes(3 << 20, 0));
    EXPECT_FALSE(unpack(packed, 10).result.ok) << "input shorter than claimed";
    EXPECT_FALSE(unpack(bytesOf("plain"), 10).result.ok) << "plain input shorter than claimed";

    int calls = 0;
    const Unpacked stopped = unpack(packed, 0, [&](std::uint64_t) { return ++calls < 2; });
    EXPECT_FALSE(stopped.result.ok);
    EXPECT_EQ(calls, 2);

    std::FILE* in = readStreamOver(const_cast<unsigned char*>(packed.data()), packed.size());
    const UnpackResult refused = unpackGzip(in, packed.size(), [](const unsigned char*, std::size_t) { return false; });
    std::fclose(in);
    EXPECT_FALSE(refused.ok);
}

} // namespace

TEST(CopyFileRange, AppendsTheRangeAndRefusesAShortSource)
{
    ScratchDir dir;
    const Bytes source = noiseBytes(3u << 20, 7);
    ASSERT_TRUE(writeBytes(dir.file("in"), source));
    FileHandle in = openInput(dir.file("in"));
    FileHandle out(std::fopen(dir.file("out").c_str(), "wb"));
    ASSERT_TRUE(in && out);
    ASSERT_EQ(std::fwrite("head", 1, 4, out.get()), 4u);

    std::vector<std::uint64_t> told;
    const BlockProgress progress = [&told](std::uint64_t done) {
        told.push_back(done);
        return true;
    };
    const std::uint64_t offset = 1000;
    const std::uint64_t size = (2u << 20) + 5;
#ifdef _WIN32
    // Windows copies no range between open files inside the kernel: the
    // answer sends the caller to its own copy, with nothing written.
    const KindResult<RangeCopy> refused = copyFileRange(in.get(), offset, size, out.get(), progress);
    EXPECT_EQ(refused.kind(), RangeCopy::Unsupported);
    EXPECT_EQ(refused.systemError(), 0);
    EXPECT_TRUE(told.empty());
    out.reset();
    EXPECT_EQ(readBytes(dir.file("out")), bytesOf("head"));
#else
    const KindResult<RangeCopy> copied = copyFileRange(in.get(), offset, size, out.get(), progress);
    ASSERT_EQ(copied.kind(), RangeCopy::Copied);
    EXPECT_EQ(copied.systemError(), 0);
    ASSERT_EQ(std::fwrite("tail", 1, 4, out.get()), 4u);
    // past the end of the source: nothing there to copy, and no reason of
    // the system's
    const KindResult<RangeCopy> shortSource = copyFileRange(in.get(), source.size() - 10, 20, out.get(), {});
    EXPECT_EQ(shortSource.kind(), RangeCopy::Failed);
    EXPECT_EQ(shortSource.systemError(), 0);
    out.reset();
    EXPECT_EQ(told.back(), size);

    const Bytes expected = concat({bytesOf("head"), Bytes(source.begin() + offset, source.begin() + offset + size),
                                   bytesOf("tail"), Bytes(source.end() - 10, source.end())});
    EXPECT_EQ(readBytes(dir.file("out")), expected);
#endif
}
