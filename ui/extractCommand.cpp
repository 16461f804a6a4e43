// Options, "Extract selected files": writes the selected entries of the open
// archive into a chosen directory, with a list file naming what was written.
#include "qelWindow.h"

#include "FileHandle.h"
#include "helpers.h"
#include "listfile.h"
#include "paths.h"
#include "qelwidget.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// While it lives, every long copy or unpack of the directory's entries lets
// the window handle its events once a block: it repaints, and a Cancel
// press is registered for the check that follows the entry. The entry
// itself is never stopped.
class EventsWithinEntries {
public:
    explicit EventsWithinEntries(ArchiveDirectory& directory) : directory_(directory)
    {
        directory_.blockProgress = [](std::uint64_t) {
            QCoreApplication::processEvents();
            return true;
        };
    }
    ~EventsWithinEntries() { directory_.blockProgress = nullptr; }
    EventsWithinEntries(const EventsWithinEntries&) = delete;
    EventsWithinEntries& operator=(const EventsWithinEntries&) = delete;

private:
    ArchiveDirectory& directory_;
};

} // namespace

// The list view's selection becomes the archive's selection flags. Every
// selected entry is written by extractEntry through one archive stream; each
// one that counts as extracted gets its list line and a progress step. The
// user can cancel between entries: what was written stays, and the list then
// has no end marker. An archive that changed on disk since it was opened is
// not read: the directory in memory would no longer match its data. Without a list file nothing is extracted, since the
// files could not be rebuilt into an archive; a list that could not be
// written in full (a full disk) is reported instead of the count.
void qelWindow::extractSelection()
{
    if (!archive) {
        QMessageBox::warning(this, QStringLiteral("Nothing to extract"),
                             QStringLiteral("Open an h4r file first !"));
        return;
    }

    std::vector<unsigned char> flags;
    entryList->entrySelection(flags);
    ui32 selectedCount = 0;
    for (ui32 i = 0; i < archive->entryCount; ++i) {
        archive->selected[i] = i < flags.size() ? flags[i] : 0;
        selectedCount += archive->selected[i];
    }
    if (selectedCount == 0) {
        QMessageBox::warning(this, QStringLiteral("Nothing is selected"),
                             QStringLiteral("Select the files you want to extract !"));
        return;
    }

    FileHandle archiveFile = openInputFile(archive->archivePath);
    if (!archiveFile) {
        QMessageBox::warning(this, QStringLiteral("Extraction error"),
                             QStringLiteral("Impossible to open the h4r file !"));
        return;
    }
    // The directory in memory describes the file as it was opened; read
    // with it, a replaced or rewritten file gives wrong data.
    FileIdentity current;
    if (!identityOf(archiveFile.get(), current) || current != archive->identity) {
        QMessageBox::warning(this, QStringLiteral("Extraction error"),
                             QStringLiteral("The archive has changed since it was opened. Open it again."));
        return;
    }

    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Where do you want to put the extracted files"), QString(),
        QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return;
    const QByteArray prefix = directoryPrefix(chosen);

    // The list is named after the archive's file name; its extension is cut
    // from the file name alone, never from the chosen directory.
    char archiveName[PathBufferSize];
    std::memcpy(archiveName, archive->archivePath, PathBufferSize);
    baseName(archiveName);
    char listName[PathBufferSize];
    std::memcpy(listName, archiveName, PathBufferSize);
    stripExtension(listName);
    char listPath[PathBufferSize] = "";
    const bool listFits = !prefix.isEmpty() && appendPath(listPath, prefix.constData()) &&
                          appendPath(listPath, listName) && appendPath(listPath, ".h4l");
    ReplacingFile list;
    if (!listFits || !createListFile(list, listPath)) {
        QMessageBox::warning(this, QStringLiteral("Extraction error"),
                             QStringLiteral("Impossible to create the list file !"));
        return;
    }
    bool listWritten = writeListHeader(list.stream(), archiveName, selectedCount);

    auto progress = std::make_unique<QProgressDialog>(QStringLiteral("Extract"), QStringLiteral("Cancel"), 0,
                                                      static_cast<int>(selectedCount), this);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setModal(true);
    progress->setWindowTitle(QStringLiteral("Please Wait"));
    // Shown at once and counted from 0, so that every progress step lets
    // the dialog handle events and its Cancel button works during the run.
    progress->setMinimumDuration(0);
    progress->setValue(0);
    progress->show();
    const EventsWithinEntries events(*archive);

    ui32 extracted = 0;
    char outputPath[PathBufferSize] = "";
    for (ui32 i = 0; i < archive->entryCount; ++i) {
        if (archive->extractEntry(archiveFile.get(), i, prefix.constData(), outputPath)) {
            if (archive->sizes[i] == 0) {
                listWritten &= writeListPointerLine(list.stream(), archive->names[i].data(),
                                                    archive->paths[i].data());
            } else {
                char fileName[PathBufferSize];
                std::memcpy(fileName, outputPath, PathBufferSize);
                baseName(fileName);
                listWritten &= writeListDataLine(list.stream(), fileName);
            }
            ++extracted;
            progress->setValue(static_cast<int>(extracted));
        }
        if (progress->wasCanceled()) {
            progress.reset();
            archiveFile.reset();
            list.commit();
            QMessageBox::warning(this, QStringLiteral("File not build"),
                                 QStringLiteral("The build has been stopped by the user !"));
            return;
        }
    }

    progress.reset();
    listWritten &= writeListEnd(list.stream());
    archiveFile.reset();
    listWritten = listWritten && list.commit();
    if (!listWritten) {
        QMessageBox::warning(this, QStringLiteral("Extraction error"),
                             QStringLiteral("Error during the write of the list file !"));
        return;
    }
    QMessageBox::information(this, QStringLiteral("Files extracted"),
                             QStringLiteral("%1 / %2 files were extracted")
                                 .arg(extracted)
                                 .arg(archive->entryCount));
}
