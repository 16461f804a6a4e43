// The Extract and Dump commands of the main window, driven headless: every
// message box they can show, a full extraction, a stop during one, and the
// wait cursor from the folder's choice to the message.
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
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <cstring>
#include <memory>
#include <string>

using namespace qel;

namespace {

// Opened without text mode and decoded as Latin-1, one character per byte, so "\r\n" reaches the
// comparisons unchanged. A file that cannot be opened gives a null string, which fails a
// comparison with the expected text instead of stopping the test here.
QString fileText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll());
}

// Sorted by name, so a result can be compared with a literal list. Folders count as entries, which
// the tests that put a folder at an output name rely on; hidden files are left out.
QStringList entriesOf(const QString& directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

// Looks at the override cursor on each of recorder's passes while it
// lives: over the progress dialog it must be the wait cursor, over the
// folder chooser and the message boxes there must be none.
class CursorWatch {
public:
    explicit CursorWatch(ModalRecorder& recorder) : recorder_(recorder)
    {
        recorder_.onPass = [this](QWidget* modal) {
            const QCursor* cursor = QApplication::overrideCursor();
            if (qobject_cast<QProgressDialog*>(modal)) {
                ++progressPasses;
                if (!cursor || cursor->shape() != Qt::WaitCursor)
                    ++progressPassesWithoutWaitCursor;
            } else if (modal && cursor) {
                cursorOverQuestions << modal->windowTitle();
            }
        };
    }
    ~CursorWatch() { recorder_.onPass = nullptr; }
    CursorWatch(const CursorWatch&) = delete;
    CursorWatch& operator=(const CursorWatch&) = delete;

    // Also checks that the cursor is restored once the slot returned.
    void verify() const
    {
        QCOMPARE(progressPassesWithoutWaitCursor, 0);
        QCOMPARE(cursorOverQuestions, QStringList());
        QVERIFY(!QApplication::overrideCursor());
    }

    int progressPasses = 0;
    int progressPassesWithoutWaitCursor = 0;
    QStringList cursorOverQuestions; // titles of the other dialogs seen under it

private:
    ModalRecorder& recorder_;
};

} // namespace

class TestExtractDump : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commandsWithoutArchiveWarn();
    void extractWithoutSelectionWarns();
    void extractWarnsWhenTheArchiveIsGone();
    void extractRefusesAnArchiveThatChanged_data();
    void extractRefusesAnArchiveThatChanged();
    void dataPastTheArchiveEndIsNotCounted();
    void cancelledChoosersDoNothing();
    void extractWarnsWhenTheListCannotBeCreated_data();
    void extractWarnsWhenTheListCannotBeCreated();
    void extractReplacesASymlinkAtTheListName();
    void fullExtraction();
    void refusedEntryIsCountedButNotListed();
    void cutNamesAreListedButNotExtracted();
    void stopKeepsWhatWasExtracted_data();
    void stopKeepsWhatWasExtracted();
    void dumpWritesOrWarns();

private:
    void openArchive(const QString& path);
    // Calls the slot by its name, which also reaches slots that are not public. In the same thread
    // the call is direct: it returns once the command and its modal dialogs are done, so a test
    // can check the results on the next line. A failed QVERIFY here leaves this helper, not the
    // test that called it.
    void invoke(const char* slot) { QVERIFY(QMetaObject::invokeMethod(window.get(), slot)); }

    // Declared before the window so that the window is destroyed first even without cleanup(), as
    // members are destroyed in reverse order.
    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<qelWindow> window;
    QString archivePath;
};

void TestExtractDump::init()
{
    scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch->isValid());
    window = std::make_unique<qelWindow>();
    window->show();
    // bink stored, sound packed, a pointer entry, and a font stored
    archivePath = scratch->filePath(QStringLiteral("data.h4r"));
    // The tests that use this archive expect 4 entries but 3 extracted files, since the pointer
    // entry has a list line and no file of its own.
    std::vector<FixtureEntry> entries(4);
    entries[0].name = "bink.intro.h4d";
    entries[0].compression = 1;
    entries[1].name = "sound.theme.h4d";
    entries[1].compression = 3;
    entries[2].name = "animation.ref.h4d";
    // A path makes this entry a pointer to another name; it has no data, hence the empty vector at
    // its place in data.
    entries[2].path = "animation.real.h4d";
    entries[2].compression = 3;
    entries[3].name = "font.big.h4d";
    entries[3].compression = 1;
    // One element per entry, in the same order as entries. The packed entry gets gzip bytes, so
    // reading back "music" later proves that it was unpacked and not just copied.
    const std::vector<std::vector<unsigned char>> data = {
        bytesOf("video"), gzipBytes(bytesOf("music")), {}, bytesOf("glyphs")};
    QVERIFY(writeBytes(archivePath.toStdString(), ArchiveBuilder::withData(entries, data)));
}

void TestExtractDump::cleanup()
{
    // The window goes before the folder, as it may still have an archive from that folder open.
    window.reset();
    scratch.reset();
}

// Opens an archive the way a user does, through the file dialog. The answer has to be arranged
// before the slot is invoked, because the slot does not return until its dialog is closed. A
// failure here does not stop the calling test, which goes on with its next line.
void TestExtractDump::openArchive(const QString& path)
{
    chooseInFileDialog(path);
    invoke("createSelection");
    QVERIFY(window->archive);
    QVERIFY(window->archive->entryCount > 0);
}

void TestExtractDump::commandsWithoutArchiveWarn()
{
    for (const char* slot : {"extractSelection", "dumpSelection"}) {
        // A new recorder for each command, so that showedOnly() judges the boxes of that command
        // alone.
        ModalRecorder log;
        invoke(slot);
        QVERIFY2(log.showedOnly(QStringLiteral("Nothing to extract"), QStringLiteral("Open an h4r file first !"), QMessageBox::Warning),
                 qPrintable(log.describe()));
    }
}

void TestExtractDump::extractWithoutSelectionWarns()
{
    openArchive(archivePath);
    // Created after the archive is opened, so it records nothing but what Extract shows.
    ModalRecorder log;
    invoke("extractSelection");
    QVERIFY2(log.showedOnly(QStringLiteral("Nothing is selected"), QStringLiteral("Select the files you want to extract !"), QMessageBox::Warning),
             qPrintable(log.describe()));
}

void TestExtractDump::extractWarnsWhenTheArchiveIsGone()
{
    openArchive(archivePath);
    invoke("selectAll");
    // Removed after the window has read the directory: the entries can still be listed and
    // selected, and the failure comes when Extract needs the file itself.
    QVERIFY(QFile::remove(archivePath));
    ModalRecorder log;
    invoke("extractSelection");
    QVERIFY2(log.showedOnly(QStringLiteral("Extraction error"), QStringLiteral("Impossible to open the h4r file !"), QMessageBox::Warning),
             qPrintable(log.describe()));
}

// The directory in memory describes the archive as it was opened; a build
// or another program that replaced or rewrote the file since would make
// Extract read wrong data with it. Nothing is extracted then.
void TestExtractDump::extractRefusesAnArchiveThatChanged_data()
{
    // The two rows differ in what stays the same: a rename puts another file at the path, while a
    // rewrite keeps the file and changes its content and size.
    QTest::addColumn<bool>("replaced");
    QTest::newRow("replaced by another file") << true;
    QTest::newRow("rewritten in place") << false;
}

void TestExtractDump::extractRefusesAnArchiveThatChanged()
{
    QFETCH(bool, replaced);
    openArchive(archivePath);
    invoke("selectAll");
    FixtureEntry entry;
    entry.name = "bink.intro.h4d";
    const std::vector<unsigned char> other =
        ArchiveBuilder::withData({entry}, {bytesOf("other data, in a file of another size")});
    if (replaced) {
        const std::string fresh = scratch->filePath(QStringLiteral("fresh")).toStdString();
        QVERIFY(writeBytes(fresh, other));
        QVERIFY(replaceFile(fresh, archivePath.toStdString()));
    } else {
        QVERIFY(writeBytes(archivePath.toStdString(), other));
    }
    const QStringList before = entriesOf(scratch->path());
    ModalRecorder log;
    invoke("extractSelection");
    QVERIFY2(log.showedOnly(QStringLiteral("Extraction error"),
                            QStringLiteral("The archive has changed since it was opened. Open it again."),
                            QMessageBox::Warning),
             qPrintable(log.describe()));
    QCOMPARE(entriesOf(scratch->path()), before);
}

// An entry whose data reach past the end of the archive gives no file and
// no list line, and the count says so.
void TestExtractDump::dataPastTheArchiveEndIsNotCounted()
{
    std::vector<FixtureEntry> entries(2);
    entries[0].name = "font.a.h4d";
    entries[1].name = "font.b.h4d";
    // the second entry's data would run 100 bytes past the end of the file
    entries[0].offset = 8;
    entries[0].size = 8;
    // "complete" takes the 8 bytes at offsets 8 to 15, so "cut short" starts at 16. Its text is 9
    // bytes long, but the entry claims 9 + 100 = 109, which would end at offset 125.
    entries[1].offset = 16;
    entries[1].size = 9 + 100;
    const std::vector<unsigned char> bytes = ArchiveBuilder::directoryAtEnd(bytesOf("completecut short"), entries);
    QVERIFY(writeBytes(archivePath.toStdString(), bytes));
    openArchive(archivePath);
    invoke("selectAll");
    const QString out = scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    ModalRecorder log(out);
    invoke("extractSelection");
    QVERIFY2(log.showedOnly(QStringLiteral("Files extracted"), QStringLiteral("1 / 2 files were extracted"),
                            QMessageBox::Information),
             qPrintable(log.describe()));
    // No font.b.fnt at all, not even one holding the 9 bytes that could be read.
    QCOMPARE(entriesOf(out), (QStringList{QStringLiteral("data.h4l"), QStringLiteral("font.a.fnt")}));
}

void TestExtractDump::cancelledChoosersDoNothing()
{
    openArchive(archivePath);
    invoke("selectAll");
    const QStringList before = entriesOf(scratch->path());
    for (const char* slot : {"extractSelection", "dumpSelection"}) {
        ModalRecorder log(ModalRecorder::FileDialogs::Cancel);
        CursorWatch cursor(log);
        invoke(slot);
        QCOMPARE(log.messages.size(), 0);
        QCOMPARE(entriesOf(scratch->path()), before);
        cursor.verify();
    }
}

void TestExtractDump::extractWarnsWhenTheListCannotBeCreated_data()
{
    QTest::addColumn<QString>("archiveName");
    QTest::addColumn<bool>("folderAtListName");
    QTest::newRow("a folder at the list's name") << QStringLiteral("data.h4r") << true;
    // names a list's line 2 cannot carry: the list would not build
    QTest::newRow("archive named as a list") << QStringLiteral("data.h4l") << false;
    // Upper case, so the refusal has to hold whatever the case of the extension.
    QTest::newRow("archive named as a packed file") << QStringLiteral("DATA.H4D") << false;
}

// Without a list file that builds, nothing is extracted.
void TestExtractDump::extractWarnsWhenTheListCannotBeCreated()
{
    QFETCH(QString, archiveName);
    QFETCH(bool, folderAtListName);
    const QString renamed = scratch->filePath(archiveName);
    QVERIFY(renamed == archivePath || QFile::rename(archivePath, renamed));
    openArchive(renamed);
    invoke("selectAll");
    const QString out = scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    if (folderAtListName)
        QVERIFY(QDir().mkpath(out + QStringLiteral("/data.h4l")));
    ModalRecorder log(out);
    CursorWatch cursor(log);
    invoke("extractSelection");
    QVERIFY2(log.showedOnly(QStringLiteral("Extraction error"), QStringLiteral("Impossible to create the list file !"), QMessageBox::Warning),
             qPrintable(log.describe()));
    cursor.verify();
    QCOMPARE(entriesOf(out), folderAtListName ? QStringList{QStringLiteral("data.h4l")} : QStringList());
}

// A symlink at the list file's name (here to a device that is always full)
// is replaced by the new list, never written through.
void TestExtractDump::extractReplacesASymlinkAtTheListName()
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full on this system");
    openArchive(archivePath);
    invoke("selectAll");
    const QString out = scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // Writing through this link would fail for lack of space, so the run can report success only
    // if the link itself is replaced.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), out + QStringLiteral("/data.h4l")));
    ModalRecorder log(out);
    invoke("extractSelection");
    QVERIFY2(log.showedOnly(QStringLiteral("Files extracted"), QStringLiteral("4 / 4 files were extracted"),
                            QMessageBox::Information),
             qPrintable(log.describe()));
    const QFileInfo list(out + QStringLiteral("/data.h4l"));
    QVERIFY(!list.isSymLink());
    // rfind() with position 0 can match only at the start, which makes this a prefix test.
    QVERIFY(readText((out + QStringLiteral("/data.h4l")).toStdString()).rfind("[H4R File List]", 0) == 0);
    // The device must survive: replacing the link may not remove what it points to.
    QVERIFY(QFileInfo(QStringLiteral("/dev/full")).exists());
}

// Into a directory whose name holds a '.', which must not shorten any path;
// a second run replaces the first one's files.
void TestExtractDump::fullExtraction()
{
    openArchive(archivePath);
    invoke("selectAll");
    const QString out = scratch->filePath(QStringLiteral("my.mods"));
    QVERIFY(QDir().mkpath(out));
    QVERIFY(writeBytes((out + QStringLiteral("/data.h4l")).toStdString(),
                                      std::vector<unsigned char>(1000, 'x')));
    for (int run = 0; run < 2; ++run) {
        ModalRecorder log(out);
        CursorWatch cursor(log);
        invoke("extractSelection");
        QVERIFY2(log.showedOnly(QStringLiteral("Files extracted"), QStringLiteral("4 / 4 files were extracted"), QMessageBox::Information),
                 qPrintable(log.describe()));
        QVERIFY(cursor.progressPasses > 0);
        cursor.verify();
    }
    QCOMPARE(entriesOf(out), (QStringList{QStringLiteral("bink.intro.bik"), QStringLiteral("data.h4l"),
                                          QStringLiteral("font.big.fnt"), QStringLiteral("sound.theme.mp3")}));
    QCOMPARE(fileText(out + QStringLiteral("/data.h4l")),
             QStringLiteral("[H4R File List]\r\ndata.h4r\r\n4\r\n"
                            "bink.intro.bik\r\nsound.theme.mp3\r\n"
                            "animation.ref.h4d|animation.real.h4d\r\nfont.big.fnt\r\n[End]"));
    QCOMPARE(fileText(out + QStringLiteral("/bink.intro.bik")), QStringLiteral("video"));
    QCOMPARE(fileText(out + QStringLiteral("/sound.theme.mp3")), QStringLiteral("music"));
    QCOMPARE(fileText(out + QStringLiteral("/font.big.fnt")), QStringLiteral("glyphs"));
    QVERIFY(!window->findChild<QProgressDialog*>());
}

// An entry whose name would leave the chosen directory is skipped: it is
// counted on line 3 but gets no line and no file, and the box counts the
// entries extracted against the whole archive.
void TestExtractDump::refusedEntryIsCountedButNotListed()
{
    std::vector<FixtureEntry> entries(3);
    entries[0].name = "../escaped.h4d";
    entries[1].name = "strings.help.h4d";
    entries[2].name = "table.units.h4d";
    const QString hostilePath = scratch->filePath(QStringLiteral("hostile.h4r"));
    const std::vector<unsigned char> hostile =
        ArchiveBuilder::withData(entries, {bytesOf("evil"), bytesOf("help"), bytesOf("units")});
    QVERIFY(writeBytes(hostilePath.toStdString(), hostile));
    openArchive(hostilePath);
    window->entryList->selectEntries({0, 1});
    const QString out = scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // Taken once "out" exists. "../escaped" seen from "out" is the scratch folder itself, so a
    // file that got out would show up in the second listing.
    const QStringList outside = entriesOf(scratch->path());

    ModalRecorder log(out);
    invoke("extractSelection");
    QVERIFY2(log.showedOnly(QStringLiteral("Files extracted"), QStringLiteral("1 / 3 files were extracted"),
                            QMessageBox::Information),
             qPrintable(log.describe()));
    QCOMPARE(entriesOf(out), (QStringList{QStringLiteral("hostile.h4l"), QStringLiteral("strings.help.txt")}));
    QCOMPARE(fileText(out + QStringLiteral("/hostile.h4l")),
             QStringLiteral("[H4R File List]\r\nhostile.h4r\r\n2\r\nstrings.help.txt\r\n[End]"));
    QCOMPARE(entriesOf(scratch->path()), outside);
}

// A name or pointer path longer than 255 bytes is cut to 255 when the
// archive is opened. The list shows the cut name, but the entry is not
// extracted, as its file and list line would give an entry of another name
// ("strings.txt" here): no file, no line, not counted.
void TestExtractDump::cutNamesAreListedButNotExtracted()
{
    // 8 + 288 + 4 = 300 characters. Cut to 255 it is "strings." and 247 'n', so the .h4d ending is
    // lost as well.
    const std::string longName = "strings." + std::string(288, 'n') + ".h4d";
    std::vector<FixtureEntry> entries(4);
    entries[0].name = "strings.help.h4d";
    entries[1].name = longName;
    entries[2].name = "font.p.h4d";
    // Here the name is short and the pointer's path is too long; that alone must keep the entry
    // out of the list file.
    entries[2].path = std::string(300, 'p');
    entries[3].name = "table.units.h4d";
    const QString cutPath = scratch->filePath(QStringLiteral("cut.h4r"));
    QVERIFY(writeBytes(cutPath.toStdString(),
                       ArchiveBuilder::withData(entries, {bytesOf("help"), bytesOf("long"), {}, bytesOf("units")})));
    openArchive(cutPath);
    const QAbstractItemModel* model = window->entryList->listView->model();
    QStringList names;
    // Column 3 of the model holds the entry names.
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 3).data().toString();
    QVERIFY2(names.contains(QString::fromLatin1(longName.substr(0, 255).c_str())), qPrintable(names.join('\n')));
    invoke("selectAll");
    const QString out = scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));

    ModalRecorder log(out);
    invoke("extractSelection");
    QVERIFY2(log.showedOnly(QStringLiteral("Files extracted"), QStringLiteral("2 / 4 files were extracted"),
                            QMessageBox::Information),
             qPrintable(log.describe()));
    QCOMPARE(entriesOf(out), (QStringList{QStringLiteral("cut.h4l"), QStringLiteral("strings.help.txt"),
                                          QStringLiteral("table.units.txt")}));
    QCOMPARE(fileText(out + QStringLiteral("/cut.h4l")),
             QStringLiteral("[H4R File List]\r\ncut.h4r\r\n4\r\nstrings.help.txt\r\ntable.units.txt\r\n[End]"));
}

void TestExtractDump::stopKeepsWhatWasExtracted_data()
{
    QTest::addColumn<StopBy>("stopBy");
    for (StopBy how : {StopBy::CancelButton, StopBy::Escape, StopBy::CloseButton})
        QTest::newRow(stopName(how)) << how;
}

// A stop asked for while entries are being extracted: the entries written
// so far stay with their lines, the list has no end marker, and the box of
// a stopped run is shown instead of the count.
void TestExtractDump::stopKeepsWhatWasExtracted()
{
    QFETCH(StopBy, stopBy);
    const int count = 2000;
    std::vector<FixtureEntry> entries(count);
    std::vector<std::vector<unsigned char>> data(count);
    for (int i = 0; i < count; ++i) {
        entries[i].name = "layers.part" + std::to_string(i) + ".h4d";
        data[i].assign(16384, static_cast<unsigned char>(i));
    }
    const QString bigPath = scratch->filePath(QStringLiteral("big.h4r"));
    QVERIFY(writeBytes(bigPath.toStdString(), ArchiveBuilder::withData(entries, data)));
    openArchive(bigPath);
    invoke("selectAll");
    const QString out = scratch->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));

    ModalRecorder log(out);
    CursorWatch cursor(log);
    bool pressed = false;
    whenModal<QProgressDialog>([&pressed, stopBy](QProgressDialog* progress) {
        QCOMPARE(progress->objectName(), QStringLiteral("progress"));
        QCOMPARE(progress->windowTitle(), QStringLiteral("Please Wait"));
        QCOMPARE(progress->labelText(), QStringLiteral("Extract"));
        QCOMPARE(progress->maximum(), 2000);
        pressed = true;
        askToStop(progress, stopBy);
    });
    invoke("extractSelection");
    QVERIFY(pressed);
    QVERIFY2(log.showedOnly(QStringLiteral("File not build"), QStringLiteral("The build has been stopped by the user !"), QMessageBox::Warning),
             qPrintable(log.describe()));
    cursor.verify();

    const QStringList lines = fileText(out + QStringLiteral("/big.h4l")).split(QStringLiteral("\r\n"));
    QVERIFY(lines.size() >= 4);
    QCOMPARE(lines.mid(0, 3), (QStringList{QStringLiteral("[H4R File List]"), QStringLiteral("big.h4r"),
                                           QStringLiteral("2000")}));
    QCOMPARE(lines.last(), QString()); // the last line written has its line end: no "[End]"
    const QStringList listed = lines.mid(3, lines.size() - 4);
    QStringList files = entriesOf(out);
    files.removeAll(QStringLiteral("big.h4l"));
    QVERIFY(files.size() < count);
    QCOMPARE(listed.size(), files.size());
    for (const QString& name : listed)
        QVERIFY2(files.contains(name), qPrintable(name));
}

void TestExtractDump::dumpWritesOrWarns()
{
    openArchive(archivePath);
    const QString out = scratch->filePath(QStringLiteral("dumps"));
    QVERIFY(QDir().mkpath(out));
    {
        // The block ends this recorder before the next one is created, so the two dumps are
        // answered and judged apart.
        ModalRecorder log(out);
        invoke("dumpSelection");
        QVERIFY2(log.showedOnly(QStringLiteral("File dumped"), QStringLiteral("The file was dumped"), QMessageBox::Information),
                 qPrintable(log.describe()));
        const QString text = fileText(out + QStringLiteral("/data.log"));
        // The dump takes its name from the archive, data.h4r giving data.log, and its first line
        // counts the pointer entry among the 4 files.
        QVERIFY(text.startsWith(QStringLiteral("qel dump file of the h4r file ") +
                                QString::fromLocal8Bit(QFile::encodeName(archivePath)) +
                                QStringLiteral(" (4 files)\r\n\r\n\r\n[File 1]\r\n")));
        QVERIFY(text.endsWith(QStringLiteral("\r\n\r\n\r\n[End]")));
    }
    {
        const QString blocked = scratch->filePath(QStringLiteral("blocked"));
        // A folder at the dump's name makes the file impossible to create; mkpath() makes
        // "blocked" along with it.
        QVERIFY(QDir().mkpath(blocked + QStringLiteral("/data.log")));
        ModalRecorder log(blocked);
        invoke("dumpSelection");
        QVERIFY2(log.showedOnly(QStringLiteral("File not dumped"), QStringLiteral("Error during the dump of the file !"), QMessageBox::Warning),
                 qPrintable(log.describe()));
        // The folder is left in place, and the failed dump leaves no other file beside it.
        QCOMPARE(entriesOf(blocked), QStringList{QStringLiteral("data.log")});
    }
}

QEL_GUI_TEST_MAIN(TestExtractDump)
#include "test_extract_dump.moc"
