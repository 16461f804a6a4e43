// Copying, gzip-packing and unpacking whole files and open streams block by
// block, with an outcome that tells an empty file from a failure. A null
// path makes every helper fail (result 0); a path longer than 255 bytes is
// refused the same way by the helpers that take paths of the window's
// buffers (fileSize, copyFile, gzipFile, gunzipFile and their checked
// forms), while fileSize64 and the stream forms take paths of any length.
#pragma once

#include "base/types.h"
#include "base/progress.h"
#include "platform/fileio.h"

#include <cstdint>
#include <cstdio>

namespace qel {

// fileSize, copyFile, gzipFile and gunzipFile are kept as the documented
// helpers, with their tests; no product path calls them, since they cannot
// tell an empty file from a failure.
//
// Size of the file in bytes; 0 when it cannot be opened or is not a regular
// file. A file of 4 GiB or
// more does not fit: the result is then 0xFFFFFFFF. Use fileSize64 to tell.
ui32 fileSize(const char* path);
// Copies source to target; the result is the number of bytes copied, 0 on
// any failure, which leaves any earlier target as it was (a source of 4 GiB
// or more is refused before anything is written). An empty source also
// gives 0.
ui32 copyFile(const char* source, const char* target);
// Writes target as a gzip file (level 6) of leadingZeros zero bytes followed
// by source. The result is the size of the gzip file, 0 on any failure,
// which leaves no target.
ui32 gzipFile(const char* source, const char* target, ui32 leadingZeros);
// Unpacks the gzip file source into target, dropping its first bytesToDrop
// bytes. Non-gzip input is copied as it is; damaged input yields what was
// unpacked before the damage. The result is the bytes written, 0 on failure
// (a failed write leaves any earlier target as it was; an output of 4 GiB
// or more is written but gives 0 here).
//
// Sources must be regular files (a FIFO or device is refused at once).
// Targets are written under a fresh name and renamed into place when
// complete (see ReplacingFile), so an existing file or symlink of the
// target's name is replaced, never written through.
ui32 gunzipFile(const char* source, const char* target, ui32 bytesToDrop);

// The same operations with an explicit outcome, for callers that must tell
// an empty file from a failure. ok is false when a file could not be opened,
// read or written in full, or (copy, gzip) when a size of 4 GiB or more
// cannot be represented, when the source grew or shrank while it was read,
// or when progress asked to stop; no target is then written. bytes is the
// count the plain helper reports, as a 64-bit value (gunzip output may pass
// 4 GiB here, where gunzipFile returns 0). fileSize64 gives the full size.
struct StreamResult {
    bool ok = false;
    std::uint64_t bytes = 0;
    // copy, gzip: the source did not hold the size it had when it was
    // opened (it was written to meanwhile); ok is then false
    bool changed = false;
    // copy, gzip into a stream: writing the output failed, not reading the
    // source; ok is then false
    bool writeFailed = false;
    // the system's reason for a failed read or write, or for a target that
    // could not be made or put in place, where it gave one
    int systemError = 0;
};
bool fileSize64(const char* path, std::uint64_t& size);
StreamResult copyFileChecked(const char* source, const char* target, const BlockProgress& progress = {});
StreamResult gzipFileChecked(const char* source, const char* target, ui32 leadingZeros,
                             const BlockProgress& progress = {});
// copyFileChecked and gzipFileChecked on a source the caller opened and
// measured: size is its size at that moment, and exactly that many bytes
// must follow the stream's position, or the result is changed (and not ok).
// The caller keeps the stream.
StreamResult copyStreamChecked(std::FILE* source, std::uint64_t size, const char* target,
                               const BlockProgress& progress = {});
StreamResult gzipStreamChecked(std::FILE* source, std::uint64_t size, const char* target, ui32 leadingZeros,
                               const BlockProgress& progress = {});
// copyStreamChecked and gzipStreamChecked behind what the open stream out
// holds, from where it stands, instead of into a fresh file: bytes is the
// bytes added to out. Whatever failed, out may hold a part of them; the
// caller flushes it and decides what becomes of it.
StreamResult copyStreamInto(std::FILE* source, std::uint64_t size, std::FILE* out, const BlockProgress& progress = {});
StreamResult gzipStreamInto(std::FILE* source, std::uint64_t size, std::FILE* out, ui32 leadingZeros,
                            const BlockProgress& progress = {});
StreamResult gunzipFileChecked(const char* source, const char* target, ui32 bytesToDrop,
                               const BlockProgress& progress = {});

// Copies ranges of open files behind what another holds: inside the kernel
// where the file systems allow it (a write then costs about a copy of the
// data), else through a buffer, which every later copy then takes at once.
class RangeCopier {
public:
    // Copies size bytes of from, from offset on, behind what to holds.
    // False with the system's reason (either side's) when a read or write
    // failed, from ended early or progress asked to stop.
    bool copy(std::FILE* from, std::uint64_t offset, std::uint64_t size, std::FILE* to,
              const BlockProgress& progress, int& systemError);

private:
    bool kernelCopies_ = true; // until the file systems refuse a copy_file_range
};

} // namespace qel
