// The modal progress dialog of a long command (Extract, Build) and the rule
// that, while the command runs, that dialog is the only part of the
// interface that takes input.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

// Creates the command's progress dialog: modal, parented to parent, object
// name "progress", caption "Please Wait", a "Cancel" button, steps steps,
// shown at once so that every step lets it handle events. It never resets
// itself on reaching its last step, so a Cancel press made during the last
// entry is still there when the command reads it.
std::unique_ptr<QProgressDialog> commandProgress(QWidget* parent, const QString& label, unsigned steps);

// While it lives, user input reaches only the command's progress dialogs:
// mouse, keys, wheel, shortcuts and context menus meant for any other
// widget are dropped, and the other windows cannot be closed. The command
// handles the window's events inside long entries so that it repaints; a
// Cancel press hides the dialog while the entry under way finishes, and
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
