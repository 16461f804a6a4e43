// Options, "Build a h4l file": makes a new archive from a list file and the
// data files beside it.
#include "qelWindow.h"

#include "FileHandle.h"
#include "commandProgress.h"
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

// Lets the pending events be handled after a progress step, so the window
// repaints and a Cancel press is seen at the next check. The dialog
// handles them by itself only once it has shown itself from setValue,
// which it may never do for a short build.
void stepProgress(QProgressDialog& progress, ui32 done)
{
    progress.setValue(static_cast<int>(done));
    QCoreApplication::processEvents();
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

// How a build ended: success, or the warning's text and, on a second line,
// the file concerned when there is one.
struct BuildEnd {
    bool built = false;
    const char* text = "";
    QString detail;
};

BuildEnd failed(const char* text, const QString& detail = QString())
{
    BuildEnd end;
    end.text = text;
    end.detail = detail;
    return end;
}

// Runs the three phases over the list at listPath (chosen is how the user
// named it) under their progress dialogs; shows nothing else.
BuildEnd runBuild(QWidget* parent, const QString& chosen, const QByteArray& listPath)
{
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
    if (!list)
        return failed("Error in the lst file !", chosen);

    auto progress = commandProgress(parent, QStringLiteral("Build h4r header"), work.entryCount);
    // the end marker lowers entryCount, which ends the loop
    for (ui32 i = 0; i < work.entryCount; ++i) {
        if (!work.readListEntry(list.get(), i, listDirectory, headerSize))
            return failed("Error during the build of the file header !",
                          QStringLiteral("Line %1 of %2").arg(i + 4).arg(chosen));
        if (progress->wasCanceled())
            return failed("The build has been stopped by the user !");
        stepProgress(*progress, i + 1);
    }
    progress.reset();
    list.reset();

    PendingArchive archiveFile(work, work.writeArchiveHeader(headerSize));
    if (!archiveFile.get())
        return failed("Error during the write of the file header !", QFile::decodeName(work.archivePath));

    progress = commandProgress(parent, QStringLiteral("Build h4r file"), work.entryCount);
    for (ui32 i = 0; i < work.entryCount; ++i) {
        if (!work.appendPackedFile(archiveFile.get(), i, listDirectory))
            return failed("Error during the build of the file !",
                          QFile::decodeName(listDirectory) + QFile::decodeName(work.names[i].data()));
        if (progress->wasCanceled())
            return failed("The build has been stopped by the user !");
        stepProgress(*progress, i + 1);
    }
    progress.reset();

    if (!archiveFile.keep())
        return failed("Error during the build of the file !", QFile::decodeName(work.archivePath));
    BuildEnd end;
    end.built = true;
    return end;
}

} // namespace

// Phase 1 turns every list line into an entry and its packed file, phase 2
// writes the header and directory, phase 3 appends the packed files. The
// work happens in a directory of its own; the window's open archive and its
// list are not touched. While it runs, only the progress dialogs take
// input. Any failure or a Cancel press ends the build with a warning and
// leaves an archive of the same name as it was: the new archive only
// replaces it once it is complete.
void qelWindow::build()
{
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), QStringLiteral("Select a h4l file to build"),
                                                        QStringLiteral("Heroes IV List (*.h4l)"));
    if (chosen.isEmpty())
        return;
    BuildEnd end;
    {
        const CommandInputGuard inputGuard;
        end = runBuild(this, chosen, enginePath(chosen));
    }
    if (end.built) {
        QMessageBox::information(this, QStringLiteral("File build"), QStringLiteral("The file was build !"));
        return;
    }
    QString message = QString::fromLatin1(end.text);
    if (!end.detail.isEmpty())
        message += QLatin1Char('\n') + end.detail;
    QMessageBox::warning(this, QStringLiteral("File not build"), message);
}
