// The modal progress dialog of a long command (Extract, Build), the rule
// that, while the command runs, that dialog is the only part of the
// interface that takes input, and the wait cursor meanwhile.
#pragma once

#include <QObject>
#include <QProgressDialog>
#include <QString>

#include <memory>

class QCloseEvent;
class QWidget;

// A command's progress dialog. The command reads a Cancel press between
// entries, so the entry under way is finished first, which takes minutes
// for a large one. Until then the dialog stays shown with its label and its
// Cancel button disabled, under the command's wait cursor (WaitCursor).
// Escape and the close button count as Cancel, as in any progress dialog.
class CommandProgressDialog : public QProgressDialog {
public:
    CommandProgressDialog(const QString& label, unsigned steps, QWidget* parent);

    // True once Cancel was pressed (or cancel() called).
    bool stopRequested() const { return stopRequested_ || wasCanceled(); }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void requestStop();

    bool stopRequested_ = false;
};

// Creates the command's progress dialog: modal, parented to parent, object
// name "progress", caption "Please Wait", a "Cancel" button, steps steps,
// shown at once so that every step lets it handle events. It never resets
// itself on reaching its last step, so a Cancel press made during the last
// entry is still there when the command reads it.
std::unique_ptr<CommandProgressDialog> commandProgress(QWidget* parent, const QString& label, unsigned steps);

// While it lives, every window of the program shows the wait cursor. A long
// command holds one from the moment the user has chosen what it works on
// (the folder, the list) until just before it tells the outcome, on every
// way out: one large entry keeps the progress bar still for minutes, and
// the window must not look idle or hung meanwhile. It is never held over a
// file dialog, where the program waits for the user.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// While it lives, user input reaches only the command's progress dialogs:
// mouse, keys, wheel, shortcuts and context menus meant for any other
// widget are dropped, and the other windows cannot be closed. The command
// handles the window's events inside long entries so that it repaints;
// without this guard the menus would then start a second command inside
// the first (or close the archive it reads). Menu entries stay enabled.
class CommandInputGuard : public QObject {
public:
    CommandInputGuard();
    ~CommandInputGuard() override;
    CommandInputGuard(const CommandInputGuard&) = delete;
    CommandInputGuard& operator=(const CommandInputGuard&) = delete;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;
};
