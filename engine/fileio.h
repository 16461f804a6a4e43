// How the engine opens the files it reads and creates the files it writes.
//
// Inputs (archives, list files, data files) are opened without blocking and
// must be regular files: a FIFO, device, directory or socket is refused at
// once instead of hanging or reading endless data. A symlink to a regular
// file may still be read.
//
// Outputs are never written through an existing name. A ReplacingFile
// creates a fresh file of a unique name in the target's folder (O_EXCL,
// O_NOFOLLOW), and only a complete, flushed and closed file is renamed onto
// the target. An existing file or symlink of the target's name is therefore
// replaced, never truncated or written through, and whoever still reads the
// old file keeps reading intact data.
#pragma once

#include "FileHandle.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// Called by long copy, pack and unpack loops about every ProgressBytes bytes
// moved, with the bytes of the current file moved so far. Returning false
// stops the operation, which then fails as if a write had failed and leaves
// no output.
using BlockProgress = std::function<bool(std::uint64_t bytesDone)>;
constexpr std::uint64_t ProgressBytes = 1u << 20;

// Opens path for binary reading when it is a regular file (or a symlink to
// one); null otherwise. Never blocks on a FIFO or device.
FileHandle openInputFile(const char* path);

// What tells one file from another, or a file from a changed version of it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool operator==(const FileIdentity& other) const;
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};
// The identity of an open stream's file; false when it cannot be read.
bool identityOf(std::FILE* file, FileIdentity& identity);
// The size of an open stream's file; false when it cannot be read.
bool streamSize(std::FILE* file, std::uint64_t& size);

// A file being written under a unique temporary name beside its target.
// Unless commit() succeeds, destroying it removes the temporary file (and
// nothing else). New files get the permissions fopen would give them: 0666
// less the umask.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file in target's folder; false when it cannot
    // be created (the folder is missing or not writable, or target does not
    // fit a 256-byte path buffer) or target names something other than a
    // file or symlink (a device, FIFO or folder is never replaced).
    bool open(const char* target);
    std::FILE* stream() const { return stream_.get(); }
    // Flushes and closes the temporary file, checking every result, and
    // renames it onto the target. False (and the temporary file removed)
    // when anything failed, also an earlier write error on the stream.
    bool commit();
    // Removes the temporary file now.
    void discard();

private:
    FileHandle stream_;
    std::string temporary_;
    std::string target_;
};

// Copies size bytes from in (at its current position) to out through one
// block buffer. False when in ends early or fails, a write fails, or
// progress asks to stop.
bool copyStreamBytes(std::FILE* in, std::uint64_t size, std::FILE* out, const BlockProgress& progress);
