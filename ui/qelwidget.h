// The entry list: one row per entry of the open archive.
#pragma once

#include "ArchiveDirectory.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class EntryListModel;
class QGridLayout;
class QTreeView;

class qelwidget : public QWidget {
    Q_OBJECT

public:
    explicit qelwidget(QWidget* parent = nullptr, const char* name = nullptr);
    ~qelwidget() override;

    // Empties the list and sets itemCount to count; the rows appear with
    // showEntries.
    void setItemCount(qel::ui32 count);
    // Removes every row and lets go of the archive they showed.
    void clearItems();
    // Shows one row per entry of archive, with the entries' debug sizes, in
    // the order of the view's sort column. setItemCount(archive's entryCount)
    // comes first.
    void showEntries(const qel::ArchiveDirectory* archive, std::vector<std::int32_t> debugSizes);

    // Sets flags[i] to 1 for every entry i whose row is selected, 0 for the
    // others (flags gets itemCount elements); returns how many are selected.
    qel::ui32 entrySelection(std::vector<unsigned char>& flags) const;
    // Makes exactly the entries whose flag is 1 selected (flags has one
    // element per entry), in one change of the view's selection.
    void setEntrySelection(const std::vector<unsigned char>& flags);
    // Adds the given entries to the selection; the others keep their state.
    void selectEntries(const std::vector<qel::ui32>& entries);
    // Sets every column's width from the widest text it holds over all
    // rows; showEntries does it once for each archive.
    void fitColumns();

    QGridLayout* layout;
    QTreeView* listView;
    qel::ui32 itemCount;

private:
    EntryListModel* model;
};
