#include "qelWindow.h"

#include "qelwidget.h"

qelWindow::qelWindow(QWidget* parent, const char* name, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), entryList(nullptr), archive(nullptr)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setWindowTitle(QStringLiteral("qel v0.96"));
    entryList = new qelwidget(this);
    entryList->setMinimumSize(640, 480);
    setCentralWidget(entryList);
    createMenus();
}

qelWindow::~qelWindow()
{
    delete entryList;
    entryList = nullptr;
    delete archive;
    archive = nullptr;
}

void qelWindow::createMenus() {}
void qelWindow::createSelection() {}
void qelWindow::deleteSelection() {}
void qelWindow::selectAll() {}
void qelWindow::selectNothing() {}
void qelWindow::inverseSelection() {}
void qelWindow::selectDataType(ui32) {}
void qelWindow::selectDataType0() { selectDataType(0); }
void qelWindow::selectDataType1() { selectDataType(1); }
void qelWindow::selectDataType2() { selectDataType(2); }
void qelWindow::selectDataType3() { selectDataType(3); }
void qelWindow::selectDataType4() { selectDataType(4); }
void qelWindow::selectDataType5() { selectDataType(5); }
void qelWindow::selectDataType6() { selectDataType(6); }
void qelWindow::selectDataType7() { selectDataType(7); }
void qelWindow::selectDataType8() { selectDataType(8); }
void qelWindow::selectDataType9() { selectDataType(9); }
void qelWindow::selectDataType10() { selectDataType(10); }
void qelWindow::selectDataType11() { selectDataType(11); }
void qelWindow::selectDataType12() { selectDataType(12); }
void qelWindow::selectDataType13() { selectDataType(13); }
void qelWindow::selectDataType14() { selectDataType(14); }
void qelWindow::selectDataType15() { selectDataType(15); }
void qelWindow::selectDataType16() { selectDataType(16); }
void qelWindow::selectDataType17() { selectDataType(17); }
void qelWindow::selectDataType18() { selectDataType(18); }
void qelWindow::selectDataType19() { selectDataType(19); }
void qelWindow::selectPointer() {}
void qelWindow::about() {}
