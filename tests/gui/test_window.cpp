// The main window: menus and actions, open and close, the entry list's
// texts and order, and the selection commands.
#include "ArchiveBuilder.h"
#include "DialogAnswerer.h"
#include "GuiTestMain.h"
#include "EntryTypes.h"
#include "qelWindow.h"
#include "qelwidget.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace qel;

namespace {

// The selection fixture: one entry per data type (entry t has type t), then
// a second font, an unknown name that differs from a type only in case, and
// a pointer entry of type sound. Entries 5 and 22 have size 0.
std::vector<FixtureEntry> selectionEntries()
{
    // An entry's position in this vector is its entry number, which the tests below write as plain
    // numbers: 0 to 19 are the types, 20 is the second font, 21 the name in capitals and 22 the
    // pointer. A new entry belongs at the end, and the count of 23 in the tests has to follow it.
    std::vector<FixtureEntry> entries;
    for (int type = 0; type < 20; ++type) {
        FixtureEntry e;
        // Type 0 stands for names that match no type, so its entry gets a made-up prefix. The
        // others take their type's own name in front of the dot.
        e.name = type == 0 ? "mystery.e" : std::string(TypeNames[type]) + ".e";
        e.offset = 1000 + 10 * static_cast<std::uint32_t>(type);
        // A size of 0 is what makes an entry a pointer for the selection commands. Entry 5 has no
        // path, so it shows that the size alone decides.
        e.size = type == 5 ? 0 : 10;
        entries.push_back(e);
    }
    FixtureEntry font;
    font.name = "font.second";
    font.offset = 2000;
    font.size = 4;
    FixtureEntry capital;
    capital.name = "Sound.caps";
    capital.offset = 3000;
    capital.size = 4;
    // This entry belongs to two groups at once: its prefix makes it a sound and its size of 0
    // makes it a pointer. Tests that combine the two commands rely on that.
    FixtureEntry pointer;
    pointer.name = "sound.ptr";
    pointer.path = "sound.theme";
    entries.push_back(font);
    entries.push_back(capital);
    entries.push_back(pointer);
    return entries;
}

// Entries of the selection fixture that show type.
QList<int> entriesOfType(int type)
{
    // Entry t has type t, so the type number is itself the first match. Types 12, 15 and 0 each
    // gain one of the three extra entries; type 12, for example, gives 12 and 20.
    QList<int> result{type};
    if (type == 12)
        result << 20;
    if (type == 0)
        result << 21;
    if (type == 15)
        result << 22;
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace

// Drives a real qelWindow through its slots and menu actions and reads the results back from the
// view's model. Qt Test calls init() and cleanup() around each test function and each data row, so
// every row starts with a new window and nothing open, while the scratch directory lasts for the
// whole run. Rows move when the list is sorted, so the helpers translate between rows and entry
// numbers and the tests compare entry numbers.
class WindowTest : public QObject {
    Q_OBJECT

private:
    // Shared by all tests of the run, so an archive written under a name used before takes the
    // place of the earlier one.
    QTemporaryDir dir;
    // Holds a window only between init() and cleanup(); the helpers below use it without a check.
    std::unique_ptr<qelWindow> window;

    // Gives the path only; the file need not exist.
    QString pathOf(const QString& name) const { return dir.filePath(name); }

    // Writes the entries as an archive with its directory in front and returns the path, ready to
    // be handed to open().
    QString writeArchive(const QString& name, const std::vector<FixtureEntry>& entries)
    {
        const QString path = pathOf(name);
        writeBytes(QFile::encodeName(path).toStdString(),
                                  ArchiveBuilder::directoryFirst(entries));
        return path;
    }

    // Opens path through the Open command, answering the file dialog.
    void open(const QString& path)
    {
        // The answer has to be arranged first: the command runs its file dialog before it returns,
        // so nothing after the call could still reply to it. When open() returns, the load is over
        // and the list can be checked.
        chooseInFileDialog(path);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "createSelection"));
    }

    // Taken from the view at each call, so its rows are in the order the view shows, and its
    // indexes fit the view's own selection model.
    QAbstractItemModel* model() const { return window->entryList->listView->model(); }

    // Reads the display text, exactly what the user sees, padding included.
    QString cell(int row, int column) const { return model()->index(row, column).data().toString(); }

    // Row that shows entry, found through its "Nr" text.
    int rowOf(int entry) const
    {
        // The text is padded with zeros, such as "00012", and toInt() reads it as decimal, giving
        // 12. A linear search is enough for the 23 rows of the largest fixture.
        for (int row = 0; row < model()->rowCount(); ++row)
            if (cell(row, 1).toInt() == entry)
                return row;
        // No row shows the entry. An index made from row -1 is invalid, so callers that need the
        // row must check for this.
        return -1;
    }

    // Entry numbers of the rows from top to bottom.
    QList<int> shownOrder() const
    {
        // Unlike selectedEntries(), the result is left unsorted, since the order is what its
        // callers compare.
        QList<int> order;
        for (int row = 0; row < model()->rowCount(); ++row)
            order << cell(row, 1).toInt();
        return order;
    }

    // Entries whose row the view shows as selected.
    QList<int> selectedEntries() const
    {
        QList<int> entries;
        // Asks the view's selection model rather than the window, so the result can be held
        // against what entrySelection() reports. Column 0 speaks for the row, as selections here
        // cover whole rows.
        QItemSelectionModel* selection = window->entryList->listView->selectionModel();
        for (int row = 0; row < model()->rowCount(); ++row)
            if (selection->isSelected(model()->index(row, 0)))
                entries << cell(row, 1).toInt();
        // Rows come in the order of the current sort; sorting by entry number lets one expected
        // list serve every sort order.
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    // Adds the entries' rows to the selection and leaves other rows as they are. It goes straight
    // to the selection model, without mouse events, so no row has to be visible.
    void selectByHand(const QList<int>& entries)
    {
        QItemSelectionModel* selection = window->entryList->listView->selectionModel();
        for (int entry : entries)
            selection->select(model()->index(rowOf(entry), 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Ctrl-clicks the entries' rows, each of which flips.
    void ctrlClick(const QList<int>& entries)
    {
        // Sends real mouse events, so the view's own handling of Ctrl in extended selection does
        // the flipping: a selected row is dropped, an unselected one added.
        QTreeView* view = window->entryList->listView;
        for (int entry : entries) {
            const QModelIndex index = model()->index(rowOf(entry), 3);
            // The row must be inside the viewport before its rectangle is asked for, or the click
            // would land outside the visible rows. The rectangle is in viewport coordinates, which
            // is why the viewport receives the click.
            view->scrollTo(index);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, view->visualRect(index).center());
        }
    }

    // Looks one level deep, through the entries of each menu in the bar, and returns the first
    // whose text matches exactly. Callers get null when there is none.
    QAction* findAction(const QString& text) const
    {
        for (QAction* top : window->menuBar()->actions())
            for (QAction* action : top->menu()->actions())
                if (action->text() == text)
                    return action;
        return nullptr;
    }

private slots:
    // Runs once before all tests; if it fails, Qt Test runs none of them, as they all write their
    // archives into this directory.
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Builds the window anew for each test and data row, so no archive, sort order or selection
    // carries over.
    void init()
    {
        window = std::make_unique<qelWindow>(nullptr, nullptr, Qt::Window);
        window->show();
    }

    // Qt Test calls this after a failed row as well, so the next init() starts without the old
    // window.
    void cleanup() { window.reset(); }

    void startsWithNothingOpen()
    {
        QCOMPARE(window->windowTitle(), QStringLiteral("qel v0.96"));
        QCOMPARE(window->centralWidget(), window->entryList);
        QCOMPARE(window->entryList->minimumSize(), QSize(640, 480));
        // With nothing open the archive is null. A failed open looks the same in the list but
        // leaves an archive object with no entries, see failedOpen().
        QVERIFY(window->archive == nullptr);
        QCOMPARE(window->entryList->itemCount, 0u);
        QCOMPARE(model()->rowCount(), 0);
        QCOMPARE(window->entryList->listView->selectionMode(), QAbstractItemView::ExtendedSelection);
        // The position of each title is the column number that the other tests use, such as 1 for
        // "Nr", 3 for "Name" and 9 for "Debug size".
        QStringList titles;
        for (int column = 0; column < model()->columnCount(); ++column)
            titles << model()->headerData(column, Qt::Horizontal).toString();
        QCOMPARE(titles, QStringList({"Offset", "Nr", "Path", "Name", "Type", "Size", "Unpacked size",
                                      "Date", "Compression", "Debug size"}));
    }

    // Menus in order, each as its entries' texts with "-" for a separator.
    void menusHoldTheirEntries()
    {
        // The type entries are expected in the order of TypeNames, so a type's place in the menu
        // follows its number.
        QStringList selection{"Select all", "Select nothing", "Inverse selection", "-"};
        for (const char* name : TypeNames)
            selection << QStringLiteral("Select ") + QLatin1String(name);
        selection << "-" << "Select pointers";
        const QList<QPair<QString, QStringList>> expected = {
            {"&File", {"Open a h4r file", "Close the current file", "-", "Exit"}},
            {"&Options", {"Extract selected files", "Dump the current file", "-", "Build a h4l file"}},
            {"&Selection", selection},
            {"&About", {"About"}},
        };
        const QList<QAction*> menus = window->menuBar()->actions();
        // Comparing the counts first keeps expected[m] within range in the loop.
        QCOMPARE(menus.size(), expected.size());
        for (qsizetype m = 0; m < menus.size(); ++m) {
            QCOMPARE(menus[m]->text(), expected[m].first);
            QStringList entries;
            for (QAction* action : menus[m]->menu()->actions()) {
                entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
                // Entries stay enabled even though nothing is open here; commands that need an
                // archive answer with a warning instead, as the extract and dump rows below
                // expect.
                QVERIFY(action->shortcut().isEmpty());
                QVERIFY(!action->isCheckable());
                QVERIFY(action->isEnabled());
            }
            QCOMPARE(entries, expected[m].second);
        }
    }

    // What triggering each entry does, with the selection fixture open and
    // entry 1 selected by hand ("open" rows start with nothing open).
    void actionReachesItsCommand_data()
    {
        // The "messages" column holds each box as "title | text", and "fileDialogs" holds the name
        // filter of each file dialog shown. The columns have to be filled in the order in which
        // they are added here.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withArchive");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("fileDialogs");

        const QStringList none;
        QList<int> everyEntry;
        for (int entry = 0; entry < 23; ++entry)
            everyEntry << entry;
        // Entry 1 is selected beforehand, so inverting must give every other entry.
        QList<int> allButOne = everyEntry;
        allButOne.removeOne(1);
        const QString noArchive = QStringLiteral("Nothing to extract | Open an h4r file first !");

        // The file dialog is cancelled in this test, so the open and build rows expect its filter,
        // no message, and entry 1 still selected.
        QTest::newRow("open") << "Open a h4r file" << true << QList<int>{1} << none
                              << QStringList{"Heroes IV Ressources (*.h4r)"};
        // Without an archive these two commands warn before any directory is asked for, hence the
        // empty list of file dialogs.
        QTest::newRow("extract") << "Extract selected files" << false << QList<int>{} << QStringList{noArchive} << none;
        QTest::newRow("dump") << "Dump the current file" << false << QList<int>{} << QStringList{noArchive} << none;
        QTest::newRow("build") << "Build a h4l file" << true << QList<int>{1} << none
                               << QStringList{"Heroes IV List (*.h4l)"};
        QTest::newRow("all") << "Select all" << true << everyEntry << none << none;
        QTest::newRow("nothing") << "Select nothing" << true << QList<int>{} << none << none;
        QTest::newRow("inverse") << "Inverse selection" << true << allButOne << none << none;
        // Selecting a type adds to the selection, so entry 1 stays in each result. Type 12 gives
        // 1, 12 and 20; type 1 gives just 1, which must not be listed twice.
        for (int type = 0; type < 20; ++type) {
            QList<int> expected = entriesOfType(type);
            if (!expected.contains(1))
                expected << 1;
            std::sort(expected.begin(), expected.end());
            QTest::addRow("type %d", type) << QStringLiteral("Select ") + QLatin1String(TypeNames[type])
                                           << true << expected << none << none;
        }
        // Entry 1 was selected by hand and stays; 5 and 22 are the entries of size 0.
        QTest::newRow("pointers") << "Select pointers" << true << QList<int>{1, 5, 22} << none << none;
        // The message column is empty here because the test checks the About box by parts of its
        // text.
        QTest::newRow("about") << "About" << true << QList<int>{1} << none << none;
    }

    void actionReachesItsCommand()
    {
        QFETCH(QString, text);
        QFETCH(bool, withArchive);
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, fileDialogs);

        if (withArchive) {
            open(writeArchive("selection.h4r", selectionEntries()));
            selectByHand({1});
        }
        // Null in the rows without an archive. Comparing the pointer afterwards shows that the
        // command neither closed the archive nor loaded another in its place.
        ArchiveDirectory* before = window->archive;
        QAction* action = findAction(text);
        QVERIFY(action);
        {
            // Has to exist before the trigger, because a modal dialog would otherwise hold up the
            // test inside trigger(). The enclosing block ends its watch before the window's state
            // is checked.
            ModalRecorder watcher(ModalRecorder::FileDialogs::Cancel);
            action->trigger();
            if (text == QLatin1String("About")) {
                QCOMPARE(watcher.messages.size(), 1);
                QVERIFY(watcher.titlesAndTexts()[0].startsWith(QLatin1String("About | ")));
                QVERIFY(watcher.titlesAndTexts()[0].contains(QLatin1String("explorer and modifier")));
            } else {
                QCOMPARE(watcher.titlesAndTexts(), messages);
            }
            QCOMPARE(watcher.fileDialogFilters, fileDialogs);
        }
        QCOMPARE(window->archive, before);
        QCOMPARE(selectedEntries(), selected);
    }

    // These two entries are kept out of the table above because they change what its rows require
    // to stay the same: the open archive and the visible window.
    void closeAndExitEntries()
    {
        open(writeArchive("selection.h4r", selectionEntries()));
        findAction("Close the current file")->trigger();
        QVERIFY(window->archive == nullptr);
        QCOMPARE(model()->rowCount(), 0);

        QVERIFY(window->isVisible());
        // The window object still belongs to the test after Exit, so its visibility can be asked.
        findAction("Exit")->trigger();
        QVERIFY(!window->isVisible());
    }

    // One archive whose five entries cover the column rules; rows are
    // checked by entry.
    void columnTexts_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QStringList>("texts");
        // The debug size is the gap up to the next entry's data. Entry 0 ends at 12 + 20 = 32 and
        // entry 1 starts at 40, which leaves 8. Compression 1 shows as "No".
        QTest::newRow("gap after data") << 0 << QStringList{"         12", "00000", "", "font.a", "font", "20", "20",
                                                            "1970.01.01 00:00:00", "No", "       8"};
        // Entry 1 ends at 40 + 5 = 45, just where entry 2 starts, so the gap is 0 and the cell
        // stays empty. Compression 3 shows as "Yes".
        QTest::newRow("adjacent data") << 1 << QStringList{"         40", "00001", "music/theme", "sound.theme.x",
                                                           "sound", "5", "99", "2001.09.09 01:46:40", "Yes", ""};
        // With size 0 the gap runs from 45 to entry 4's offset of 100, giving 55. The capital S
        // keeps the name from matching the type sound, and a compression without a word of its own
        // shows as its number.
        QTest::newRow("pointer before gap") << 2 << QStringList{"         45", "00002", "", "Sound.x", "unknown", "0",
                                                                "0", "1970.01.01 00:00:01", "0", "      55"};
        // "soundtrack" begins with "sound" but is another word, so the type is unknown: the whole
        // part before the dot has to match. The offset and the date are shown as unsigned numbers.
        QTest::newRow("offset above 2^31 sorts first")
            << 3 << QStringList{" 4294967295", "00003", "", "soundtrack.x", "unknown", "3", "3",
                                "2106.02.07 06:28:15", "Yes", "      10"};
        // No entry follows in offset order, so there is no gap to show. The path's bytes are read
        // as Latin-1, where 0xE9 is é and 0xFF is ÿ.
        QTest::newRow("last in offset order") << 4 << QStringList{"        100", "00004", QString::fromUtf8("caf\u00e9/\u00ff"),
                                                                  "table.a", "table", "1", "7", "2009.02.13 23:31:30",
                                                                  "2", ""};
    }

    void columnTexts()
    {
        QFETCH(int, entry);
        QFETCH(QStringList, texts);
        open(writeArchive("columns.h4r", columnEntries()));
        // The list starts in offset order, where entry 4 stands above entry 3, so the row cannot
        // be taken from the entry number.
        const int row = rowOf(entry);
        QVERIFY(row >= 0);
        QStringList shown;
        QList<int> rightAligned;
        for (int column = 0; column < 10; ++column) {
            shown << cell(row, column);
            if (model()->index(row, column).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight)
                rightAligned << column;
        }
        QCOMPARE(shown, texts);
        // The numeric columns: offset, number, both sizes and the debug size. The date is aligned
        // like text.
        QCOMPARE(rightAligned, (QList<int>{0, 1, 5, 6, 9}));
    }

    // The list starts ordered by offset; numbers sort by value, dates
    // chronologically, the other columns by their texts.
    void rowOrder_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QList<int>>("entries");
        // Column -1 means that the list is not sorted by the test. Entry 3 comes last, as its
        // offset of 4294967295 counts as unsigned here, unlike in the debug sizes.
        QTest::newRow("initial: offset") << -1 << 0 << QList<int>{0, 1, 2, 4, 3};
        // Names compare by character code: the capital in "Sound.x" comes before all small
        // letters, and the dot in "sound.theme.x" before the t of "soundtrack.x".
        QTest::newRow("name ascending") << 3 << int(Qt::AscendingOrder) << QList<int>{2, 0, 1, 3, 4};
        QTest::newRow("name descending") << 3 << int(Qt::DescendingOrder) << QList<int>{4, 3, 1, 0, 2};
        QTest::newRow("offset descending") << 0 << int(Qt::DescendingOrder) << QList<int>{3, 4, 2, 1, 0};
        QTest::newRow("nr descending") << 1 << int(Qt::DescendingOrder) << QList<int>{4, 3, 2, 1, 0};
        // The sizes are 0, 1, 3, 5 and 20 in this order. Compared as texts, "20" would come before
        // "3".
        QTest::newRow("size by value") << 5 << int(Qt::AscendingOrder) << QList<int>{2, 4, 3, 1, 0};
        QTest::newRow("unpacked size by value") << 6 << int(Qt::AscendingOrder) << QList<int>{2, 3, 4, 0, 1};
        QTest::newRow("date descending") << 7 << int(Qt::DescendingOrder) << QList<int>{3, 4, 1, 2, 0};
        // The texts in order are "0", "2", "No", "Yes", "Yes". By number, entry 0 with its
        // compression of 1 would come before entry 4 with 2.
        QTest::newRow("compression by text") << 8 << int(Qt::AscendingOrder) << QList<int>{2, 4, 0, 1, 3};
        // Entries 2 and 3 are both unknown and keep their entry order.
        QTest::newRow("type keeps entry order in ties") << 4 << int(Qt::AscendingOrder) << QList<int>{0, 1, 4, 2, 3};
        // Descending gives 55, 10 and 8, then the two empty cells. The next row expects 8, 10 and
        // 55 with the empty cells again at the end, so they come last in both directions.
        QTest::newRow("debug size") << 9 << int(Qt::DescendingOrder) << QList<int>{2, 3, 0, 1, 4};
        QTest::newRow("debug size ascending, empty last") << 9 << int(Qt::AscendingOrder) << QList<int>{0, 3, 2, 1, 4};
    }

    void rowOrder()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QList<int>, entries);
        open(writeArchive("columns.h4r", columnEntries()));
        if (column >= 0)
            window->entryList->listView->sortByColumn(column, Qt::SortOrder(order));
        QCOMPARE(shownOrder(), entries);
    }

    void failedOpen_data()
    {
        // The kind selects the branch that prepares the file and, except for the long path, also
        // names it.
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("wrong magic") << "magic";
        QTest::newRow("empty directory") << "empty";
        QTest::newRow("truncated directory") << "truncated";
        QTest::newRow("path over 255 characters") << "long";
    }

    // Each replaces the open archive by an empty one and warns under "qel".
    void failedOpen()
    {
        QFETCH(QString, kind);
        open(writeArchive("selection.h4r", selectionEntries()));
        // Makes sure there are rows to lose, so that the empty list at the end shows a
        // replacement.
        QCOMPARE(model()->rowCount(), 23);

        QString path = pathOf(kind + QStringLiteral(".h4r"));
        if (kind == QLatin1String("long")) {
            QString folder = dir.path();
            // Each turn adds 61 characters, a slash and a name of 60, so a path of 20 characters
            // grows over 81, 142 and 203 to 264. Many short folders are needed because a single
            // name of that length would exceed the usual limit of file systems.
            while (folder.size() < 260)
                folder += QLatin1Char('/') + QString(60, QLatin1Char('d'));
            QVERIFY(QDir().mkpath(folder));
            path = folder + QStringLiteral("/long.h4r");
            // The archive itself is well formed, so the length of its path is the one thing that
            // can make the open fail.
            writeBytes(QFile::encodeName(path).toStdString(),
                                      ArchiveBuilder::directoryFirst(selectionEntries()));
        } else if (kind == QLatin1String("magic")) {
            writeBytes(path.toStdString(), {'[', 'q', 'e', 'l', ']', '\r', '\n'});
        } else if (kind == QLatin1String("empty")) {
            // A well-formed archive without entries is refused with the same warning as a damaged
            // one.
            writeArchive(kind + QStringLiteral(".h4r"), {});
        } else {
            std::vector<unsigned char> bytes = ArchiveBuilder::directoryFirst(selectionEntries());
            // The header still announces all 23 entries, but the file ends three bytes early.
            bytes.resize(bytes.size() - 3);
            writeBytes(path.toStdString(), bytes);
        }

        // Created after the first open, so it records the messages of the failing one alone.
        ModalRecorder boxes;
        if (kind == QLatin1String("missing")) {
            // the file goes away between the dialog and the load
            writeBytes(path.toStdString(), {});
            // The empty file written above gives the dialog something that exists to choose. The
            // handler removes it once it is chosen, before the command goes on to load it.
            whenModal<QFileDialog>([path](QFileDialog* dialog) {
                chooseFile(dialog, path);
                QFile::remove(path);
            });
            QVERIFY(QMetaObject::invokeMethod(window.get(), "createSelection"));
        } else {
            open(path);
        }
        QCOMPARE(boxes.messages.size(), 1);
        QCOMPARE(boxes.messages[0].title, QStringLiteral("qel"));
        QCOMPARE(boxes.messages[0].text, QStringLiteral("No file to extract !"));
        QCOMPARE(boxes.messages[0].icon, QMessageBox::Warning);
        // A failed open leaves an archive object with no entries, not null, and closing it below
        // must bring the window back to null.
        QVERIFY(window->archive != nullptr);
        QCOMPARE(window->archive->entryCount, 0u);
        // a path that does not fit is never handed to the engine
        QCOMPARE(QString::fromLocal8Bit(window->archive->archivePath.c_str()),
                 kind == QLatin1String("long") ? QString() : path);
        QCOMPARE(window->entryList->itemCount, 0u);
        QCOMPARE(model()->rowCount(), 0);

        QVERIFY(QMetaObject::invokeMethod(window.get(), "deleteSelection"));
        QVERIFY(window->archive == nullptr);
    }

    void cancelledOpenKeepsArchive()
    {
        open(writeArchive("selection.h4r", selectionEntries()));
        selectByHand({3});
        // The same pointer afterwards means that the archive was not loaded again, and the
        // selection by hand has to survive with it.
        ArchiveDirectory* before = window->archive;
        cancelFileDialog();
        QVERIFY(QMetaObject::invokeMethod(window.get(), "createSelection"));
        QCOMPARE(window->archive, before);
        QCOMPARE(model()->rowCount(), 23);
        QCOMPARE(selectedEntries(), QList<int>{3});
    }

    // Neither a selection by hand nor one a command made stays.
    void secondOpenReplacesFirst()
    {
        open(writeArchive("selection.h4r", selectionEntries()));
        // Leaves both kinds of selection behind, one made in the view and one made by a command,
        // before the other archive takes over.
        selectByHand({0, 1});
        QVERIFY(QMetaObject::invokeMethod(window.get(), "selectAll"));
        open(writeArchive("columns.h4r", columnEntries()));
        QCOMPARE(window->archive->entryCount, 5u);
        QCOMPARE(window->entryList->itemCount, 5u);
        QCOMPARE(shownOrder(), (QList<int>{0, 1, 2, 4, 3}));
        QCOMPARE(cell(rowOf(0), 3), QStringLiteral("font.a"));
        QCOMPARE(selectedEntries(), QList<int>{});
        std::vector<unsigned char> flags;
        QCOMPARE(window->entryList->entrySelection(flags), 0u);
        // Inverting is a second proof that nothing was left over: an entry still marked from the
        // first archive would be missing from the result.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "inverseSelection"));
        QCOMPARE(selectedEntries(), (QList<int>{0, 1, 2, 3, 4}));
    }

    void closeEmptiesTheList()
    {
        // Closing with nothing open must be accepted and change nothing.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "deleteSelection"));
        QVERIFY(window->archive == nullptr);
        open(writeArchive("columns.h4r", columnEntries()));
        QVERIFY(QMetaObject::invokeMethod(window.get(), "deleteSelection"));
        QVERIFY(window->archive == nullptr);
        QCOMPARE(window->entryList->itemCount, 0u);
        QCOMPARE(model()->rowCount(), 0);
    }

    // Sequences of selection slots from a hand-made selection, on the list
    // in offset order and sorted by name descending.
    void selectionCommands_data()
    {
        QTest::addColumn<int>("sortColumn");
        QTest::addColumn<QList<int>>("byHand");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QList<int>>("expected");

        // Every sequence runs once with rows in offset order and once sorted by name, where row
        // and entry numbers differ, so a command that mixed up the two would fail.
        for (int sortColumn : {-1, 3}) {
            const char* how = sortColumn < 0 ? "offset order" : "sorted by name";
            QList<int> all;
            for (int entry = 0; entry < 23; ++entry)
                all << entry;
            QList<int> inverse = all;
            inverse.removeOne(0);
            inverse.removeOne(2);
            inverse.removeOne(22);
            QTest::addRow("all, %s", how) << sortColumn << QList<int>{4} << QStringList{"selectAll"} << all;
            QTest::addRow("all then nothing, %s", how) << sortColumn << QList<int>{4}
                                                        << QStringList{"selectAll", "selectNothing"} << QList<int>{};
            QTest::addRow("inverse, %s", how) << sortColumn << QList<int>{0, 2, 22} << QStringList{"inverseSelection"}
                                              << inverse;
            QTest::addRow("inverse twice, %s", how) << sortColumn << QList<int>{0, 2, 22}
                                                    << QStringList{"inverseSelection", "inverseSelection"}
                                                    << QList<int>{0, 2, 22};
            // The type command adds entries 12 and 20 to 3 and 21, which were selected by hand.
            QTest::addRow("font adds to hand, %s", how) << sortColumn << QList<int>{3, 21}
                                                        << QStringList{"selectDataType12"} << QList<int>{3, 12, 20, 21};
            QTest::addRow("unknown, %s", how) << sortColumn << QList<int>{} << QStringList{"selectDataType0"}
                                              << QList<int>{0, 21};
            QTest::addRow("pointers keep others, %s", how) << sortColumn << QList<int>{7}
                                                           << QStringList{"selectPointer"} << QList<int>{5, 7, 22};
            // Entry 22 is matched by both commands and must stay selected; a command that flipped
            // its matches would drop it.
            QTest::addRow("sound then pointers, %s", how) << sortColumn << QList<int>{}
                                                          << QStringList{"selectDataType15", "selectPointer"}
                                                          << QList<int>{5, 15, 22};
        }
    }

    void selectionCommands()
    {
        QFETCH(int, sortColumn);
        QFETCH(QList<int>, byHand);
        QFETCH(QStringList, commands);
        QFETCH(QList<int>, expected);
        open(writeArchive("selection.h4r", selectionEntries()));
        // Sorting comes before the selection by hand, so the commands meet the rows already in
        // their final order.
        if (sortColumn >= 0)
            window->entryList->listView->sortByColumn(sortColumn, Qt::DescendingOrder);
        selectByHand(byHand);
        for (const QString& command : commands)
            QVERIFY(QMetaObject::invokeMethod(window.get(), command.toLatin1().constData()));
        QCOMPARE(selectedEntries(), expected);

        std::vector<unsigned char> flags;
        // The flags are indexed by entry number, not by row, so the same check holds in both sort
        // orders. The return value is the number of flags set.
        QCOMPARE(window->entryList->entrySelection(flags), ui32(expected.size()));
        QCOMPARE(flags.size(), std::size_t(23));
        for (int entry = 0; entry < 23; ++entry)
            QCOMPARE(bool(flags[entry]), expected.contains(entry));
    }

    // A command, changes by hand, then more commands: each command starts
    // from what the list shows, in every order of the rows, also when the
    // list was sorted between them.
    void commandsFollowHandChanges_data()
    {
        // Both columns hold a column number, or -1 for no sorting at that point. The first sort is
        // descending and the second ascending.
        QTest::addColumn<int>("sortFirst");
        QTest::addColumn<int>("sortBetween");
        QTest::newRow("offset order") << -1 << -1;
        QTest::newRow("by Nr") << 1 << -1;
        QTest::newRow("by name") << 3 << -1;
        QTest::newRow("by type") << 4 << -1;
        QTest::newRow("by type after the first command") << -1 << 4;
        QTest::newRow("by Nr, by name after the first command") << 1 << 3;
    }

    void commandsFollowHandChanges()
    {
        QFETCH(int, sortFirst);
        QFETCH(int, sortBetween);
        open(writeArchive("selection.h4r", selectionEntries()));
        if (sortFirst >= 0)
            window->entryList->listView->sortByColumn(sortFirst, Qt::DescendingOrder);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "selectDataType12"));
        if (sortBetween >= 0)
            window->entryList->listView->sortByColumn(sortBetween, Qt::AscendingOrder);
        // The font command has selected 12 and 20. The clicks drop 20 and add 3, and the pointer
        // command then adds 5 and 22, which gives 3, 5, 12 and 22. A command that went by its own
        // earlier result would bring 20 back and lose 3.
        ctrlClick({20, 3});
        QVERIFY(QMetaObject::invokeMethod(window.get(), "selectPointer"));
        const QList<int> picked{3, 5, 12, 22};
        QCOMPARE(selectedEntries(), picked);

        QVERIFY(QMetaObject::invokeMethod(window.get(), "inverseSelection"));
        // Inverting must give the other 19 of the 23 entries, both in the view and in the flags.
        QList<int> others;
        for (int entry = 0; entry < 23; ++entry)
            if (!picked.contains(entry))
                others << entry;
        QCOMPARE(selectedEntries(), others);
        std::vector<unsigned char> flags;
        QCOMPARE(window->entryList->entrySelection(flags), ui32(others.size()));
        for (int entry = 0; entry < 23; ++entry)
            QCOMPARE(bool(flags[entry]), others.contains(entry));
    }

    // Every type slot selects exactly the entries of its type.
    void eachTypeSelectsItsEntries()
    {
        open(writeArchive("selection.h4r", selectionEntries()));
        for (int type = 0; type < 20; ++type) {
            // Type commands add to the selection, so without this the entries of the earlier types
            // would pile up.
            QVERIFY(QMetaObject::invokeMethod(window.get(), "selectNothing"));
            // Q_ARG matches the argument by the name of its type, so the name is spelled out with
            // its namespace despite the using directive.
            QVERIFY(QMetaObject::invokeMethod(window.get(), "selectDataType", Q_ARG(qel::ui32, ui32(type))));
            QCOMPARE(selectedEntries(), entriesOfType(type));
        }
    }

    void selectionWithoutEntriesDoesNothing_data()
    {
        // The two states without entries differ inside: the archive is null in the first row and
        // an object with no entries in the second.
        QTest::addColumn<bool>("failedOpen");
        QTest::newRow("nothing open") << false;
        QTest::newRow("open failed") << true;
    }

    void selectionWithoutEntriesDoesNothing()
    {
        QFETCH(bool, failedOpen);
        if (failedOpen) {
            ModalRecorder boxes;
            open(writeArchive("empty.h4r", {}));
            QCOMPARE(boxes.messages.size(), 1);
        }
        // Null or the empty archive, depending on the row; the commands must leave either in
        // place.
        ArchiveDirectory* before = window->archive;
        for (const char* slot : {"selectAll", "selectNothing", "inverseSelection", "selectDataType0",
                                 "selectDataType19", "selectPointer"})
            QVERIFY(QMetaObject::invokeMethod(window.get(), slot));
        QCOMPARE(window->archive, before);
        QCOMPARE(model()->rowCount(), 0);
        QVERIFY(!window->entryList->listView->selectionModel()->hasSelection());
        // Starts with two flags set, so that finding the vector empty proves entrySelection()
        // clears what the caller passed in.
        std::vector<unsigned char> flags{1, 1};
        QCOMPARE(window->entryList->entrySelection(flags), 0u);
        QVERIFY(flags.empty());
    }

private:
    // Entry 3's offset reads as -1 and sorts first for the debug sizes, so
    // its size of 3 leaves 12 - (-1) - 3 = 10 before entry 0.
    static std::vector<FixtureEntry> columnEntries()
    {
        // Fields that are not set here show as zero, such as the date of entry 0 and the sizes of
        // entry 2. The texts in columnTexts_data() and the orders in rowOrder_data() are worked
        // out from these values, so a change here has to be carried into both.
        std::vector<FixtureEntry> entries(5);
        entries[0].offset = 12;
        entries[0].size = 20;
        entries[0].unpackedSize = 20;
        entries[0].name = "font.a";
        entries[0].compression = 1;
        entries[1].offset = 40;
        entries[1].size = 5;
        entries[1].unpackedSize = 99;
        entries[1].date = 1000000000;
        entries[1].name = "sound.theme.x";
        entries[1].path = "music/theme";
        entries[1].compression = 3;
        entries[2].offset = 45;
        entries[2].date = 1;
        entries[2].name = "Sound.x";
        entries[2].compression = 0;
        entries[3].offset = 0xFFFFFFFFu;
        entries[3].size = 3;
        entries[3].unpackedSize = 3;
        // The largest 32-bit date; read as signed it would be -1 and fall before 1970 instead of
        // in 2106.
        entries[3].date = 0xFFFFFFFFu;
        entries[3].name = "soundtrack.x";
        entries[3].compression = 3;
        entries[4].offset = 100;
        entries[4].size = 1;
        entries[4].unpackedSize = 7;
        entries[4].date = 1234567890;
        entries[4].name = "table.a";
        entries[4].path = "caf\xe9/\xff";
        entries[4].compression = 2;
        return entries;
    }
};

// The include after this line brings in the moc output, which is needed here because the class
// with Q_OBJECT is defined in a source file and not in a header.
QEL_GUI_TEST_MAIN(WindowTest)
#include "test_window.moc"
