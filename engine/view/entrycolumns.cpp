// Titles and cell texts of the entry list's ten columns.
#include "view/entrycolumns.h"

#include <ctime>
#include <iterator>

namespace qel {

namespace {

const char* const ColumnTitles[] = {
    "Offset", "Nr", "Path", "Name", "Type", "Size", "Unpacked size", "Date", "Compression", "Debug size",
};
static_assert(std::size(ColumnTitles) == EntryColumn::Count, "one title per column, in column order");

// Characters that the right-justified numbers fill up to, and with what.
constexpr int OffsetWidth = 11;
constexpr int NumberWidth = 5;
constexpr int DebugSizeWidth = 8;

// Writes value in decimal into buffer, right-justified to width characters
// with fill (a width of 0 justifies nothing), and returns buffer. The widest
// result, 10 digits or width characters, fits any buffer of
// EntryTextBufferSize bytes for the widths used here.
const char* numberText(ui32 value, int width, char fill, char* buffer)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    int at = 0;
    for (int pad = width - count; pad > 0; --pad)
        buffer[at++] = fill;
    while (count > 0)
        buffer[at++] = digits[--count];
    buffer[at] = '\0';
    return buffer;
}

// The date as local time, YYYY.MM.DD hh:mm:ss, or "" when the C library
// cannot convert it.
const char* dateText(ui32 seconds, char* buffer)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&time, &local) ||
        std::strftime(buffer, EntryTextBufferSize, "%Y.%m.%d %H:%M:%S", &local) == 0)
        buffer[0] = '\0';
    return buffer;
}

} // namespace

const char* entryColumnTitle(int column)
{
    return column >= 0 && column < EntryColumn::Count ? ColumnTitles[column] : "";
}

bool isNumericColumn(int column)
{
    switch (column) {
    case EntryColumn::Offset:
    case EntryColumn::Number:
    case EntryColumn::Size:
    case EntryColumn::UnpackedSize:
    case EntryColumn::DebugSize:
        return true;
    default:
        return false;
    }
}

const char* entryColumnText(const EntryDirectory& directory, ui32 entry, int column, std::int32_t debugSize,
                            char* buffer)
{
    switch (column) {
    case EntryColumn::Offset:
        return numberText(directory.offsets[entry], OffsetWidth, ' ', buffer);
    case EntryColumn::Number:
        return numberText(entry, NumberWidth, '0', buffer);
    case EntryColumn::Path:
        return directory.paths[entry].data();
    case EntryColumn::Name:
        return directory.names[entry].data();
    case EntryColumn::Type:
        return dataTypeName(directory.types[entry]);
    case EntryColumn::Size:
        return numberText(directory.sizes[entry], 0, ' ', buffer);
    case EntryColumn::UnpackedSize:
        return numberText(directory.unpackedSizes[entry], 0, ' ', buffer);
    case EntryColumn::Date:
        return dateText(directory.dates[entry], buffer);
    case EntryColumn::Compression:
        if (directory.compressions[entry] == CompressionStored)
            return "No";
        if (directory.compressions[entry] == CompressionGzip)
            return "Yes";
        return numberText(directory.compressions[entry], 0, ' ', buffer);
    case EntryColumn::DebugSize:
        if (debugSize < 1)
            return "";
        return numberText(static_cast<ui32>(debugSize), DebugSizeWidth, ' ', buffer);
    default:
        return "";
    }
}

} // namespace qel
