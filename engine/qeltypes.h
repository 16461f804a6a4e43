// The few things every part of the engine shares, the file layer included:
// the program's integer, the size of its path buffers and data blocks, and
// what separates a path's components. Nothing here includes another engine
// header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel {

using ui32 = std::uint32_t;

// Every path handled by the engine fits 255 characters and a NUL.
constexpr std::size_t PathBufferSize = 256;

// Every copy, pack, unpack, extraction and append moves data in blocks of
// this size.
constexpr std::size_t BlockSize = 0x8000;

// True for '/' and '\', either of which separates a path's components.
inline bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

} // namespace qel
