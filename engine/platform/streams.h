// Inside the engine: a path opened as a C stream into an owner, and the
// checked close of a stream written to.
#pragma once

#include "platform/fileio.h"

#include "base/systemerror.h"

#include <cerrno>
#include <cstdio>

namespace qel {

// Opens path into file with fopen's mode ("rb", "wb", "r+b", ...), always
// as binary data, through the system's own path spelling (on Windows the
// wide API's, from the engine's UTF-8); file null, failed with the
// system's reason, when it cannot. Implemented in the platform's
// streamio.cpp.
SystemResult openFile(const char* path, const char* mode, FileHandle& file);

// Closes a stream opened for writing: done when everything written reached
// the file (flush errors show only here), else failed with the close's
// reason, or EIO for a write that failed earlier (its reason is long gone:
// the stream kept only the fact).
inline SystemResult closeWritten(FileHandle& file)
{
    std::FILE* raw = file.release();
    if (!raw)
        return SystemResult::failure(EBADF);
    const bool hadError = std::ferror(raw) != 0;
    errno = 0;
    if (std::fclose(raw) != 0)
        return SystemResult::failure(errno != 0 ? errno : EIO);
    return hadError ? SystemResult::failure(EIO) : SystemResult();
}

} // namespace qel
