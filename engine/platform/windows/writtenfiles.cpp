// What has a name, and the key of a file written, on Windows.
#include "platform/writtenfiles.h"

#include "platform/windows/filestatus.h"
#include "platform/windows/windowserrors.h"

#include <cerrno>

#include <io.h>

#include <windows.h>

namespace qel {

// A folder is Nothing, left to the commit to refuse.
WrittenFiles::NameKind WrittenFiles::nameAt(const char* path, FileKey& file)
{
    BY_HANDLE_FILE_INFORMATION status;
    if (!informationAt(path, false, status) || isFolderInfo(status))
        return NameKind::Nothing;
    if ((status.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return NameKind::Link;
    file = keyFrom(status);
    return NameKind::File;
}

SystemResult fileKeyOfStream(std::FILE* stream, FileKey& key)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (handle == INVALID_HANDLE_VALUE)
        return SystemResult::failure(EBADF);
    BY_HANDLE_FILE_INFORMATION status;
    const SystemResult known = informationOf(handle, status);
    if (!known)
        return known;
    key = keyFrom(status);
    return SystemResult();
}

} // namespace qel
