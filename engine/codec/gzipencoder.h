// The engine's one gzip encoder: every packed entry, whether packed from a
// stream or in memory, comes out of it. It writes the member's framing
// itself, so the bytes are the same on every system the engine is built
// for: the fixed header 1f 8b 08 00 00000000 00 03 (deflate, no flags, no
// modification time, extra flags 0 for level 6, system 3 as zlib's gzip
// writer on Unix sets it), raw deflate at level 6 with a 32 KiB window,
// memory level 8 and the default strategy, then the CRC-32 and the length
// modulo 4 GiB of the content, little-endian.
#pragma once

#include "codec/bytesink.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qel {

class GzipEncoder {
public:
    GzipEncoder();
    ~GzipEncoder();
    GzipEncoder(const GzipEncoder&) = delete;
    GzipEncoder& operator=(const GzipEncoder&) = delete;

    // Starts a new member whose packed bytes go to out, in blocks of up to
    // BlockSize bytes, the header first; out must live until finish. An
    // encoder may start member after member; it keeps its deflate state
    // and buffer. False when zlib cannot have its memory.
    bool begin(const ByteSink& out);

    // Packs the next length bytes of content. False when out refused
    // packed bytes or deflate failed; the member is then spoiled (begin
    // starts over).
    bool write(const unsigned char* data, std::size_t length);

    // Ends the member: the last packed bytes and the trailer go to out.
    // False as for write.
    bool finish();

    // Packs size bytes at data into packed as one whole member, which
    // takes no more memory than the packed bytes. False when zlib cannot
    // have its memory.
    bool pack(const unsigned char* data, std::size_t size, std::vector<unsigned char>& packed);

private:
    bool deflateInto(const unsigned char* data, std::size_t length, int flush);
    bool emit(const unsigned char* data, std::size_t length);
    bool emitBlock();

    struct Deflater;
    std::unique_ptr<Deflater> deflater_;
    ByteSink out_;
    std::vector<unsigned char> block_;
    std::size_t used_ = 0; // packed bytes waiting in block_
    std::vector<unsigned char> whole_; // pack's member as it grows, kept for the next one
    std::uint32_t crc_ = 0;
    std::uint32_t length_ = 0; // content bytes modulo 4 GiB
    bool spoiled_ = true;
};

} // namespace qel
