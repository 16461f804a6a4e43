// The first phase of a build on several threads.
#include "ops/parallelpack.h"

#include "content/filestreams.h"
#include "format/paths.h"
#include "ops/folderlinks.h"
#include "ops/ingest.h"
#include "format/listfile.h"
#include "ops/packingcrew.h"
#include "platform/pathtext.h"
#include "platform/fileio.h"
#include "platform/streamio.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qel {

namespace {

// Failed when path leads to no regular file: packListEntry then refuses
// the entry as unreadable, since a data file is only opened if it is one.
// The reason is the system's when path leads nowhere, else 0.
SystemResult canBeDataFile(const std::string& path)
{
    return isRegularFile(path.c_str());
}

// Counts the entry lines of list from entry index from on, reading them as
// readListEntryLine does but keeping none: up to entryCount, the end
// marker (which lowers entryCount as it does there) or the first line it
// refuses.
ui32 countEntryLines(EntryDirectory& d, std::FILE* list, ui32 from, const char* listDirectory, bool windowsNames,
                     PathLimit limit)
{
    ui32 index = from;
    char line[ListLineMax + 1];
    ListLineParts parts;
    for (; index < d.entryCount; ++index) {
        // a line that cannot be read ends the count
        if (readListLine(list, line).kind() != ListLine::Text ||
            !splitListLine(line, listDirectory, d.archivePath.c_str(), parts, windowsNames, limit))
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
// then those of the last line sharing it, read from the packed file it
// made or, with working files, from where that line's data are held.
bool placePacked(EntryDirectory& d, ui32 index, PackingCrew& crew, ui32& headerSize, HeldPackedEntries* held)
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
        held->memory.held.fetch_sub(packed.data.size());
        packed.data = {};
    } else if (packed.inMemory) {
        held->data[index] = std::move(packed.data);
        held->inMemory[index] = 1;
    } else if (packed.workingFile) {
        held->inWorkingFile[index] = WorkingRange{packed.workingFile, packed.workingOffset};
    }
    if (held && held->workingFiles)
        held->packedFileHolder[index] = crew.lastSharer(index);
    return true;
}

// What reading the lines stopped at, short of the count or the end marker.
struct ReadingEnd {
    bool cancelled = false;
    PackFailure lineFailure = PackFailure::None; // a line refused, or no memory to hold it
    ListLineRefusal lineRefusal = ListLineRefusal::None; // why the line was refused
    // the first data file refused (SourceUnreadable: it is not there;
    // LinkOutside: it leads out of the list's folder, to linkTarget)
    std::string refusedFile;
    PackFailure refusal = PackFailure::None;
    int refusalError = 0;
    std::string linkTarget;
};

// The state one packListEntries call shares between its steps: done
// entries are laid out, of total for the progress.
struct ListPacking {
    EntryDirectory& d;
    const char* listDirectory;
    bool windowsNames;
    PathLimit limit;
    FolderLinks* links; // null when links are followed
    const std::atomic<bool>& cancel;
    const PackListProgress& progress;
    PackingCrew& crew;
    ui32 done = 0;
    ui32 total = 0;

    void tick() const
    {
        if (progress)
            progress(done, total);
    }
};

// Whether a data line is refused before it is packed, as the window's path
// refuses it: a symlink that leads out of the list's folder (looked at
// first), or a file that is not there. end then says which.
bool refusedDataFile(ListPacking& p, const ListEntryLine& line, ReadingEnd& end)
{
    if (p.links && p.links->leadsOut(line.source, end.linkTarget)) {
        end.refusal = PackFailure::LinkOutside;
    } else {
        const SystemResult dataFile = canBeDataFile(line.source);
        if (dataFile)
            return false;
        end.refusal = PackFailure::SourceUnreadable;
        end.refusalError = dataFile.systemError();
    }
    end.refusedFile = line.source;
    return true;
}

// Every line is read first, while the other threads pack the lines read,
// so a bad line is found here, and refused only if no earlier entry fails.
// A data file refused before packing (one that is not there) ends the
// reading too: no entry after it is ever laid out, so the lines that
// follow are only counted, for the progress total, and a list of many
// lines naming missing files costs no memory for them. finalHeaderSize
// grows by the record of every line read.
ReadingEnd handLinesOver(ListPacking& p, std::FILE* list, std::uint64_t& finalHeaderSize)
{
    ReadingEnd end;
    for (ui32 i = 0; i < p.d.entryCount; ++i) {
        if (p.cancel.load()) {
            end.cancelled = true;
            break;
        }
        ListEntryLine line;
        end.lineFailure =
            readListEntryLine(p.d, list, i, p.listDirectory, line, end.lineRefusal, p.windowsNames, p.limit);
        if (end.lineFailure != PackFailure::None)
            break;
        if (line.kind == ListEntryLine::Kind::End)
            break;
        if (line.kind == ListEntryLine::Kind::Data && refusedDataFile(p, line, end)) {
            p.total = i + 1 + countEntryLines(p.d, list, i + 1, p.listDirectory, p.windowsNames, p.limit);
            break;
        }
        finalHeaderSize += listEntryRecordBytes(p.d, i, line);
        p.crew.add(std::move(line));
        if (i % 1024 == 1023)
            p.tick();
    }
    p.crew.closeAdding();
    if (end.refusedFile.empty())
        p.total = p.crew.lines();
    return end;
}

// Lays the entries the crew packed out in list order, up to the first one
// refused or a cancel, which outcome then tells.
void layOutPacked(ListPacking& p, ui32& headerSize, std::uint64_t finalHeaderSize, HeldPackedEntries* held,
                  const PackListLaidOut& laidOut, PackListOutcome& outcome)
{
    const std::function<void()> tick = [&p] { p.tick(); };
    for (const ui32 count = p.crew.lines(); p.done < count; ++p.done) {
        if (!p.crew.await(p.done, tick)) {
            outcome.status = PackListOutcome::Status::Cancelled;
            return;
        }
        const PackedListEntry& packed = p.crew.result(p.done);
        if (p.crew.line(p.done).kind == ListEntryLine::Kind::Data && packed.failure != PackFailure::None) {
            outcome.status = PackListOutcome::Status::Refused;
            outcome.reason = packed.failure;
            outcome.systemError = packed.systemError;
            return;
        }
        if (!placePacked(p.d, p.done, p.crew, headerSize, held)) {
            outcome.status = PackListOutcome::Status::Refused;
            outcome.reason = PackFailure::TooLarge;
            return;
        }
        if (laidOut)
            laidOut(p.done, finalHeaderSize);
        p.tick();
    }
}

// Where reading stopped short, the packing fails, unless an entry before
// it failed first.
void endOfReading(const ReadingEnd& end, PackListOutcome& outcome)
{
    if (outcome.status != PackListOutcome::Status::Packed)
        return;
    if (end.cancelled) {
        outcome.status = PackListOutcome::Status::Cancelled;
    } else if (!end.refusedFile.empty()) {
        outcome.status = PackListOutcome::Status::Refused;
        outcome.reason = end.refusal;
        outcome.systemError = end.refusalError;
        outcome.linkTarget = end.linkTarget;
    } else if (end.lineFailure != PackFailure::None) {
        outcome.status = PackListOutcome::Status::Refused;
        outcome.reason = end.lineFailure;
        outcome.lineRefusal = end.lineRefusal;
    }
}

// After a refusal or a cancel at entry failed: names it and its data file,
// and removes every packed file the crew made.
void undoPacking(PackingCrew& crew, ui32 failed, const ReadingEnd& end, PackListOutcome& outcome)
{
    outcome.failedEntry = failed;
    if (failed < crew.lines())
        outcome.dataFile = crew.line(failed).source;
    else if (!end.refusedFile.empty() && outcome.reason == end.refusal)
        outcome.dataFile = end.refusedFile;
    for (const std::string& file : crew.packedFiles())
        static_cast<void>(removeFile(file.c_str()));
}

} // namespace

PackListOutcome packListEntries(EntryDirectory& d, std::FILE* list, const char* listDirectory, ui32& headerSize,
                                unsigned threads, const std::atomic<bool>& cancel, const PackListProgress& progress,
                                HeldPackedEntries* held, const PackListLaidOut& laidOut, bool windowsNames,
                                bool followLinks, PathLimit limit)
{
    PackTargets targets;
    targets.memory = held && held->memory.limit > 0 ? &held->memory : nullptr;
    targets.workingFiles = held ? held->workingFiles : nullptr;
    PackingCrew crew(cancel, targets);
    crew.start(threads == 0 ? 1 : threads);
    FolderLinks links(listDirectory);
    ListPacking packing{d, listDirectory, windowsNames, limit, followLinks ? nullptr : &links, cancel, progress,
                        crew, 0, d.entryCount};

    std::uint64_t finalHeaderSize = headerSize;
    const ReadingEnd end = handLinesOver(packing, list, finalHeaderSize);
    PackListOutcome outcome;
    // Without the memory for the entries the build cannot go on, and laying
    // out those read would ask for more: the packing fails at once.
    if (end.lineFailure != PackFailure::OutOfMemory) {
        if (held) {
            held->data.assign(crew.lines(), {});
            held->inMemory.assign(crew.lines(), 0);
            held->inWorkingFile.assign(crew.lines(), WorkingRange());
            held->packedFileHolder.assign(crew.lines(), 0);
        }
        layOutPacked(packing, headerSize, finalHeaderSize, held, laidOut, outcome);
    }
    endOfReading(end, outcome);
    crew.stopFrom(packing.done);
    if (outcome.status != PackListOutcome::Status::Packed)
        undoPacking(crew, packing.done, end, outcome);
    return outcome;
}

SystemResult writeMemoryPacked(std::FILE* archive, const HeldPackedEntries& packed, const EntryDirectory& d,
                               ui32 entry)
{
    const std::vector<unsigned char>& data = packed.data[entry];
    if (data.size() != d.sizes[entry])
        return SystemResult::failure(0);
    return data.empty() ? SystemResult() : writeTo(archive, data.data(), data.size());
}

// A build that failed while reading lines has entries only for the lines
// read, fewer than entryCount. A file of a packed file's name in a build
// through working files is none the build made: it stays.
void removePackedFiles(const EntryDirectory& d, const char* listDirectory, ui32 from,
                       const HeldPackedEntries* held)
{
    if (held && held->workingFiles)
        return;
    const std::size_t entries = std::min<std::size_t>({d.entryCount, d.names.size(), d.sizes.size()});
    for (ui32 i = from; i < entries; ++i) {
        if (held && i < held->inMemory.size() && held->inMemory[i])
            continue;
        if (!isPointerEntry(d, i))
            static_cast<void>(
                removeFile((listDirectory + pathTextOf(d.names[i].data(), std::strlen(d.names[i].data()))).c_str()));
    }
}

} // namespace qel
