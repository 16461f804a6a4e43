// An entry's content from the archive file, checked to be the one loaded.
#include "content/entrycontent.h"

#include "content/entryreader.h"
#include "format/openarchive.h"

namespace qel {

// Streams one entry of a loaded directory into a sink and sorts the result into a single status.
// The index and pointer checks come before the archive is opened again. The measured size of the
// reopened archive then goes to readEntryData, which uses it to bound the entry's data before
// reading any.
EntryContentOutcome readEntryContent(const EntryDirectory& directory, ui32 index, const ByteSink& sink)
{
    EntryContentOutcome outcome;
    if (index >= directory.entryCount)
        return outcome;
    if (isPointerEntry(directory, index)) {
        outcome.status = EntryContentStatus::PointerEntry;
        return outcome;
    }
    FileHandle archive;
    const KindResult<ArchiveStatus> opened = openLoadedArchive(directory, archive);
    if (opened.kind() != ArchiveStatus::Loaded) {
        outcome.systemError = opened.systemError();
        outcome.status =
            opened.kind() == ArchiveStatus::CannotOpen ? EntryContentStatus::CannotOpen : EntryContentStatus::ArchiveChanged;
        return outcome;
    }
    std::uint64_t archiveBytes = 0;
    const SystemResult measured = streamSize(archive.get(), archiveBytes);
    outcome.systemError = measured.systemError();
    if (!measured) {
        outcome.status = EntryContentStatus::ReadFailed;
        return outcome;
    }
    bool sinkFailed = false;
    const ByteSink counted = [&](const unsigned char* data, std::size_t length) {
        if (!sink(data, length)) {
            sinkFailed = true;
            return false;
        }
        // Counted only once the sink has taken the block, so a refused block is left out.
        outcome.bytes += length;
        return true;
    };
    const EntryDataResult read = readEntryData(archive.get(), archiveBytes, directory, index, counted);
    // The order matters: a refusing sink also leaves ok false, so it is told apart before
    // ReadFailed, and truncated gzip data end as Damaged before their length is compared. With 100
    // bytes on record, a clean 120 give LongerThanRecord.
    if (!read.inFile)
        outcome.status = EntryContentStatus::DataOutsideFile;
    else if (sinkFailed)
        outcome.status = EntryContentStatus::SinkFailed;
    else if (!read.data.ok)
        outcome.status = EntryContentStatus::ReadFailed;
    else if (!read.data.clean)
        outcome.status = EntryContentStatus::Damaged;
    else if (directory.compressions[index] != CompressionStored && read.data.bytes > directory.unpackedSizes[index])
        outcome.status = EntryContentStatus::LongerThanRecord;
    else if (directory.compressions[index] != CompressionStored && read.data.bytes < directory.unpackedSizes[index])
        outcome.status = EntryContentStatus::ShorterThanRecord;
    else
        outcome.status = EntryContentStatus::Complete;
    // Every other outcome of the read keeps the systemError streamSize gave.
    if (outcome.status == EntryContentStatus::ReadFailed)
        outcome.systemError = read.data.systemError;
    return outcome;
}

} // namespace qel
