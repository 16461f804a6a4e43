// The ways a user asks a command's progress dialog to stop, for GUI tests
// that press them while the command runs.
#pragma once

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QWindow>
#include <QtTest>

enum class StopBy {
    CancelButton, // a click on Cancel
    Escape,       // the Escape key, with the dialog the active window
    CloseButton,  // the close button of the title bar, through the window system
};
Q_DECLARE_METATYPE(StopBy)

// The data rows' tag for how.
inline const char* stopName(StopBy how)
{
    switch (how) {
    case StopBy::CancelButton:
        return "Cancel button";
    case StopBy::Escape:
        return "Escape";
    case StopBy::CloseButton:
        return "close button";
    }
    return "";
}

// Asks progress to stop as how says. The key goes to the active dialog
// through the shortcut map first, as a key from the keyboard does; the
// close request comes from the window system, as the title bar's button
// sends it.
inline void askToStop(QProgressDialog* progress, StopBy how)
{
    switch (how) {
    case StopBy::CancelButton:
        progress->findChild<QPushButton*>()->click();
        return;
    case StopBy::Escape:
        // A window manager activates the modal dialog it shows; the
        // offscreen platform activates nothing by itself.
        QApplication::setActiveWindow(progress);
        QTest::keyClick(progress, Qt::Key_Escape);
        return;
    case StopBy::CloseButton:
        progress->windowHandle()->close();
        return;
    }
}
