// An entry's content as extraction produces it, handed to a byte sink
// instead of a file: stored data as they are, any other code unpacked as
// gzip. The checker reads entries through this; it pushes what an
// EntryReader pulls.
#pragma once

#include "format/archivedirectory.h"
#include "codec/unpack.h"

#include <cstdint>
#include <cstdio>

namespace qel {

struct EntryDataResult {
    // False when the entry's data reach past archiveBytes; nothing was read.
    bool inFile = false;
    // For stored data: ok when every byte was read and taken by the sink,
    // clean equal to ok, gzip false. For packed data: unpackGzip's result.
    UnpackResult data;
};

// Reads entry index of archive (archiveBytes long) into sink. An entry of
// size 0 has no data: the result is in the file, ok and clean, 0 bytes.
EntryDataResult readEntryData(std::FILE* archive, std::uint64_t archiveBytes, const ArchiveDirectory& directory,
                              ui32 index, const ByteSink& sink, const BlockProgress& progress = {});

// True when the data of entry index lie inside an archive of archiveBytes.
bool entryDataInFile(const ArchiveDirectory& directory, ui32 index, std::uint64_t archiveBytes);

} // namespace qel
