// The system's reasons described, with POSIX's error numbers.
#include "platform/systemerrors.h"

#include <cerrno>
#include <cstring>

namespace qel {

// POSIX marks no file read-only against being replaced; the nearest reason.
int readOnlyFileError()
{
    return EACCES;
}

std::string systemErrorText(int systemError)
{
    // The returned string is a copy, since a later strerror call may overwrite the text.
    return std::strerror(systemError);
}

} // namespace qel
