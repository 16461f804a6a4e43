// Windows' error codes as the engine's reasons.
#include "platform/windows/windowserrors.h"

#include <windows.h>

#include <cerrno>

namespace qel {

// Several codes share one errno, so the original code cannot be recovered from the result: a
// missing file and an invalid drive both give ENOENT.
int systemErrorFromWindows(unsigned long code)
{
    switch (code) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
        return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_BROKEN_PIPE:
    // A write to a pipe that is being closed reports this code, so it counts as broken too.
    case ERROR_NO_DATA:
        return EPIPE;
    case ERROR_OPERATION_ABORTED:
        return ECANCELED;
    case ERROR_NEGATIVE_SEEK:
        return EINVAL;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    default:
        // The mask keeps the sum within a positive int: code 32 becomes 0x40000020, and bits above
        // the low 16 are dropped.
        return windowsErrorBase + static_cast<int>(code & 0xFFFF);
    }
}

// Call it directly after the failed API call, since a later one may overwrite the thread's last
// error.
int lastSystemError()
{
    return systemErrorFromWindows(GetLastError());
}

int lastRuntimeError()
{
    return errno;
}

} // namespace qel
