// Outputs written unnamed or under a fresh name and then renamed into
// place, and the folders extraction writes many of them into.
#include "platform/replacingfile.h"

#include "platform/fileio.h"

#include "base/types.h"
#include "platform/filenamerules.h"
#include "platform/posix/temporaryfolder.h"
#include "platform/replacingstate.h"
#include "platform/streams.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {

namespace {

// A file name no other writer predicts: process id, a per-process counter
// and a random part.
std::string uniqueName()
{
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937_64 random{std::random_device{}() ^
                                               static_cast<std::uint64_t>(getpid())};
    char unique[64];
    std::snprintf(unique, sizeof unique, ".qel-%ld-%u-%016llx.tmp", static_cast<long>(getpid()),
                  counter.fetch_add(1), static_cast<unsigned long long>(random()));
    return unique;
}

// A unique name beside target, in its own folder so the final rename never
// crosses file systems. The system opens these paths, so its rule tells
// the folder from the name: a '\' is part of the name.
std::string temporaryName(const std::string& target)
{
    return target.substr(0, lastSystemSeparator(target.data(), target.size()) + 1) + uniqueName();
}

// The folder that holds target, for creating an unnamed file in it and
// syncing it.
std::string folderOf(const std::string& target)
{
    const std::size_t slash = lastSystemSeparator(target.data(), target.size());
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : target.substr(0, slash);
}

// The /proc name under which an open descriptor's file can be linked.
std::string descriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Whether the unnamed file open as fd can be given a name: only through
// linkat of its /proc/self/fd path (linking the descriptor itself with
// AT_EMPTY_PATH needs a capability on older kernels), so not without /proc.
bool nameable(int fd)
{
    struct stat link;
    return lstat(descriptorPath(fd).c_str(), &link) == 0;
}

// Gives the unnamed file open as fd a fresh unique name beside target, both
// relative to the folder open as folderFd (the name goes in name). linkat
// cannot replace an existing name, so the target itself is reached by a
// rename afterwards. False with errno set when no name could be linked.
bool linkUnnamed(int fd, int folderFd, const std::string& target, std::string& name)
{
    const std::string source = descriptorPath(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = temporaryName(target);
        if (linkat(AT_FDCWD, source.c_str(), folderFd, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            name = std::move(candidate);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

// Gives the file open as fd the owner, group and permission bits of the
// file it replaces. Only root may give a file away, and others only to a
// group they belong to: where the owner cannot be kept the group is still
// tried, and where neither can (EPERM, or EINVAL for an id the user
// namespace does not map) the new file stays the process's own. False with
// errno set when the mode cannot be set or the owner fails otherwise.
bool keepOwnerAndMode(int fd, uid_t owner, gid_t group, mode_t mode)
{
    const auto notAllowed = [] { return errno == EPERM || errno == EINVAL; };
    if (fchown(fd, owner, group) != 0) {
        if (!notAllowed())
            return false;
        if (fchown(fd, static_cast<uid_t>(-1), group) != 0 && !notAllowed())
            return false;
    }
    return fchmod(fd, mode) == 0;
}

// Syncs folder (relative to folderFd) so that a rename just made in it
// survives a power cut. The result is 0 or the errno of the failure; a file
// system that cannot sync a folder (EINVAL, EOPNOTSUPP) and a folder the
// process may not open for reading are no failure, as nothing more can be
// done there.
int syncFolder(int folderFd, const std::string& folder)
{
    const int fd = ::openat(folderFd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? 0 : errno;
    int result = 0;
    if (fsync(fd) != 0 && errno != EINVAL && errno != EOPNOTSUPP)
        result = errno;
    ::close(fd);
    return result;
}

// Renames from (relative to fromFolder) to to (relative to toFolder) only
// when nothing has the name to; false with errno set otherwise (EEXIST when
// something has it). A file system that cannot rename without replacing
// (NFS) gets from linked under to instead, which never replaces either, and
// from removed; were that removal to fail, the file is in place all the
// same, and only a temporary name is left.
bool renameWithoutReplacing(int fromFolder, const char* from, int toFolder, const char* to)
{
    if (renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (linkat(fromFolder, from, toFolder, to, 0) != 0)
        return false;
    ::unlinkat(fromFolder, from, 0);
    return true;
}

} // namespace

// The folder's descriptor, its path, whether its unnamed files can be
// named, and, once they cannot, the working folder its files' named
// temporaries are made in (kept from file to file).
struct OutputFolder::State {
    enum class UnnamedFiles { Untried, Nameable, Unnameable };

    int descriptor = -1;
    std::string path;
    UnnamedFiles unnamedFiles = UnnamedFiles::Untried;
    std::shared_ptr<TemporaryFolder> temporaries;
};

namespace {

// What a ReplacingFile does on POSIX, and what it keeps while it does it.
class SystemState final : public ReplacingFile::State {
public:
    enum class DirectLink { Committed, CloseFailed, TargetAppeared, CalledOff };

    bool open(const char* target, Durability durability) override;
    bool open(OutputFolder::State& folder, const char* name) override;
    bool commit(ExistingTarget existing, const std::function<bool()>& lastCheck) override;
    void discard() override;

private:
    bool start(OutputFolder::State* folder, const char* target, Durability durability);
    bool lookAtTarget();
    int openUnnamed(mode_t mode);
    int openNamedTemporary(mode_t mode);
    bool attachStream(int fd);
    int folderDescriptor() const;
    int temporaryDescriptor() const;
    bool takeTemporaryFolder();
    DirectLink linkUnnamedAsTarget(std::function<bool()>& check);

    std::string temporary_; // the temporary file's name once it has one, relative to temporaryDescriptor()
    std::shared_ptr<TemporaryFolder> temporaryFolder_; // holds temporary_ when it was created under that name
    std::string target_; // relative to folder_ when there is one
    OutputFolder::State* folder_ = nullptr;
    bool unnamed_ = false;  // no name until commit() links one
    bool targetLookedAt_ = true; // false: commit() looks at the target first
    bool targetExisted_ = false; // a file or symlink had the target's name at open()
    bool durable_ = false;
    bool replacesFile_ = false; // target was a regular file: keep its owner and mode
    uid_t owner_ = 0;
    gid_t group_ = 0;
    mode_t mode_ = 0;
};

} // namespace

OutputFolder::OutputFolder() : state_(new State) {}

OutputFolder::~OutputFolder()
{
    if (state_->descriptor >= 0)
        ::close(state_->descriptor);
}

SystemResult OutputFolder::openFor(const char* path, const char*& name)
{
    State& s = *state_;
    name = path + (lastSystemSeparator(path, std::strlen(path)) + 1);
    const std::string folder = folderOf(path);
    if (s.descriptor >= 0 && folder == s.path)
        return SystemResult();
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return SystemResult::failure(errno);
    if (s.descriptor >= 0)
        ::close(s.descriptor);
    s.descriptor = fd;
    s.path = folder;
    s.unnamedFiles = State::UnnamedFiles::Untried;
    s.temporaries.reset();
    return SystemResult();
}

std::unique_ptr<ReplacingFile::State> ReplacingFile::State::make()
{
    return std::unique_ptr<State>(new SystemState);
}

int SystemState::folderDescriptor() const
{
    return folder_ ? folder_->descriptor : AT_FDCWD;
}

// A temporary made under its name is in a working folder; one linked from
// an unnamed file is beside its target.
int SystemState::temporaryDescriptor() const
{
    return temporaryFolder_ ? temporaryFolder_->descriptor() : folderDescriptor();
}

// The working folder of the target's folder, for a temporary made under
// its name; false with the reason recorded when none can be made.
bool SystemState::takeTemporaryFolder()
{
    SystemResult taken;
    if (folder_) {
        if (!folder_->temporaries)
            taken = TemporaryFolder::in(folder_->path, folder_->temporaries);
        temporaryFolder_ = folder_->temporaries;
    } else {
        taken = TemporaryFolder::in(folderOf(target_), temporaryFolder_);
    }
    return taken || fail(taken.systemError());
}

bool SystemState::open(const char* target, Durability durability)
{
    if (!start(nullptr, target, durability) || !lookAtTarget())
        return false;
    // A file that takes over another's permissions starts private and gets
    // them in commit(); a new one is created with fopen's 0666, less the
    // umask (which the kernel applies, so the umask is never read here).
    const mode_t createMode = replacesFile_ ? 0600 : 0666;
    int fd = openUnnamed(createMode);
    if (fd < 0)
        fd = openNamedTemporary(createMode);
    return fd >= 0 && attachStream(fd);
}

// The target is looked at only when the complete file is named: in a
// fresh folder its name is free, and the unnamed file is linked straight
// under it. Without unnamed files the target decides, as in the other
// open(), how private the named temporary starts.
bool SystemState::open(OutputFolder::State& folder, const char* name)
{
    if (!start(&folder, name, Durability::Unsynced))
        return false;
    int fd = openUnnamed(0666);
    if (fd >= 0) {
        targetLookedAt_ = false;
        return attachStream(fd);
    }
    if (!lookAtTarget())
        return false;
    fd = openNamedTemporary(replacesFile_ ? 0600 : 0666);
    return fd >= 0 && attachStream(fd);
}

// Forgets any earlier file and takes the target; false when it cannot be
// one.
bool SystemState::start(OutputFolder::State* folder, const char* target, Durability durability)
{
    discard();
    error_ = 0;
    folder_ = folder;
    if (!target || target[0] == '\0')
        return fail(ENOENT);
    // a name the system cannot take is refused before any file is made
    const SystemResult allowed = pathLengthAllowed(target);
    if (!allowed)
        return fail(allowed.systemError());
    target_ = target;
    durable_ = durability == Durability::Synced;
    targetLookedAt_ = true;
    targetExisted_ = false;
    replacesFile_ = false;
    unnamed_ = false;
    return true;
}

// Notes whether a file or symlink has the target's name, and the owner and
// mode of a regular file there. Only a file or a symlink is replaced; a
// device node, FIFO or folder of the target's name was never a file this
// program wrote.
bool SystemState::lookAtTarget()
{
    struct stat existing;
    const bool exists = fstatat(folderDescriptor(), target_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
        return fail(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
    targetLookedAt_ = true;
    targetExisted_ = exists;
    replacesFile_ = exists && S_ISREG(existing.st_mode);
    if (replacesFile_) {
        owner_ = existing.st_uid;
        group_ = existing.st_gid;
        mode_ = existing.st_mode & 0777;
    }
    return true;
}

// Opens a file without a name in the target's folder; -1 when the file
// system has no such files, /proc is not mounted, or nothing can be
// created there at all (which the named temporary then reports). An output
// folder remembers whether its unnamed files can be named, so that /proc
// is looked at once per folder, not once per file.
int SystemState::openUnnamed(mode_t mode)
{
    if (folder_ && folder_->unnamedFiles == OutputFolder::State::UnnamedFiles::Unnameable)
        return -1;
    const int fd = ::openat(folderDescriptor(), folderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) {
        // a file system without unnamed files says so for every file
        if (folder_ && (errno == EOPNOTSUPP || errno == EISDIR))
            folder_->unnamedFiles = OutputFolder::State::UnnamedFiles::Unnameable;
        return -1;
    }
    const bool canBeNamed =
        (folder_ && folder_->unnamedFiles == OutputFolder::State::UnnamedFiles::Nameable) || nameable(fd);
    if (folder_)
        folder_->unnamedFiles = canBeNamed ? OutputFolder::State::UnnamedFiles::Nameable
                                           : OutputFolder::State::UnnamedFiles::Unnameable;
    if (!canBeNamed) {
        ::close(fd);
        return -1;
    }
    unnamed_ = true;
    return fd;
}

// Creates the file under a fresh unique name in the working folder of the
// target's folder; -1 (and the reason recorded) when no such name can be
// created.
int SystemState::openNamedTemporary(mode_t mode)
{
    unnamed_ = false;
    if (!takeTemporaryFolder())
        return -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = uniqueName();
        const int fd = ::openat(temporaryDescriptor(), candidate.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            temporary_ = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST) {
            fail(errno);
            return -1;
        }
    }
    fail(EEXIST);
    return -1;
}

bool SystemState::attachStream(int fd)
{
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        const int reason = errno;
        ::close(fd);
        return fail(reason);
    }
    useStream(file);
    return true;
}

// A target that is kept is looked at where it would be replaced: a file
// there before the rename fails the commit at once, and one that appears
// meanwhile makes the link or the rename that never replaces fail.
bool SystemState::commit(ExistingTarget existing, const std::function<bool()>& lastCheck)
{
    // asked once, before the first try to take the target's name
    std::function<bool()> check = lastCheck;
    if (!flushForCommit())
        return false;
    const int fd = fileno(stream_.get());
    if (!targetLookedAt_) {
        const DirectLink direct = linkUnnamedAsTarget(check);
        if (direct != DirectLink::TargetAppeared)
            return direct == DirectLink::Committed;
        if (!lookAtTarget())
            return false;
    }
    const bool keep = existing == ExistingTarget::Keep;
    if (keep && targetExisted_)
        return fail(EEXIST);
    if (replacesFile_ && !keepOwnerAndMode(fd, owner_, group_, mode_))
        return fail(errno);
    if (durable_ && fsync(fd) != 0)
        return fail(errno);
    if (unnamed_ && !targetExisted_) {
        switch (linkUnnamedAsTarget(check)) {
        case DirectLink::Committed:
            return true;
        case DirectLink::CloseFailed:
        case DirectLink::CalledOff:
            return false;
        case DirectLink::TargetAppeared:
            break;
        }
    }
    if (unnamed_) {
        std::string name;
        if (!linkUnnamed(fd, folderDescriptor(), target_, name))
            return fail(errno);
        temporary_ = std::move(name);
    }
    const SystemResult closed = closeWritten(stream_);
    if (!closed)
        return fail(closed.systemError());
    if (check && !check())
        return fail(ECANCELED);
    const bool renamed =
        keep ? renameWithoutReplacing(temporaryDescriptor(), temporary_.c_str(), folderDescriptor(), target_.c_str())
             : renameat(temporaryDescriptor(), temporary_.c_str(), folderDescriptor(), target_.c_str()) == 0;
    if (!renamed)
        return fail(errno);
    temporary_.clear();
    temporaryFolder_.reset();
    if (durable_)
        error_ = syncFolder(folderDescriptor(), folderOf(target_));
    return true;
}

// A target that did not exist when the file was opened needs no rename:
// the complete unnamed file is linked under the target's name at once (one
// system call instead of a link, a rename and a temporary name). linkat
// never replaces a name, so a target that appeared meanwhile makes it
// TargetAppeared (or the link failed otherwise), and the caller then goes
// the way of a replacement, which reports a lasting failure itself. A close
// that fails once the name is linked takes the name away again. check is
// asked right before the link and then emptied, as it is answered for the
// whole commit; its false makes it CalledOff.
SystemState::DirectLink SystemState::linkUnnamedAsTarget(std::function<bool()>& check)
{
    const std::function<bool()> asked = std::move(check);
    check = nullptr;
    if (asked && !asked()) {
        fail(ECANCELED);
        return DirectLink::CalledOff;
    }
    const std::string source = descriptorPath(fileno(stream_.get()));
    if (linkat(AT_FDCWD, source.c_str(), folderDescriptor(), target_.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return DirectLink::TargetAppeared;
    const SystemResult closed = closeWritten(stream_);
    if (!closed) {
        ::unlinkat(folderDescriptor(), target_.c_str(), 0);
        fail(closed.systemError());
        return DirectLink::CloseFailed;
    }
    if (durable_)
        error_ = syncFolder(folderDescriptor(), folderOf(target_));
    return DirectLink::Committed;
}

void SystemState::discard()
{
    stream_.reset();
    if (!temporary_.empty())
        ::unlinkat(temporaryDescriptor(), temporary_.c_str(), 0);
    temporary_.clear();
    temporaryFolder_.reset();
}

} // namespace qel
