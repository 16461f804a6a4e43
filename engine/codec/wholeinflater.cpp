// One libdeflate call per gzip member, for members both inflaters read
// alike.
#include "codec/wholeinflater.h"

#include "base/types.h"
#include "codec/gzipmember.h"

#include <libdeflate.h>

namespace qel {

namespace {

// True when the member's fixed header is one both inflaters read alike: a
// header CRC-16 (zlib checks it, libdeflate skips it) or a reserved flag
// bit (zlib refuses them) leaves the member to zlib.
bool headerReadAlike(const unsigned char* data, std::size_t size)
{
    return size >= GzipHeaderBytes + GzipTrailerBytes && data[0] == GzipMagic0 && data[1] == GzipMagic1 &&
           data[2] == GzipMethodDeflate && (data[3] & (GzipHeaderCrcFlag | GzipReservedFlags)) == 0;
}

} // namespace

struct WholeGzipInflater::Decompressor {
    ~Decompressor() { libdeflate_free_decompressor(state); }
    libdeflate_decompressor* state = libdeflate_alloc_decompressor();
};

WholeGzipInflater::WholeGzipInflater() : decompressor_(new Decompressor) {}

WholeGzipInflater::~WholeGzipInflater() = default;

bool WholeGzipInflater::inflate(const unsigned char* data, std::size_t size, std::vector<unsigned char>& content,
                                std::size_t& length)
{
    length = 0;
    if (!decompressor_->state || !headerReadAlike(data, size))
        return false;
    // the trailer's length is the content's size modulo 4 GiB: a content
    // that is larger does not fit the room given and is left to zlib
    const std::uint32_t expected = littleEndian32(data + size - 4);
    if (expected > WholeEntryLimit)
        return false;
    if (content.size() < std::size_t(expected) + 1)
        content.resize(std::size_t(expected) + 1);
    std::size_t consumed = 0;
    std::size_t produced = 0;
    const libdeflate_result status = libdeflate_gzip_decompress_ex(
        decompressor_->state, data, size, content.data(), expected, &consumed, &produced);
    // a member followed by anything (another member, other bytes) is zlib's
    if (status != LIBDEFLATE_SUCCESS || consumed != size || produced != expected)
        return false;
    length = produced;
    return true;
}

} // namespace qel
