#include "qelwidget.h"

#include "entrylistmodel.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QTreeView>

qelwidget::qelwidget(QWidget* parent, const char* name)
    : QWidget(parent), layout(new QGridLayout(this)), listView(new QTreeView(this)), itemCount(0),
      model(new EntryListModel(this))
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    layout->setContentsMargins(0, 0, 0, 0);
    listView->setRootIsDecorated(false);
    listView->setUniformRowHeights(true);
    listView->setAllColumnsShowFocus(true);
    listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView->setModel(model);
    listView->header()->setSortIndicator(0, Qt::AscendingOrder);
    listView->setSortingEnabled(true);
    layout->addWidget(listView, 0, 0);
}

qelwidget::~qelwidget()
{
    clearItems();
}

void qelwidget::setItemCount(ui32 count)
{
    clearItems();
    itemCount = count;
}

void qelwidget::clearItems()
{
    if (itemCount == 0)
        return;
    model->clear();
    itemCount = 0;
}

// Column widths follow the texts of the rows the header samples, which is
// what keeps sizing cheap on long lists.
void qelwidget::showEntries(const ArchiveDirectory* archive, std::vector<std::int32_t> debugSizes)
{
    const QHeaderView* header = listView->header();
    model->setEntries(archive, std::move(debugSizes), header->sortIndicatorSection(),
                      header->sortIndicatorOrder());
    itemCount = archive->entryCount;
    for (int column = 0; column < EntryListModel::ColumnCount; ++column)
        listView->resizeColumnToContents(column);
}

// Walks the selection's ranges rather than asking row by row, so the cost is
// one step per selected row whatever the number of ranges.
ui32 qelwidget::entrySelection(std::vector<unsigned char>& flags) const
{
    flags.assign(itemCount, 0);
    const int rows = model->rowCount();
    ui32 selected = 0;
    for (const QItemSelectionRange& range : listView->selectionModel()->selection()) {
        if (range.model() != model || range.parent().isValid() || range.left() > 0 || range.right() < 0)
            continue;
        const int bottom = range.bottom() < rows ? range.bottom() : rows - 1;
        for (int row = range.top() < 0 ? 0 : range.top(); row <= bottom; ++row) {
            unsigned char& flag = flags[model->entryOfRow(row)];
            selected += flag == 0;
            flag = 1;
        }
    }
    return selected;
}

// Clearing first and then selecting keeps both steps linear: the selection
// model compares the old and the new ranges pairwise unless one side is
// empty.
void qelwidget::setEntrySelection(const std::vector<unsigned char>& flags)
{
    const int rows = model->rowCount();
    std::vector<unsigned char> rowFlags(static_cast<std::size_t>(rows), 0);
    for (int row = 0; row < rows; ++row) {
        const ui32 entry = model->entryOfRow(row);
        rowFlags[static_cast<std::size_t>(row)] = entry < flags.size() && flags[entry];
    }
    QItemSelection selection;
    const int lastColumn = EntryListModel::ColumnCount - 1;
    for (int row = 0; row < rows;) {
        if (!rowFlags[static_cast<std::size_t>(row)]) {
            ++row;
            continue;
        }
        int end = row;
        while (end + 1 < rows && rowFlags[static_cast<std::size_t>(end + 1)])
            ++end;
        selection.append(QItemSelectionRange(model->index(row, 0), model->index(end, lastColumn)));
        row = end + 1;
    }
    QItemSelectionModel* selectionModel = listView->selectionModel();
    selectionModel->select(QItemSelection(), QItemSelectionModel::Clear);
    if (!selection.isEmpty())
        selectionModel->select(selection, QItemSelectionModel::Select);
}

void qelwidget::selectEntries(const std::vector<ui32>& entries)
{
    std::vector<unsigned char> flags;
    entrySelection(flags);
    for (ui32 entry : entries)
        if (entry < flags.size())
            flags[entry] = 1;
    setEntrySelection(flags);
}

QString qelwidget::itemText(ui32 entry, int column) const
{
    return model->text(entry, column);
}

int qelwidget::rowOfEntry(ui32 entry) const
{
    return model->rowOfEntry(entry);
}
