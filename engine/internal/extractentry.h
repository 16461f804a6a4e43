// extractEntry for loops over many entries of one open archive.
#pragma once

#include "ArchiveDirectory.h"
#include "entryunpacker.h"
#include "fileio.h"

#include <cstdint>
#include <cstdio>

namespace qel {

// ArchiveDirectory::extractEntry with the archive's size known to the
// caller (archiveBytes, as loaded), the entry's content read through
// unpacker, which keeps its buffers and inflate state for the next entry,
// and the file written in folder, which stays open for the next entry of
// the same folder.
bool extractEntryWith(ArchiveDirectory& directory, std::FILE* archive, std::uint64_t archiveBytes, ui32 index,
                      const char* directoryPrefix, char* outputPath, int& systemError, EntryUnpacker& unpacker,
                      OutputFolder& folder);

} // namespace qel
