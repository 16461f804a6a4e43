// Working files: where a rewrite keeps the packed data that do not stay in
// memory until the new archive takes them, beside that archive (on its
// file system, so the disk it fills is the one the archive needs).
//
// A process killed at any moment leaves no working file behind. Where a
// system needs files with names that could be left, they stand in a named
// working folder (".qel-work-" and a random part), and the process holds a
// lock on the file "qel-lock" in it for as long as the folder exists, so
// the folder that a killed process left is told from one in use without a
// process id (which means nothing on a shared folder or once reused): the
// next run that makes a working folder beside it takes the lock of every
// such folder it can and removes those.
//
// POSIX: a working file has no name at all (O_TMPFILE), and the system
// drops it with its last descriptor. Only a file system without unnamed
// files gets a working folder; its files lose their names right after
// they are made, and its lock is an flock on "qel-lock". The named
// temporaries of outputs on such file systems are made in a working folder
// too (see replacingfile.h).
//
// Windows: a working file is made under a unique name beside the archive
// with FILE_FLAG_DELETE_ON_CLOSE and marked temporary, so the system
// removes it with its handle, also when the process is killed, and keeps
// its data in memory where it can; it needs no working folder. Working
// folders are made only where a caller asks for one; their lock is
// "qel-lock" held open without any sharing, so a run cleaning up can open
// it exactly when no process holds it.
#pragma once

#include "platform/fileio.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qel {

// A locked working folder, for file systems without unnamed files.
// Destroying it removes the files directly in it, its lock and the folder.
class WorkingFolder {
public:
    WorkingFolder();
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    // What open() does first with the working folders beside besideFile.
    enum class Abandoned {
        Remove, // removes those whose lock is free
        Keep,   // leaves them (a process that removed them there already)
    };
    // Removes the working folders beside besideFile whose lock is free
    // (unless abandoned is Keep), then makes a fresh one there and takes
    // its lock; false with the system's reason when it cannot be made.
    bool open(const char* besideFile, int& systemError, Abandoned abandoned = Abandoned::Remove);
    // The folder with its trailing '/'; empty before open().
    const std::string& prefix() const { return prefix_; }

    // The platform's hold on the folder's lock.
    struct Lock;

private:
    std::string prefix_;
    std::unique_ptr<Lock> lock_; // held from open() on
};

// The file a working file's lock is taken on, in its folder.
constexpr char WorkingLockName[] = "qel-lock";
// How a working folder's name starts.
constexpr char WorkingFolderPrefix[] = ".qel-work-";

// Removes the working folders in folder (empty or "." for the current
// one) whose lock no process holds: their files, the lock and the folder.
// A folder of such a name without a lock file is removed only when empty
// (its maker was stopped before it made the lock). Returns how many were
// removed.
unsigned removeAbandonedWorkingFolders(const std::string& folder);

// One working file, written by one packing thread at a time and read once
// every entry is packed.
struct WorkingFile {
    FileHandle stream; // open for reading and writing
};

// The working files of one rewrite, made on demand beside besideFile, as
// many as threads pack at once into them. Safe to use from several
// threads.
class WorkingFiles {
public:
    explicit WorkingFiles(std::string besideFile) : besideFile_(std::move(besideFile)) {}
    WorkingFiles(const WorkingFiles&) = delete;
    WorkingFiles& operator=(const WorkingFiles&) = delete;

    // A working file for the calling thread alone until it gives it back,
    // its stream at its end; null with the system's reason when none can
    // be made.
    WorkingFile* take(int& systemError);
    void giveBack(WorkingFile* file);

private:
    FileHandle makeFile(int& systemError);
    FileHandle makeNamedFile(int& systemError);

    const std::string besideFile_;
    WorkingFolder folder_; // made once unnamedRefused_; outlives the files in it
    std::mutex mutex_;
    std::vector<std::unique_ptr<WorkingFile>> files_;
    std::vector<WorkingFile*> free_;
    bool unnamedRefused_ = false; // the file system has no unnamed files
    unsigned namedFiles_ = 0;
};

} // namespace qel
