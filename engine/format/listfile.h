// The .h4l list file: its line reader and its writer. Lines end in CR LF on
// disk on every platform; the last line, "[End]", has none. The reader also
// takes a bare LF and a last line without line end.
#pragma once

#include "format/archivedirectory.h"
#include "format/listrules.h"
#include "base/systemerror.h"
#include "platform/fileio.h"
#include "platform/replacingfile.h"

#include <cstddef>
#include <cstdio>

namespace qel {

enum class ListLine {
    Text,    // a line was read into the buffer, its line end removed
    End,     // nothing left to read
    TooLong, // the line holds more than ListLineMax characters
    Error,   // the stream reported a read error
};

// Reads the next line into line (at least ListLineMax + 1 bytes); Error
// carries the system's reason for the failed read, the others 0.
KindResult<ListLine> readListLine(std::FILE* list, char* line);

// Starts the list file at listPath in list: a fresh file that replaces any
// file of that name when list.commit() is called. False on failure.
bool createListFile(ReplacingFile& list, const char* listPath);
// Lines 1 to 3: header line, archive file name, selected count.
bool writeListHeader(std::FILE* list, const char* archiveName, ui32 count);
// A data entry line: the extracted file's name without directory.
bool writeListDataLine(std::FILE* list, const char* fileName);
// A pointer entry line: name, '|', path, as the archive stores them.
bool writeListPointerLine(std::FILE* list, const char* name, const char* path);
// The end marker, without line end.
bool writeListEnd(std::FILE* list);

} // namespace qel
