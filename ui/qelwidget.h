// The entry list: one row per entry of the open archive.
#pragma once

#include "ArchiveDirectory.h"

#include <QWidget>

#include <vector>

class QGridLayout;
class QTreeView;

class qelwidget : public QWidget {
    Q_OBJECT

public:
    explicit qelwidget(QWidget* parent = nullptr, const char* name = nullptr);
    ~qelwidget() override;

    void setItemCount(ui32 count);
    void clearItems();
    // Sets flags[i] to 1 for every entry i whose row is selected, 0 for the
    // others (flags gets itemCount elements); returns how many are selected.
    ui32 entrySelection(std::vector<unsigned char>& flags) const;

    QGridLayout* layout;
    QTreeView* listView;
    ui32 itemCount;
};
