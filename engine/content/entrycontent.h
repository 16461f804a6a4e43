// One entry's content handed to a sink, read from the archive a directory
// was loaded from: the bytes extraction would write into the entry's file,
// without writing a file.
#pragma once

#include "codec/bytesink.h"
#include "format/archivedirectory.h"

#include <cstdint>

namespace qel {

enum class EntryContentStatus {
    Complete,       // every byte of the content went to the sink
    Damaged,        // packed data are no gzip stream or are damaged: the bytes extraction writes went to the sink
    LongerThanRecord, // packed data unpack to more bytes than the entry's record gives: all went to the sink
    ShorterThanRecord, // packed data unpack, cleanly, to fewer bytes than the entry's record gives: all went to the sink
    PointerEntry,   // the entry has no data of its own (size 0): nothing went to the sink
    NoSuchEntry,    // the index is outside the directory
    CannotOpen,     // the archive cannot be opened again (systemError)
    ArchiveChanged, // the archive is no longer the file the directory was read from
    DataOutsideFile, // the entry's data reach past the end of the archive
    ReadFailed,     // reading the archive failed part way
    SinkFailed,     // the sink refused bytes (a write failed)
};

struct EntryContentOutcome {
    EntryContentStatus status = EntryContentStatus::NoSuchEntry;
    std::uint64_t bytes = 0; // bytes the sink took
    int systemError = 0;     // the system's reason where it gave one, else 0
};

// Hands the content of entry index to sink, block by block, exactly the
// bytes extraction writes into the entry's file: stored data as they are,
// any other compression code unpacked as gzip. The archive is opened anew
// from directory.archivePath and must still be the very file the directory
// was loaded from. Packed data that are no gzip stream, or are damaged, give
// what extraction writes of them (the bytes as they are, or what zlib
// decodes before the damage), with the status Damaged; packed data that
// unpack cleanly to more bytes than the entry's unpacked size give all of
// them, with the status LongerThanRecord, and to fewer, with the status
// ShorterThanRecord.
EntryContentOutcome readEntryContent(const EntryDirectory& directory, ui32 index, const ByteSink& sink);

} // namespace qel
