// Inside the engine: the owner of a gzip handle, fopen into an owner, and
// the checked close of a stream written to.
#pragma once

#include "platform/fileio.h"

#include <cstdio>
#include <memory>

#include <zlib.h>

namespace qel {

struct GzCloser {
    void operator()(gzFile_s* file) const noexcept { gzclose(file); }
};
using GzHandle = std::unique_ptr<gzFile_s, GzCloser>;

// A gzip writer of the given mode ("wb6") on its own copy of stream's
// descriptor, so closing it leaves stream open; null when either cannot be
// made, with the system's reason where it gave one.
GzHandle gzipWriterOn(std::FILE* stream, const char* mode, int& systemError);

inline FileHandle openFile(const char* path, const char* mode)
{
    return FileHandle(std::fopen(path, mode));
}

// Closes a stream opened for writing and reports whether everything written
// reached the file (flush errors show only here).
inline bool closeWritten(FileHandle& file)
{
    std::FILE* raw = file.release();
    if (!raw)
        return false;
    const bool hadError = std::ferror(raw) != 0;
    return std::fclose(raw) == 0 && !hadError;
}

} // namespace qel
