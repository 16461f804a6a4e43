// The window's Extract and Build against qel-cli's extract and build on the
// same system: the same files with the same bytes, the same list file and
// the same archive. With the cross-system check, which finds qel-cli the
// same on Linux and Windows, this makes the window's results on Windows
// those of Linux too.
#include "ArchiveBuilder.h"
#include "CliRun.h"
#include "DialogAnswerer.h"
#include "GuiTestMain.h"
#include "qelWindow.h"
#include "qelwidget.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <set>
#include <string>

using namespace qel;

class TestSameAsCli : public QObject {
    Q_OBJECT

private slots:
    void extractAndBuildGiveTheSameBytes();

private:
    static QList<ShownMessage> run(qelWindow& window, const char* slot, const QString& choice)
    {
        ModalRecorder recorder(choice);
        if (!QMetaObject::invokeMethod(&window, slot))
            recorder.messages << ShownMessage{QString(), QStringLiteral("no such slot")};
        return recorder.messages;
    }

    // Fails unless the two folders hold the same names with the same bytes.
    static void compareFolders(const std::string& window, const std::string& cli)
    {
        const std::set<std::string> names = listDirectory(window);
        QCOMPARE(names, listDirectory(cli));
        for (const std::string& name : names)
            QVERIFY2(readBytes(window + "/" + name) == readBytes(cli + "/" + name), name.c_str());
    }
};

void TestSameAsCli::extractAndBuildGiveTheSameBytes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string root = dir.path().toStdString();

    // Latin-1 names (é, Æ, µ as single bytes), stored and packed entries, a
    // packed text of several blocks with CR LF and the byte 0x1A, and a
    // pointer entry
    std::string text;
    for (int line = 0; text.size() < 70000; ++line)
        text += "ligne " + std::to_string(line) + " caf\xe9\r\n\x1a";
    std::vector<FixtureEntry> entries(4);
    entries[0].name = "strings.caf\xe9.h4d";
    entries[0].compression = 3;
    entries[0].unpackedSize = static_cast<std::uint32_t>(text.size());
    entries[1].name = "bitmap_raw.\xc6gir.h4d";
    entries[2].name = "table.\xb5nits.h4d";
    entries[2].compression = 3;
    entries[2].unpackedSize = 6;
    entries[3].name = "sound.\xe9" "cho.h4d";
    entries[3].path = "sound.th\xe8me.h4d";
    const std::vector<std::vector<unsigned char>> data = {
        gzipBytes(bytesOf(text)), patternBytes(5000, 7), gzipBytes(bytesOf("\xb5 = 1\n")), {}};
    QVERIFY(writeBytes(root + "/game.h4r", ArchiveBuilder::withData(entries, data)));

    qelWindow window;
    window.show();
    const QList<ShownMessage> opened = run(window, "createSelection", dir.filePath(QStringLiteral("game.h4r")));
    QVERIFY2(opened.isEmpty(), qPrintable(opened.value(0).text));
    QVERIFY(QMetaObject::invokeMethod(&window, "selectAll"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("window"))));
    const QList<ShownMessage> extracted = run(window, "extractSelection", dir.filePath(QStringLiteral("window")));
    QCOMPARE(extracted.size(), 1);
    QCOMPARE(extracted[0].text, QStringLiteral("4 / 4 files were extracted"));

    const CliResult cliExtract = runCli({"extract", "-q", root + "/game.h4r", "-o", root + "/cli"});
    QVERIFY2(cliExtract.exitCode == 0, cliExtract.err.c_str());
    compareFolders(root + "/window", root + "/cli");
    QCOMPARE(listDirectory(root + "/window").size(), std::size_t(4)); // three files and the list

    const QList<ShownMessage> built = run(window, "build", dir.filePath(QStringLiteral("window/game.h4l")));
    QCOMPARE(built.size(), 1);
    QCOMPARE(built[0].text, QStringLiteral("The file was build !"));
    const CliResult cliBuild = runCli({"build", "-q", root + "/cli/game.h4l"});
    QVERIFY2(cliBuild.exitCode == 0, cliBuild.err.c_str());
    compareFolders(root + "/window", root + "/cli");
    QVERIFY(pathExists(root + "/window/game.h4r"));
}

QEL_GUI_TEST_MAIN(TestSameAsCli)
#include "test_same_as_cli.moc"
