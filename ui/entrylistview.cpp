#include "entrylistview.h"

#include <QHeaderView>
#include <QItemSelection>

#include <limits>

EntryListView::EntryListView(QWidget* parent) : QTreeView(parent) {}

// The list selects whole rows, and clicking a column title sorts. With
// section highlighting off, as here, all the header would show of a shared
// selection is whether the columns next to a title are wholly selected,
// which some styles mark and the Fusion style does not. To know it, the
// header goes through every range for each title on every repaint, and it
// places every range on every change besides: with a scattered selection of
// tens of thousands of ranges, more than the rest of a selection command
// costs together.
void EntryListView::setSelectionModel(QItemSelectionModel* selectionModel)
{
    QTreeView::setSelectionModel(selectionModel);
    if (!headerSelection_ || headerSelection_->model() != model()) {
        delete headerSelection_;
        headerSelection_ = new QItemSelectionModel(model(), this);
    }
    header()->setSelectionModel(headerSelection_);
}

// QTreeView looks each range's rows up among its items to place it, which
// for tens of thousands of scattered ranges costs more than the repaint
// itself; the ranges wholly above or below the viewport show nowhere and are
// left out before that. Where the top row cannot be told, every range goes.
QRegion EntryListView::visualRegionForSelection(const QItemSelection& selection) const
{
    const QModelIndex top = indexAt(QPoint(0, 0));
    if (!top.isValid())
        return QTreeView::visualRegionForSelection(selection);
    // below the last row there is no item: every row from the top one on
    // is on screen
    const QModelIndex bottom = indexAt(QPoint(0, viewport()->height() - 1));
    const int firstRow = top.row();
    const int lastRow = bottom.isValid() ? bottom.row() : std::numeric_limits<int>::max();
    QItemSelection shown;
    for (const QItemSelectionRange& range : selection)
        if (range.bottom() >= firstRow && range.top() <= lastRow)
            shown.append(range);
    return QTreeView::visualRegionForSelection(shown);
}
