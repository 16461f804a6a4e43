// A flat table model over the open ArchiveDirectory: one row per entry, the
// ten column texts formatted on demand, and its own sorting, so that lists
// of a hundred thousand entries fill and sort at once.
#pragma once

#include "ArchiveDirectory.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <vector>

class EntryListModel : public QAbstractTableModel {
public:
    static constexpr int ColumnCount = 10;
    // Column of the data type's name, compared by the type selections.
    static constexpr int TypeColumn = 4;

    explicit EntryListModel(QObject* parent = nullptr);

    // Shows every entry of archive, with the given debug sizes (one per
    // entry), ordered by column as the view's sort indicator says. The
    // archive must outlive the model's use of it: clear() lets go of it.
    void setEntries(const ArchiveDirectory* archive, std::vector<std::int32_t> debugSizes,
                    int column, Qt::SortOrder order);
    // Removes every row and forgets the archive.
    void clear();

    // The text of entry's cell in column, as the list shows it.
    QString text(ui32 entry, int column) const;
    // Row that shows entry, and entry that row shows.
    int rowOfEntry(ui32 entry) const { return entryToRow_[entry]; }
    ui32 entryOfRow(int row) const { return rowToEntry_[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Orders the rows by the texts of column, keeping entries with equal
    // texts in entry order; the selection follows its entries.
    void sort(int column, Qt::SortOrder order) override;

private:
    void arrange(int column, Qt::SortOrder order);

    const ArchiveDirectory* archive_ = nullptr;
    std::vector<std::int32_t> debugSizes_;
    std::vector<ui32> rowToEntry_;
    std::vector<int> entryToRow_;
};
