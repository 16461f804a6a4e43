// Options, "Extract selected files": writes the selected entries of the open
// archive into a chosen directory, with a list file naming what was written.
#include "qelWindow.h"

#include "commandProgress.h"
#include "openarchive.h"
#include "parallelextract.h"
#include "paths.h"
#include "qelwidget.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>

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

void extractionFailed(QWidget* parent, const QString& text)
{
    QMessageBox::warning(parent, QStringLiteral("Extraction error"), text);
}

} // namespace

// The list view's selection becomes the archive's selection flags; the
// engine's extraction writes the selected entries one after the other on
// this thread, with the list file, under a modal progress dialog that only
// takes input of its own. The user can cancel between entries: what was
// written stays, and the list then has no end marker. An archive that
// changed on disk since it was opened is not read: the directory in memory
// would no longer match its data. Without a list file nothing is extracted,
// since the files could not be rebuilt into an archive; a list that could
// not be written in full (a full disk) is reported instead of the count.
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

    FileHandle archiveFile;
    switch (openLoadedArchive(*archive, archiveFile)) {
    case ArchiveStatus::Loaded:
        break;
    case ArchiveStatus::Changed:
        extractionFailed(this, QStringLiteral("The archive has changed since it was opened. Open it again."));
        return;
    default:
        extractionFailed(this, QStringLiteral("Impossible to open the h4r file !"));
        return;
    }
    archiveFile.reset();

    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Where do you want to put the extracted files"), QString(),
        QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return;
    const QByteArray prefix = directoryPrefix(chosen);

    ExtractionOptions options;
    options.listAfterStop = ListAfterStop::WithoutEndMarker;
    ExtractionOutcome outcome;
    ExtractionStart start = ExtractionStart::NoListFile;
    {
        const CommandInputGuard inputGuard;
        auto progress = commandProgress(this, QStringLiteral("Extract"), selectedCount);
        const EventsWithinEntries events(*archive);
        const ExtractionProgress step = [&progress](const ExtractionStep& done) {
            progress->setValue(static_cast<int>(done.extracted));
            return !progress->wasCanceled();
        };
        if (!prefix.isEmpty())
            start = extractSelected(*archive, prefix.constData(), options, outcome, step);
    }

    switch (start) {
    case ExtractionStart::Started:
        break;
    case ExtractionStart::CannotOpen:
        extractionFailed(this, QStringLiteral("Impossible to open the h4r file !"));
        return;
    case ExtractionStart::ArchiveChanged:
        extractionFailed(this, QStringLiteral("The archive has changed since it was opened. Open it again."));
        return;
    case ExtractionStart::ArchiveNameRefused:
    case ExtractionStart::NoListFile:
        extractionFailed(this, QStringLiteral("Impossible to create the list file !"));
        return;
    }
    if (outcome.stopped) {
        QMessageBox::warning(this, QStringLiteral("File not build"),
                             QStringLiteral("The build has been stopped by the user !"));
        return;
    }
    if (!outcome.listWritten) {
        extractionFailed(this, QStringLiteral("Error during the write of the list file !"));
        return;
    }
    QMessageBox::information(this, QStringLiteral("Files extracted"),
                             QStringLiteral("%1 / %2 files were extracted")
                                 .arg(outcome.extracted)
                                 .arg(archive->entryCount));
}
