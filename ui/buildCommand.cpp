// Options, "Build a h4l file": makes a new archive from a list file and the
// data files beside it.
#include "qelWindow.h"

#include "ops/buildarchive.h"
#include "commandProgress.h"
#include "paths.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>

#include <memory>

using namespace qel;

namespace {

// Lets the pending events be handled after a progress step, so the window
// repaints and a Cancel press is seen at the next check. The dialog
// handles them by itself only once it has shown itself from setValue,
// which it may never do for a short build.
void stepProgress(QProgressDialog& progress, ui32 done)
{
    progress.setValue(static_cast<int>(done));
    QCoreApplication::processEvents();
}

// The warning's text for a build that did not complete, and on a second
// line the file concerned (chosen is the list as the user named it).
QString failureMessage(const BuildOutcome& outcome, const QString& chosen)
{
    if (outcome.status == BuildOutcome::Status::Stopped)
        return QStringLiteral("The build has been stopped by the user !");
    // a list whose entries the memory cannot hold is one the build cannot
    // read, wherever the memory ran out
    if (outcome.packFailure == PackFailure::OutOfMemory)
        return QStringLiteral("Error in the lst file !\n") + chosen;
    switch (outcome.phase) {
    case BuildPhase::List:
        return QStringLiteral("Error in the lst file !\n") + chosen;
    case BuildPhase::Pack:
        return QStringLiteral("Error during the build of the file header !\nLine %1 of %2").arg(outcome.line).arg(chosen);
    case BuildPhase::Header:
        return QStringLiteral("Error during the write of the file header !\n") + pathFromEngine(outcome.file.c_str());
    case BuildPhase::Append:
    case BuildPhase::Finish:
        break;
    }
    return QStringLiteral("Error during the build of the file !\n") + pathFromEngine(outcome.file.c_str());
}

// The engine's build on this thread, line after line through packed files
// beside the list, which it removes again after a failure or a stop.
BuildArchiveOptions windowBuildOptions()
{
    BuildArchiveOptions options;
    options.removePackedFiles = true;
    return options;
}

// Runs the engine's build under the phases' progress dialogs, one at a
// time; shows nothing else. Inside a long pack or append the window
// handles its events once a block: it repaints, and a Cancel press is
// registered for the check that follows the entry. The entry itself is
// never stopped.
BuildOutcome runBuild(QWidget* parent, const QByteArray& listPath)
{
    std::unique_ptr<CommandProgressDialog> progress;
    BuildProgress told;
    told.phaseStarted = [parent, &progress](BuildPhase phase, ui32 steps) {
        progress.reset();
        progress = commandProgress(parent,
                                   phase == BuildPhase::Pack ? QStringLiteral("Build h4r header")
                                                             : QStringLiteral("Build h4r file"),
                                   steps);
    };
    told.entryDone = [&progress](BuildPhase, ui32 done, ui32) {
        if (progress->stopRequested())
            return false;
        stepProgress(*progress, done);
        return true;
    };
    const BlockProgress events = [](std::uint64_t) {
        QCoreApplication::processEvents();
        return true;
    };
    BuildOutcome outcome;
    if (listPath.isEmpty())
        outcome.failure = BuildFailure::ListUnreadable;
    else
        outcome = buildArchive(listPath.constData(), windowBuildOptions(), told, events);
    return outcome;
}

} // namespace

// Phase 1 turns every list line into an entry and its packed file, phase 2
// writes the header and directory, phase 3 appends the packed files. The
// work happens in a directory of its own; the window's open archive and its
// list are not touched. While it runs, only the progress dialogs take
// input, under the wait cursor. Any failure or a stop ends the build with a
// warning, leaves an archive of the same name as it was (the new archive
// only replaces it once it is complete) and removes the packed files the
// build made; the data files are only read.
void qelWindow::build()
{
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), QStringLiteral("Select a h4l file to build"),
                                                        QStringLiteral("Heroes IV List (*.h4l)"));
    if (chosen.isEmpty())
        return;
    BuildOutcome outcome;
    {
        const WaitCursor busy;
        const CommandInputGuard inputGuard;
        outcome = runBuild(this, enginePath(chosen));
    }
    if (outcome.status == BuildOutcome::Status::Built)
        QMessageBox::information(this, QStringLiteral("File build"), QStringLiteral("The file was build !"));
    else
        QMessageBox::warning(this, QStringLiteral("File not build"), failureMessage(outcome, chosen));
}
