// The system's reasons sorted, with POSIX's error numbers.
#include "platform/systemerrors.h"

#include <cerrno>
#include <cstring>

namespace qel {

bool isOutOfRoom(int systemError)
{
    return systemError == ENOSPC || systemError == EDQUOT || systemError == EFBIG;
}

bool isFolderWide(int systemError)
{
    switch (systemError) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
        return true;
    default:
        return false;
    }
}

// POSIX marks no file read-only against being replaced; the nearest reason.
int readOnlyFileError()
{
    return EACCES;
}

std::string systemErrorText(int systemError)
{
    return std::strerror(systemError);
}

} // namespace qel
