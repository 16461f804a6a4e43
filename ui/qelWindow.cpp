/*
 * Builds the main window, wires its menu entries to slots, and carries out opening, closing and
 * changing the selection. The window owns both the entry list and the archive, and the list's
 * model keeps a plain pointer to that archive, so every path here empties or deletes the list
 * before the archive is deleted. The selection commands share one route: the flags are copied out
 * of the list, a small rule edits them entry by entry, and the result goes back in a single call.
 */
#include "qelWindow.h"

#include "view/debugsize.h"
#include "view/entrycolumns.h"
#include "paths.h"
#include "qelwidget.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include <cstring>
#include <vector>

using namespace qel;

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

// The list goes before the archive it shows.
qelWindow::~qelWindow()
{
    // As a child widget the list would otherwise be deleted by the base class, after this body has
    // already freed the archive.
    delete entryList;
    entryList = nullptr;
    delete archive;
    archive = nullptr;
}

// The four menus and their 31 actions, each action reaching one slot.
void qelWindow::createMenus()
{
    auto addMenu = [this](const char* title) {
        auto* menu = new QMenu(tr(title), this);
        menuBar()->addMenu(menu);
        return menu;
    };
    // The slot parameter is generic, but the receiver is always this window, so only its own
    // member functions fit. The window is the action's parent and deletes it.
    auto addAction = [this](QMenu* menu, const char* text, auto slot) {
        auto* action = new QAction(tr(text), this);
        connect(action, &QAction::triggered, this, slot);
        menu->addAction(action);
        return action;
    };

    QMenu* file = addMenu("&File");
    QMenu* options = addMenu("&Options");
    QMenu* selection = addMenu("&Selection");
    QMenu* help = addMenu("&About");

    addAction(file, "Open a h4r file", &qelWindow::createSelection);
    addAction(file, "Close the current file", &qelWindow::deleteSelection);
    file->addSeparator();
    // Made by hand because its receiver is the application object, not this window.
    auto* exit = new QAction(tr("Exit"), this);
    connect(exit, &QAction::triggered, qApp, &QApplication::closeAllWindows);
    file->addAction(exit);

    addAction(options, "Extract selected files", &qelWindow::extractSelection);
    addAction(options, "Dump the current file", &qelWindow::dumpSelection);
    options->addSeparator();
    addAction(options, "Build a h4l file", &qelWindow::build);

    addAction(selection, "Select all", &qelWindow::selectAll);
    addAction(selection, "Select nothing", &qelWindow::selectNothing);
    addAction(selection, "Inverse selection", &qelWindow::inverseSelection);
    selection->addSeparator();
    using TypeSlot = void (qelWindow::*)();
    // The position in the table is the type number, and the loop below takes the label from the
    // same number. For type 7 the label ends in dataTypeName(7) and the slot is selectDataType7,
    // which passes 7 on; a reordered row would select a type other than the one its label names.
    static const TypeSlot typeSlots[DataTypeCount] = {
        &qelWindow::selectDataType0,  &qelWindow::selectDataType1,  &qelWindow::selectDataType2,
        &qelWindow::selectDataType3,  &qelWindow::selectDataType4,  &qelWindow::selectDataType5,
        &qelWindow::selectDataType6,  &qelWindow::selectDataType7,  &qelWindow::selectDataType8,
        &qelWindow::selectDataType9,  &qelWindow::selectDataType10, &qelWindow::selectDataType11,
        &qelWindow::selectDataType12, &qelWindow::selectDataType13, &qelWindow::selectDataType14,
        &qelWindow::selectDataType15, &qelWindow::selectDataType16, &qelWindow::selectDataType17,
        &qelWindow::selectDataType18, &qelWindow::selectDataType19,
    };
    for (ui32 type = 0; type < DataTypeCount; ++type) {
        const QByteArray text = QByteArray("Select ") + dataTypeName(type);
        addAction(selection, text.constData(), typeSlots[type]);
    }
    selection->addSeparator();
    addAction(selection, "Select pointers", &qelWindow::selectPointer);

    addAction(help, "About", &qelWindow::about);
}

// Open: the chosen file replaces whatever was open, even when it turns out
// to hold no entries. A path too long for the engine is told like a file
// without entries, and so is a directory too large to list.
void qelWindow::createSelection()
{
    const QString chosen = QFileDialog::getOpenFileName(this, QString(),
                                                        QStringLiteral("Select a h4r file to open"),
                                                        QStringLiteral("Heroes IV Ressources (*.h4r)"));
    // A cancelled dialog returns before anything is cleared, so the open archive and its selection
    // stay as they were.
    if (chosen.isEmpty())
        return;
    // the file system's own encoding, so that any name the dialog offers opens
    const QByteArray path = enginePath(chosen);

    entryList->clearItems();
    delete archive;
    archive = new ArchiveDirectory;
    const ui32 count = path.isEmpty() ? 0 : archive->load(path.constData());
    std::vector<std::int32_t> debugSizes;
    // A count of 0, which an empty path also gives, ends the test before the debug sizes are
    // computed.
    if (count == 0 ||
        !computeDebugSizes(archive->offsets.data(), archive->sizes.data(), count, debugSizes)) {
        // The emptied object is kept, so archive is not null after a failed open; the list's item
        // count of 0 is what leaves the selection commands nothing to change.
        archive->release();
        QMessageBox::warning(this, QStringLiteral("qel"), QStringLiteral("No file to extract !"));
        return;
    }
    // The count must be set for rows to be removable later: clearItems returns at once while it is
    // 0, and the model would then keep its pointer to a deleted archive.
    entryList->setItemCount(count);
    entryList->showEntries(archive, std::move(debugSizes));
}

// Close: the list goes first, then the archive it showed.
void qelWindow::deleteSelection()
{
    // Closing twice is harmless: clearItems does nothing at a count of 0, and deleting a null
    // pointer has no effect.
    entryList->clearItems();
    delete archive;
    archive = nullptr;
}

// The rule runs only during this call, so callers may capture their local variables by reference.
template <typename Rule>
void qelWindow::changeSelection(Rule rule)
{
    if (!archive)
        return;
    std::vector<unsigned char> flags;
    entryList->entrySelection(flags);
    // flags has one element per list item, so the smaller of the two counts keeps both flags[i]
    // and the rule's archive lookups in range.
    const ui32 count = archive->entryCount < entryList->itemCount ? archive->entryCount
                                                                   : entryList->itemCount;
    for (ui32 i = 0; i < count; ++i)
        rule(i, flags[i]);
    entryList->setEntrySelection(flags);
}

void qelWindow::selectAll()
{
    changeSelection([](ui32, unsigned char& selected) { selected = 1; });
}

void qelWindow::selectNothing()
{
    changeSelection([](ui32, unsigned char& selected) { selected = 0; });
}

void qelWindow::inverseSelection()
{
    // Logical not keeps each flag at 0 or 1, turning 1, 0, 0 into 0, 1, 1. A bitwise not would
    // give 254 and 255, both non-zero, and so select everything.
    changeSelection([](ui32, unsigned char& selected) { selected = !selected; });
}

// Adds the entries whose "Type" column shows the type's name. The texts
// are compared as the engine forms them, without making a string of each.
void qelWindow::selectDataType(ui32 type)
{
    if (type >= DataTypeCount)
        return;
    const char* name = dataTypeName(type);
    char buffer[EntryTextBufferSize];
    // One buffer serves every entry, as each text is compared before the next is formed. The
    // archive can be dereferenced because changeSelection returns early when it is null.
    changeSelection([this, name, &buffer](ui32 i, unsigned char& selected) {
        if (std::strcmp(entryColumnText(*archive, i, EntryColumn::Type, 0, buffer), name) == 0)
            selected = 1;
    });
}

// A menu action's signal carries no type number, so each of these slots supplies its own.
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

// Adds the pointer entries, whatever their offset or type.
void qelWindow::selectPointer()
{
    // Other flags are left alone, so using this after a type command selects the union of both.
    changeSelection([this](ui32 i, unsigned char& selected) {
        if (isPointerEntry(*archive, i))
            selected = 1;
    });
}

void qelWindow::about()
{
    QMessageBox::information(this, QStringLiteral("About"),
                             QStringLiteral("qel v0.96 - explorer and modifier of the game's resources\n"
                                            "\n"
                                            "Written by the qel project team\n"
                                            "Archive engine, entry list, extraction and rebuild\n"
                                            "Thanks to everyone who tested it"));
}
