// Answers modal dialogs in headless GUI tests: a polling timer waits until a
// modal widget of the wanted type is active and hands it to a handler. Arm it
// before calling the slot that opens the dialog.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <functional>

template <typename Dialog>
void whenModal(std::function<void(Dialog*)> handler)
{
    auto* timer = new QTimer;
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

// Chooses path in the next file dialog (open file or existing directory).
inline void chooseInFileDialog(const QString& path)
{
    whenModal<QFileDialog>([path](QFileDialog* dialog) {
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept(); // accept() is protected in QFileDialog
    });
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
    bool shown = false;
};

// Records the next message box into message and closes it with its default
// button.
inline void recordMessageBox(ShownMessage* message)
{
    whenModal<QMessageBox>([message](QMessageBox* box) {
        message->title = box->windowTitle();
        message->text = box->text();
        message->icon = box->icon();
        message->shown = true;
        box->accept();
    });
}
