// Answers modal dialogs in headless GUI tests and benches. ModalRecorder
// answers every dialog that comes up while it lives; whenModal and the two
// file-dialog helpers answer the next one only, for tests that drive a slot
// without watching what else it shows.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

// The parent of every armed one-shot answer, so that a test run can drop
// the answers a test armed for a dialog that never came (see
// tests/support/GuiTestMain.h) before they answer another test's dialog.
// Each answer carries the name of the test that armed it as "armedIn".
inline QObject& pendingAnswers()
{
    static QObject parent;
    return parent;
}

// Names the running test; set by GuiTestMain.h, empty in benches.
inline std::function<QString()>& runningTestName()
{
    static std::function<QString()> name;
    return name;
}

// Arms a one-shot answer: a polling timer waits until a modal widget of the
// wanted type is active and hands it to handler. Arm it before calling the
// slot that opens the dialog.
template <typename Dialog>
void whenModal(std::function<void(Dialog*)> handler)
{
    auto* timer = new QTimer(&pendingAnswers());
    timer->setProperty("armedIn", runningTestName() ? runningTestName()() : QString());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, handler]() {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        handler(dialog);
    });
    timer->start();
}

// Chooses path in a file dialog (open file or existing directory), as a
// user who types the whole path and presses the dialog's OK button.
//
// Qt's own dialog answers with the rows selected in its listing or, when
// none is, with the text of its name field; selectFile() changes that text
// only while the field lacks the focus, and selects a row only once the
// folder's listing has loaded, so what it gives depends on timing. Here the
// field holds the whole path and no row is selected, which leaves one
// answer whatever has the focus or has loaded. done() ends the dialog as
// OK does, without accept()'s check that the file exists: a test may
// remove it in between, as another program could.
inline void chooseFile(QFileDialog* dialog, const QString& path)
{
    auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* listing = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (!nameField || !listing) {
        std::fprintf(stderr, "chooseFile: the file dialog is not Qt's own (no name field or listing)\n");
        std::abort();
    }
    const QString whole = QFileInfo(path).absoluteFilePath();
    listing->selectionModel()->clearSelection();
    {
        // Told of new text, the dialog selects the row it names, and a
        // selected row puts its bare name back into an unfocused field.
        const QSignalBlocker quiet(nameField);
        nameField->setText(whole);
    }
    if (dialog->selectedFiles() != QStringList{whole}) {
        std::fprintf(stderr, "chooseFile: the dialog would answer '%s', not '%s'\n",
                     qPrintable(dialog->selectedFiles().join(QLatin1Char(';'))), qPrintable(whole));
        std::abort();
    }
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted); // protected in QFileDialog
}

// Chooses path in the next file dialog.
inline void chooseInFileDialog(const QString& path)
{
    whenModal<QFileDialog>([path](QFileDialog* dialog) { chooseFile(dialog, path); });
}

// Cancels the next file dialog.
inline void cancelFileDialog()
{
    whenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
}

// What a message box showed.
struct ShownMessage {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// While it lives, looks at the active modal widget on every pass of the
// event loop (so a progress dialog is seen at its first step, however fast
// the command runs): every message box is recorded and closed with its
// default button; file dialogs are answered as the constructor says. A test
// that needs more (pressing Cancel in a progress dialog, timing a command)
// sets onPass, which sees the modal widget (or none) before the recorder
// answers it.
class ModalRecorder {
public:
    enum class FileDialogs { Leave, Cancel, Choose };

    // Leaves file dialogs to a one-shot answer.
    ModalRecorder() : ModalRecorder(FileDialogs::Leave, QString()) {}
    // Chooses path in every file dialog.
    explicit ModalRecorder(const QString& path) : ModalRecorder(FileDialogs::Choose, path) {}
    // Handles file dialogs as answer says; path is the choice for Choose.
    explicit ModalRecorder(FileDialogs answer, const QString& path = QString())
        : answer_(answer), path_(path)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this]() { poll(); });
        timer_.start(0);
    }
    ModalRecorder(const ModalRecorder&) = delete;
    ModalRecorder& operator=(const ModalRecorder&) = delete;

    // True when exactly one box was shown, with this title, text and icon.
    bool showedOnly(const QString& title, const QString& text, QMessageBox::Icon icon) const
    {
        return messages.size() == 1 && messages[0].title == title && messages[0].text == text &&
               messages[0].icon == icon;
    }
    // "title | text" of each box shown, in order.
    QStringList titlesAndTexts() const
    {
        QStringList lines;
        for (const ShownMessage& message : messages)
            lines << message.title + QStringLiteral(" | ") + message.text;
        return lines;
    }
    QString describe() const { return titlesAndTexts().join(QLatin1Char('\n')); }

    // Looks every milliseconds instead of on every pass, for a bench whose
    // timing should not include the looking.
    void pollEvery(int milliseconds) { timer_.setInterval(milliseconds); }

    std::function<void(QWidget* modal)> onPass;
    QList<ShownMessage> messages;
    // The name filters of each file dialog seen, joined by ';'.
    QStringList fileDialogFilters;

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (onPass)
            onPass(modal);
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages << ShownMessage{box->windowTitle(), box->text(), box->icon()};
            box->accept();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            if (answer_ == FileDialogs::Leave)
                return;
            fileDialogFilters << dialog->nameFilters().join(QLatin1Char(';'));
            if (answer_ == FileDialogs::Choose)
                chooseFile(dialog, path_);
            else
                dialog->reject();
        }
    }

    FileDialogs answer_;
    QString path_;
    QTimer timer_;
};
