// A flat table model over the open ArchiveDirectory: one row per entry, the
// ten column texts formed on demand by the engine, and its own sorting, so
// that lists of a hundred thousand entries fill and sort at once.
#pragma once

#include "ArchiveDirectory.h"
#include "entrywidths.h"

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <vector>

class EntryListModel : public QAbstractTableModel {
public:
    explicit EntryListModel(QObject* parent = nullptr);

    // Shows every entry of archive, with the given debug sizes (one per
    // entry), ordered by column as the view's sort indicator says. The
    // archive must outlive the model's use of it: clear() lets go of it.
    void setEntries(const qel::ArchiveDirectory* archive, std::vector<std::int32_t> debugSizes,
                    int column, Qt::SortOrder order);
    // Removes every row and forgets the archive.
    void clear();

    // The text of entry's cell in column (an EntryColumn), as the list
    // shows it.
    QString text(qel::ui32 entry, int column) const;
    // Row that shows entry, and entry that row shows.
    int rowOfEntry(qel::ui32 entry) const { return entryToRow_[entry]; }
    qel::ui32 entryOfRow(int row) const { return rowToEntry_[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Orders the rows by column as orderEntries does (entryorder.h); the
    // selection follows its entries.
    void sort(int column, Qt::SortOrder order) override;

    // The selection that sort() keeps on its entries and that
    // selectedEntries and setSelectedEntries read and change; may be null.
    void setSelectionModel(QItemSelectionModel* selection);
    // One flag per entry, 1 when its row is selected. The flags are kept
    // from the last setSelectedEntries, sort or reset for as long as nobody
    // else changes the selection; after such a change they are read back
    // from the selection model once.
    const std::vector<unsigned char>& selectedEntries() const;
    // Makes exactly the entries whose flag is non-zero selected (flags has
    // one element per entry; missing ones count as 0), in one change of the
    // selection model.
    void setSelectedEntries(const std::vector<unsigned char>& flags);
    // Sets flags[e] to 1 for every entry e whose row lies in selection and
    // has a flag; returns how many flags it set that were 0.
    qel::ui32 markEntries(const QItemSelection& selection, std::vector<unsigned char>& flags) const;
    // The rows of the entries whose flag is non-zero (flags has one element
    // per entry), as few ranges over every column as the row order allows.
    QItemSelection rowsOf(const std::vector<unsigned char>& flags) const;

    // Up to count entries whose texts in column are the widest, widest
    // first, as widestEntries (entrywidths.h) estimates them; none when no
    // archive is shown.
    std::vector<qel::ui32> widestEntries(int column, const CharAdvances& advances, std::size_t count) const;

private:
    void arrange(int column, Qt::SortOrder order);
    // Empties the selection model without taking it for a change from
    // outside: the flags stay as they are.
    void clearSelectionModel();
    // Adds rows to the selection model, which holds none of them, without
    // taking it for a change from outside.
    void selectRows(const QItemSelection& rows);

    const qel::ArchiveDirectory* archive_ = nullptr;
    QPointer<QItemSelectionModel> selection_;
    // The selected entries, one flag each, valid while selectedKnown_;
    // changingSelection_ is set while this model changes the selection
    // model itself, whose signal then leaves the flags valid.
    mutable std::vector<unsigned char> selected_;
    mutable bool selectedKnown_ = true;
    bool changingSelection_ = false;
    // The order the rows are in; -1 when there are none.
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::vector<std::int32_t> debugSizes_;
    std::vector<qel::ui32> rowToEntry_;
    std::vector<int> entryToRow_;
};
