// Which file names the running system can hold. Windows refuses device
// names, some characters and a trailing dot or space, and does not tell
// upper from lower case; operations that name files follow these rules
// where the program runs on Windows, and can be asked to follow them
// elsewhere (tests, and checks that warn about archives made for Windows).
#pragma once

#include "base/types.h"

#include <cstddef>

namespace qel {

#ifdef _WIN32
constexpr bool windowsFileNames = true;
#else
constexpr bool windowsFileNames = false;
#endif

// The system's separator rule, for a path the running system opens: '/',
// and on Windows '\' as well, where it is the engine's rule (isSeparator).
// On POSIX a '\' is part of a file name, so what splits a path into the
// folder the system opens and the name in it asks this: the folder of a
// file being replaced, the name of a data file on disk, a folder given on
// the command line.
inline bool isSystemSeparator(char c)
{
#ifdef _WIN32
    return isSeparator(c);
#else
    return c == '/';
#endif
}

// Where the last system separator stands in the first length bytes of
// text, or std::size_t(-1) (std::string::npos) when there is none.
inline std::size_t lastSystemSeparator(const char* text, std::size_t length)
{
    while (length > 0 && !isSystemSeparator(text[length - 1]))
        --length;
    return length - 1;
}

} // namespace qel
