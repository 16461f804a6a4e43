// Row orders of the entry list: by value for numbers and dates, by text for
// the other columns, always stable.
#include "view/entryorder.h"

#include "view/entrycolumns.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace qel {

namespace {

// Above every key of a 32-bit value, so that rows without a value sort
// last.
constexpr std::uint64_t NoValueKey = std::uint64_t(1) << 32;

// entries[row] for every row: the entries in ascending order of their keys,
// equal keys in entry order.
void orderByKey(const std::vector<std::uint64_t>& keys, std::vector<ui32>& entries)
{
    std::vector<std::pair<std::uint64_t, ui32>> keyed(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        keyed[i] = {keys[i], static_cast<ui32>(i)};
    // the entry number breaks ties, which makes the sort stable
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t row = 0; row < keyed.size(); ++row)
        entries[row] = keyed[row].second;
}

// entries[row] for every row: the count entries ordered by their
// NUL-terminated texts (textOf(entry)) in byte order, equal texts in entry
// order. The texts are copied side by side first, and the first eight bytes
// of each, as one number, decide most comparisons: the directory's fixed
// 256-byte buffers would cost a cache miss per comparison.
template <typename TextOf>
void orderByText(ui32 count, TextOf textOf, bool ascending, std::vector<ui32>& entries)
{
    struct Keyed {
        std::uint64_t prefix;
        std::size_t start;
        ui32 entry;
    };
    std::vector<char> pool;
    std::vector<Keyed> keyed(count);
    for (ui32 i = 0; i < count; ++i) {
        const char* text = textOf(i);
        const std::size_t length = std::strlen(text);
        std::uint64_t prefix = 0;
        for (std::size_t k = 0; k < 8; ++k)
            prefix = prefix << 8 | (k < length ? static_cast<unsigned char>(text[k]) : 0u);
        keyed[i] = {prefix, pool.size(), i};
        pool.insert(pool.end(), text, text + length + 1);
    }
    auto compare = [&pool](const Keyed& x, const Keyed& y) {
        if (x.prefix != y.prefix)
            return x.prefix < y.prefix ? -1 : 1;
        // a zero in the last byte: both texts end within the prefix
        if ((x.prefix & 0xFF) == 0)
            return 0;
        return std::strcmp(pool.data() + x.start + 8, pool.data() + y.start + 8);
    };
    std::sort(keyed.begin(), keyed.end(), [&compare, ascending](const Keyed& x, const Keyed& y) {
        const int order = compare(x, y);
        if (order != 0)
            return ascending ? order < 0 : order > 0;
        return x.entry < y.entry;
    });
    for (ui32 row = 0; row < count; ++row)
        entries[row] = keyed[row].entry;
}

// ranks[k] for k below count: the place of textOf(k) among the distinct
// texts of all of them, in byte order; equal texts share a place.
template <typename TextOf>
void textRanks(ui32 count, TextOf textOf, std::vector<ui32>& ranks)
{
    std::vector<std::pair<std::string, ui32>> texts;
    texts.reserve(count);
    for (ui32 k = 0; k < count; ++k)
        texts.emplace_back(textOf(k), k);
    std::sort(texts.begin(), texts.end());
    ranks.resize(count);
    ui32 rank = 0;
    for (ui32 k = 0; k < count; ++k) {
        if (k > 0 && texts[k].first != texts[k - 1].first)
            ++rank;
        ranks[texts[k].second] = rank;
    }
}

// A descending order is an ascending one of the mirrored values.
std::uint64_t directed(ui32 value, bool ascending)
{
    return ascending ? value : 0xFFFFFFFFu - value;
}

// The key of every entry below count: valueOf(entry), directed.
template <typename ValueOf>
std::vector<std::uint64_t> keysOf(ui32 count, bool ascending, ValueOf valueOf)
{
    std::vector<std::uint64_t> keys(count);
    for (ui32 i = 0; i < count; ++i)
        keys[i] = directed(valueOf(i), ascending);
    return keys;
}

// The type column's keys: the rank of each type's name.
std::vector<std::uint64_t> typeKeys(const EntryDirectory& a, bool ascending)
{
    std::vector<ui32> rankOfType;
    textRanks(DataTypeCount, [](ui32 type) { return dataTypeName(type); }, rankOfType);
    return keysOf(a.entryCount, ascending,
                  [&](ui32 i) { return rankOfType[a.types[i] < DataTypeCount ? a.types[i] : 0]; });
}

// The compression column's keys: the rank of the text each distinct code
// shows, which the cell of the first entry carrying the code gives.
std::vector<std::uint64_t> compressionKeys(const EntryDirectory& a, bool ascending)
{
    const ui32 count = a.entryCount;
    std::vector<std::pair<ui32, ui32>> codes(count);
    for (ui32 i = 0; i < count; ++i)
        codes[i] = {a.compressions[i], i};
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end(), [](const auto& x, const auto& y) { return x.first == y.first; }),
                codes.end());
    std::vector<ui32> rankOfCode;
    char buffer[EntryTextBufferSize];
    textRanks(static_cast<ui32>(codes.size()),
              [&](ui32 k) { return entryColumnText(a, codes[k].second, EntryColumn::Compression, 0, buffer); },
              rankOfCode);
    return keysOf(count, ascending, [&](ui32 i) {
        const auto code = std::lower_bound(codes.begin(), codes.end(), std::make_pair(a.compressions[i], 0u));
        return rankOfCode[static_cast<std::size_t>(code - codes.begin())];
    });
}

// The debug size column's keys: rows without a debug size sort last.
std::vector<std::uint64_t> debugSizeKeys(const std::vector<std::int32_t>& debugSizes, ui32 count, bool ascending)
{
    std::vector<std::uint64_t> keys(count);
    for (ui32 i = 0; i < count; ++i)
        keys[i] = debugSizes[i] >= 1 ? directed(static_cast<ui32>(debugSizes[i]), ascending) : NoValueKey;
    return keys;
}

// The keys that order the rows of a column of numbers, dates or of texts
// that follow from a number; none for the other columns.
std::vector<std::uint64_t> columnKeys(const EntryDirectory& a, const std::vector<std::int32_t>& debugSizes,
                                      int column, bool ascending)
{
    const ui32 count = a.entryCount;
    switch (column) {
    case EntryColumn::Offset:
        return keysOf(count, ascending, [&a](ui32 i) { return a.offsets[i]; });
    case EntryColumn::Type:
        return typeKeys(a, ascending);
    case EntryColumn::Size:
        return keysOf(count, ascending, [&a](ui32 i) { return a.sizes[i]; });
    case EntryColumn::UnpackedSize:
        return keysOf(count, ascending, [&a](ui32 i) { return a.unpackedSizes[i]; });
    case EntryColumn::Date:
        return keysOf(count, ascending, [&a](ui32 i) { return a.dates[i]; });
    case EntryColumn::Compression:
        return compressionKeys(a, ascending);
    case EntryColumn::DebugSize:
        return debugSizeKeys(debugSizes, count, ascending);
    default:
        return {};
    }
}

} // namespace

// The type and compression columns show a text that follows from one small
// number, so their texts are ranked once per distinct number and the rows
// then ordered by rank, instead of comparing a text per comparison. The
// compression codes of a hostile archive may all differ; they are found by
// sorting, never by a search per entry over the codes seen so far.
void orderEntries(const EntryDirectory& directory, const std::vector<std::int32_t>& debugSizes, int column,
                  bool ascending, std::vector<ui32>& rowToEntry)
{
    const EntryDirectory& a = directory;
    const ui32 count = a.entryCount;
    rowToEntry.resize(count);
    for (ui32 i = 0; i < count; ++i)
        rowToEntry[i] = i;
    if (count < 2)
        return;
    if (column == EntryColumn::Number) {
        if (!ascending)
            std::reverse(rowToEntry.begin(), rowToEntry.end());
        return;
    }
    if (column == EntryColumn::Path || column == EntryColumn::Name) {
        char buffer[EntryTextBufferSize];
        orderByText(count, [&](ui32 i) { return entryColumnText(a, i, column, 0, buffer); }, ascending, rowToEntry);
        return;
    }
    const std::vector<std::uint64_t> keys = columnKeys(a, debugSizes, column, ascending);
    if (!keys.empty())
        orderByKey(keys, rowToEntry);
}

} // namespace qel
