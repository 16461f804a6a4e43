// Extract and Build on an entry of several megabytes: the window handles its
// events while that one entry is copied, packed or unpacked, and a Cancel
// press made meanwhile stops the command once the entry is done, with the
// message of a stopped run, also when it is the last entry. Meanwhile the
// progress dialog is the only part of the window that takes input: the
// menus, clicked or reached by their shortcuts, start no second command.
// From the Cancel press until the message, the dialog stays shown with its
// label and a disabled Cancel button, and the program shows the wait
// cursor; the message comes with the cursor restored.
#include "ArchiveBuilder.h"
#include "DialogAnswerer.h"
#include "GuiTestMain.h"
#include "ScratchDir.h"
#include "qelWindow.h"
#include "qelwidget.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMenuBar>
#include <QMap>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <memory>
#include <string>

using namespace qel;

namespace {

constexpr std::size_t LargeSize = 8u << 20;

// Answers what the command shows, on every pass of the event loop: the
// recorder chooses path in the file dialog and records and closes message
// boxes. While the progress dialog whose label is watchedLabel shows
// watchedValue (the large entry is being handled), it counts the passes and
// the repaints of the entry list that it asks for, and presses Cancel on the
// fifth pass. Setting that value handles events once or twice, so a press
// means that the events were handled at least three times within the entry.
class LongEntryWatch : public QObject {
public:
    LongEntryWatch(qelWindow* window, const QString& path, const QString& watchedLabel, int watchedValue)
        : recorder(path), window_(window), watchedLabel_(watchedLabel), watchedValue_(watchedValue)
    {
        window_->entryList->listView->viewport()->installEventFilter(this);
        recorder.onPass = [this](QWidget* modal) { watch(modal); };
    }
    ~LongEntryWatch() override { window_->entryList->listView->viewport()->removeEventFilter(this); }

    ModalRecorder recorder;
    int repaints = 0;
    bool cancelPressed = false;
    // passes between the Cancel press and the message on which the dialog
    // showed the stop: shown, label unchanged, Cancel disabled, wait cursor
    int passesShowingStop = 0;
    int passesAfterCancel = 0;
    bool waitCursorAtMessage = false;
    bool menuOpened = false;
    int menuUses = 0;
    int menuUsesAfterCancel = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watching_)
            ++repaints;
        return QObject::eventFilter(watched, event);
    }

private:
    void watch(QWidget* modal)
    {
        if (qobject_cast<QMessageBox*>(modal))
            waitCursorAtMessage = waitCursorAtMessage || QApplication::overrideCursor() != nullptr;
        // every pass while the command runs uses the menus: between
        // entries, inside the large one, and once Cancel was pressed
        if (window_->findChild<QProgressDialog*>() && !qobject_cast<QMessageBox*>(modal)) {
            useTheMenus();
            ++menuUses;
            if (cancelPressed)
                ++menuUsesAfterCancel;
        }
        watching_ = false;
        auto* progress = qobject_cast<QProgressDialog*>(modal);
        if (cancelPressed && progress) {
            ++passesAfterCancel;
            const QCursor* cursor = QApplication::overrideCursor();
            if (progress->isVisible() && progress->labelText() == watchedLabel_ &&
                !progress->findChild<QPushButton*>()->isEnabled() && cursor &&
                cursor->shape() == Qt::WaitCursor)
                ++passesShowingStop;
        }
        if (!progress || progress->labelText() != watchedLabel_ || progress->value() != watchedValue_)
            return;
        watching_ = true;
        window_->entryList->listView->viewport()->update();
        if (++passes_ == 5) {
            cancelPressed = true;
            progress->findChild<QPushButton*>()->click();
        }
    }

    // What a user may do once Cancel was pressed while the entry is still
    // under way: click the File menu and press the shortcuts of
    // Close, Open and Build.
    void useTheMenus()
    {
        QMenuBar* bar = window_->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions().first()).center());
        menuOpened = menuOpened || QApplication::activePopupWidget() != nullptr;
        for (QAction* action : window_->findChildren<QAction*>()) {
            const QString text = action->text();
            if (text == QStringLiteral("Close the current file") || text == QStringLiteral("Open a h4r file") ||
                text == QStringLiteral("Build a h4l file")) {
                QShortcutEvent shortcut(QKeySequence(Qt::CTRL | Qt::Key_F12), 0);
                QCoreApplication::sendEvent(action, &shortcut);
            }
        }
    }

    qelWindow* window_;
    QString watchedLabel_;
    int watchedValue_;
    bool watching_ = false;
    int passes_ = 0;
};

} // namespace

class TestLongEntries : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<qelWindow> window;

    std::string file(const QString& name) const { return QFile::encodeName(dir->filePath(name)).toStdString(); }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        window = std::make_unique<qelWindow>();
        window->show();
    }

    void cleanup()
    {
        window.reset();
        dir.reset();
    }

    void extractHandlesEventsWithinTheLargeEntry_data()
    {
        QTest::addColumn<bool>("packed");
        QTest::addColumn<bool>("largeIsLast");
        QTest::newRow("stored entry, copied") << false << false;
        QTest::newRow("packed entry, unpacked") << true << false;
        QTest::newRow("stored entry, the last selected") << false << true;
        QTest::newRow("packed entry, the last selected") << true << true;
    }

    // Entries: a small one, the large one, another small one (not selected
    // when the large one is to be the last). Cancel is pressed while the
    // large one is written, and the menus are used: the large one is still
    // written in full and listed, the third one is not extracted, the list
    // has no end marker, and the archive stays open.
    void extractHandlesEventsWithinTheLargeEntry()
    {
        QFETCH(bool, packed);
        QFETCH(bool, largeIsLast);
        std::vector<FixtureEntry> entries(3);
        entries[0].name = "strings.first.h4d";
        entries[1].name = packed ? "sound.large.h4d" : "bink.large.h4d";
        entries[1].compression = packed ? 3 : 1;
        entries[2].name = "strings.third.h4d";
        const std::vector<unsigned char> large = noiseBytes(LargeSize, 1);
        const std::vector<std::vector<unsigned char>> data = {
            noiseBytes(100, 2), packed ? gzipBytes(large) : large, noiseBytes(100, 3)};
        QVERIFY(writeBytes(file("data.h4r"), ArchiveBuilder::withData(entries, data)));
        const QString out = dir->filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));

        chooseInFileDialog(dir->filePath(QStringLiteral("data.h4r")));
        QVERIFY(QMetaObject::invokeMethod(window.get(), "createSelection"));
        QCOMPARE(window->archive->entryCount, 3u);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "selectAll"));
        if (largeIsLast)
            window->entryList->listView->selectionModel()->select(
                window->entryList->listView->model()->index(2, 0),
                QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        const ArchiveDirectory* opened = window->archive;

        LongEntryWatch watch(window.get(), out, QStringLiteral("Extract"), 1);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "extractSelection"));
        QVERIFY(watch.cancelPressed);
        QVERIFY2(watch.repaints >= 3, qPrintable(QString::number(watch.repaints)));
        QVERIFY(!watch.menuOpened);
        QVERIFY(watch.menuUses > watch.menuUsesAfterCancel);
        QVERIFY(watch.menuUsesAfterCancel >= 2);
        QVERIFY(watch.passesAfterCancel >= 2);
        QCOMPARE(watch.passesShowingStop, watch.passesAfterCancel);
        QVERIFY(!watch.waitCursorAtMessage);
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(window->archive, opened);
        QCOMPARE(watch.recorder.messages.size(), 1);
        QCOMPARE(watch.recorder.messages[0].title, QStringLiteral("File not build"));
        QCOMPARE(watch.recorder.messages[0].text, QStringLiteral("The build has been stopped by the user !"));

        const std::string largeName = packed ? "sound.large.mp3" : "bink.large.bik";
        const std::string count = largeIsLast ? "2" : "3";
        QVERIFY(readBytes(out.toStdString() + "/" + largeName) == large);
        QCOMPARE(readText(out.toStdString() + "/data.h4l"),
                 "[H4R File List]\r\ndata.h4r\r\n" + count + "\r\nstrings.first.txt\r\n" + largeName + "\r\n");
        QVERIFY(!pathExists(out.toStdString() + "/strings.third.txt"));
    }

    void buildHandlesEventsWithinTheLargeEntry_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::newRow("packing it") << QStringLiteral("Build h4r header");
        QTest::newRow("appending it") << QStringLiteral("Build h4r file");
    }

    // The list names a small file, the large one (a packed type) and
    // another small one. Cancel pressed while the large one is packed or
    // appended stops the build after it as a Cancel between entries does,
    // not as a failed entry: the old archive stays and the packed files
    // go; the menus used meanwhile start no second build.
    void buildHandlesEventsWithinTheLargeEntry()
    {
        QFETCH(QString, phase);
        QVERIFY(writeBytes(file("strings.first.txt"), noiseBytes(100, 2)));
        QVERIFY(writeBytes(file("sound.large.mp3"), noiseBytes(LargeSize, 1)));
        QVERIFY(writeBytes(file("strings.third.txt"), noiseBytes(100, 3)));
        QVERIFY(writeText(file("list.h4l"), "[H4R File List]\r\nnew.h4r\r\n3\r\nstrings.first.txt\r\n"
                                            "sound.large.mp3\r\nstrings.third.txt\r\n[End]"));
        QVERIFY(writeText(file("new.h4r"), "old archive"));

        LongEntryWatch watch(window.get(), dir->filePath(QStringLiteral("list.h4l")), phase, 1);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "build"));
        QVERIFY(watch.cancelPressed);
        QVERIFY2(watch.repaints >= 3, qPrintable(QString::number(watch.repaints)));
        QVERIFY(!watch.menuOpened);
        QVERIFY(watch.menuUses > watch.menuUsesAfterCancel);
        QVERIFY(watch.menuUsesAfterCancel >= 2);
        QVERIFY(watch.passesAfterCancel >= 2);
        QCOMPARE(watch.passesShowingStop, watch.passesAfterCancel);
        QVERIFY(!watch.waitCursorAtMessage);
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(watch.recorder.messages.size(), 1);
        QCOMPARE(watch.recorder.messages[0].title, QStringLiteral("File not build"));
        QCOMPARE(watch.recorder.messages[0].text, QStringLiteral("The build has been stopped by the user !"));
        QCOMPARE(readText(file("new.h4r")), std::string("old archive"));
        // stopped after the large entry, in either phase: no packed file is
        // left, neither one phase 1 made nor one phase 3 had yet to append
        for (const char* packed : {"strings.first.h4d", "sound.large.h4d", "strings.third.h4d"})
            QVERIFY2(!pathExists(file(QString::fromLatin1(packed))), packed);
    }
};

QEL_GUI_TEST_MAIN(TestLongEntries)
#include "test_long_entries.moc"
