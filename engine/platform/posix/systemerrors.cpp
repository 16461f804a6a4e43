// The system's reasons sorted, with POSIX's error numbers.
#include "platform/systemerrors.h"

#include "platform/gziperrors.h"

#include <cerrno>

#include <zlib.h>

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

// The reason is taken before zlib is asked, so nothing can replace it.
bool gzipWriteFailed(gzFile_s* file, int code, int& systemError)
{
    const int reason = errno;
    int zlibError = code;
    if (file)
        gzerror(file, &zlibError);
    systemError = zlibError == Z_ERRNO ? reason : 0;
    return zlibError == Z_ERRNO;
}

} // namespace qel
