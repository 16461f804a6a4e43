// Safe opening of inputs, folders and their listing, positioned and
// whole-file reads, and in-kernel copies. The outputs that replace a file
// are in replacingfile.cpp.
#include "platform/fileio.h"

#include "base/types.h"
#include "platform/streams.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/posix/filestatus.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {

namespace {

// Opens path into descriptor for reading without blocking when it is a
// regular file (or a symlink to one), with its status: None. Otherwise
// descriptor is -1 and the result the refusal with, where the system said
// why, its errno.
KindResult<InputRefusal> openRegularFile(const char* path, struct stat& status, int& descriptor)
{
    descriptor = -1;
    if (!path)
        return KindResult<InputRefusal>(InputRefusal::CannotOpen, ENOENT);
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer, and
    // O_NOCTTY keeps a terminal from becoming the controlling one. The kind is checked on the
    // descriptor afterwards, so the file checked is the file read even if the path is renamed
    // meanwhile.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return KindResult<InputRefusal>(InputRefusal::CannotOpen, errno);
    if (fstat(fd, &status) != 0) {
        // Saved first, as close may overwrite errno.
        const int reason = errno;
        ::close(fd);
        return KindResult<InputRefusal>(InputRefusal::CannotOpen, reason);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return InputRefusal::NotRegular;
    }
    descriptor = fd;
    return InputRefusal::None;
}

} // namespace

// Takes the checked descriptor from openRegularFile, makes it blocking again and wraps it in a
// stream. file is emptied first, so it stays empty after each refusal.
KindResult<InputRefusal> openInputFile(const char* path, FileHandle& file)
{
    file.reset();
    struct stat status;
    int fd = -1;
    const KindResult<InputRefusal> opened = openRegularFile(path, status, fd);
    if (fd < 0)
        return opened;
    // Non-blocking mode was wanted for the open alone; the flags are read first so that the others
    // are kept.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int reason = errno;
        ::close(fd);
        return KindResult<InputRefusal>(InputRefusal::CannotOpen, reason);
    }
    std::FILE* stream = fdopen(fd, "rb");
    if (!stream) {
        const int reason = errno;
        ::close(fd);
        return KindResult<InputRefusal>(InputRefusal::CannotOpen, reason);
    }
    // From here the stream owns the descriptor; until fdopen succeeded, each way out had to close
    // it by hand.
    file.reset(stream);
    return InputRefusal::None;
}

// Judges the text alone, without asking the file system; path must not be null. PATH_MAX counts
// the closing null and NAME_MAX does not: with 4096 and 255, a path of 4095 bytes passes and one
// of 4096 fails, while a component of 255 passes and one of 256 fails.
SystemResult pathLengthAllowed(const char* path)
{
    if (std::strlen(path) >= PATH_MAX)
        return SystemResult::failure(ENAMETOOLONG);
    std::size_t component = 0;
    for (const char* c = path; *c != '\0'; ++c) {
        component = *c == '/' ? 0 : component + 1;
        if (component > NAME_MAX)
            return SystemResult::failure(ENAMETOOLONG);
    }
    return SystemResult();
}

SystemResult isFolder(const char* path)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return SystemResult::failure(errno);
    return S_ISDIR(status.st_mode) ? SystemResult() : SystemResult::failure(ENOTDIR);
}

SystemResult makeFolders(const char* path)
{
    const SystemResult allowed = pathLengthAllowed(path);
    if (!allowed)
        return allowed;
    const std::string folder = path;
    // Makes each leading part in turn: "a/b" gives "a" at 1 and "a/b" at 3, the end. Starting at 1
    // keeps the '/' of an absolute path from giving an empty part.
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/')
            continue;
        const std::string part = folder.substr(0, at);
        // EEXIST is passed over even when a file has the name; the next mkdir below it or the
        // closing isFolder then reports that. Folders made before a failure stay.
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return SystemResult::failure(errno);
    }
    return isFolder(path);
}

bool fileKeyOf(const char* path, bool followSymlink, FileKey& key)
{
    struct stat status;
    if ((followSymlink ? stat(path, &status) : lstat(path, &status)) != 0)
        return false;
    key = keyFrom(status);
    return true;
}

// True when key is that of the entry itself or, for a symlink, that of the file it leads to. A
// path that cannot be looked at counts as false.
bool leadsTo(const char* path, const FileKey& key)
{
    struct stat status;
    if (lstat(path, &status) != 0)
        return false;
    const auto has = [&key](const struct stat& s) { return keyFrom(s) == key; };
    if (has(status))
        return true;
    // The order matters: stat overwrites status with the link's target before has looks at it
    // again.
    return S_ISLNK(status.st_mode) && stat(path, &status) == 0 && has(status);
}

SystemResult isRegularFile(const char* path)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return SystemResult::failure(errno);
    // The look itself succeeded, so there is no errno to pass on and the failure carries 0.
    return S_ISREG(status.st_mode) ? SystemResult() : SystemResult::failure(0);
}

bool isReadOnlyFile(const char*)
{
    return false;
}

// A dangling link still counts, as lstat does not follow it; a path that cannot be looked at does
// not.
bool isSymlink(const char* path)
{
    struct stat status;
    return lstat(path, &status) == 0 && S_ISLNK(status.st_mode);
}

std::string resolvedPath(const char* path)
{
    // Given no buffer, realpath allocates one with malloc, so it must go back through free. A path
    // that does not resolve, such as one with a missing part, gives an empty string.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path, nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

SystemResult modifiedSecondsOf(const char* path, std::int64_t& seconds)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return SystemResult::failure(errno);
    seconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    return SystemResult();
}

SystemResult removeFile(const char* path)
{
    if (::unlink(path) != 0)
        return SystemResult::failure(errno);
    return SystemResult();
}

// A link's text names a file relative to the folder that holds the link,
// unless it starts with '/'.
SystemResult linkedFile(const char* path, std::string& file)
{
    constexpr int MostLinks = 40; // as the kernel allows on one path
    file = path;
    // The first round looks at path itself, so a file behind 40 links is still found and a 41st
    // link ends in ELOOP. After a failure file holds the last path reached.
    for (int links = 0; links <= MostLinks; ++links) {
        struct stat status;
        if (lstat(file.c_str(), &status) != 0)
            return SystemResult::failure(errno);
        if (!S_ISLNK(status.st_mode))
            return SystemResult();
        // a link's text is a path, so it fits the system's longest one
        std::vector<char> text(PATH_MAX);
        const ssize_t length = readlink(file.c_str(), text.data(), text.size());
        if (length < 0)
            return SystemResult::failure(errno);
        // readlink adds no closing null and cuts a longer text without an error, so a full buffer
        // is taken as a text that did not fit.
        if (static_cast<std::size_t>(length) >= text.size())
            return SystemResult::failure(ENAMETOOLONG);
        const std::string target(text.data(), static_cast<std::size_t>(length));
        const std::size_t slash = file.rfind('/');
        // For the link "/a/b", the text "c" gives "/a/c" and "/x" gives "/x"; for a link "b"
        // without a folder, "c" stays "c".
        file = target[0] == '/' || slash == std::string::npos ? target : file.substr(0, slash + 1) + target;
    }
    return SystemResult::failure(ELOOP);
}

// A symlink is listed as what it leads to, as openInputFile and isFolder
// follow it.
SystemResult listFolder(const char* folder, std::vector<FolderItem>& items)
{
    items.clear();
    DIR* listing = opendir(folder);
    if (!listing)
        return SystemResult::failure(errno);
    // opendir has already refused an empty folder text, so there is a last character to look at.
    const std::string prefix = std::string(folder) + (isSeparator(folder[std::strlen(folder) - 1]) ? "" : "/");
    // readdir returns null both at the end and on an error, and errno alone tells them apart. It
    // is cleared here and after each item, as the stat in the loop may set it.
    errno = 0;
    while (const dirent* item = readdir(listing)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        FolderItem found;
        found.name = item->d_name;
        struct stat status;
        // An item whose stat fails, such as a dangling link, is still listed, with the kind
        // FolderItem starts with.
        if (stat((prefix + found.name).c_str(), &status) == 0) {
            if (S_ISREG(status.st_mode))
                found.kind = FolderItem::Kind::File;
            else if (S_ISDIR(status.st_mode))
                found.kind = FolderItem::Kind::Folder;
        }
        items.push_back(std::move(found));
        errno = 0;
    }
    // Taken before closedir can change it. After an error items keeps what was read until then.
    const int systemError = errno;
    closedir(listing);
    return systemError == 0 ? SystemResult() : SystemResult::failure(systemError);
}

// Asks the open descriptor, so a rename of the file does not matter. Bytes still in the stream's
// buffer are not yet in the size.
SystemResult identityOf(std::FILE* file, FileIdentity& identity)
{
    struct stat status;
    if (!file)
        return SystemResult::failure(EBADF);
    if (fstat(fileno(file), &status) != 0)
        return SystemResult::failure(errno);
    identity = identityFrom(status);
    return SystemResult();
}

// Does not follow a symlink: the identity is the link's own and differs from that of a stream
// opened through it.
SystemResult identityAt(const char* path, FileIdentity& identity)
{
    struct stat status;
    if (lstat(path, &status) != 0)
        return SystemResult::failure(errno);
    identity = identityFrom(status);
    return SystemResult();
}

// Copies in pieces of ProgressBytes, so a stop is heard as in the other
// copies. Explicit offsets leave in's position alone; out's stream is
// flushed first and moved to the end of the copy after it.
KindResult<RangeCopy> copyFileRange(std::FILE* in, std::uint64_t offset, std::uint64_t size, std::FILE* out,
                                    const BlockProgress& progress)
{
    errno = 0;
    // The kernel copies past the stream's buffer, so bytes left in it would land later, on top of
    // or after the copy.
    if (std::fflush(out) != 0)
        return KindResult<RangeCopy>(RangeCopy::Failed, errno);
    const off_t start = ftello(out);
    if (start < 0)
        return KindResult<RangeCopy>(RangeCopy::Failed, errno);
    loff_t from = static_cast<loff_t>(offset);
    loff_t to = static_cast<loff_t>(start);
    std::uint64_t done = 0;
    while (done < size) {
        const std::uint64_t left = size - done;
        const std::size_t piece = static_cast<std::size_t>(left < ProgressBytes ? left : ProgressBytes);
        // The kernel may copy less than asked; it moves from and to on by what it did copy, and
        // done follows.
        const ssize_t copied = copy_file_range(fileno(in), &from, fileno(out), &to, piece, 0);
        if (copied < 0) {
            const bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL;
            // Unsupported is answered only while nothing has been copied, so the caller can copy
            // the whole range another way. The same errno after a first piece is a failure.
            if (done == 0 && unsupported)
                return RangeCopy::Unsupported;
            return KindResult<RangeCopy>(RangeCopy::Failed, errno);
        }
        // in ended early: no reason of the system's
        if (copied == 0)
            return RangeCopy::Failed;
        done += static_cast<std::uint64_t>(copied);
        if (progress && !progress(done))
            return RangeCopy::Failed;
    }
    // Explicit offsets left the descriptor's own position at start; without this seek the next
    // write to out would overwrite the copy.
    if (fseeko(out, static_cast<off_t>(to), SEEK_SET) != 0)
        return KindResult<RangeCopy>(RangeCopy::Failed, errno);
    return RangeCopy::Copied;
}

KindResult<WholeFileRead> readWholeInputFile(const char* path, std::uint64_t maxBytes,
                                             std::vector<unsigned char>& data, std::uint64_t& size)
{
    size = 0;
    struct stat status;
    int fd = -1;
    const KindResult<InputRefusal> opened = openRegularFile(path, status, fd);
    if (fd < 0)
        return KindResult<WholeFileRead>(WholeFileRead::Refused, opened.systemError());
    int systemError = 0;
    size = static_cast<std::uint64_t>(status.st_size);
    // Checked before the buffer grows, so a file over the limit costs no memory; size still tells
    // how large it is.
    if (size > maxBytes) {
        ::close(fd);
        return WholeFileRead::TooLarge;
    }
    // one byte more than the size is asked for, so a file that grew shows
    data.resize(static_cast<std::size_t>(size) + 1);
    std::size_t got = 0;
    WholeFileRead outcome = WholeFileRead::Read;
    // For a size of 10 the buffer has 11 bytes: an unchanged file stops at 10, one grown to 12
    // fills all 11, and one cut to 7 stops at 7. Both of the latter differ from size and become
    // Changed.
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
    // Drops the extra byte. data has size bytes after a failed or changed read too, so only Read
    // means that they are the file's.
    data.resize(static_cast<std::size_t>(size));
    return KindResult<WholeFileRead>(outcome, systemError);
}

bool startWriteback(std::FILE* stream)
{
    if (std::fflush(stream) != 0)
        return false;
    // Length 0 means up to the end of the file. This starts the writing without waiting for it and
    // is no replacement for fsync; its result is ignored, so false means that the flush failed.
    sync_file_range(fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

// Succeeds only when all size bytes are read; a size of 0 succeeds at once. pread leaves the
// file's position alone. For 100 bytes at offset 50, a first read of 60 leaves 40 to read at 110.
// After a failure the buffer may be partly filled.
SystemResult readFileAt(std::FILE* file, void* buffer, std::size_t size, std::uint64_t offset)
{
    const int fd = fileno(file);
    unsigned char* next = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = pread(fd, next, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return SystemResult::failure(errno);
        // the file ended first: no reason of the system's
        if (got == 0)
            return SystemResult::failure(0);
        next += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return SystemResult();
}

// The data are flushed before the time is set, so that a later flush
// writes nothing that would move the time on.
SystemResult setModifiedTime(std::FILE* stream, std::int64_t seconds)
{
    errno = 0;
    if (std::fflush(stream) != 0)
        return SystemResult::failure(errno);
    // The first entry is the access time, left as it is; the second is the modification time, set
    // to a whole second.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    if (futimens(fileno(stream), times) != 0)
        return SystemResult::failure(errno);
    return SystemResult();
}

} // namespace qel
