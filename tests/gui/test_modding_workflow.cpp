// A modder's whole session through the window's commands: open an archive,
// select everything, extract it, change one extracted file, build a new
// archive from the list, open the new archive and extract it again to find
// the change in it and everything else as it was.
#include "ArchiveBuilder.h"
#include "DialogAnswerer.h"
#include "GuiTestMain.h"
#include "ScratchDir.h"
#include "qelWindow.h"
#include "qelwidget.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>

using namespace qel;

namespace {

} // namespace

class TestModdingWorkflow : public QObject {
    Q_OBJECT

private slots:
    void extractEditRebuildReopen();

private:
    // Runs slot with the given file or directory chosen in its dialog and
    // returns the message boxes it showed.
    QList<ShownMessage> run(qelWindow& window, const char* slot, const QString& choice)
    {
        ModalRecorder recorder(choice);
        if (!QMetaObject::invokeMethod(&window, slot))
            recorder.messages << ShownMessage{QString(), QStringLiteral("no such slot")};
        return recorder.messages;
    }
};

void TestModdingWorkflow::extractEditRebuildReopen()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string root = dir.path().toStdString();

    // a stored movie, a packed text larger than one block, a packed empty
    // table and a pointer entry, in a foreign layout (directory at the end)
    std::string text;
    for (int line = 0; text.size() < 70000; ++line)
        text += "line " + std::to_string(line) + " of the unit descriptions\r\n";
    const std::string movie = "not really a movie";
    std::vector<FixtureEntry> entries(4);
    entries[0].name = "bink.intro.h4d";
    entries[0].compression = 1;
    entries[1].name = "strings.units.h4d";
    entries[1].compression = 3;
    entries[2].name = "table.empty.h4d";
    entries[2].compression = 3;
    entries[3].name = "sound.alias.h4d";
    entries[3].path = "sound.theme.h4d";
    entries[3].compression = 3;
    const std::vector<std::vector<unsigned char>> data = {
        bytesOf(movie), gzipBytes(bytesOf(text)), gzipBytes({}), {}};
    QVERIFY(writeBytes(root + "/game.h4r", ArchiveBuilder::withData(entries, data)));

    qelWindow window;
    window.show();
    const QList<ShownMessage> opened = run(window, "createSelection", dir.filePath(QStringLiteral("game.h4r")));
    QVERIFY2(opened.isEmpty(), qPrintable(opened.value(0).text));
    QCOMPARE(window.entryList->itemCount, 4u);

    // extract everything, change the text, rebuild from the list
    const QString work = dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    QVERIFY(QMetaObject::invokeMethod(&window, "selectAll"));
    QList<ShownMessage> extractMessages = run(window, "extractSelection", work);
    QCOMPARE(extractMessages.size(), 1);
    QCOMPARE(extractMessages[0].title, QStringLiteral("Files extracted"));
    QCOMPARE(extractMessages[0].text, QStringLiteral("4 / 4 files were extracted"));
    QCOMPARE(readText(root + "/work/strings.units.txt"), text);
    const std::string changed = text + "line added by the modder\r\n";
    QVERIFY(writeText(root + "/work/strings.units.txt", changed));

    const QList<ShownMessage> buildMessages = run(window, "build", work + QStringLiteral("/game.h4l"));
    QCOMPARE(buildMessages.size(), 1);
    QCOMPARE(buildMessages[0].title, QStringLiteral("File build"));
    QCOMPARE(buildMessages[0].text, QStringLiteral("The file was build !"));
    QCOMPARE(listDirectory(root + "/work"),
             (std::set<std::string>{"bink.intro.bik", "game.h4l", "game.h4r", "strings.units.txt",
                                    "table.empty.txt"}));

    // the new archive opens with the change and extracts as it should
    const QList<ShownMessage> reopened = run(window, "createSelection", work + QStringLiteral("/game.h4r"));
    QVERIFY2(reopened.isEmpty(), qPrintable(reopened.value(0).text));
    QCOMPARE(window.archive->entryCount, 4u);
    QCOMPARE(window.archive->unpackedSizes[1], static_cast<ui32>(changed.size()));
    QCOMPARE(QString::fromLatin1(window.archive->paths[3].data()), QStringLiteral("sound.theme.h4d"));

    const QString again = dir.filePath(QStringLiteral("again"));
    QVERIFY(QDir().mkpath(again));
    QVERIFY(QMetaObject::invokeMethod(&window, "selectAll"));
    extractMessages = run(window, "extractSelection", again);
    QCOMPARE(extractMessages.size(), 1);
    QCOMPARE(extractMessages[0].text, QStringLiteral("4 / 4 files were extracted"));
    QCOMPARE(readText(root + "/again/strings.units.txt"), changed);
    QCOMPARE(readText(root + "/again/bink.intro.bik"), movie);
    QCOMPARE(readText(root + "/again/table.empty.txt"), std::string());
    QCOMPARE(readText(root + "/again/game.h4l"), readText(root + "/work/game.h4l"));
}

QEL_GUI_TEST_MAIN(TestModdingWorkflow)
#include "test_modding_workflow.moc"
