// Inside the engine: fopen into an owner, and the checked close of a
// stream written to.
#pragma once

#include "platform/fileio.h"

#include <cstdio>

namespace qel {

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
