// One libdeflate call per gzip member, for members both inflaters read
// alike.
#include "codec/wholeinflater.h"

#include "base/types.h"
#include "codec/deflatewalk.h"
#include "codec/gzipmember.h"

#include <cstring>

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

// Where the deflate data of a member start, after its header's optional
// extra field, file name and comment; false when they do not end before
// the trailer.
bool deflateStart(const unsigned char* data, std::size_t size, std::size_t& start)
{
    const std::size_t end = size - GzipTrailerBytes;
    std::size_t at = GzipHeaderBytes;
    if (data[3] & GzipExtraFlag) {
        if (end - at < 2 || end - at - 2 < littleEndian16(data + at))
            return false;
        at += 2 + littleEndian16(data + at);
    }
    for (const unsigned char flag : {GzipNameFlag, GzipCommentFlag}) {
        if ((data[3] & flag) == 0)
            continue;
        const void* nul = std::memchr(data + at, 0, end - at);
        if (!nul)
            return false;
        at = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - data) + 1;
    }
    start = at;
    return true;
}

} // namespace

struct WholeGzipInflater::Decompressor {
    ~Decompressor() { libdeflate_free_decompressor(state); }
    libdeflate_decompressor* state = libdeflate_alloc_decompressor();
    DeflateWalker walker;
};

WholeGzipInflater::WholeGzipInflater() : decompressor_(new Decompressor) {}

WholeGzipInflater::~WholeGzipInflater() = default;

// libdeflate inflates first: the walk is only needed for the member it
// takes.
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
    std::size_t start = 0;
    if (!deflateStart(data, size, start) ||
        !decompressor_->walker.readsAlike(data + start, size - GzipTrailerBytes - start))
        return false;
    length = produced;
    return true;
}

} // namespace qel
