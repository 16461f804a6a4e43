// Inflating one gzip member held in memory in one call (libdeflate), where
// that gives exactly the bytes and the verdict zlib's streaming inflate
// (RangeReader) gives for the same member: libdeflate takes some deflate
// data zlib refuses (deflatewalk.h names them), so a member libdeflate
// inflates is taken only once a walk through its deflate data found none
// of those.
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
    // right CRC-32 and length trailer, that zlib inflates to the same
    // bytes. False when anything else is the case, or zlib might judge the
    // member otherwise: the caller inflates the range with zlib's
    // streaming reader.
    bool inflate(const unsigned char* data, std::size_t size, std::vector<unsigned char>& content,
                 std::size_t& length);

private:
    struct Decompressor;
    std::unique_ptr<Decompressor> decompressor_;
};

} // namespace qel
