#include "qelwidget.h"

#include <QGridLayout>
#include <QTreeView>

qelwidget::qelwidget(QWidget* parent, const char* name)
    : QWidget(parent), layout(new QGridLayout(this)), listView(new QTreeView(this)), itemCount(0)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    layout->addWidget(listView, 0, 0);
}

qelwidget::~qelwidget() = default;

void qelwidget::setItemCount(ui32 count)
{
    itemCount = count;
}

void qelwidget::clearItems()
{
    itemCount = 0;
}

ui32 qelwidget::entrySelection(std::vector<unsigned char>& flags) const
{
    flags.assign(itemCount, 0);
    return 0;
}
