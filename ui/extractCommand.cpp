// Options, "Extract selected files": writes the selected entries of the open
// archive into a chosen directory, with a list file naming what was written.
#include "qelWindow.h"

#include "commandProgress.h"
#include "format/openarchive.h"
#include "ops/parallelextract.h"
#include "paths.h"
#include "qelwidget.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>

#include <memory>
#include <vector>

using namespace qel;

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

// The list view's selection as the archive's selection flags; the number
// of entries selected.
ui32 takeSelection(ArchiveDirectory& archive, const qelwidget& entryList)
{
    std::vector<unsigned char> flags;
    entryList.entrySelection(flags);
    ui32 selected = 0;
    for (ui32 i = 0; i < archive.entryCount; ++i) {
        archive.selected[i] = i < flags.size() ? flags[i] : 0;
        selected += archive.selected[i];
    }
    return selected;
}

// The archive file must still be the one loaded: the directory in memory
// would not match another one's data. False after telling why not.
bool archiveStillReadable(QWidget* parent, const ArchiveDirectory& archive)
{
    FileHandle archiveFile;
    switch (openLoadedArchive(archive, archiveFile).kind()) {
    case ArchiveStatus::Loaded:
        return true;
    case ArchiveStatus::Changed:
        extractionFailed(parent, QStringLiteral("The archive has changed since it was opened. Open it again."));
        return false;
    default:
        extractionFailed(parent, QStringLiteral("Impossible to open the h4r file !"));
        return false;
    }
}

// Runs the engine's extraction on this thread under the progress dialog,
// which alone takes input meanwhile; its Cancel press is read after each
// entry, and a Cancel keeps the list without its end marker.
ExtractionStart runExtraction(QWidget* parent, ArchiveDirectory& archive, const QByteArray& prefix, ui32 selected,
                              ExtractionOutcome& outcome)
{
    if (prefix.isEmpty())
        return ExtractionStart::NoListFile;
    const CommandInputGuard inputGuard;
    auto progress = commandProgress(parent, QStringLiteral("Extract"), selected);
    const EventsWithinEntries events(archive);
    const ExtractionProgress step = [&progress](const ExtractionStep& done) {
        progress->setValue(static_cast<int>(done.extracted));
        return !progress->stopRequested();
    };
    ExtractionOptions options;
    options.listAfterStop = ListAfterStop::WithoutEndMarker;
    return extractSelected(archive, prefix.constData(), options, outcome, step);
}

// Tells how the extraction ended.
void showOutcome(QWidget* parent, ExtractionStart start, const ExtractionOutcome& outcome, ui32 entryCount)
{
    switch (start) {
    case ExtractionStart::Started:
        break;
    case ExtractionStart::CannotOpen:
        extractionFailed(parent, QStringLiteral("Impossible to open the h4r file !"));
        return;
    case ExtractionStart::ArchiveChanged:
        extractionFailed(parent, QStringLiteral("The archive has changed since it was opened. Open it again."));
        return;
    case ExtractionStart::ArchiveNameRefused:
    case ExtractionStart::NoListFile:
        extractionFailed(parent, QStringLiteral("Impossible to create the list file !"));
        return;
    }
    if (outcome.stopped) {
        QMessageBox::warning(parent, QStringLiteral("File not build"),
                             QStringLiteral("The build has been stopped by the user !"));
    } else if (!outcome.listWritten) {
        extractionFailed(parent, QStringLiteral("Error during the write of the list file !"));
    } else {
        QMessageBox::information(parent, QStringLiteral("Files extracted"),
                                 QStringLiteral("%1 / %2 files were extracted").arg(outcome.extracted).arg(entryCount));
    }
}

} // namespace

// The list view's selection becomes the archive's selection flags, and the
// engine's extraction writes the selected entries and the list file into
// the chosen folder. Without a list file nothing is extracted, since the
// files could not be rebuilt into an archive; a list that could not be
// written in full (a full disk) is reported instead of the count. The wait
// cursor shows from the folder's choice until the outcome is told.
void qelWindow::extractSelection()
{
    if (!archive) {
        QMessageBox::warning(this, QStringLiteral("Nothing to extract"),
                             QStringLiteral("Open an h4r file first !"));
        return;
    }
    const ui32 selected = takeSelection(*archive, *entryList);
    if (selected == 0) {
        QMessageBox::warning(this, QStringLiteral("Nothing is selected"),
                             QStringLiteral("Select the files you want to extract !"));
        return;
    }
    if (!archiveStillReadable(this, *archive))
        return;
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Where do you want to put the extracted files"), QString(),
        QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return;
    ExtractionOutcome outcome;
    ExtractionStart start = ExtractionStart::Started;
    {
        const WaitCursor busy;
        start = runExtraction(this, *archive, directoryPrefix(chosen), selected, outcome);
    }
    showOutcome(this, start, outcome, archive->entryCount);
}
