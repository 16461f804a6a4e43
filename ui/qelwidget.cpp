#include "qelwidget.h"

#include "view/entrycolumns.h"
#include "entrylistmodel.h"
#include "entrylistview.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHeaderView>

#include <algorithm>

using namespace qel;

qelwidget::qelwidget(QWidget* parent, const char* name)
    : QWidget(parent), layout(new QGridLayout(this)), listView(new EntryListView(this)), itemCount(0),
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
    model->setSelectionModel(listView->selectionModel());
    // every column keeps the width that fits its texts; a wide window
    // leaves the space to the right empty instead of widening "Debug size"
    // until its right-aligned values sit far from its title
    listView->header()->setStretchLastSection(false);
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

void qelwidget::showEntries(const ArchiveDirectory* archive, std::vector<std::int32_t> debugSizes)
{
    const QHeaderView* header = listView->header();
    model->setEntries(archive, std::move(debugSizes), header->sortIndicatorSection(),
                      header->sortIndicatorOrder());
    fitColumns();
}

// Every column as wide as its widest cell over all rows, and at least as
// wide as its title. A pass over the directory estimates each text's width
// from its characters' advances in the list's font; the few widest are then
// measured by the view's own delegate, which adds the cell's margins. This
// takes one pass per column instead of laying out every row's text.
void qelwidget::fitColumns()
{
    // kerning and rounding make the estimate differ a little from the laid
    // out text, so several of the widest are measured
    constexpr std::size_t Candidates = 16;
    const QFontMetricsF metrics(listView->font());
    CharAdvances advances;
    for (int c = 0; c < 256; ++c)
        advances[static_cast<std::size_t>(c)] = metrics.horizontalAdvance(QChar(c));
    QHeaderView* header = listView->header();
    for (int column = 0; column < EntryColumn::Count; ++column) {
        int width = header->sectionSizeHint(column);
        for (ui32 entry : model->widestEntries(column, advances, Candidates)) {
            const QModelIndex cell = model->index(model->rowOfEntry(entry), column);
            width = std::max(width, listView->sizeHintForIndex(cell).width());
        }
        header->resizeSection(column, width);
    }
}

ui32 qelwidget::entrySelection(std::vector<unsigned char>& flags) const
{
    flags.assign(itemCount, 0);
    const std::vector<unsigned char>& selected = model->selectedEntries();
    std::copy_n(selected.begin(), std::min(flags.size(), selected.size()), flags.begin());
    return static_cast<ui32>(std::count(flags.begin(), flags.end(), 1));
}

void qelwidget::setEntrySelection(const std::vector<unsigned char>& flags)
{
    model->setSelectedEntries(flags);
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
