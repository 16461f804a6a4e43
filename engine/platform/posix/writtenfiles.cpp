// What has a name, and the key of a file written, on POSIX.
#include "platform/writtenfiles.h"

#include "platform/posix/filestatus.h"

#include <cerrno>

#include <sys/stat.h>

namespace qel {

WrittenFiles::NameKind WrittenFiles::nameAt(const char* path, FileKey& file)
{
    struct stat status;
    if (lstat(path, &status) != 0)
        return NameKind::Nothing;
    if (S_ISLNK(status.st_mode))
        return NameKind::Link;
    if (!S_ISREG(status.st_mode))
        return NameKind::Nothing;
    file = keyFrom(status);
    return NameKind::File;
}

SystemResult fileKeyOfStream(std::FILE* stream, FileKey& key)
{
    struct stat status;
    if (fstat(fileno(stream), &status) != 0)
        return SystemResult::failure(errno);
    key = keyFrom(status);
    return SystemResult();
}

} // namespace qel
