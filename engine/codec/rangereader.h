// A pull-based reader of an entry's content: the caller asks for the next
// bytes and gets them as extraction writes them (stored data as they are,
// packed data inflated), the way zlib's gzread hands out a gzip file. Every
// engine loop that copies, unpacks or compares data reads through it, so
// the inflate loop and the copy loop exist once.
#pragma once

#include "format/archivedirectory.h"
#include "platform/fileio.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace qel {

// Receives bytes in order; returning false stops the transfer as a failure
// (a write that failed).
using ByteSink = std::function<bool(const unsigned char* data, std::size_t length)>;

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
};

// How the bytes of a range are turned into content.
enum class RangePacking {
    Raw,  // handed out as they are
    Gzip, // unpacked as zlib's gzip file reader does (see unpackGzip)
};

class EntryReader {
public:
    EntryReader();
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // Starts reading entry index of directory from archive (archiveBytes
    // long): stored data raw, any other code as gzip. An entry of size 0
    // has no content (read gives 0 at once, the result is ok and clean).
    // False, and nothing to read, when the index is out of range, the
    // entry's data reach past archiveBytes (inFile() then tells it) or the
    // stream cannot be positioned. progress is called as for the range.
    bool open(std::FILE* archive, std::uint64_t archiveBytes, const ArchiveDirectory& directory, ui32 index,
              const BlockProgress& progress = {});

    // Starts reading inputBytes bytes from in at its current position,
    // never past them. progress is called about every ProgressBytes of
    // input read (plus output made, for gzip) with the content handed out
    // so far; returning false ends the content there as a failure. A
    // reader may be opened again and again; it keeps its buffers.
    void openRange(std::FILE* in, std::uint64_t inputBytes, RangePacking packing, const BlockProgress& progress = {});

    // Copies up to length next bytes of content into buffer. Fewer than
    // length only at the end of the content, which comes early on damaged
    // or truncated gzip data (everything decoded before the damage is
    // handed out) and on a failure; 0 from then on.
    std::size_t read(unsigned char* buffer, std::size_t length);

    // The outcome so far; final once read has given less than asked for.
    const UnpackResult& result() const { return result_; }
    // False after open found the entry's data past the end of the archive.
    bool inFile() const { return inFile_; }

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
    bool inFile_ = false;
    UnpackResult result_;
};

// Reads the whole content of an open reader into sink, block by block. The
// result is the reader's, with ok false and bytes counting only what sink
// took when sink refused a block.
UnpackResult drainInto(EntryReader& reader, const ByteSink& sink);
// drainInto through the caller's block (BlockSize bytes), for loops over
// many entries.
UnpackResult drainInto(EntryReader& reader, const ByteSink& sink, std::vector<unsigned char>& block);

// Copies size bytes from in (at its current position) to out through one
// block buffer. False when in ends early or fails, a write fails, or
// progress asks to stop.
bool copyStreamBytes(std::FILE* in, std::uint64_t size, std::FILE* out, const BlockProgress& progress);

} // namespace qel
