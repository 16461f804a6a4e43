// The file names Windows cannot hold, and its way of telling two names
// apart. Extraction, the build and the naming of new entries follow these
// rules on Windows (windowsFileNames) or when asked to; verify warns about
// them everywhere.
#pragma once

#include "platform/filenamerules.h"

#include <string>

namespace qel {

enum class WindowsNameFault {
    None,
    DeviceName,         // CON, PRN, AUX, NUL, COM0-9, LPT0-9 (and ¹²³), CONIN$, CONOUT$, with any extension
    ForbiddenCharacter, // one of < > : " | ? * or a byte from 1 to 31
    TrailingDotOrSpace, // the name ends in '.' or ' ', which Windows drops
};

// What keeps Windows from holding fileName, a Latin-1 file name without
// folder. A device name counts in any case, whatever follows its first
// '.', and with spaces between it and that '.' or the end ("nul.txt",
// "Com1.tar.gz", "CON .txt", "aux  ").
WindowsNameFault windowsNameFault(const char* fileName);

// The first byte of fileName that makes it ForbiddenCharacter; null when
// there is none.
const char* windowsForbiddenByte(const char* fileName);

// fileName with every Latin-1 letter in lower case as Windows folds it:
// A-Z, and 0xC0-0xDE but 0xD7 (the multiplication sign, no letter). Two
// file names are one file on Windows when their folded names are equal.
// ß (0xDF) and ÿ (0xFF) have no one-byte upper case and stay as they are.
std::string windowsFoldedName(const char* fileName);

} // namespace qel
