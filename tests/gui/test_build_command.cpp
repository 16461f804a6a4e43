// The Build command of the main window, driven headless: every message box
// it can show, its progress dialogs, Cancel in either phase, and that the
// archive open in the window and an archive of the same name survive.
#include "ArchiveBuilder.h"
#include "DialogAnswerer.h"
#include "GuiTestMain.h"
#include "ScratchDir.h"
#include "qelWindow.h"
#include "qelwidget.h"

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

// Answers everything the Build command shows while it lives: the recorder
// chooses listPath in the file dialog (or cancels it when listPath is empty)
// and records and closes every message box; every progress dialog is noted,
// and the one whose label is cancelLabel gets its Cancel button pressed once.
class BuildAnswerer {
public:
    explicit BuildAnswerer(const QString& listPath, const QString& cancelLabel = QString())
        : recorder(listPath.isEmpty() ? ModalRecorder::FileDialogs::Cancel : ModalRecorder::FileDialogs::Choose,
                   listPath)
    {
        recorder.onPass = [this, cancelLabel](QWidget* modal) {
            auto* progress = qobject_cast<QProgressDialog*>(modal);
            if (!progress)
                return;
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
                button->click();
            }
        };
    }

    ModalRecorder recorder;
    // label | caption | object name | maximum of each progress dialog seen
    QStringList progressDialogs;
    bool cancelPressed = false;
};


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
    void cancelInEitherPhaseKeepsTheOldArchive_data();
    void cancelInEitherPhaseKeepsTheOldArchive();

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
    QCOMPARE(listDirectory(dir->path().toStdString()), before);
}

// Each row: list lines (after a three-line header naming new.h4r with the
// given count), the box's first line, and a piece of its second line.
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
    QTest::newRow("lines run out") << header + "strings.a.txt\r\n"
                                   << "Error during the build of the file header !" << "Line 5 of";
    QTest::newRow("archive cannot be created") << QStringLiteral("[H4R File List]\r\nblocked.h4r\r\n1\r\n[End]")
                                               << "Error during the write of the file header !" << "blocked.h4r";
    // both lines pack into strings.a.h4d: the first append finds the second
    // line's packed file, whose size is not its own
    QTest::newRow("packed file replaced") << header + "strings.a.txt\r\nstrings.a.unk\r\n[End]"
                                          << "Error during the build of the file !" << "strings.a.h4d";
}

void TestBuildCommand::failuresWarnAndKeepTheOldArchive()
{
    QFETCH(QString, list);
    QFETCH(QString, text);
    QFETCH(QString, detail);
    QVERIFY(writeText(file("list.h4l"), list.toStdString()));
    QVERIFY(writeText(file("strings.a.txt"), "first text"));
    QVERIFY(writeText(file("strings.a.unk"), "a longer second text"));
    QVERIFY(writeText(file("new.h4r"), "old archive"));
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("blocked.h4r")));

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
}

void TestBuildCommand::emptyListBuildsTwelveBytes()
{
    writeList("new.h4r", 4, "");
    BuildAnswerer answers{listPath()};
    build();
    QCOMPARE(answers.recorder.messages.size(), 1);
    QCOMPARE(answers.recorder.messages[0].text, QStringLiteral("The file was build !"));
    QCOMPARE(readText(file("new.h4r")), std::string("H4R\x05\x08\0\0\0\0\0\0\0", 12));
}

void TestBuildCommand::cancelInEitherPhaseKeepsTheOldArchive_data()
{
    QTest::addColumn<QString>("label");
    QTest::newRow("phase 1") << QStringLiteral("Build h4r header");
    QTest::newRow("phase 3") << QStringLiteral("Build h4r file");
}

// Cancel is pressed at the dialog's first step (after entry 0); the build
// stops after entry 1 and the old archive stays.
void TestBuildCommand::cancelInEitherPhaseKeepsTheOldArchive()
{
    QFETCH(QString, label);
    std::string lines;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "strings.part" + std::to_string(i) + ".txt";
        QVERIFY(writeText(file(name.c_str()), textOf(noiseBytes(20000, static_cast<unsigned>(i)))));
        lines += name + "\r\n";
    }
    writeList("new.h4r", 4, lines);
    QVERIFY(writeText(file("new.h4r"), "old archive"));

    BuildAnswerer answers{listPath(), label};
    build();
    QVERIFY(answers.cancelPressed);
    QCOMPARE(answers.recorder.messages.size(), 1);
    QCOMPARE(answers.recorder.messages[0].title, QStringLiteral("File not build"));
    QCOMPARE(answers.recorder.messages[0].text, QStringLiteral("The build has been stopped by the user !"));
    QCOMPARE(readText(file("new.h4r")), std::string("old archive"));
    QVERIFY(!pathExists(file("new.h4r.h4d")));
    const bool phase1 = label == QStringLiteral("Build h4r header");
    QCOMPARE(answers.progressDialogs.size(), phase1 ? 1 : 2);
    // stopped after entry 1: in phase 1 the packed files of entries 0 and 1
    // were made, in phase 3 those two were appended and deleted
    for (int i = 0; i < 4; ++i) {
        const std::string packed = "strings.part" + std::to_string(i) + ".h4d";
        const bool made = phase1 ? i < 2 : i >= 2;
        QCOMPARE(pathExists(file(packed.c_str())), made);
    }
}

QEL_GUI_TEST_MAIN(TestBuildCommand)
#include "test_build_command.moc"
