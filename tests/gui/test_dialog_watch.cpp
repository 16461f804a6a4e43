// The GUI tests' own safety net: a file choice that does not depend on
// focus or on the folder's listing, and dialogs nobody answers that fail
// the test instead of hanging it.
#include "DialogAnswerer.h"
#include "GuiTestMain.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TestDialogWatch : public QObject {
    Q_OBJECT

private slots:
    // The field holds another name and has the focus, as when the window
    // proposes a name and the dialog window is activated before the answer
    // comes: the answer is still the path chosen, in both kinds of dialog.
    void choiceIgnoresFocusAndProposedName_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("open file") << false;
        QTest::newRow("existing folder") << true;
    }
    void choiceIgnoresFocusAndProposedName()
    {
        QFETCH(bool, folder);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString wanted = scratch.filePath(folder ? QStringLiteral("out") : QStringLiteral("data.h4r"));
        QVERIFY(folder ? QDir().mkpath(wanted) : QFile(wanted).open(QIODevice::WriteOnly));
        QVERIFY(QFile(scratch.filePath(QStringLiteral("other.h4r"))).open(QIODevice::WriteOnly));

        QFileDialog dialog(nullptr, QString(), scratch.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
        dialog.selectFile(QStringLiteral("other.h4r"));
        bool focused = false;
        whenModal<QFileDialog>([&](QFileDialog* shown) {
            auto* field = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // now rather than whenever the window system gets to it
            QApplication::setActiveWindow(shown);
            field->setFocus();
            focused = field->hasFocus();
            chooseFile(shown, wanted);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(focused);
        QCOMPARE(dialog.selectedFiles(), QStringList{wanted});
    }

    // A box nobody answers, opened over a file dialog nobody answers: the
    // test fails (expected here) and both close, so exec returns.
    void unansweredDialogsFailTheTestAndClose()
    {
        QFileDialog chooser(nullptr, QStringLiteral("Choose"));
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        QTimer::singleShot(0, &chooser, [&chooser]() {
            QMessageBox::warning(&chooser, QStringLiteral("File not found"), QStringLiteral("gone !"));
        });
        QEXPECT_FAIL("", "nothing answers these dialogs", Continue);
        QCOMPARE(chooser.exec(), int(QDialog::Rejected));
    }

    void failureNamesTheDialog()
    {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("File not found"), QStringLiteral("gone !"));
        QCOMPARE(UnansweredDialogWatch::describe(&box),
                 QStringLiteral("a QMessageBox titled \"File not found\" saying \"gone !\""));
    }
};

QEL_GUI_TEST_MAIN(TestDialogWatch)
#include "test_dialog_watch.moc"
