// Which file names the running system can hold. Windows refuses device
// names, some characters and a trailing dot or space, and does not tell
// upper from lower case; operations that name files follow these rules
// where the program runs on Windows, and can be asked to follow them
// elsewhere (tests, and checks that warn about archives made for Windows).
#pragma once

namespace qel {

#ifdef _WIN32
constexpr bool windowsFileNames = true;
#else
constexpr bool windowsFileNames = false;
#endif

// The characters that end a folder's name in a path of the running system:
// '/', and on Windows '\' as well. On POSIX a '\' is part of a file name.
#ifdef _WIN32
constexpr const char* pathSeparators = "/\\";
#else
constexpr const char* pathSeparators = "/";
#endif

} // namespace qel
