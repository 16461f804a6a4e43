// The system's reasons sorted, alike on every system: the C library's
// error numbers that writing into a folder gives.
#include "platform/systemerrors.h"

#include <cerrno>

namespace qel {

namespace {

// A full quota, where the C library has a number of its own for it
// (Windows' has none).
bool isQuotaFull(int systemError)
{
#ifdef EDQUOT
    return systemError == EDQUOT;
#else
    (void)systemError;
    return false;
#endif
}

} // namespace

bool isOutOfRoom(int systemError)
{
    return systemError == ENOSPC || systemError == EFBIG || isQuotaFull(systemError);
}

bool isFolderWide(int systemError)
{
    switch (systemError) {
    case ENOSPC:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
        return true;
    default:
        return isQuotaFull(systemError);
    }
}

} // namespace qel
