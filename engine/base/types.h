// The few things every part of the engine shares, the file layer included:
// the program's integer, the size of its path buffers and data blocks, and
// what separates a path's components, and how the format's little-endian
// fields are read. Nothing here includes another engine
// header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel {

using ui32 = std::uint32_t;

// The window's paths, and the texts an archive or a list stores (entry
// names, pointer paths), fit 255 characters and a NUL.
constexpr std::size_t PathBufferSize = 256;

// How long the paths of the files an operation opens and writes may be.
enum class PathLimit {
    Buffers, // 255 bytes, as the window's 256-byte buffers hold them
    System,  // as long as the system takes; a longer one fails with its reason
};

// True when a path of length bytes is one limit lets through.
inline bool pathWithin(std::size_t length, PathLimit limit)
{
    return limit == PathLimit::System || length < PathBufferSize;
}

// Every copy, pack, unpack, extraction and append moves data in blocks of
// this size.
constexpr std::size_t BlockSize = 0x8000;

// The path-separator rule: '/' and '\' both separate a path's components,
// on every system. Archive paths, list lines, the path editors and every
// path the engine splits into folder and name follow it. (Where a path is
// handed to the system, the system's own rule is isSystemSeparator, in
// platform/filenamerules.h.)
inline bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Where the last separator stands in the first length bytes of text, or
// std::size_t(-1) (std::string::npos) when there is none.
inline std::size_t lastSeparator(const char* text, std::size_t length)
{
    while (length > 0 && !isSeparator(text[length - 1]))
        --length;
    return length - 1;
}

// True when the NUL-terminated text holds a separator.
inline bool holdsSeparator(const char* text)
{
    for (; *text; ++text) {
        if (isSeparator(*text))
            return true;
    }
    return false;
}

// The 16-bit and 32-bit little-endian fields that start at bytes.
inline std::uint16_t littleEndian16(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline ui32 littleEndian32(const unsigned char* bytes)
{
    return static_cast<ui32>(bytes[0]) | (static_cast<ui32>(bytes[1]) << 8) | (static_cast<ui32>(bytes[2]) << 16) |
           (static_cast<ui32>(bytes[3]) << 24);
}

} // namespace qel
