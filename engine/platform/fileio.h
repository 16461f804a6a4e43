// How the engine opens the files it reads and creates the files it writes.
//
// Inputs (archives, list files, data files) are opened without blocking and
// must be regular files: a FIFO, device, directory or socket is refused at
// once instead of hanging or reading endless data. A symlink to a regular
// file may still be read.
//
// Outputs are never written through an existing name. A ReplacingFile
// writes a new file in the target's folder that has no name at all while it
// is written (O_TMPFILE), so a process killed half-way leaves nothing
// behind; only when it is complete does it get a fresh unique name, which is
// then renamed onto the target. Where the file system or a missing /proc
// rules that out, the new file is created under the fresh unique name from
// the start (O_EXCL, O_NOFOLLOW). Either way only a complete, flushed and
// closed file is renamed onto the target: an existing file or symlink of
// the target's name is replaced, never truncated or written through, and
// whoever still reads the old file keeps reading intact data.
//
// A replaced regular file hands its permission bits and, where the process
// may set them, its owner and group to the new file; these are set before
// the new file gets any name, and until then it is readable by its owner
// alone. A durable ReplacingFile (the archive, the list file) is flushed to
// the disk before the rename and its folder after it, so a power cut leaves
// the old file or the new one, never an empty or partial one.
#pragma once

#include "base/fileidentity.h"
#include "base/progress.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel {

// Owns a C stream and closes it on every way out.
struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Why openInputFile refused a path.
enum class InputRefusal {
    None,
    CannotOpen, // the system refused (systemError tells why)
    NotRegular, // a folder, FIFO, device or socket
};
// Opens path for binary reading when it is a regular file (or a symlink to
// one); null otherwise, with the refusal and, where the system said why,
// its reason in systemError (0 otherwise). Never blocks on a FIFO or
// device.
FileHandle openInputFile(const char* path, InputRefusal& refusal, int& systemError);

// True when path names a folder (or a symlink to one); otherwise
// systemError says why (ENOTDIR for something else).
bool isFolder(const char* path, int& systemError);
// Makes the folder path and every missing folder above it, as mkdir -p
// does ('/' separates); false with the system's reason when one cannot be
// made or path ends up no folder.
bool makeFolders(const char* path, int& systemError);

// What a path leads to on its file system: two paths of equal keys name
// the same file, whatever their spelling (case, links, "./" steps).
struct FileKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileKey& other) const { return device == other.device && inode == other.inode; }
};
// The key of path itself (a symlink's own) or, with followSymlink, of the
// file a symlink leads to. False when there is no such file.
bool fileKeyOf(const char* path, bool followSymlink, FileKey& key);
// True when path itself, or the file it leads to when it is a symlink, has
// key. One status call for anything but a symlink.
bool leadsTo(const char* path, const FileKey& key);
// True when path leads to a regular file (itself or through a symlink);
// otherwise systemError holds the system's reason when path leads nowhere,
// 0 when it leads to something else.
bool isRegularFile(const char* path, int& systemError);
// True when path itself is a symlink.
bool isSymlink(const char* path);
// The path the file system resolves path to, every symlink followed and
// every "." and ".." step taken; empty when it cannot.
std::string resolvedPath(const char* path);
// The modification time of the file path leads to, in whole seconds since
// 1970; false with the system's reason when it cannot be read.
bool modifiedSecondsOf(const char* path, std::int64_t& seconds, int& systemError);
// Removes the file (or symlink) path; false with the system's reason.
bool removeFile(const char* path, int& systemError);
// The name of the file that path leads to: path itself unless it is a
// symlink, else where the link (and every link that one leads to) points,
// a relative link read from the folder that holds it. Only the last part
// of a path is followed; the folders on the way stay as they are spelt.
// False with the system's reason when a link or the file cannot be read
// (ENOENT for a link that leads nowhere), with ELOOP after 40 links and
// ENAMETOOLONG for a name that does not fit a 256-byte path buffer.
bool linkedFile(const char* path, std::string& file, int& systemError);

// What a folder holds directly, for taking its files in.
struct FolderItem {
    enum class Kind {
        File,   // a regular file, or a symlink to one
        Folder, // a folder, or a symlink to one
        Other,  // a FIFO, device, socket or broken symlink
    };
    std::string name; // the item's name in the folder, without the folder
    Kind kind = Kind::Other;
};
// The items directly in folder ("." and ".." left out), in the order the
// file system hands them out. False with the system's reason when the
// folder cannot be read.
bool listFolder(const char* folder, std::vector<FolderItem>& items, int& systemError);

// The identity of an open stream's file; false with the system's reason
// when it cannot be read.
bool identityOf(std::FILE* file, FileIdentity& identity, int& systemError);
// The identity of the file named path itself (a symlink's own); false with
// the system's reason when there is none.
bool identityAt(const char* path, FileIdentity& identity, int& systemError);
// The size of an open stream's file; false with the system's reason when
// it cannot be read.
bool streamSize(std::FILE* file, std::uint64_t& size, int& systemError);

// How copyFileRange ended.
enum class RangeCopy {
    Copied,      // every byte is behind what out held; out is positioned after them
    Unsupported, // the file systems cannot copy between these files: nothing was written
    Failed,      // reading or writing failed (systemError), in ended early, or progress asked to stop
};
// Copies size bytes of in, from offset on, behind what out holds, inside
// the kernel without passing them through this process. progress is called
// as for the other copies. systemError is the reason of a failed read or
// write (either side's), else 0.
RangeCopy copyFileRange(std::FILE* in, std::uint64_t offset, std::uint64_t size, std::FILE* out,
                        const BlockProgress& progress, int& systemError);
// What readWholeInputFile found.
enum class WholeFileRead {
    Read,     // data holds the file, size bytes
    TooLarge, // the file holds more than maxBytes (size); nothing was read
    Refused,  // no regular file, or it cannot be opened (systemError where the system said why)
    ReadFailed, // a read failed (systemError)
    Changed,  // the file held other than size bytes when read: it is being written to
};
// Opens path as openInputFile does, measures it and reads it whole into
// data (resized to fit) when it holds at most maxBytes: one open, one
// status, the reads and a close.
WholeFileRead readWholeInputFile(const char* path, std::uint64_t maxBytes, std::vector<unsigned char>& data,
                                 std::uint64_t& size, int& systemError);

// Reads exactly size bytes of an open stream's file at offset into buffer,
// without moving the stream (a positioned read of its descriptor); false
// when the file ends first (systemError 0) or a read fails (its reason).
bool readFileAt(std::FILE* file, void* buffer, std::size_t size, std::uint64_t offset, int& systemError);

// Sets the modification time of the file open as stream to seconds since
// 1970, after flushing what the stream holds; its access time stays. False
// with the system's reason.
bool setModifiedTime(std::FILE* stream, std::int64_t seconds, int& systemError);

// Flushes stream and starts writing what its file holds so far to the
// disk, without waiting for it, so that a sync later has less to wait for.
// False when the flush fails; the writing out is only asked for, and
// nothing fails when the system cannot do it.
bool startWriteback(std::FILE* stream);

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
// temporary file (and nothing else). A file that replaces a regular file
// gets that file's permission bits (set-user-ID, set-group-ID and sticky
// bits are not carried over) and, where allowed, its owner and group. A new
// file, and one that replaces a symlink, gets what fopen would give it: 0666
// less the umask; the symlink's target is not the file being replaced, so
// its permissions are not taken.
class ReplacingFile {
public:
    ReplacingFile();
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file in target's folder; false when it cannot
    // be created (the folder is missing or not writable, or target does not
    // fit a 256-byte path buffer) or target names something other than a
    // file or symlink (a device, FIFO or folder is never replaced).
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
