// The entry list's view: a QTreeView that, when the selection changes,
// places only the ranges that reach the rows on screen, and whose header
// stays out of the selection.
#pragma once

#include <QPointer>
#include <QTreeView>

class EntryListView : public QTreeView {
    Q_OBJECT

public:
    explicit EntryListView(QWidget* parent = nullptr);

    // Makes selectionModel the view's selection, and gives the header a
    // selection of its own over the same model, which stays empty.
    void setSelectionModel(QItemSelectionModel* selectionModel) override;

protected:
    // The part of the viewport that shows selection, as QTreeView works it
    // out, from the ranges that reach the rows on screen.
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

private:
    QPointer<QItemSelectionModel> headerSelection_;
};
