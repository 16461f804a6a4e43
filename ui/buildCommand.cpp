// Options, "Build a h4l file": makes a new archive from a list file and the
// data files beside it.
#include "qelWindow.h"

#include "FileHandle.h"
#include "helpers.h"
#include "paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>

#include <cstring>
#include <memory>

namespace {

// The modal progress dialog of one build phase, shown at once so that each
// progress step lets it handle events and its Cancel button can be pressed.
std::unique_ptr<QProgressDialog> phaseProgress(QWidget* parent, const char* label, ui32 steps)
{
    auto progress = std::make_unique<QProgressDialog>(QString::fromLatin1(label), QStringLiteral("Cancel"), 0,
                                                      static_cast<int>(steps), parent);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setModal(true);
    progress->setWindowTitle(QStringLiteral("Please Wait"));
    progress->show();
    return progress;
}

// Sets the dialog's progress and lets it handle the pending events, so the
// window repaints and a Cancel press is seen at the next check. The dialog
// handles them by itself only once it has shown itself from setValue, which
// it may never do for a short build.
void stepProgress(QProgressDialog& progress, ui32 done)
{
    progress.setValue(static_cast<int>(done));
    QCoreApplication::processEvents();
}

// Tells a failed or stopped build: the phase's text, and on a second line
// the file concerned when there is one.
void buildFailed(QWidget* parent, const char* text, const QString& detail = QString())
{
    QString message = QString::fromLatin1(text);
    if (!detail.isEmpty())
        message += QLatin1Char('\n') + detail;
    QMessageBox::warning(parent, QStringLiteral("File not build"), message);
}

// The archive being written. Unless keep() is called, leaving the scope
// discards it, so every way out of the build leaves an existing archive as
// it was.
class PendingArchive {
public:
    PendingArchive(ArchiveDirectory& directory, std::FILE* stream) : directory_(directory), stream_(stream) {}
    ~PendingArchive() { discard(); }
    PendingArchive(const PendingArchive&) = delete;
    PendingArchive& operator=(const PendingArchive&) = delete;

    std::FILE* get() const { return stream_; }
    // Removes the unfinished archive now.
    void discard()
    {
        if (stream_)
            directory_.finishArchive(stream_, false);
        stream_ = nullptr;
    }
    // Puts the complete archive in place; false when it could not be.
    bool keep()
    {
        std::FILE* stream = stream_;
        stream_ = nullptr;
        return directory_.finishArchive(stream, true);
    }

private:
    ArchiveDirectory& directory_;
    std::FILE* stream_;
};

} // namespace

// Phase 1 turns every list line into an entry and its packed file, phase 2
// writes the header and directory, phase 3 appends the packed files. The
// work happens in a directory of its own; the window's open archive and its
// list are not touched. Any failure or a Cancel press ends the build with a
// warning and leaves an archive of the same name as it was: the new archive
// only replaces it once it is complete.
void qelWindow::build()
{
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), QStringLiteral("Select a h4l file to build"),
                                                        QStringLiteral("Heroes IV List (*.h4l)"));
    if (chosen.isEmpty())
        return;
    const QByteArray listPath = enginePath(chosen);
    char listDirectory[PathBufferSize] = "";
    if (!listPath.isEmpty()) {
        std::strcpy(listDirectory, listPath.constData());
        stripFileName(listDirectory);
    }

    ArchiveDirectory work;
    // Inside a long pack or append the window handles its events once a
    // block: it repaints, and a Cancel press is registered for the check
    // that follows the entry. The entry itself is never stopped.
    work.blockProgress = [](std::uint64_t) {
        QCoreApplication::processEvents();
        return true;
    };
    ui32 headerSize = 0;
    FileHandle list(listPath.isEmpty() ? nullptr
                                       : work.readListHeader(listPath.constData(), listDirectory, headerSize));
    if (!list) {
        buildFailed(this, "Error in the lst file !", chosen);
        return;
    }

    auto progress = phaseProgress(this, "Build h4r header", work.entryCount);
    // the end marker lowers entryCount, which ends the loop
    for (ui32 i = 0; i < work.entryCount; ++i) {
        if (!work.readListEntry(list.get(), i, listDirectory, headerSize)) {
            progress.reset();
            list.reset();
            buildFailed(this, "Error during the build of the file header !",
                        QStringLiteral("Line %1 of %2").arg(i + 4).arg(chosen));
            return;
        }
        if (progress->wasCanceled()) {
            progress.reset();
            list.reset();
            buildFailed(this, "The build has been stopped by the user !");
            return;
        }
        stepProgress(*progress, i + 1);
    }
    progress.reset();
    list.reset();

    PendingArchive archiveFile(work, work.writeArchiveHeader(headerSize));
    if (!archiveFile.get()) {
        buildFailed(this, "Error during the write of the file header !", QFile::decodeName(work.archivePath));
        return;
    }

    progress = phaseProgress(this, "Build h4r file", work.entryCount);
    for (ui32 i = 0; i < work.entryCount; ++i) {
        if (!work.appendPackedFile(archiveFile.get(), i, listDirectory)) {
            progress.reset();
            archiveFile.discard();
            buildFailed(this, "Error during the build of the file !",
                        QFile::decodeName(listDirectory) + QFile::decodeName(work.names[i].data()));
            return;
        }
        if (progress->wasCanceled()) {
            progress.reset();
            archiveFile.discard();
            buildFailed(this, "The build has been stopped by the user !");
            return;
        }
        stepProgress(*progress, i + 1);
    }
    progress.reset();

    if (!archiveFile.keep()) {
        buildFailed(this, "Error during the build of the file !", QFile::decodeName(work.archivePath));
        return;
    }
    QMessageBox::information(this, QStringLiteral("File build"), QStringLiteral("The file was build !"));
}
