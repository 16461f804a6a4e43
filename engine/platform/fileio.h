// How the engine opens the files it reads and creates the files it writes.
//
// Inputs (archives, list files, data files) are opened without blocking and
// must be regular files: a FIFO, device, directory or socket is refused at
// once instead of hanging or reading endless data. A symlink to a regular
// file may still be read.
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

// True when the system takes a path as long as path: none of its
// components longer than a file name may be, and the whole no longer than
// a path may be (POSIX: NAME_MAX and PATH_MAX bytes; Windows: 255 and
// 32767 UTF-16 characters, the whole in its long form). Otherwise false,
// with the system's reason in systemError (ENAMETOOLONG; on Windows
// ERROR_FILENAME_EXCED_RANGE), so that a path is refused before anything
// is made for it.
bool pathLengthAllowed(const char* path, int& systemError);
// True when path names a folder (or a symlink to one); otherwise
// systemError says why (ENOTDIR for something else).
bool isFolder(const char* path, int& systemError);
// Makes the folder path and every missing folder above it, as mkdir -p
// does ('/' separates); false with the system's reason when one cannot be
// made or path ends up no folder. A path pathLengthAllowed refuses makes
// no folder at all.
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
// True when path is a file marked read-only that no output may replace:
// Windows' read-only attribute, which guards a file against being written,
// renamed over or deleted. Always false on POSIX, where a file's mode does
// not guard its name.
bool isReadOnlyFile(const char* path);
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
// (ENOENT for a link that leads nowhere), with ELOOP after 40 links.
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

} // namespace qel
