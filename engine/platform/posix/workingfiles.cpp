// Unnamed working files, and the locked working folders that stand in for
// them on file systems without unnamed files.
#include "platform/workingfiles.h"

#include "base/types.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {

namespace {

// The folder part of path with its trailing separator; empty when path
// names a file of the current folder.
std::string folderPrefixOf(const char* path)
{
    std::size_t end = std::strlen(path);
    while (end > 0 && !isSeparator(path[end - 1]))
        --end;
    return std::string(path, end);
}

// A folder prefix as a path the system takes.
std::string folderPath(const std::string& prefix)
{
    return prefix.empty() ? std::string(".") : prefix;
}

// True when the file open as fd still has the name name in the folder open
// as folderFd: a process that removed the folder meanwhile took the name.
bool stillNamed(int fd, int folderFd, const char* name)
{
    struct stat opened;
    struct stat named;
    return fstat(fd, &opened) == 0 && fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Removes the files directly in the folder open as folderFd, its lock
// last, so that until the folder is empty its lock tells it is in use.
void emptyFolder(int folderFd)
{
    const int listed = dup(folderFd);
    DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    while (const dirent* item = readdir(listing)) {
        if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0 &&
            std::strcmp(item->d_name, WorkingLockName) != 0)
            unlinkat(folderFd, item->d_name, 0);
    }
    closedir(listing);
    unlinkat(folderFd, WorkingLockName, 0);
}

// Removes the working folder name of the folder open as parentFd when no
// process holds its lock. Neither a symlink nor anything but a folder is
// followed or touched.
bool removeIfAbandoned(int parentFd, const char* name)
{
    const int folder = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    bool removed = false;
    const int lock = openat(folder, WorkingLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0) {
        removed = errno == ENOENT && unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
    } else {
        if (flock(lock, LOCK_EX | LOCK_NB) == 0 && stillNamed(lock, folder, WorkingLockName)) {
            emptyFolder(folder);
            removed = unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
        }
        ::close(lock);
    }
    ::close(folder);
    return removed;
}

// Gives fd a stream for reading and writing, in file; failed (fd closed)
// when none can be had.
SystemResult streamOn(int fd, FileHandle& file)
{
    std::FILE* stream = fdopen(fd, "w+b");
    if (!stream) {
        const int reason = errno;
        ::close(fd);
        return SystemResult::failure(reason);
    }
    file.reset(stream);
    return SystemResult();
}

} // namespace

unsigned removeAbandonedWorkingFolders(const std::string& folder)
{
    const int parent = ::open(folderPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return 0;
    const int listed = dup(parent);
    DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0)
            ::close(listed);
        ::close(parent);
        return 0;
    }
    std::vector<std::string> candidates;
    const std::size_t prefixLength = std::strlen(WorkingFolderPrefix);
    while (const dirent* item = readdir(listing)) {
        if (std::strncmp(item->d_name, WorkingFolderPrefix, prefixLength) == 0)
            candidates.push_back(item->d_name);
    }
    closedir(listing);
    unsigned removed = 0;
    for (const std::string& name : candidates)
        removed += removeIfAbandoned(parent, name.c_str()) ? 1 : 0;
    ::close(parent);
    return removed;
}

// The descriptor the lock is taken on; closing it lets the lock go.
struct WorkingFolder::Lock {
    explicit Lock(int fd) : descriptor(fd) {}
    ~Lock() { ::close(descriptor); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    const int descriptor;
};

WorkingFolder::WorkingFolder() = default;

WorkingFolder::~WorkingFolder()
{
    if (prefix_.empty())
        return;
    const int folder = ::open(prefix_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
        emptyFolder(folder);
        ::close(folder);
    }
    ::rmdir(prefix_.c_str());
    lock_.reset();
}

// The lock is taken on a file made fresh in a fresh folder. A run cleaning
// up may take it first, between the making and the locking, and remove the
// folder: then the file is no longer named there, and another folder is
// made. A file system that cannot lock at all (ENOLCK) leaves the folder
// unlocked, which no other run can then take for abandoned either.
SystemResult WorkingFolder::open(const char* besideFile, Abandoned abandoned)
{
    const std::string folder = folderPrefixOf(besideFile);
    if (abandoned == Abandoned::Remove)
        removeAbandonedWorkingFolders(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string made = folder + WorkingFolderPrefix + "XXXXXX";
        if (!mkdtemp(made.data()))
            return SystemResult::failure(errno);
        const int folderFd = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int lock = folderFd < 0 ? -1
                                      : openat(folderFd, WorkingLockName,
                                               O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const int reason = errno;
        if (lock < 0) {
            if (folderFd >= 0)
                ::close(folderFd);
            if (reason == ENOENT)
                continue;
            ::rmdir(made.c_str());
            return SystemResult::failure(reason);
        }
        const bool locked = flock(lock, LOCK_EX | LOCK_NB) == 0 || errno == ENOLCK;
        const bool ours = locked && stillNamed(lock, folderFd, WorkingLockName);
        ::close(folderFd);
        if (!ours) {
            ::close(lock);
            continue;
        }
        prefix_ = made + "/";
        lock_.reset(new Lock(lock));
        return SystemResult();
    }
    return SystemResult::failure(EEXIST);
}

// Unnamed where the file system allows; a file system that has no unnamed
// files says so for every file, so the working folder then takes all.
SystemResult WorkingFiles::makeFile(FileHandle& file)
{
    if (!unnamedRefused_) {
        const std::string folder = folderPath(folderPrefixOf(besideFile_.c_str()));
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0)
            return streamOn(fd, file);
        if (errno != EOPNOTSUPP && errno != EISDIR)
            return SystemResult::failure(errno);
        unnamedRefused_ = true;
    }
    return makeNamedFile(file);
}

// The file loses its name as soon as it has one: only a process stopped
// in between leaves it, in the locked folder.
SystemResult WorkingFiles::makeNamedFile(FileHandle& file)
{
    if (folder_.prefix().empty()) {
        const SystemResult opened = folder_.open(besideFile_.c_str());
        if (!opened)
            return opened;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = folder_.prefix() + std::to_string(namedFiles_++);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::unlink(name.c_str());
            return streamOn(fd, file);
        }
        if (errno != EEXIST)
            return SystemResult::failure(errno);
    }
    return SystemResult::failure(EEXIST);
}

} // namespace qel
