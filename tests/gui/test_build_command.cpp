// The Build command of the main window, driven headless: every message box
// it can show, its progress dialogs, a stop in either phase, the wait
// cursor from the list's choice to the message, and what a build that did
// not complete leaves: the archive open in the window and an archive of
// the same name as they were, and none of its packed files.
#include "ArchiveBuilder.h"
#include "DialogAnswerer.h"
#include "GuiTestMain.h"
#include "ScratchDir.h"
#include "StopProgress.h"
#include "qelWindow.h"
#include "qelwidget.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <memory>
#include <string>

using namespace qel;

namespace {

bool waitCursorShown()
{
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

// Answers everything the Build command shows while it lives: the recorder
// chooses listPath in the file dialog (or cancels it when listPath is empty)
// and records and closes every message box; every progress dialog is noted,
// and the one whose label is cancelLabel is asked once to stop, as stopBy
// says. Each pass notes whether the override cursor is set: over every
// progress dialog it must be the wait cursor, over the file dialog and the
// message boxes there must be none.
class BuildAnswerer {
public:
    explicit BuildAnswerer(const QString& listPath, const QString& cancelLabel = QString(),
                           StopBy stopBy = StopBy::CancelButton)
        : recorder(listPath.isEmpty() ? ModalRecorder::FileDialogs::Cancel : ModalRecorder::FileDialogs::Choose,
                   listPath)
    {
        recorder.onPass = [this, cancelLabel, stopBy](QWidget* modal) {
            auto* progress = qobject_cast<QProgressDialog*>(modal);
            if (!progress) {
                if (modal && QApplication::overrideCursor())
                    cursorOverQuestions << modal->windowTitle();
                return;
            }
            if (!waitCursorShown())
                ++progressPassesWithoutWaitCursor;
            const QString seen = QStringLiteral("%1 | %2 | %3 | %4")
                                     .arg(progress->labelText(), progress->windowTitle(), progress->objectName())
                                     .arg(progress->maximum());
            if (!progressDialogs.contains(seen))
                progressDialogs << seen;
            if (!cancelPressed && !cancelLabel.isEmpty() && progress->labelText() == cancelLabel) {
                cancelPressed = true;
                auto* button = progress->findChild<QPushButton*>();
                QVERIFY(button);
                QCOMPARE(button->text(), QStringLiteral("Cancel"));
                askToStop(progress, stopBy);
            }
        };
    }

    // The wait cursor showed over every progress dialog, never over another
    // dialog, and is gone once the slot returned.
    void verifyWaitCursor() const
    {
        QCOMPARE(progressPassesWithoutWaitCursor, 0);
        QCOMPARE(cursorOverQuestions, QStringList());
        QVERIFY(!QApplication::overrideCursor());
    }

    ModalRecorder recorder;
    // label | caption | object name | maximum of each progress dialog seen
    QStringList progressDialogs;
    bool cancelPressed = false;
    int progressPassesWithoutWaitCursor = 0;
    // titles of the other dialogs seen under an override cursor
    QStringList cursorOverQuestions;
};

// The packed files (".h4d", in any case) in folder.
QStringList packedFilesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.h4d")}, QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

class TestBuildCommand : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cancelledFileDialogDoesNothing();
    void failuresWarnAndKeepTheOldArchive_data();
    void failuresWarnAndKeepTheOldArchive();
    void buildsArchiveAndLeavesTheOpenOneAlone();
    void emptyListBuildsTwelveBytes();
    void stopInEitherPhaseLeavesNothingBehind_data();
    void stopInEitherPhaseLeavesNothingBehind();

private:
    std::string file(const char* name) const { return dir->filePath(QString::fromLatin1(name)).toStdString(); }
    QString listPath() const { return dir->filePath(QStringLiteral("list.h4l")); }
    void writeList(const std::string& archiveName, int count, const std::string& lines, const char* tail = "[End]")
    {
        QVERIFY(writeText(file("list.h4l"),
                          "[H4R File List]\r\n" + archiveName + "\r\n" + std::to_string(count) + "\r\n" + lines + tail));
    }
    void build() { QVERIFY(QMetaObject::invokeMethod(window.get(), "build")); }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<qelWindow> window;
};

void TestBuildCommand::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    window = std::make_unique<qelWindow>();
    window->show();
}

void TestBuildCommand::cleanup()
{
    window.reset();
    dir.reset();
}

void TestBuildCommand::cancelledFileDialogDoesNothing()
{
    writeList("new.h4r", 0, "");
    const auto before = listDirectory(dir->path().toStdString());
    BuildAnswerer answers{QString()};
    build();
    QCOMPARE(answers.recorder.fileDialogFilters, QStringList{QStringLiteral("Heroes IV List (*.h4l)")});
    QVERIFY(answers.recorder.messages.isEmpty());
    QVERIFY(answers.progressDialogs.isEmpty());
    answers.verifyWaitCursor();
    QCOMPARE(listDirectory(dir->path().toStdString()), before);
}

// Each row: the list, the box's first line, and a piece of its second line.
// Whatever the phase, the old archive, the data files and the folder at the
// name of another archive stay as they were, and no packed file is left.
void TestBuildCommand::failuresWarnAndKeepTheOldArchive_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("detail");

    const QString header = QStringLiteral("[H4R File List]\r\nnew.h4r\r\n2\r\n");
    QTest::newRow("no header line") << QStringLiteral("new.h4r\r\n2\r\n[End]") << "Error in the lst file !"
                                    << "list.h4l";
    QTest::newRow("archive name with a separator")
        << QStringLiteral("[H4R File List]\r\n../new.h4r\r\n0\r\n[End]") << "Error in the lst file !" << "";
    QTest::newRow("missing data file") << header + "strings.a.txt\r\nstrings.gone.txt\r\n[End]"
                                       << "Error during the build of the file header !" << "Line 5 of";
    QTest::newRow("data line with a separator") << header + "../strings.a.txt\r\n[End]"
                                                << "Error during the build of the file header !" << "Line 4 of";
#ifndef Q_OS_WIN
    // a symlink to a file outside the list's folder is refused as a data
    // file that cannot be read is
    QTest::newRow("data file linked from outside the folder")
        << header + "strings.a.txt\r\nstrings.linked.txt\r\n[End]" << "Error during the build of the file header !"
        << "Line 5 of";
#endif
    QTest::newRow("lines run out") << header + "strings.a.txt\r\n"
                                   << "Error during the build of the file header !" << "Line 5 of";
    QTest::newRow("archive cannot be created") << QStringLiteral("[H4R File List]\r\nblocked.h4r\r\n1\r\n[End]")
                                               << "Error during the write of the file header !" << "blocked.h4r";
    // both lines pack into strings.a.h4d: the first append finds the second
    // line's packed file, whose size is not its own
    QTest::newRow("packed file replaced") << header + "strings.a.txt\r\nstrings.a.unk\r\n[End]"
                                          << "Error during the build of the file !" << "strings.a.h4d";
    // phase 1 made the packed files of these rows' lines before phase 2 or
    // phase 3 failed
    QTest::newRow("archive cannot be created, lines packed")
        << QStringLiteral("[H4R File List]\r\nblocked.h4r\r\n2\r\nstrings.a.txt\r\nstrings.b.txt\r\n[End]")
        << "Error during the write of the file header !" << "blocked.h4r";
    QTest::newRow("packed file replaced, more to append")
        << QStringLiteral("[H4R File List]\r\nnew.h4r\r\n3\r\nstrings.a.txt\r\nstrings.a.unk\r\nstrings.b.txt\r\n[End]")
        << "Error during the build of the file !" << "strings.a.h4d";
}

void TestBuildCommand::failuresWarnAndKeepTheOldArchive()
{
    QFETCH(QString, list);
    QFETCH(QString, text);
    QFETCH(QString, detail);
    QVERIFY(writeText(file("strings.b.txt"), "third text"));
    QVERIFY(writeText(file("list.h4l"), list.toStdString()));
    QVERIFY(writeText(file("strings.a.txt"), "first text"));
    QVERIFY(writeText(file("strings.a.unk"), "a longer second text"));
    QVERIFY(writeText(file("new.h4r"), "old archive"));
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("blocked.h4r")));
    QTemporaryDir outside;
    QVERIFY(writeText(outside.filePath(QStringLiteral("id_rsa")).toStdString(), "a private key"));
#ifndef Q_OS_WIN
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("id_rsa")), QString::fromStdString(file("strings.linked.txt"))));
#endif

    BuildAnswerer answers{listPath()};
    build();
    QCOMPARE(answers.recorder.messages.size(), 1);
    QCOMPARE(answers.recorder.messages[0].title, QStringLiteral("File not build"));
    QCOMPARE(answers.recorder.messages[0].icon, QMessageBox::Warning);
    const QStringList lines = answers.recorder.messages[0].text.split(QLatin1Char('\n'));
    QCOMPARE(lines[0], text);
    if (!detail.isEmpty())
        QVERIFY2(lines.size() == 2 && lines[1].contains(detail), qPrintable(answers.recorder.messages[0].text));

    QCOMPARE(readText(file("new.h4r")), std::string("old archive"));
    QVERIFY(QFileInfo(QString::fromStdString(file("blocked.h4r"))).isDir());
    QCOMPARE(QDir(dir->path()).entryList({QStringLiteral(".qel-*")}, QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(readText(file("strings.a.txt")), std::string("first text"));
    QCOMPARE(readText(file("strings.a.unk")), std::string("a longer second text"));
    QCOMPARE(readText(file("strings.b.txt")), std::string("third text"));
    QCOMPARE(packedFilesIn(dir->path()), QStringList());
    answers.verifyWaitCursor();
}

// A build over the very archive that is open in the window: the window keeps
// its directory and rows, the file on disk is the new archive.
void TestBuildCommand::buildsArchiveAndLeavesTheOpenOneAlone()
{
    FixtureEntry old;
    old.name = "font.old.h4d";
    old.offset = 8 + 4 + 26 + 12;
    old.size = 3;
    std::vector<unsigned char> bytes = ArchiveBuilder::directoryFirst({old});
    bytes.insert(bytes.end(), {'o', 'l', 'd'});
    QVERIFY(writeBytes(file("data.h4r"), bytes));
    chooseInFileDialog(dir->filePath(QStringLiteral("data.h4r")));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "createSelection"));
    ArchiveDirectory* open = window->archive;
    QVERIFY(open);
    QCOMPARE(open->entryCount, 1u);

    const std::string movie = textOf(noiseBytes(50000, 1));
    const std::string sound = textOf(noiseBytes(40000, 2));
    QVERIFY(writeText(file("bink.intro.bik"), movie));
    QVERIFY(writeText(file("sound.theme.mp3"), sound));
    writeList("data.h4r", 5, "bink.intro.bik\r\nanimation.ref|animation.real\r\nsound.theme.mp3\r\n");

    BuildAnswerer answers{listPath()};
    build();
    QCOMPARE(answers.recorder.messages.size(), 1);
    QCOMPARE(answers.recorder.messages[0].title, QStringLiteral("File build"));
    QCOMPARE(answers.recorder.messages[0].text, QStringLiteral("The file was build !"));
    QCOMPARE(answers.recorder.messages[0].icon, QMessageBox::Information);
    // phase 1 counts the list's third line, phase 3 the entries read
    QCOMPARE(answers.progressDialogs,
             (QStringList{QStringLiteral("Build h4r header | Please Wait | progress | 5"),
                          QStringLiteral("Build h4r file | Please Wait | progress | 3")}));

    QCOMPARE(window->archive, open);
    QCOMPARE(open->entryCount, 1u);
    QCOMPARE(QString::fromLatin1(open->names[0].data()), QStringLiteral("font.old.h4d"));
    QCOMPARE(window->entryList->itemCount, 1u);
    QCOMPARE(window->entryList->listView->model()->rowCount(), 1);

    ArchiveDirectory built;
    QCOMPARE(built.load(file("data.h4r").c_str()), 3u);
    QCOMPARE(QString::fromLatin1(built.names[0].data()), QStringLiteral("bink.intro.h4d"));
    QCOMPARE(built.sizes[0], 50000u);
    QCOMPARE(QString::fromLatin1(built.paths[1].data()), QStringLiteral("animation.h4d"));
    QCOMPARE(built.compressions[2], 3u);
    QCOMPARE(built.unpackedSizes[2], 40000u);
    const auto left = listDirectory(dir->path().toStdString());
    QCOMPARE(left, (std::set<std::string>{"bink.intro.bik", "data.h4r", "list.h4l", "sound.theme.mp3"}));
    QCOMPARE(readText(file("bink.intro.bik")), movie);
    answers.verifyWaitCursor();
}

// An end marker first, and a count without digits, which reads as 0 and
// so takes none of the lines that follow it.
void TestBuildCommand::emptyListBuildsTwelveBytes()
{
    const std::string lists[] = {
        "[H4R File List]\r\nnew.h4r\r\n4\r\n[End]",
        "[H4R File List]\r\nnew.h4r\r\nten\r\nfont.p|x\r\n[End]",
    };
    for (const std::string& list : lists) {
        QVERIFY(writeText(file("list.h4l"), list));
        BuildAnswerer answers{listPath()};
        build();
        QCOMPARE(answers.recorder.messages.size(), 1);
        QCOMPARE(answers.recorder.messages[0].text, QStringLiteral("The file was build !"));
        QCOMPARE(readText(file("new.h4r")), std::string("H4R\x05\x08\0\0\0\0\0\0\0", 12));
        answers.verifyWaitCursor();
    }
}

void TestBuildCommand::stopInEitherPhaseLeavesNothingBehind_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<StopBy>("stopBy");
    for (const char* phase : {"phase 1", "phase 3"}) {
        for (StopBy how : {StopBy::CancelButton, StopBy::Escape, StopBy::CloseButton}) {
            QTest::addRow("%s, %s", phase, stopName(how))
                << (std::string(phase) == "phase 1" ? QStringLiteral("Build h4r header")
                                                     : QStringLiteral("Build h4r file"))
                << how;
        }
    }
}

// The stop is asked for at the dialog's first step (after entry 0); the
// build stops after entry 1. The old archive stays as it was, and no packed
// file is left: in phase 1 those of entries 0 and 1 had been made, in
// phase 3 those of entries 2 and 3 were still to be appended.
void TestBuildCommand::stopInEitherPhaseLeavesNothingBehind()
{
    QFETCH(QString, label);
    QFETCH(StopBy, stopBy);
    std::string lines;
    std::vector<std::string> data;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "strings.part" + std::to_string(i) + ".txt";
        data.push_back(textOf(noiseBytes(20000, static_cast<unsigned>(i))));
        QVERIFY(writeText(file(name.c_str()), data.back()));
        lines += name + "\r\n";
    }
    writeList("new.h4r", 4, lines);
    const std::vector<unsigned char> old = noiseBytes(3000, 9);
    QVERIFY(writeBytes(file("new.h4r"), old));

    BuildAnswerer answers{listPath(), label, stopBy};
    build();
    QVERIFY(answers.cancelPressed);
    QVERIFY2(answers.recorder.showedOnly(QStringLiteral("File not build"),
                                         QStringLiteral("The build has been stopped by the user !"),
                                         QMessageBox::Warning),
             qPrintable(answers.recorder.describe()));
    answers.verifyWaitCursor();
    QCOMPARE(answers.progressDialogs.size(), label == QStringLiteral("Build h4r header") ? 1 : 2);
    QVERIFY(readBytes(file("new.h4r")) == old);
    QCOMPARE(packedFilesIn(dir->path()), QStringList());
    for (int i = 0; i < 4; ++i)
        QCOMPARE(readText(file(("strings.part" + std::to_string(i) + ".txt").c_str())), data[i]);
}

QEL_GUI_TEST_MAIN(TestBuildCommand)
#include "test_build_command.moc"
