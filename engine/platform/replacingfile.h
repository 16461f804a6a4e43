// How the engine writes the files it creates.
//
// Outputs are never written through an existing name. A ReplacingFile
// writes a new file in the target's folder that has no name at all while it
// is written (O_TMPFILE), so a process killed half-way leaves nothing
// behind; only when it is complete does it get a fresh unique name, which is
// then renamed onto the target. Where the file system or a missing /proc
// rules that out, the new file is created under a fresh unique name from
// the start (O_EXCL, O_NOFOLLOW), in the locked working folder of the
// target's folder (see workingfiles.h), so that what a killed process
// leaves there is removed by the next run that makes a working folder
// beside it. Either way only a complete, flushed and closed file is renamed
// onto the target: an existing file or symlink of the target's name is
// replaced, never truncated or written through, and whoever still reads
// the old file keeps reading intact data.
//
// A replaced regular file hands its permission bits and, where the process
// may set them, its owner and group to the new file; these are set before
// the new file gets any name, and until then it is readable by its owner
// alone. A durable ReplacingFile (the archive, the list file) is flushed to
// the disk before the rename and its folder after it, so a power cut leaves
// the old file or the new one, never an empty or partial one.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>

namespace qel {

// Whether commit() waits until the new file and its name are on the disk.
enum class Durability {
    Unsynced, // the file system writes the data back when it likes
    Synced,   // fsync of the file before the rename, of the folder after it
};

// What ReplacingFile::commit() does with a file or symlink that has the
// target's name.
enum class ExistingTarget {
    Replace, // the new file is renamed over it
    Keep,    // it stays as it is, and the commit fails with std::errc::file_exists
};

// A folder that many files are written into, opened once so that each
// file is created and named relative to it, without walking its path
// again. It remembers whether unnamed files can be named there. Used by one
// thread at a time; it must outlive the ReplacingFiles opened in it.
class OutputFolder {
public:
    OutputFolder();
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Opens the folder of path ('/' separates; none means the current
    // folder) unless it is the one open already, and points name at path's
    // last part. False with the system's reason when it cannot be opened.
    bool openFor(const char* path, const char*& name, int& systemError);

    // What the platform keeps of the open folder.
    struct State;

private:
    friend class ReplacingFile;
    std::unique_ptr<State> state_;
};

// A file being written beside its target, unnamed or under a unique
// temporary name. Unless commit() succeeds, destroying it removes the
// temporary file (and nothing else but the working folder it was made in,
// once no other file of the process uses it). A file that replaces a
// regular file gets that file's permission bits (set-user-ID, set-group-ID
// and sticky bits are not carried over) and, where allowed, its owner and
// group. A new file, and one that replaces a symlink, gets what fopen would
// give it: 0666 less the umask; the symlink's target is not the file being
// replaced, so its permissions are not taken.
class ReplacingFile {
public:
    ReplacingFile();
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file in target's folder; false when it cannot
    // be created (the folder is missing or not writable, or the system
    // refuses the path) or target names something other than a file or
    // symlink (a device, FIFO or folder is never replaced).
    bool open(const char* target, Durability durability = Durability::Unsynced);
    // The same for the file name in folder, unsynced, and with what has the
    // target's name looked at only by commit(): a folder, device or FIFO of
    // that name then fails the commit instead of the open.
    bool open(OutputFolder& folder, const char* name);
    std::FILE* stream() const;
    // Flushes the temporary file, gives it the kept owner and permissions,
    // syncs it when durable, names it, closes it, checking every result, and
    // renames it onto the target. False (and the temporary file removed,
    // the target as it was) when anything failed, also an earlier write
    // error on the stream. True once the new file is in place, even when
    // the folder could not then be synced (see error()). With
    // ExistingTarget::Keep a file or symlink of the target's name, whenever
    // it appeared, is never replaced: the commit then fails with
    // std::errc::file_exists.
    // lastCheck, when given, is asked once, when the new file is complete
    // (synced when durable) and about to take the target's name: right
    // before the rename, or before the first try to link it under a name
    // that was free. false calls the replacement off: the new file is
    // removed and the result is false with error()
    // std::errc::operation_canceled. A rename
    // cannot depend on what the target holds, so another program can still
    // replace the target between that answer and the rename.
    bool commit(ExistingTarget existing = ExistingTarget::Replace, const std::function<bool()>& lastCheck = {});
    // Removes the temporary file now.
    void discard();
    // The system's reason for what made the last open() or commit() fail;
    // 0 after success. After a durable commit() that succeeded, the reason
    // of a failed sync of the folder (an input/output error, for one): the
    // new file is in place but its name may not survive a power cut. A file
    // system that cannot sync folders at all, or a folder the process may
    // not read, leaves it 0.
    int error() const;

    // What the platform keeps of the file being written.
    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace qel
