// The ten columns an entry is shown in, wherever a list of entries is
// shown: their titles, their alignment and every cell's text.
#pragma once

#include "format/archivedirectory.h"

#include <cstddef>
#include <cstdint>

namespace qel {

namespace EntryColumn {
constexpr int Offset = 0;
constexpr int Number = 1;
constexpr int Path = 2;
constexpr int Name = 3;
// The data type's name, which the type selections compare.
constexpr int Type = 4;
constexpr int Size = 5;
constexpr int UnpackedSize = 6;
constexpr int Date = 7;
constexpr int Compression = 8;
constexpr int DebugSize = 9;
constexpr int Count = 10;
} // namespace EntryColumn

// Room entryColumnText needs in its buffer: the longest cell is a name or a
// path of 255 characters.
constexpr std::size_t EntryTextBufferSize = PathBufferSize;

// The column's title ("Offset", "Nr", ...); "" for a column outside 0..9.
const char* entryColumnTitle(int column);
// True for the columns that show a number (offset, number, both sizes and the
// debug size), which are aligned right.
bool isNumericColumn(int column);

// The text of entry's cell in column, Latin-1 as the directory holds it:
// the offset right-justified to 11 characters with spaces, the entry number
// to 5 with zeros, the date as local time "YYYY.MM.DD hh:mm:ss" (empty when
// it has none), the compression "No" (stored), "Yes" (gzip) or the code's
// number, and debugSize, the entry's gap from debugsize.h, right-justified to
// 8 with spaces, or empty when below 1. A column outside 0..9 gives "".
//
// The result is either buffer (EntryTextBufferSize bytes, which it never
// writes past) or a text that directory or the type table holds, so it
// stays valid while both the directory and buffer do. entry must be below
// the directory's entryCount.
const char* entryColumnText(const EntryDirectory& directory, ui32 entry, int column, std::int32_t debugSize,
                            char* buffer);

} // namespace qel
