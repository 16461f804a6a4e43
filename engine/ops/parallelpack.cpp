// The first phase of a build on several threads.
#include "ops/parallelpack.h"

#include "content/filestreams.h"
#include "format/paths.h"
#include "format/listentry.h"
#include "format/listfile.h"
#include "ops/packingcrew.h"
#include "platform/fileio.h"
#include "platform/streamio.h"

#include <algorithm>
#include <vector>

namespace qel {

namespace {

using Reason = PackListOutcome::Reason;

Reason reasonOf(PackedListEntry::Status status)
{
    switch (status) {
    case PackedListEntry::Status::Packed:
        return Reason::None;
    case PackedListEntry::Status::SourceUnreadable:
        return Reason::SourceUnreadable;
    case PackedListEntry::Status::SourceTooLarge:
        return Reason::TooLarge;
    case PackedListEntry::Status::SourceChanged:
        return Reason::SourceChanged;
    case PackedListEntry::Status::PackFailed:
    case PackedListEntry::Status::WriteFailed:
        break;
    }
    return Reason::PackFailed;
}

// False when path leads to no regular file: packListEntry then refuses the
// entry as unreadable, since a data file is only opened if it is one.
// systemError is the system's reason when path leads nowhere, else 0.
bool canBeDataFile(const std::string& path, int& systemError)
{
    return isRegularFile(path.c_str(), systemError);
}

// Counts the entry lines of list from entry index from on, reading them as
// readListEntryLine does but keeping none: up to entryCount, the end
// marker (which lowers entryCount as it does there) or the first line it
// refuses.
ui32 countEntryLines(ArchiveDirectory& d, std::FILE* list, ui32 from, const char* listDirectory)
{
    ui32 index = from;
    char line[ListLineMax + 1];
    int readError = 0; // a line that cannot be read ends the count
    ListLineParts parts;
    for (; index < d.entryCount; ++index) {
        if (readListLine(list, line, readError) != ListLine::Text || !splitListLine(line, listDirectory, d.archivePath, parts))
            break;
        if (parts.kind == ListEntryLine::Kind::End) {
            d.entryCount = index;
            break;
        }
    }
    return index - from;
}

// Lays out entry index as packed by the crew, taking the data it packed in
// memory unless a later line shares its packed file: that entry's data are
// then read from the packed file, as the last line sharing it made it.
bool placePacked(ArchiveDirectory& d, ui32 index, PackingCrew& crew, ui32& headerSize, MemoryPackedEntries* inMemory)
{
    const ListEntryLine& line = crew.line(index);
    if (line.kind != ListEntryLine::Kind::Data) {
        const PackedListEntry noData;
        return placeListEntry(d, index, line, noData, headerSize);
    }
    PackedListEntry& packed = crew.result(index);
    if (!placeListEntry(d, index, line, packed, headerSize))
        return false;
    if (packed.inMemory && crew.sharedLater(index)) {
        inMemory->memory.held.fetch_sub(packed.data.size());
        packed.data = {};
    } else if (packed.inMemory) {
        inMemory->data[index] = std::move(packed.data);
        inMemory->inMemory[index] = 1;
    }
    return true;
}

} // namespace

PackListOutcome packListEntries(ArchiveDirectory& d, std::FILE* list, const char* listDirectory, ui32& headerSize,
                                unsigned threads, const std::atomic<bool>& cancel, const PackListProgress& progress,
                                MemoryPackedEntries* inMemory, const PackListLaidOut& laidOut)
{
    PackListOutcome outcome;
    PackTargets targets;
    targets.memory = inMemory ? &inMemory->memory : nullptr;
    PackingCrew crew(cancel, targets);
    crew.start(threads == 0 ? 1 : threads);
    ui32 done = 0;
    ui32 total = d.entryCount;
    const auto tick = [&] {
        if (progress)
            progress(done, total);
    };

    // Every line is read first, while the other threads pack the lines
    // read, so a bad line is found here, and refused only if no earlier
    // entry fails. A data file that is not there ends the reading too: no
    // entry after it is ever laid out, so the lines that follow are only
    // counted, for the progress total, and a list of many lines naming
    // missing files costs no memory for them.
    bool badLine = false;
    std::string missingFile;
    int missingError = 0;
    bool readingCancelled = false;
    std::uint64_t finalHeaderSize = headerSize;
    for (ui32 i = 0; i < d.entryCount; ++i) {
        if (cancel.load()) {
            readingCancelled = true;
            break;
        }
        ListEntryLine line;
        if (!readListEntryLine(d, list, i, listDirectory, line)) {
            badLine = true;
            break;
        }
        if (line.kind == ListEntryLine::Kind::End)
            break;
        if (line.kind == ListEntryLine::Kind::Data && !canBeDataFile(line.source, missingError)) {
            missingFile = line.source;
            total = i + 1 + countEntryLines(d, list, i + 1, listDirectory);
            break;
        }
        finalHeaderSize += listEntryRecordBytes(d, i, line);
        crew.add(std::move(line));
        if (i % 1024 == 1023)
            tick();
    }
    crew.closeAdding();
    const ui32 count = crew.lines();
    if (missingFile.empty())
        total = count;
    if (inMemory) {
        inMemory->data.assign(count, {});
        inMemory->inMemory.assign(count, 0);
    }

    for (; done < count; ++done) {
        if (!crew.await(done, tick)) {
            outcome.status = PackListOutcome::Status::Cancelled;
            break;
        }
        const PackedListEntry& packed = crew.result(done);
        if (crew.line(done).kind == ListEntryLine::Kind::Data && packed.status != PackedListEntry::Status::Packed) {
            outcome.status = PackListOutcome::Status::Refused;
            outcome.reason = reasonOf(packed.status);
            outcome.systemError = packed.systemError;
            break;
        }
        if (!placePacked(d, done, crew, headerSize, inMemory)) {
            outcome.status = PackListOutcome::Status::Refused;
            outcome.reason = Reason::TooLarge;
            break;
        }
        if (laidOut)
            laidOut(done, finalHeaderSize);
        tick();
    }
    if (outcome.status == PackListOutcome::Status::Packed && readingCancelled) {
        outcome.status = PackListOutcome::Status::Cancelled;
    } else if (outcome.status == PackListOutcome::Status::Packed && !missingFile.empty()) {
        outcome.status = PackListOutcome::Status::Refused;
        outcome.reason = Reason::SourceUnreadable;
        outcome.systemError = missingError;
    } else if (outcome.status == PackListOutcome::Status::Packed && badLine) {
        outcome.status = PackListOutcome::Status::Refused;
        outcome.reason = Reason::BadLine;
    }
    crew.stopFrom(done);
    if (outcome.status != PackListOutcome::Status::Packed) {
        outcome.failedEntry = done;
        if (done < count)
            outcome.dataFile = crew.line(done).source;
        else if (outcome.reason == Reason::SourceUnreadable)
            outcome.dataFile = missingFile;
        int removeError = 0;
        for (const std::string& file : crew.packedFiles())
            removeFile(file.c_str(), removeError);
    }
    return outcome;
}

bool writeMemoryPacked(std::FILE* archive, const MemoryPackedEntries& packed, const ArchiveDirectory& d, ui32 entry,
                       int& systemError)
{
    systemError = 0;
    const std::vector<unsigned char>& data = packed.data[entry];
    if (data.size() != d.sizes[entry])
        return false;
    return data.empty() || writeTo(archive, data.data(), data.size(), systemError);
}

// A build that failed while reading lines has entries only for the lines
// read, fewer than entryCount.
void removePackedFiles(const ArchiveDirectory& d, const char* listDirectory, ui32 from,
                       const MemoryPackedEntries* inMemory)
{
    const std::size_t entries = std::min<std::size_t>({d.entryCount, d.names.size(), d.sizes.size()});
    for (ui32 i = from; i < entries; ++i) {
        if (inMemory && i < inMemory->inMemory.size() && inMemory->inMemory[i])
            continue;
        char packed[PathBufferSize] = "";
        int removeError = 0;
        if (!isPointerEntry(d, i) && appendPath(packed, listDirectory) && appendPath(packed, d.names[i].data()))
            removeFile(packed, removeError);
    }
}

} // namespace qel
