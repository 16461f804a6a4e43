// Column texts, titles, sorting and width estimates of the entry list.
#include "entrylistmodel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

const char* const ColumnTitles[EntryListModel::ColumnCount] = {
    "Offset", "Nr", "Path", "Name", "Type", "Size", "Unpacked size", "Date", "Compression",
    "Debug size",
};

// Characters that the right-justified numbers fill up to.
constexpr int OffsetWidth = 11;
constexpr int NumberWidth = 5;
constexpr int DebugSizeWidth = 8;

bool isNumeric(int column)
{
    switch (column) {
    case EntryListModel::OffsetColumn:
    case EntryListModel::NumberColumn:
    case EntryListModel::SizeColumn:
    case EntryListModel::UnpackedSizeColumn:
    case EntryListModel::DebugSizeColumn:
        return true;
    default:
        return false;
    }
}

// The date as local time; false when it cannot be converted.
bool localDate(ui32 seconds, std::tm& local)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    return localtime_r(&time, &local) != nullptr;
}

// The date as local time, YYYY.MM.DD hh:mm:ss.
std::string dateText(ui32 seconds)
{
    std::tm local{};
    if (!localDate(seconds, local))
        return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%04d.%02d.%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// "No" for a stored entry, "Yes" for gzip, any other code as a number.
QString compressionText(ui32 code)
{
    if (code == CompressionStored)
        return QStringLiteral("No");
    if (code == CompressionGzip)
        return QStringLiteral("Yes");
    return QString::number(code);
}

// Advance of value in decimal, filled up to width characters with fill.
qreal numberAdvance(ui32 value, int width, unsigned char fill, const CharAdvances& advances)
{
    qreal sum = 0;
    int digits = 0;
    do {
        sum += advances['0' + value % 10];
        value /= 10;
        ++digits;
    } while (value != 0);
    if (digits < width)
        sum += (width - digits) * advances[fill];
    return sum;
}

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

// ranks[k] for k below count: the place of textOf(k) among all of them in
// text order; every k must have a text of its own.
template <typename TextOf>
void textRanks(ui32 count, TextOf textOf, std::vector<ui32>& ranks)
{
    std::vector<std::pair<QString, ui32>> texts;
    texts.reserve(count);
    for (ui32 k = 0; k < count; ++k)
        texts.emplace_back(textOf(k), k);
    std::sort(texts.begin(), texts.end());
    ranks.resize(count);
    for (ui32 rank = 0; rank < count; ++rank)
        ranks[texts[rank].second] = rank;
}

qreal textAdvance(const char* text, const CharAdvances& advances)
{
    qreal sum = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
        sum += advances[*c];
    return sum;
}

} // namespace

EntryListModel::EntryListModel(QObject* parent) : QAbstractTableModel(parent) {}

void EntryListModel::setEntries(const ArchiveDirectory* archive, std::vector<std::int32_t> debugSizes,
                                int column, Qt::SortOrder order)
{
    beginResetModel();
    archive_ = archive;
    debugSizes_ = std::move(debugSizes);
    debugSizes_.resize(archive->entryCount, 0);
    arrange(column, order);
    endResetModel();
}

void EntryListModel::clear()
{
    beginResetModel();
    archive_ = nullptr;
    sortColumn_ = -1;
    std::vector<std::int32_t>().swap(debugSizes_);
    std::vector<ui32>().swap(rowToEntry_);
    std::vector<int>().swap(entryToRow_);
    endResetModel();
}

QString EntryListModel::text(ui32 entry, int column) const
{
    const ArchiveDirectory& a = *archive_;
    switch (column) {
    case OffsetColumn:
        return QString::number(a.offsets[entry]).rightJustified(OffsetWidth, QLatin1Char(' '));
    case NumberColumn:
        return QString::number(entry).rightJustified(NumberWidth, QLatin1Char('0'));
    case PathColumn:
        return QString::fromLatin1(a.paths[entry].data());
    case NameColumn:
        return QString::fromLatin1(a.names[entry].data());
    case TypeColumn:
        return QString::fromLatin1(dataTypeName(a.types[entry]));
    case SizeColumn:
        return QString::number(a.sizes[entry]);
    case UnpackedSizeColumn:
        return QString::number(a.unpackedSizes[entry]);
    case DateColumn:
        return QString::fromStdString(dateText(a.dates[entry]));
    case CompressionColumn:
        return compressionText(a.compressions[entry]);
    case DebugSizeColumn:
        if (debugSizes_[entry] < 1)
            return QString();
        return QString::number(debugSizes_[entry]).rightJustified(DebugSizeWidth, QLatin1Char(' '));
    default:
        return QString();
    }
}

int EntryListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rowToEntry_.size());
}

int EntryListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    if (role == Qt::DisplayRole)
        return text(entryOfRow(index.row()), index.column());
    // an int, which every version of the item delegates reads
    if (role == Qt::TextAlignmentRole && isNumeric(index.column()))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant();
}

QVariant EntryListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= ColumnCount)
        return QVariant();
    return QString::fromLatin1(ColumnTitles[section]);
}

void EntryListModel::setSelectionModel(QItemSelectionModel* selection)
{
    selection_ = selection;
}

ui32 EntryListModel::markEntries(const QItemSelection& selection, std::vector<unsigned char>& flags) const
{
    const int rows = rowCount();
    ui32 marked = 0;
    for (const QItemSelectionRange& range : selection) {
        if (range.model() != this || range.parent().isValid() || range.left() > 0 || range.right() < 0)
            continue;
        const int bottom = range.bottom() < rows ? range.bottom() : rows - 1;
        for (int row = range.top() < 0 ? 0 : range.top(); row <= bottom; ++row) {
            const ui32 entry = entryOfRow(row);
            if (entry >= flags.size())
                continue;
            marked += flags[entry] == 0;
            flags[entry] = 1;
        }
    }
    return marked;
}

QItemSelection EntryListModel::rowsOf(const std::vector<unsigned char>& flags) const
{
    const int rows = rowCount();
    auto flagged = [&](int row) {
        const ui32 entry = entryOfRow(row);
        return entry < flags.size() && flags[entry];
    };
    QItemSelection selection;
    for (int row = 0; row < rows;) {
        if (!flagged(row)) {
            ++row;
            continue;
        }
        int end = row;
        while (end + 1 < rows && flagged(end + 1))
            ++end;
        selection.append(QItemSelectionRange(index(row, 0), index(end, ColumnCount - 1)));
        row = end + 1;
    }
    return selection;
}

// The selection crosses the new order as one flag per entry. Left to the
// selection model, every selected row would become a persistent index of
// its own and be merged back into ranges afterwards, which takes seconds
// when many scattered rows are selected.
void EntryListModel::sort(int column, Qt::SortOrder order)
{
    if (!archive_ || column < 0 || column >= ColumnCount)
        return;
    if (column == sortColumn_ && order == sortOrder_)
        return;
    std::vector<unsigned char> selected;
    const bool keepSelection = selection_ && selection_->hasSelection();
    if (keepSelection) {
        selected.assign(archive_->entryCount, 0);
        markEntries(selection_->selection(), selected);
        selection_->clearSelection();
    }

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<ui32> entries;
    entries.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before)
        entries.push_back(entryOfRow(index.row()));
    arrange(column, order);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(rowOfEntry(entries[static_cast<std::size_t>(i)]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);

    if (keepSelection)
        selection_->select(rowsOf(selected), QItemSelectionModel::Select);
}

// Rows in the order of column; entries with equal keys keep entry order in
// both directions. Numbers are ordered by their values, read straight from
// the directory; the debug size is a signed value, and the rows without
// one (an empty cell) come last in either order. Names, paths and type
// names are Latin-1, whose text order is the byte order; the compression
// codes are ranked by their texts.
void EntryListModel::arrange(int column, Qt::SortOrder order)
{
    sortColumn_ = column;
    sortOrder_ = order;
    const ui32 count = archive_ ? archive_->entryCount : 0;
    rowToEntry_.resize(count);
    for (ui32 i = 0; i < count; ++i)
        rowToEntry_[i] = i;

    if (count > 1) {
        const ArchiveDirectory& a = *archive_;
        const bool ascending = order == Qt::AscendingOrder;
        // a descending order is an ascending one of the mirrored values
        auto directed = [ascending](ui32 value) -> std::uint64_t {
            return ascending ? value : 0xFFFFFFFFu - value;
        };
        std::vector<std::uint64_t> keys;
        auto keysFrom = [&](auto valueOf) {
            keys.resize(count);
            for (ui32 i = 0; i < count; ++i)
                keys[i] = directed(valueOf(i));
        };
        switch (column) {
        case OffsetColumn:
            keysFrom([&a](ui32 i) { return a.offsets[i]; });
            break;
        case NumberColumn:
            if (!ascending)
                std::reverse(rowToEntry_.begin(), rowToEntry_.end());
            break;
        case PathColumn:
            orderByText(count, [&a](ui32 i) { return a.paths[i].data(); }, ascending, rowToEntry_);
            break;
        case NameColumn:
            orderByText(count, [&a](ui32 i) { return a.names[i].data(); }, ascending, rowToEntry_);
            break;
        case TypeColumn: {
            std::vector<ui32> rankOfType(DataTypeCount);
            textRanks(DataTypeCount, [](ui32 type) { return QString::fromLatin1(DataTypeNames[type]); },
                      rankOfType);
            keysFrom([&](ui32 i) { return rankOfType[a.types[i]]; });
            break;
        }
        case SizeColumn:
            keysFrom([&a](ui32 i) { return a.sizes[i]; });
            break;
        case UnpackedSizeColumn:
            keysFrom([&a](ui32 i) { return a.unpackedSizes[i]; });
            break;
        case DateColumn:
            keysFrom([&a](ui32 i) { return a.dates[i]; });
            break;
        case CompressionColumn: {
            std::vector<ui32> codes(a.compressions.begin(), a.compressions.begin() + count);
            std::sort(codes.begin(), codes.end());
            codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
            std::vector<ui32> rankOfCode(codes.size());
            textRanks(static_cast<ui32>(codes.size()), [&codes](ui32 k) { return compressionText(codes[k]); },
                      rankOfCode);
            keysFrom([&](ui32 i) {
                return rankOfCode[static_cast<std::size_t>(
                    std::lower_bound(codes.begin(), codes.end(), a.compressions[i]) - codes.begin())];
            });
            break;
        }
        case DebugSizeColumn:
            keys.resize(count);
            for (ui32 i = 0; i < count; ++i)
                keys[i] = debugSizes_[i] >= 1 ? directed(static_cast<ui32>(debugSizes_[i])) : NoValueKey;
            break;
        default:
            break;
        }
        if (!keys.empty())
            orderByKey(keys, rowToEntry_);
    }

    entryToRow_.resize(count);
    for (ui32 row = 0; row < count; ++row)
        entryToRow_[rowToEntry_[row]] = static_cast<int>(row);
}

qreal EntryListModel::estimatedAdvance(ui32 entry, int column, const CharAdvances& advances) const
{
    const ArchiveDirectory& a = *archive_;
    switch (column) {
    case OffsetColumn:
        return numberAdvance(a.offsets[entry], OffsetWidth, ' ', advances);
    case NumberColumn:
        return numberAdvance(entry, NumberWidth, '0', advances);
    case PathColumn:
        return textAdvance(a.paths[entry].data(), advances);
    case NameColumn:
        return textAdvance(a.names[entry].data(), advances);
    case TypeColumn:
        return textAdvance(dataTypeName(a.types[entry]), advances);
    case SizeColumn:
        return numberAdvance(a.sizes[entry], 0, ' ', advances);
    case UnpackedSizeColumn:
        return numberAdvance(a.unpackedSizes[entry], 0, ' ', advances);
    case DateColumn: {
        std::tm local{};
        if (!localDate(a.dates[entry], local))
            return 0;
        return numberAdvance(static_cast<ui32>(local.tm_year + 1900), 4, '0', advances) +
               numberAdvance(static_cast<ui32>(local.tm_mon + 1), 2, '0', advances) +
               numberAdvance(static_cast<ui32>(local.tm_mday), 2, '0', advances) +
               numberAdvance(static_cast<ui32>(local.tm_hour), 2, '0', advances) +
               numberAdvance(static_cast<ui32>(local.tm_min), 2, '0', advances) +
               numberAdvance(static_cast<ui32>(local.tm_sec), 2, '0', advances) + 2 * advances['.'] +
               advances[' '] + 2 * advances[':'];
    }
    case CompressionColumn: {
        const ui32 code = a.compressions[entry];
        if (code == CompressionStored)
            return textAdvance("No", advances);
        if (code == CompressionGzip)
            return textAdvance("Yes", advances);
        return numberAdvance(code, 0, ' ', advances);
    }
    case DebugSizeColumn:
        if (debugSizes_[entry] < 1)
            return 0;
        return numberAdvance(static_cast<ui32>(debugSizes_[entry]), DebugSizeWidth, ' ', advances);
    default:
        return 0;
    }
}

std::vector<ui32> EntryListModel::widestEntries(int column, const CharAdvances& advances, std::size_t count) const
{
    const ui32 entries = archive_ ? archive_->entryCount : 0;
    if (count == 0 || column < 0 || column >= ColumnCount)
        return {};
    // widest first; an entry joins behind those of equal width
    std::vector<std::pair<qreal, ui32>> widest;
    widest.reserve(count + 1);
    for (ui32 entry = 0; entry < entries; ++entry) {
        const qreal advance = estimatedAdvance(entry, column, advances);
        if (widest.size() == count && advance <= widest.back().first)
            continue;
        const auto place = std::upper_bound(widest.begin(), widest.end(), advance,
                                            [](qreal x, const std::pair<qreal, ui32>& y) { return x > y.first; });
        widest.insert(place, {advance, entry});
        if (widest.size() > count)
            widest.pop_back();
    }
    std::vector<ui32> result;
    result.reserve(widest.size());
    for (const auto& candidate : widest)
        result.push_back(candidate.second);
    return result;
}
