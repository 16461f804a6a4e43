// The main function of every GUI test program: QTEST_MAIN's, run in a
// hermetic session (HermeticSession.h) and under a watch for dialogs that
// no test answers.
//
// A modal dialog that nobody answers stops a test for good: the slot that
// opened it waits in the dialog's event loop until QtTest's watchdog kills
// the whole program minutes later, with no word of the dialog. The watch
// looks at the active modal widget ten times a second; one that stays up
// longer than a test's answers ever take (they look every few
// milliseconds) fails the running test, naming the dialog's title and
// text, and is closed, and so is every further dialog of that test, so the
// slot returns and the next test runs. A progress dialog is a command at
// work, not a question, and is left alone.
#pragma once

#include "DialogAnswerer.h"
#include "HermeticSession.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QtTest>

class UnansweredDialogWatch {
public:
    // How long a dialog may stay up unanswered before it fails the test.
    static constexpr qint64 patienceMs = 10000;

    UnansweredDialogWatch()
    {
        runningTestName() = []() { return testName(); };
        QObject::connect(&timer_, &QTimer::timeout, [this]() { look(); });
        timer_.start(100);
    }
    UnansweredDialogWatch(const UnansweredDialogWatch&) = delete;
    UnansweredDialogWatch& operator=(const UnansweredDialogWatch&) = delete;

    // "a QMessageBox titled "…" saying "…"", or "in" a file dialog's folder.
    static QString describe(QWidget* modal)
    {
        QString what = QStringLiteral("a %1 titled \"%2\"")
                           .arg(QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle());
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            what += QStringLiteral(" saying \"%1\"").arg(box->text());
        else if (auto* chooser = qobject_cast<QFileDialog*>(modal))
            what += QStringLiteral(" in \"%1\"").arg(chooser->directory().absolutePath());
        return what;
    }

private:
    void look()
    {
        noticeTestChange();
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || qobject_cast<QProgressDialog*>(modal)) {
            watched_ = nullptr;
            return;
        }
        if (modal != watched_) {
            watched_ = modal;
            upSince_.start();
        }
        if (failedThisTest_ || upSince_.elapsed() > patienceMs)
            failAndClose(modal);
    }

    static QString testName()
    {
        return QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('/') +
               QString::fromLatin1(QTest::currentDataTag());
    }

    // A new test starts with a clean slate, and answers armed by an earlier
    // one for a dialog that never came must not answer this one's.
    void noticeTestChange()
    {
        const QString test = testName();
        for (QObject* answer : pendingAnswers().children()) {
            if (answer->property("armedIn").toString() != test) {
                // stopped now, deleted once no handler of it can be running
                static_cast<QTimer*>(answer)->stop();
                answer->deleteLater();
            }
        }
        if (test == test_)
            return;
        test_ = test;
        failedThisTest_ = false;
        watched_ = nullptr;
    }

    // The first dialog left up fails the test; those it uncovers (the file
    // dialog under a nested box) are part of the same fault and just close.
    void failAndClose(QWidget* modal)
    {
        if (!failedThisTest_) {
            const QByteArray message = (QStringLiteral("nothing answered ") + describe(modal)).toUtf8();
            QTest::qFail(message.constData(), __FILE__, __LINE__);
        }
        failedThisTest_ = true;
        watched_ = nullptr;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }

    QTimer timer_;
    QString test_;
    bool failedThisTest_ = false;
    QPointer<QWidget> watched_;
    QElapsedTimer upSince_;
};

// QTEST_MAIN for a widgets test, in a hermetic session under the watch.
#define QEL_GUI_TEST_MAIN(TestObject)                           \
    int main(int argc, char** argv)                             \
    {                                                           \
        HermeticSession session;                                \
        QApplication app(argc, argv);                           \
        app.setAttribute(Qt::AA_Use96Dpi, true);                \
        UnansweredDialogWatch watch;                            \
        TestObject test;                                        \
        QTEST_SET_MAIN_SOURCE_PATH                              \
        return QTest::qExec(&test, argc, argv);                 \
    }
