// The modal progress dialog of a long command (Extract, Build) and the rule
// that, while the command runs, that dialog is the only part of the
// interface that takes input.
#pragma once

#include <QObject>
#include <QProgressDialog>
#include <QString>

#include <memory>

class QCloseEvent;
class QWidget;

// A command's progress dialog. The command reads a Cancel press between
// entries, so the entry under way is finished first, which takes minutes
// for a large one. Until then the dialog stays shown with its label, its
// Cancel button disabled, and every window of the program shows the wait
// cursor, so the window does not look idle or hung; the cursor is restored
// when the dialog goes, before the command tells its outcome. Escape and
// the close button count as Cancel, as in any progress dialog.
class CommandProgressDialog : public QProgressDialog {
public:
    CommandProgressDialog(const QString& label, unsigned steps, QWidget* parent);
    ~CommandProgressDialog() override;

    // True once Cancel was pressed (or cancel() called).
    bool stopRequested() const { return stopRequested_ || wasCanceled(); }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void requestStop();

    bool stopRequested_ = false;
    bool waitCursorSet_ = false;
};

// Creates the command's progress dialog: modal, parented to parent, object
// name "progress", caption "Please Wait", a "Cancel" button, steps steps,
// shown at once so that every step lets it handle events. It never resets
// itself on reaching its last step, so a Cancel press made during the last
// entry is still there when the command reads it.
std::unique_ptr<CommandProgressDialog> commandProgress(QWidget* parent, const QString& label, unsigned steps);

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
