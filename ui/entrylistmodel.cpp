// Column texts, titles and sorting of the entry list.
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

// The date as local time, YYYY.MM.DD hh:mm:ss.
std::string dateText(ui32 seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&time, &local))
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
    std::vector<std::int32_t>().swap(debugSizes_);
    std::vector<ui32>().swap(rowToEntry_);
    std::vector<int>().swap(entryToRow_);
    endResetModel();
}

QString EntryListModel::text(ui32 entry, int column) const
{
    const ArchiveDirectory& a = *archive_;
    switch (column) {
    case 0:
        return QString::number(a.offsets[entry]).rightJustified(11, QLatin1Char(' '));
    case 1:
        return QString::number(entry).rightJustified(5, QLatin1Char('0'));
    case 2:
        return QString::fromLatin1(a.paths[entry].data());
    case 3:
        return QString::fromLatin1(a.names[entry].data());
    case 4:
        return QString::fromLatin1(DataTypeNames[a.types[entry]]);
    case 5:
        return QString::number(a.sizes[entry]);
    case 6:
        return QString::number(a.unpackedSizes[entry]);
    case 7:
        return QString::fromStdString(dateText(a.dates[entry]));
    case 8:
        return compressionText(a.compressions[entry]);
    case 9:
        if (debugSizes_[entry] < 1)
            return QString();
        return QString::number(debugSizes_[entry]).rightJustified(8, QLatin1Char(' '));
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
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return QVariant();
    return text(entryOfRow(index.row()), index.column());
}

QVariant EntryListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= ColumnCount)
        return QVariant();
    return QString::fromLatin1(ColumnTitles[section]);
}

void EntryListModel::sort(int column, Qt::SortOrder order)
{
    if (!archive_ || column < 0 || column >= ColumnCount)
        return;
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
}

// Rows in the order of column's texts. The offset is right-justified to more
// digits than a 32-bit number has, so its numbers sort like its texts; names,
// paths and type names are Latin-1, whose text order is the byte order; every
// other column is compared by its formatted text.
void EntryListModel::arrange(int column, Qt::SortOrder order)
{
    const ui32 count = archive_ ? archive_->entryCount : 0;
    rowToEntry_.resize(count);
    for (ui32 i = 0; i < count; ++i)
        rowToEntry_[i] = i;

    if (count > 1) {
        const ArchiveDirectory& a = *archive_;
        auto arrangeBy = [&](auto less) {
            if (order == Qt::AscendingOrder)
                std::stable_sort(rowToEntry_.begin(), rowToEntry_.end(), less);
            else
                std::stable_sort(rowToEntry_.begin(), rowToEntry_.end(),
                                 [&less](ui32 x, ui32 y) { return less(y, x); });
        };
        auto bytesLess = [](const char* x, const char* y) { return std::strcmp(x, y) < 0; };
        switch (column) {
        case 0:
            arrangeBy([&a](ui32 x, ui32 y) { return a.offsets[x] < a.offsets[y]; });
            break;
        case 2:
            arrangeBy([&](ui32 x, ui32 y) { return bytesLess(a.paths[x].data(), a.paths[y].data()); });
            break;
        case 3:
            arrangeBy([&](ui32 x, ui32 y) { return bytesLess(a.names[x].data(), a.names[y].data()); });
            break;
        case 4:
            arrangeBy([&](ui32 x, ui32 y) {
                return bytesLess(DataTypeNames[a.types[x]], DataTypeNames[a.types[y]]);
            });
            break;
        default: {
            std::vector<QString> texts(count);
            for (ui32 i = 0; i < count; ++i)
                texts[i] = text(i, column);
            arrangeBy([&texts](ui32 x, ui32 y) { return texts[x] < texts[y]; });
            break;
        }
        }
    }

    entryToRow_.resize(count);
    for (ui32 row = 0; row < count; ++row)
        entryToRow_[rowToEntry_[row]] = static_cast<int>(row);
}
