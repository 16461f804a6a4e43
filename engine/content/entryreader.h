// An entry's content read from the archive a directory describes, as
// extraction writes it: stored data as they are, any other compression
// code unpacked as gzip. EntryReader pulls it (a RangeReader placed on the
// entry's data); readEntryData pushes it into a sink.
#pragma once

#include "codec/rangereader.h"
#include "format/archivedirectory.h"

#include <cstdint>
#include <cstdio>

namespace qel {

// True when the data of entry index lie inside an archive of archiveBytes.
bool entryDataInFile(const EntryDirectory& directory, ui32 index, std::uint64_t archiveBytes);

class EntryReader : public RangeReader {
public:
    // Starts reading entry index of directory from archive (archiveBytes
    // long): stored data raw, any other code as gzip. An entry of size 0
    // has no content (read gives 0 at once, the result is ok and clean).
    // False, and nothing to read, when the index is out of range, the
    // entry's data reach past archiveBytes (inFile() then tells it) or the
    // stream cannot be positioned. progress is called as for a range.
    bool open(std::FILE* archive, std::uint64_t archiveBytes, const EntryDirectory& directory, ui32 index,
              const BlockProgress& progress = {});

    // False after open found the entry's data past the end of the archive.
    bool inFile() const { return inFile_; }

private:
    bool inFile_ = false;
};

struct EntryDataResult {
    // False when the entry's data reach past archiveBytes; nothing was read.
    bool inFile = false;
    // For stored data: ok when every byte was read and taken by the sink,
    // clean equal to ok, gzip false. For packed data: unpackGzip's result.
    UnpackResult data;
};

// Reads entry index of archive (archiveBytes long) into sink through an
// EntryReader. An entry of size 0 has no data: the result is in the file,
// ok and clean, 0 bytes.
EntryDataResult readEntryData(std::FILE* archive, std::uint64_t archiveBytes, const EntryDirectory& directory,
                              ui32 index, const ByteSink& sink, const BlockProgress& progress = {});

} // namespace qel
