// Safe opening of inputs and fresh-then-renamed outputs.
#include "fileio.h"

#include "ArchiveDirectory.h"
#include "helpers.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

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

} // namespace

FileHandle openInputFile(const char* path)
{
    if (!path)
        return FileHandle();
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return FileHandle();
    struct stat status;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return FileHandle();
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file)
        ::close(fd);
    return FileHandle(file);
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

ReplacingFile::~ReplacingFile()
{
    discard();
}

bool ReplacingFile::open(const char* target)
{
    discard();
    if (!target || target[0] == '\0' || std::strlen(target) >= PathBufferSize)
        return false;
    // Only a file or a symlink is replaced; a device node, FIFO or folder of
    // the target's name was never a file this program wrote.
    struct stat existing;
    if (lstat(target, &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
        return false;
    target_ = target;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = temporaryName(target_);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        std::FILE* file = fdopen(fd, "wb");
        if (!file) {
            ::close(fd);
            ::unlink(candidate.c_str());
            return false;
        }
        stream_.reset(file);
        temporary_ = std::move(candidate);
        return true;
    }
    return false;
}

bool ReplacingFile::commit()
{
    if (!stream_)
        return false;
    const bool closed = closeWritten(stream_);
    if (closed && std::rename(temporary_.c_str(), target_.c_str()) == 0) {
        temporary_.clear();
        return true;
    }
    discard();
    return false;
}

void ReplacingFile::discard()
{
    stream_.reset();
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool copyStreamBytes(std::FILE* in, std::uint64_t size, std::FILE* out, const BlockProgress& progress)
{
    std::vector<unsigned char> block(BlockSize);
    std::uint64_t done = 0;
    std::uint64_t nextReport = ProgressBytes;
    while (done < size) {
        const std::uint64_t left = size - done;
        const std::size_t want = left < BlockSize ? static_cast<std::size_t>(left) : BlockSize;
        if (std::fread(block.data(), 1, want, in) != want)
            return false;
        if (std::fwrite(block.data(), 1, want, out) != want)
            return false;
        done += want;
        if (progress && done >= nextReport) {
            nextReport = done + ProgressBytes;
            if (!progress(done))
                return false;
        }
    }
    return true;
}
