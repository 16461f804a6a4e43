// The framing of one gzip member: the fixed header before the deflate data
// and the trailer after them.
#pragma once

#include <cstddef>

namespace qel {

constexpr unsigned char GzipMagic0 = 0x1f;
constexpr unsigned char GzipMagic1 = 0x8b;
constexpr unsigned char GzipMethodDeflate = 8;
// FLG bits: a header CRC-16, an extra field, a file name, a comment, and
// the three reserved bits.
constexpr unsigned char GzipHeaderCrcFlag = 0x02;
constexpr unsigned char GzipExtraFlag = 0x04;
constexpr unsigned char GzipNameFlag = 0x08;
constexpr unsigned char GzipCommentFlag = 0x10;
constexpr unsigned char GzipReservedFlags = 0xe0;
// Magic, method, flags, modification time (4), extra flags, system.
constexpr std::size_t GzipHeaderBytes = 10;
// CRC-32 of the content, then its length modulo 4 GiB, both little-endian.
constexpr std::size_t GzipTrailerBytes = 8;

} // namespace qel
