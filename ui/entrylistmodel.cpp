// The entry list's model: rows over the open archive, cell texts and titles
// from the engine, and the selection kept on its entries while sorting.
#include "entrylistmodel.h"

#include "view/entrycolumns.h"
#include "view/entryorder.h"

#include <QScopedValueRollback>

#include <utility>

using namespace qel;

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
    selectedKnown_ = false;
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
    std::vector<unsigned char>().swap(selected_);
    selectedKnown_ = false;
}

QString EntryListModel::text(ui32 entry, int column) const
{
    char buffer[EntryTextBufferSize];
    return QString::fromLatin1(entryColumnText(*archive_, entry, column, debugSizes_[entry], buffer));
}

int EntryListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rowToEntry_.size());
}

int EntryListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : EntryColumn::Count;
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    if (role == Qt::DisplayRole)
        return text(entryOfRow(index.row()), index.column());
    // an int, which every version of the item delegates reads
    if (role == Qt::TextAlignmentRole && isNumericColumn(index.column()))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant();
}

QVariant EntryListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= EntryColumn::Count)
        return QVariant();
    return QString::fromLatin1(entryColumnTitle(section));
}

// A change this model does not make itself (a click, a key, a selection
// made through the selection model directly) leaves the flags unknown; they
// are read back when next asked for, so that a burst of clicks costs
// nothing here.
void EntryListModel::setSelectionModel(QItemSelectionModel* selection)
{
    if (selection_)
        disconnect(selection_, nullptr, this, nullptr);
    selection_ = selection;
    selectedKnown_ = false;
    if (selection)
        connect(selection, &QItemSelectionModel::selectionChanged, this, [this] {
            if (!changingSelection_)
                selectedKnown_ = false;
        });
}

const std::vector<unsigned char>& EntryListModel::selectedEntries() const
{
    if (!selectedKnown_) {
        selected_.assign(rowToEntry_.size(), 0);
        if (selection_)
            markEntries(selection_->selection(), selected_);
        selectedKnown_ = true;
    }
    return selected_;
}

// The new rows are formed before the old ones go: a range that both
// selections hold shares its persistent indexes instead of making them
// anew. Clearing first and then selecting keeps both steps linear: the
// selection model compares the old and the new ranges pairwise unless one
// side is empty.
void EntryListModel::setSelectedEntries(const std::vector<unsigned char>& flags)
{
    if (!selection_)
        return;
    std::vector<unsigned char> selected(rowToEntry_.size(), 0);
    for (std::size_t entry = 0; entry < selected.size() && entry < flags.size(); ++entry)
        selected[entry] = flags[entry] != 0;
    const QItemSelection rows = rowsOf(selected);
    clearSelectionModel();
    selected_.swap(selected);
    selectedKnown_ = true;
    selectRows(rows);
}

void EntryListModel::clearSelectionModel()
{
    const QScopedValueRollback<bool> changing(changingSelection_, true);
    selection_->select(QItemSelection(), QItemSelectionModel::Clear);
}

void EntryListModel::selectRows(const QItemSelection& rows)
{
    if (rows.isEmpty())
        return;
    const QScopedValueRollback<bool> changing(changingSelection_, true);
    selection_->select(rows, QItemSelectionModel::Select);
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
        selection.append(QItemSelectionRange(index(row, 0), index(end, EntryColumn::Count - 1)));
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
    if (!archive_ || column < 0 || column >= EntryColumn::Count)
        return;
    if (column == sortColumn_ && order == sortOrder_)
        return;
    const bool keepSelection = selection_ && selection_->hasSelection();
    if (keepSelection) {
        selectedEntries();
        clearSelectionModel();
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
        selectRows(rowsOf(selected_));
}

// The row order, and each entry's row for the way back from an entry to
// its row.
void EntryListModel::arrange(int column, Qt::SortOrder order)
{
    sortColumn_ = column;
    sortOrder_ = order;
    if (archive_)
        orderEntries(*archive_, debugSizes_, column, order == Qt::AscendingOrder, rowToEntry_);
    else
        rowToEntry_.clear();
    const ui32 count = static_cast<ui32>(rowToEntry_.size());
    entryToRow_.resize(count);
    for (ui32 row = 0; row < count; ++row)
        entryToRow_[rowToEntry_[row]] = static_cast<int>(row);
}

std::vector<ui32> EntryListModel::widestEntries(int column, const CharAdvances& advances, std::size_t count) const
{
    if (!archive_)
        return {};
    return ::widestEntries(*archive_, debugSizes_, column, advances, count);
}
