// A pull-based reader of a bounded stretch of a stream: the caller asks for
// the next bytes and gets them as they are, or inflated when the stretch is
// gzip data, the way zlib's gzread hands out a gzip file. Every engine loop
// that copies, unpacks or compares data reads through it, so the inflate
// loop and the copy loop exist once. It knows nothing of archives: the
// entry reader (content/entryreader.h) places it on an entry's data.
#pragma once

#include "codec/bytesink.h"
#include "platform/fileio.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace qel {

struct UnpackResult {
    // False when the input could not be read (a read error, or fewer than
    // inputBytes bytes), the sink failed, memory could not be had, or
    // progress asked to stop.
    bool ok = false;
    // Unpacked bytes handed out (to the caller of read, or to the sink).
    std::uint64_t bytes = 0;
    // True when the input was exactly one or more complete gzip members,
    // each with a right CRC-32 and length trailer, and nothing else; for
    // raw data, equal to ok.
    bool clean = false;
    // True when the input started with the gzip magic (else it was copied).
    bool gzip = false;
    // The system's reason when reading or positioning the input failed,
    // else 0.
    int systemError = 0;
};

// How the bytes of a range are turned into content.
enum class RangePacking {
    Raw,  // handed out as they are
    Gzip, // unpacked as zlib's gzip file reader does (see unpackGzip)
};

class RangeReader {
public:
    RangeReader();
    ~RangeReader();
    RangeReader(const RangeReader&) = delete;
    RangeReader& operator=(const RangeReader&) = delete;

    // Starts reading inputBytes bytes from in at its current position,
    // never past them. progress is called about every ProgressBytes of
    // input read (plus output made, for gzip) with the content handed out
    // so far; returning false ends the content there as a failure. A
    // reader may be opened again and again; it keeps its buffers.
    void openRange(std::FILE* in, std::uint64_t inputBytes, RangePacking packing, const BlockProgress& progress = {});

    // Starts a content of no bytes: read gives 0 at once, and the result
    // is ok and clean.
    void openEmpty();

    // Drops any range: read gives 0, and the result is a failure, with
    // systemError as its reason.
    void close(int systemError = 0);

    // Copies up to length next bytes of content into buffer. Fewer than
    // length only at the end of the content, which comes early on damaged
    // or truncated gzip data (everything decoded before the damage is
    // handed out) and on a failure; 0 from then on.
    std::size_t read(unsigned char* buffer, std::size_t length);

    // The outcome so far; final once read has given less than asked for.
    const UnpackResult& result() const { return result_; }

private:
    enum class State { Head, Raw, Inflate, End };

    std::size_t readRaw(unsigned char* buffer, std::size_t length);
    std::size_t readInflated(unsigned char* buffer, std::size_t length);
    bool progressAllows();
    void finish(bool clean);
    void fail();

    struct Input;
    struct Inflater;
    std::unique_ptr<Input> input_;
    std::unique_ptr<Inflater> inflater_;
    BlockProgress progress_;
    std::uint64_t nextReport_ = 0;
    State state_ = State::End;
    bool gzipRange_ = false;
    UnpackResult result_;
};

// Reads the whole content of an open reader into sink, block by block. The
// result is the reader's, with ok false and bytes counting only what sink
// took when sink refused a block.
UnpackResult drainInto(RangeReader& reader, const ByteSink& sink);
// drainInto through the caller's block (BlockSize bytes), for loops over
// many entries.
UnpackResult drainInto(RangeReader& reader, const ByteSink& sink, std::vector<unsigned char>& block);

// Reads inputBytes bytes from in (at its current position) and unpacks them
// the way zlib's gzip file reader does: several gzip members one after the
// other are all unpacked, bytes after a complete member that do not start
// another member are ignored, input that does not start with the gzip magic
// is passed through unchanged, and damaged or truncated data end the output
// keeping everything decoded before the damage (then ok stays true and
// clean false). It pushes into sink what a RangeReader pulls.
UnpackResult unpackGzip(std::FILE* in, std::uint64_t inputBytes, const ByteSink& sink,
                        const BlockProgress& progress = {});

// Copies size bytes from in (at its current position) to out through one
// block buffer. Failed when in ends early or fails, a write fails, or
// progress asks to stop, with the system's reason for a failed read or
// write (0 otherwise).
SystemResult copyStreamBytes(std::FILE* in, std::uint64_t size, std::FILE* out, const BlockProgress& progress);

} // namespace qel
