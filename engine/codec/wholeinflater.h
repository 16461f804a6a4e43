// Inflating one gzip member held in memory in one call (libdeflate), where
// that gives exactly the bytes and the verdict zlib's streaming inflate
// (RangeReader) gives for the same member, with one exception no encoder
// produces: a dynamic block header that declares more than 286 length or
// 30 distance codes is refused by zlib and read by libdeflate, so such a
// member (with a right CRC-32 and length) is inflated whole and called
// clean where zlib stops at that block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qel {

// The largest packed member, and the largest content, inflated whole; the
// callers hold no more than this in memory at once.
constexpr std::uint64_t WholeEntryLimit = std::uint64_t(64) << 20;

class WholeGzipInflater {
public:
    WholeGzipInflater();
    ~WholeGzipInflater();
    WholeGzipInflater(const WholeGzipInflater&) = delete;
    WholeGzipInflater& operator=(const WholeGzipInflater&) = delete;

    // True, with the content in the first length bytes of content (which
    // only ever grows), when data (size bytes) is one complete gzip member
    // and nothing else, its content at most WholeEntryLimit bytes with a
    // right CRC-32 and length trailer. False when anything else is the
    // case: the caller inflates the range with zlib's streaming reader.
    bool inflate(const unsigned char* data, std::size_t size, std::vector<unsigned char>& content,
                 std::size_t& length);

private:
    struct Decompressor;
    std::unique_ptr<Decompressor> decompressor_;
};

} // namespace qel
