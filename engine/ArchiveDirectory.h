// The in-memory directory of one .h4r resource archive and every operation
// on it: the directory and the operations the format floor knows
// (format/archivedirectory.h: load, allocate, release, classify, the list
// file's header, the dump, the archive writer), and the two that need the
// floors above it, which ops/ defines: extracting an entry and taking in a
// list line.
#pragma once

#include "format/archivedirectory.h"

#include <cstdio>

namespace qel {

class ArchiveDirectory : public EntryDirectory {
public:
    // Writes entry index of the open archive stream into directoryPrefix as
    // a file named after the entry with its type's extension. True when the
    // file was written in full or the entry is a selected pointer entry;
    // outputPath (256 bytes) then holds the file's path. Entries that
    // entryRefusal refuses (format/extractrules.h) give false.
    bool extractEntry(std::FILE* archive, ui32 index, const char* directoryPrefix, char* outputPath);

    // Reads the next list line into entry index, making its packed file in
    // listDirectory and laying out its offset; "[End]" lowers entryCount.
    bool readListEntry(std::FILE* list, ui32 index, const char* listDirectory, ui32& headerSize);
};

} // namespace qel
