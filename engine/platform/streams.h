// Inside the engine: a path opened as a C stream into an owner, and the
// checked close of a stream written to.
#pragma once

#include "platform/fileio.h"

#include <cstdio>

namespace qel {

// Opens path with fopen's mode ("rb", "wb", "r+b", ...), always as binary
// data, through the system's own path spelling (on Windows the wide API's,
// from the engine's UTF-8); null with errno set when it cannot.
// Implemented in the platform's streamio.cpp.
FileHandle openFile(const char* path, const char* mode);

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
