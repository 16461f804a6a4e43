// Windows' rules on file names, applied to Latin-1 names byte by byte.
#include "format/windowsnames.h"

#include <cstring>

namespace qel {

namespace {

// Latin-1 superscript one, two and three: Windows takes COM¹ and LPT² as
// devices too.
constexpr unsigned char SuperscriptOne = 0xB9;
constexpr unsigned char SuperscriptTwo = 0xB2;
constexpr unsigned char SuperscriptThree = 0xB3;

unsigned char upperAscii(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// True when the length bytes at text are word in any case (word upper case).
bool equalsNoCase(const char* text, std::size_t length, const char* word)
{
    if (std::strlen(word) != length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (upperAscii(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(word[i]))
            return false;
    }
    return true;
}

bool isPortDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || c == SuperscriptOne || c == SuperscriptTwo || c == SuperscriptThree;
}

// True when the length bytes at stem are a device's name.
bool isDeviceStem(const char* stem, std::size_t length)
{
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : devices) {
        if (equalsNoCase(stem, length, device))
            return true;
    }
    return length == 4 && (equalsNoCase(stem, 3, "COM") || equalsNoCase(stem, 3, "LPT")) &&
           isPortDigit(static_cast<unsigned char>(stem[3]));
}

} // namespace

const char* windowsForbiddenByte(const char* fileName)
{
    for (const char* c = fileName; *c; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20 || std::strchr("<>:\"|?*", *c))
            return c;
    }
    return nullptr;
}

// The device is the part before the first '.', with the spaces that end
// it dropped: Windows opens the device for "CON .txt" as for "CON".
WindowsNameFault windowsNameFault(const char* fileName)
{
    const char* dot = std::strchr(fileName, '.');
    std::size_t stem = dot ? static_cast<std::size_t>(dot - fileName) : std::strlen(fileName);
    while (stem > 0 && fileName[stem - 1] == ' ')
        --stem;
    if (isDeviceStem(fileName, stem))
        return WindowsNameFault::DeviceName;
    if (windowsForbiddenByte(fileName))
        return WindowsNameFault::ForbiddenCharacter;
    const std::size_t length = std::strlen(fileName);
    if (length > 0 && (fileName[length - 1] == '.' || fileName[length - 1] == ' '))
        return WindowsNameFault::TrailingDotOrSpace;
    return WindowsNameFault::None;
}

std::string windowsFoldedName(const char* fileName)
{
    std::string folded(fileName);
    for (char& c : folded) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7))
            c = static_cast<char>(byte + 0x20);
    }
    return folded;
}

} // namespace qel
