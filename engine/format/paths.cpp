// Editing the paths of archives, lists and extracted files.
#include "format/paths.h"

#include <cctype>
#include <cstring>

namespace qel {

bool hasPackedExtension(const char* name)
{
    const std::size_t length = std::strlen(name);
    const std::size_t extensionLength = sizeof PackedExtension - 1;
    if (length < extensionLength)
        return false;
    for (std::size_t i = 0; i < extensionLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[length - extensionLength + i]);
        if (std::tolower(c) != PackedExtension[i])
            return false;
    }
    return true;
}

bool pathFits(const char* path)
{
    return path && std::strlen(path) < PathBufferSize;
}

bool appendPath(char* buffer, const char* text)
{
    const std::size_t have = std::strlen(buffer);
    const std::size_t add = std::strlen(text);
    if (have + add >= PathBufferSize)
        return false;
    std::memcpy(buffer + have, text, add + 1);
    return true;
}

std::string withoutExtension(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string folderPart(const std::string& path)
{
    return path.substr(0, lastSeparator(path.data(), path.size()) + 1);
}

std::string lastComponent(const std::string& path)
{
    std::size_t end = path.size();
    while (end > 0 && isSeparator(path[end - 1]))
        --end;
    const std::size_t start = lastSeparator(path.data(), end) + 1;
    return path.substr(start, end - start);
}

// Scans from the end: the first '.' met becomes the end of the string.
void stripExtension(char* path)
{
    if (!path)
        return;
    for (std::size_t i = std::strlen(path); i > 0; --i) {
        if (path[i - 1] == '.') {
            path[i - 1] = '\0';
            return;
        }
    }
}

// Scans from the end, blanking characters until the first separator, which
// stays as the trailing separator of the directory part.
void stripFileName(char* path)
{
    if (!path)
        return;
    for (std::size_t i = std::strlen(path); i > 0; --i) {
        if (isSeparator(path[i - 1]))
            return;
        path[i - 1] = '\0';
    }
}

// Trailing separators go; then the component after the last separator moves
// to the front, also when that separator is the first character: an archive
// at "/data.h4r" is named "data.h4r" in its list file, which a build can
// then read back. A last component of 256 characters or more
// does not fit the working buffer and leaves the path unchanged.
void baseName(char* path)
{
    if (!path)
        return;
    std::size_t end = std::strlen(path);
    std::size_t stripped = end;
    while (stripped > 0 && isSeparator(path[stripped - 1]))
        --stripped;
    std::size_t start = stripped;
    while (start > 0 && !isSeparator(path[start - 1]))
        --start;
    const std::size_t length = stripped - start;
    if (length >= PathBufferSize)
        return;
    path[stripped] = '\0';
    if (start == 0)
        return;
    char component[PathBufferSize];
    std::memcpy(component, path + start, length);
    component[length] = '\0';
    std::memcpy(path, component, length + 1);
}

} // namespace qel
