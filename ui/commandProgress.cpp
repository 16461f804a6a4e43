// The progress dialog of a long command, the wait cursor and the input
// guard around it.
#include "commandProgress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QWidget>

CommandProgressDialog::CommandProgressDialog(const QString& label, unsigned steps, QWidget* parent)
    : QProgressDialog(label, QStringLiteral("Cancel"), 0, static_cast<int>(steps), parent)
{
    // The dialog's own answer to Cancel (cancel()) resets and hides it;
    // the press is taken here instead, and the dialog stays.
    disconnect(this, &QProgressDialog::canceled, this, nullptr);
    connect(this, &QProgressDialog::canceled, this, &CommandProgressDialog::requestStop);
}

void CommandProgressDialog::reject()
{
    requestStop();
}

void CommandProgressDialog::closeEvent(QCloseEvent* event)
{
    event->ignore();
    requestStop();
}

void CommandProgressDialog::requestStop()
{
    if (stopRequested_)
        return;
    stopRequested_ = true;
    if (auto* cancel = findChild<QPushButton*>())
        cancel->setEnabled(false);
}

std::unique_ptr<CommandProgressDialog> commandProgress(QWidget* parent, const QString& label, unsigned steps)
{
    auto progress = std::make_unique<CommandProgressDialog>(label, steps, parent);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setModal(true);
    progress->setWindowTitle(QStringLiteral("Please Wait"));
    // Reaching the maximum would otherwise reset the dialog and with it a
    // Cancel press not yet read.
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    progress->setMinimumDuration(0);
    progress->setValue(0);
    progress->show();
    return progress;
}

WaitCursor::WaitCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor()
{
    QApplication::restoreOverrideCursor();
}

namespace {

bool isUserInput(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

// The widget an event is meant for: the receiver itself, or for a shortcut
// the widget its QShortcut or QAction belongs to (its nearest widget
// ancestor), such as the progress dialog for the dialog's own Escape.
const QWidget* targetWidget(const QObject* receiver)
{
    for (const QObject* object = receiver; object; object = object->parent()) {
        if (object->isWidgetType())
            return static_cast<const QWidget*>(object);
    }
    return nullptr;
}

// True for what belongs to a progress dialog.
bool insideProgressDialog(const QObject* receiver)
{
    const QWidget* widget = targetWidget(receiver);
    return widget && qobject_cast<const QProgressDialog*>(widget->window()) != nullptr;
}

} // namespace

CommandInputGuard::CommandInputGuard()
{
    QCoreApplication::instance()->installEventFilter(this);
}

CommandInputGuard::~CommandInputGuard()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

// Widgets receive their input from their native window, which forwards it
// through the application again; filtering at the widget level is enough.
// Shortcuts go to their actions and QShortcuts, which are no widgets: they
// are dropped unless they belong to a progress dialog. A key that matches a
// shortcut is taken by it even when its event is dropped, so the dialog's
// own Escape must pass, or Escape would do nothing.
bool CommandInputGuard::eventFilter(QObject* receiver, QEvent* event)
{
    if (!isUserInput(event) || insideProgressDialog(receiver))
        return false;
    if (event->type() != QEvent::Shortcut && !receiver->isWidgetType())
        return false;
    // a refused close must say so, or the window closes anyway
    event->ignore();
    return true;
}
