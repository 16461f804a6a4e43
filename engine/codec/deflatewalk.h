// Where zlib's inflate and libdeflate's part ways: a walk through raw
// deflate data that makes none of their bytes but follows their blocks, to
// tell whether the data use a construct the two inflaters read differently.
// There are four:
//   - a dynamic block declaring more than 286 length or 30 distance codes
//     (zlib refuses the header, libdeflate reads it);
//   - an incomplete code. zlib refuses a code-length code that does not
//     fill its code space; libdeflate takes one of a single symbol. zlib
//     takes a length or distance code of a single one-bit symbol but
//     refuses its unassigned code word, which libdeflate reads as that
//     symbol, and it refuses any distance read from an empty distance code,
//     which libdeflate reads as distance 1;
//   - a dynamic block without an end-of-block code (zlib refuses the
//     header);
//   - in a block of fixed codes, the length codes 286 and 287 and the
//     distance codes 30 and 31, which zlib refuses and libdeflate reads as
//     a length of 258 and a distance from 24577.
// On data free of them both inflaters decode every block the same way, so
// they give the same bytes and the same verdict. The walk decodes the code
// words libdeflate decodes and writes nothing; as each code word's place
// depends on the one before, it costs about what libdeflate's inflate of
// the same data costs, half or less of zlib's.
#pragma once

#include <cstddef>
#include <memory>

namespace qel {

class DeflateWalker {
public:
    DeflateWalker();
    ~DeflateWalker();
    DeflateWalker(const DeflateWalker&) = delete;
    DeflateWalker& operator=(const DeflateWalker&) = delete;

    // True when data (size bytes) are raw deflate data whose final block
    // ends in their last byte, free of every construct above. False for
    // anything else (damage included): such data are zlib's to judge.
    bool readsAlike(const unsigned char* data, std::size_t size);

private:
    struct Tables;
    std::unique_ptr<Tables> tables_;
};

} // namespace qel
