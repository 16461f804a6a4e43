// Reads entries' content into a byte sink, entry after entry, keeping its
// buffers and its inflate state from one entry to the next. In Whole mode
// an entry's packed bytes are read in one piece and, when they are exactly
// one gzip member that WholeGzipInflater inflates to the very bytes and the
// very verdict zlib's streaming inflate gives, inflated in one call; every
// other entry (several members, trailing bytes, damage, entries over
// WholeEntryLimit) goes through the streaming EntryReader as in Streamed
// mode. Either way the sink gets exactly what EntryReader hands out, and
// the result is the same.
#pragma once

#include "codec/wholeinflater.h"
#include "content/entryreader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace qel {

class EntryUnpacker {
public:
    enum class Mode {
        Streamed, // zlib's inflate in blocks of BlockSize, in constant memory
        Whole,    // one read and one inflate per entry where it gives the same
    };
    explicit EntryUnpacker(Mode mode = Mode::Streamed);

    // readEntryData with the buffers and state kept in this unpacker. In
    // Whole mode progress is called once an entry is in memory, with its
    // content's size; returning false fails the entry as in Streamed mode.
    EntryDataResult read(std::FILE* archive, std::uint64_t archiveBytes, const EntryDirectory& directory,
                         ui32 index, const ByteSink& sink, const BlockProgress& progress = {});

    // In Whole mode, the content of entry index (a stored entry, or one
    // clean gzip member, of up to WholeEntryLimit bytes, inside the file):
    // true with bytes and length pointing into this unpacker, valid until
    // its next call. False in Streamed mode and for any other entry, which
    // the caller then reads through read().
    bool contentInMemory(std::FILE* archive, std::uint64_t archiveBytes, const EntryDirectory& directory,
                         ui32 index, const unsigned char*& bytes, std::size_t& length);

private:
    bool readWhole(std::FILE* archive, const EntryDirectory& directory, ui32 index);
    EntryDataResult streamed(std::FILE* archive, std::uint64_t archiveBytes, const EntryDirectory& directory,
                             ui32 index, const ByteSink& sink, const BlockProgress& progress);

    Mode mode_;
    EntryReader reader_;
    std::vector<unsigned char> block_;
    std::vector<unsigned char> packed_;
    std::vector<unsigned char> content_;
    std::unique_ptr<WholeGzipInflater> whole_;
};

} // namespace qel
