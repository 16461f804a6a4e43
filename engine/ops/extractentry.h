// Writing entries of an open archive out as files: one entry on its own
// (extractEntry, which ArchiveDirectory::extractEntry is), or many in a
// loop that keeps its buffers and folder from one entry to the next.
#pragma once

#include "format/archivedirectory.h"
#include "content/entryunpacker.h"
#include "format/extractrules.h"
#include "platform/filenamerules.h"
#include "platform/fileio.h"
#include "platform/replacingfile.h"
#include "platform/writtenfiles.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace qel {

// How an extraction treats the files it writes.
struct EntryFileRules {
    // A file or symlink that has the entry's file name stays as it is.
    bool keepExisting = false;
    // The file's modification time becomes the entry's date.
    bool entryDateAsFileTime = false;
    // The files this extraction wrote so far; null when the entry is
    // written on its own.
    WrittenFiles* written = nullptr;
    // Entries whose file Windows cannot hold are refused (entryRefusal).
    bool windowsFileNames = qel::windowsFileNames;
    // How long the file's path may be (entryRefusal).
    PathLimit pathLimit = PathLimit::Buffers;
};

// What became of an entry's file.
enum class EntryWrite {
    Written,  // the file is in place, or the entry is a selected pointer entry
    Kept,     // keepExisting: a file or symlink had the name and stays
    SameFile, // the name leads to a file an earlier entry of the run wrote
    Failed,   // refused, data outside the file, or reading or writing failed
};

struct EntryFileReport {
    int systemError = 0;            // Failed: the system's reason, where it gave one
    DataFault fault = DataFault::None; // Written: what was wrong with the data
    std::uint64_t bytes = 0;        // Written: the file's length
};

// Writes entry index of the open archive stream into directoryPrefix as a
// file named after the entry with its type's extension. Done when the file
// was written in full or the entry is a selected pointer entry; outputPath
// (256 bytes, or null) then holds the file's path. Entries that
// entryRefusal refuses (extractrules.h) fail with 0; an entry's file that
// could not be read or written fails with the system's reason.
SystemResult extractEntry(EntryDirectory& directory, std::FILE* archive, ui32 index, const char* directoryPrefix,
                          char* outputPath);

// extractEntry with the archive's size known to the
// caller (archiveBytes, as loaded), the entry's content read through
// unpacker, which keeps its buffers and inflate state for the next entry,
// and the file written in folder, which stays open for the next entry of
// the same folder; rules say what may be replaced and what the file is
// given. outputPath receives the file's path once the entry passed its
// checks, and is left as it was for a pointer entry or a refusal.
EntryWrite extractEntryWith(EntryDirectory& directory, std::FILE* archive, std::uint64_t archiveBytes, ui32 index,
                            const char* directoryPrefix, std::string& outputPath, const EntryFileRules& rules,
                            EntryUnpacker& unpacker, OutputFolder& folder, EntryFileReport& report);

} // namespace qel
