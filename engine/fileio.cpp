// Safe opening of inputs, and outputs written unnamed or under a fresh name
// and then renamed into place.
#include "fileio.h"

#include "qeltypes.h"
#include "streams.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {

namespace {

// A name no other writer predicts: process id, a per-process counter and a
// random part, in the target's own folder so the final rename never crosses
// file systems.
std::string temporaryName(const std::string& target)
{
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937_64 random{std::random_device{}() ^
                                               static_cast<std::uint64_t>(getpid())};
    std::size_t folderEnd = target.size();
    while (folderEnd > 0 && !isSeparator(target[folderEnd - 1]))
        --folderEnd;
    char unique[64];
    std::snprintf(unique, sizeof unique, ".qel-%ld-%u-%016llx.tmp", static_cast<long>(getpid()),
                  counter.fetch_add(1), static_cast<unsigned long long>(random()));
    return target.substr(0, folderEnd) + unique;
}

// The folder that holds target, for creating an unnamed file in it and
// syncing it; only '/' separates folders here.
std::string folderOf(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : target.substr(0, slash);
}

// The /proc name under which an open descriptor's file can be linked.
std::string descriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Opens a file without a name in folder; -1 when the file system has no
// such files, /proc is not mounted, or nothing can be created there at all
// (which the named temporary then reports). The file gets a name only
// through linkat of its /proc/self/fd path (linking the descriptor itself
// with AT_EMPTY_PATH needs a capability on older kernels), so without /proc
// it could never be named and the caller uses a named temporary instead.
int openUnnamed(const std::string& folder, mode_t mode)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat link;
    if (lstat(descriptorPath(fd).c_str(), &link) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Gives the unnamed file open as fd a fresh unique name beside target (the
// name goes in name). linkat cannot replace an existing name, so the target
// itself is reached by a rename afterwards. False with errno set when no
// name could be linked.
bool linkUnnamed(int fd, const std::string& target, std::string& name)
{
    const std::string source = descriptorPath(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = temporaryName(target);
        if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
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

// Syncs folder so that a rename just made in it survives a power cut. The
// result is 0 or the errno of the failure; a file system that cannot sync a
// folder (EINVAL, EOPNOTSUPP) and a folder the process may not open for
// reading are no failure, as nothing more can be done there.
int syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? 0 : errno;
    int result = 0;
    if (fsync(fd) != 0 && errno != EINVAL && errno != EOPNOTSUPP)
        result = errno;
    ::close(fd);
    return result;
}

} // namespace

namespace {

// Opens path for reading without blocking when it is a regular file (or a
// symlink to one), with its status; -1 otherwise, with the refusal and,
// where the system said why, its errno.
int openRegularFile(const char* path, struct stat& status, InputRefusal& refusal, int& systemError)
{
    refusal = InputRefusal::CannotOpen;
    systemError = path ? 0 : ENOENT;
    if (!path)
        return -1;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        systemError = errno;
        return -1;
    }
    if (fstat(fd, &status) != 0) {
        systemError = errno;
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        refusal = InputRefusal::NotRegular;
        ::close(fd);
        return -1;
    }
    refusal = InputRefusal::None;
    return fd;
}

} // namespace

FileHandle openInputFile(const char* path)
{
    InputRefusal refusal = InputRefusal::None;
    int systemError = 0;
    return openInputFile(path, refusal, systemError);
}

FileHandle openInputFile(const char* path, InputRefusal& refusal, int& systemError)
{
    struct stat status;
    const int fd = openRegularFile(path, status, refusal, systemError);
    if (fd < 0)
        return FileHandle();
    refusal = InputRefusal::CannotOpen;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        systemError = errno;
        ::close(fd);
        return FileHandle();
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        systemError = errno;
        ::close(fd);
        return FileHandle();
    }
    refusal = InputRefusal::None;
    return FileHandle(file);
}

bool isFolder(const char* path, int& systemError)
{
    struct stat status;
    if (stat(path, &status) != 0) {
        systemError = errno;
        return false;
    }
    systemError = S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    return systemError == 0;
}

bool makeFolders(const char* path, int& systemError)
{
    const std::string folder = path;
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/')
            continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            systemError = errno;
            return false;
        }
    }
    return isFolder(path, systemError);
}

bool fileKeyOf(const char* path, bool followSymlink, FileKey& key)
{
    struct stat status;
    if ((followSymlink ? stat(path, &status) : lstat(path, &status)) != 0)
        return false;
    key.device = static_cast<std::uint64_t>(status.st_dev);
    key.inode = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

bool isRegularFile(const char* path)
{
    struct stat status;
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

// A symlink is listed as what it leads to, as openInputFile and isFolder
// follow it.
bool listFolder(const char* folder, std::vector<FolderItem>& items, int& systemError)
{
    items.clear();
    systemError = 0;
    DIR* listing = opendir(folder);
    if (!listing) {
        systemError = errno;
        return false;
    }
    const std::string prefix = std::string(folder) + (isSeparator(folder[std::strlen(folder) - 1]) ? "" : "/");
    errno = 0;
    while (const dirent* item = readdir(listing)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        FolderItem found;
        found.name = item->d_name;
        struct stat status;
        if (stat((prefix + found.name).c_str(), &status) == 0) {
            if (S_ISREG(status.st_mode))
                found.kind = FolderItem::Kind::File;
            else if (S_ISDIR(status.st_mode))
                found.kind = FolderItem::Kind::Folder;
        }
        items.push_back(std::move(found));
        errno = 0;
    }
    systemError = errno;
    closedir(listing);
    return systemError == 0;
}

WorkingFolder::~WorkingFolder()
{
    if (prefix_.empty())
        return;
    std::vector<FolderItem> items;
    int ignored = 0;
    listFolder(prefix_.c_str(), items, ignored);
    for (const FolderItem& item : items)
        ::unlink((prefix_ + item.name).c_str());
    ::rmdir(prefix_.c_str());
}

bool WorkingFolder::open(const char* besideFile, int& systemError)
{
    systemError = 0;
    std::size_t folderEnd = std::strlen(besideFile);
    while (folderEnd > 0 && !isSeparator(besideFile[folderEnd - 1]))
        --folderEnd;
    std::string pattern = std::string(besideFile, folderEnd) + ".qel-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        systemError = errno;
        return false;
    }
    prefix_ = pattern + "/";
    return true;
}

GzHandle gzipWriterOn(std::FILE* stream, const char* mode)
{
    const int descriptor = dup(fileno(stream));
    if (descriptor < 0)
        return nullptr;
    gzFile raw = gzdopen(descriptor, mode);
    if (!raw)
        close(descriptor);
    return GzHandle(raw);
}

bool FileIdentity::operator==(const FileIdentity& other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
}

bool identityOf(std::FILE* file, FileIdentity& identity)
{
    struct stat status;
    if (!file || fstat(fileno(file), &status) != 0)
        return false;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.inode = static_cast<std::uint64_t>(status.st_ino);
    identity.size = static_cast<std::uint64_t>(status.st_size);
    identity.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    identity.modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    return true;
}

bool streamSize(std::FILE* file, std::uint64_t& size)
{
    FileIdentity identity;
    if (!identityOf(file, identity))
        return false;
    size = identity.size;
    return true;
}

// Copies in pieces of ProgressBytes, so a stop is heard as in the other
// copies. Explicit offsets leave in's position alone; out's stream is
// flushed first and moved to the end of the copy after it.
RangeCopy copyFileRange(std::FILE* in, std::uint64_t offset, std::uint64_t size, std::FILE* out,
                        const BlockProgress& progress)
{
    if (std::fflush(out) != 0)
        return RangeCopy::Failed;
    const off_t start = ftello(out);
    if (start < 0)
        return RangeCopy::Failed;
    loff_t from = static_cast<loff_t>(offset);
    loff_t to = static_cast<loff_t>(start);
    std::uint64_t done = 0;
    while (done < size) {
        const std::uint64_t left = size - done;
        const std::size_t piece = static_cast<std::size_t>(left < ProgressBytes ? left : ProgressBytes);
        const ssize_t copied = copy_file_range(fileno(in), &from, fileno(out), &to, piece, 0);
        if (copied < 0) {
            const bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL;
            return done == 0 && unsupported ? RangeCopy::Unsupported : RangeCopy::Failed;
        }
        if (copied == 0) {
            errno = 0;
            return RangeCopy::Failed;
        }
        done += static_cast<std::uint64_t>(copied);
        if (progress && !progress(done))
            return RangeCopy::Failed;
    }
    return fseeko(out, static_cast<off_t>(to), SEEK_SET) == 0 ? RangeCopy::Copied : RangeCopy::Failed;
}

WholeFileRead readWholeInputFile(const char* path, std::uint64_t maxBytes, std::vector<unsigned char>& data,
                                 std::uint64_t& size, int& systemError)
{
    size = 0;
    struct stat status;
    InputRefusal refusal;
    const int fd = openRegularFile(path, status, refusal, systemError);
    if (fd < 0)
        return WholeFileRead::Refused;
    size = static_cast<std::uint64_t>(status.st_size);
    if (size > maxBytes) {
        ::close(fd);
        return WholeFileRead::TooLarge;
    }
    // one byte more than the size is asked for, so a file that grew shows
    data.resize(static_cast<std::size_t>(size) + 1);
    std::size_t got = 0;
    WholeFileRead outcome = WholeFileRead::Read;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            systemError = errno;
            outcome = WholeFileRead::ReadFailed;
            break;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (outcome == WholeFileRead::Read && got != size)
        outcome = WholeFileRead::Changed;
    data.resize(static_cast<std::size_t>(size));
    return outcome;
}

bool readFileAt(std::FILE* file, void* buffer, std::size_t size, std::uint64_t offset)
{
    const int fd = fileno(file);
    unsigned char* next = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = pread(fd, next, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        next += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

ReplacingFile::~ReplacingFile()
{
    discard();
}

bool ReplacingFile::open(const char* target, Durability durability)
{
    discard();
    error_ = 0;
    if (!target || target[0] == '\0')
        return fail(ENOENT);
    if (std::strlen(target) >= PathBufferSize)
        return fail(ENAMETOOLONG);
    // Only a file or a symlink is replaced; a device node, FIFO or folder of
    // the target's name was never a file this program wrote.
    struct stat existing;
    const bool exists = lstat(target, &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
        return fail(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
    target_ = target;
    durable_ = durability == Durability::Synced;
    targetExisted_ = exists;
    replacesFile_ = exists && S_ISREG(existing.st_mode);
    if (replacesFile_) {
        owner_ = existing.st_uid;
        group_ = existing.st_gid;
        mode_ = existing.st_mode & 0777;
    }
    // A file that takes over another's permissions starts private and gets
    // them in commit(); a new one is created with fopen's 0666, less the
    // umask (which the kernel applies, so the umask is never read here).
    const mode_t createMode = replacesFile_ ? 0600 : 0666;

    int fd = openUnnamed(folderOf(target_), createMode);
    unnamed_ = fd >= 0;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        std::string candidate = temporaryName(target_);
        fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        if (fd >= 0)
            temporary_ = std::move(candidate);
        else if (errno != EEXIST)
            return fail(errno);
    }
    if (fd < 0)
        return fail(EEXIST);
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        const int reason = errno;
        ::close(fd);
        return fail(reason);
    }
    // a buffer of its own spares the stream the fstat it would make to
    // size one on the first write
    if (!buffer_)
        buffer_.reset(new char[StreamBufferSize]);
    setvbuf(file, buffer_.get(), _IOFBF, StreamBufferSize);
    stream_.reset(file);
    return true;
}

bool ReplacingFile::commit()
{
    if (!stream_)
        return fail(EBADF);
    std::FILE* file = stream_.get();
    const int fd = fileno(file);
    if (std::fflush(file) != 0)
        return fail(errno);
    // the write that failed set its errno long ago; the stream kept only
    // the fact
    if (std::ferror(file))
        return fail(EIO);
    if (replacesFile_ && !keepOwnerAndMode(fd, owner_, group_, mode_))
        return fail(errno);
    if (durable_ && fsync(fd) != 0)
        return fail(errno);
    if (unnamed_ && !targetExisted_) {
        switch (linkUnnamedAsTarget()) {
        case DirectLink::Committed:
            return true;
        case DirectLink::CloseFailed:
            return false;
        case DirectLink::TargetAppeared:
            break;
        }
    }
    if (unnamed_) {
        std::string name;
        if (!linkUnnamed(fd, target_, name))
            return fail(errno);
        temporary_ = std::move(name);
    }
    errno = 0;
    if (!closeWritten(stream_))
        return fail(errno != 0 ? errno : EIO);
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
        return fail(errno);
    temporary_.clear();
    if (durable_)
        error_ = syncFolder(folderOf(target_));
    return true;
}

// A target that did not exist when the file was opened needs no rename:
// the complete unnamed file is linked under the target's name at once (one
// system call instead of a link, a rename and a temporary name). linkat
// never replaces a name, so a target that appeared meanwhile makes it
// TargetAppeared (or the link failed otherwise), and the caller then goes
// the way of a replacement, which reports a lasting failure itself. A close
// that fails once the name is linked takes the name away again.
ReplacingFile::DirectLink ReplacingFile::linkUnnamedAsTarget()
{
    const std::string source = descriptorPath(fileno(stream_.get()));
    if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return DirectLink::TargetAppeared;
    errno = 0;
    if (!closeWritten(stream_)) {
        const int reason = errno != 0 ? errno : EIO;
        ::unlink(target_.c_str());
        fail(reason);
        return DirectLink::CloseFailed;
    }
    if (durable_)
        error_ = syncFolder(folderOf(target_));
    return DirectLink::Committed;
}

void ReplacingFile::discard()
{
    stream_.reset();
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

// Records why open() or commit() failed and removes the temporary file.
bool ReplacingFile::fail(int code)
{
    error_ = code;
    discard();
    return false;
}

} // namespace qel
