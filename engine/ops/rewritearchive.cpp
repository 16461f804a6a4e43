// Writing an archive from a plan of kept entries, data files and pointer
// entries: every entry is laid out (data files packed as the build packs
// them, on the build's packing threads), then the writer puts down the
// header and directory and every entry's data follows, copied from the
// source archive, from memory or from a working file.
#include "ops/rewritearchive.h"

#include "content/entryreader.h"
#include "content/filestreams.h"
#include "format/paths.h"
#include "ops/ingest.h"
#include "format/openarchive.h"
#include "ops/packingcrew.h"
#include "base/systemerror.h"
#include "platform/fileio.h"
#include "platform/streamio.h"
#include "platform/systemerrors.h"
#include "platform/workingfiles.h"

#include <atomic>
#include <cstring>

namespace qel {

namespace {

// Whether a copy into archive that failed with the system's reason error
// failed writing it rather than reading: a write the stream saw fail, or a
// reason only a write gives (a kernel copy reports either side's).
bool failedWriting(std::FILE* archive, int error)
{
    return std::ferror(archive) || isOutOfRoom(error);
}

class RewriteRun : PhaseRun<RewriteOutcome> {
public:
    RewriteRun(const RewritePlan& plan, const EntryDirectory* source, const char* targetPath,
               const RewriteProgress& progress, const BlockProgress& block, unsigned threads)
        : PhaseRun(progress, block), plan_(plan), source_(source), targetPath_(targetPath),
          threads_(threads == 0 ? 1 : threads), workingFiles_(targetPath ? targetPath : ""), lines_(plan.size()),
          packed_(plan.size())
    {
        work_.blockProgress = stoppingBlock();
    }

    RewriteOutcome run();

private:
    // The checks, the source and the target, and the entries made; false
    // with the outcome recorded.
    bool prepare();
    // The header, every entry's data and the archive put in place; false
    // with the outcome recorded.
    bool writeArchive(std::uint64_t& bytes);
    bool openSource();
    bool takeTarget();
    bool mayReplace();
    bool finish(std::FILE* archive);
    bool layOut();
    ui32 handOver(PackingCrew& crew);
    bool placeKept(ui32 entry, ui32 kept);
    bool placeFile(ui32 entry, PackingCrew& crew, const std::function<void()>& tick);
    bool placePointer(ui32 entry);
    void nameEntry(ui32 entry, const char* name);
    bool writeData(std::FILE* archive);
    bool writeEntryData(std::FILE* archive, ui32 entry);
    bool writePackedData(std::FILE* archive, ui32 entry);

    const RewritePlan& plan_;
    const EntryDirectory* source_;
    const char* targetPath_;
    std::string linkedTarget_; // what targetPath_ points at once a link of it was followed
    bool inPlace_ = false;     // targetPath_ is source_'s own file
    const unsigned threads_;
    EntryDirectory work_;
    FileHandle sourceStream_;
    WorkingFiles workingFiles_;
    PackMemory memory_{MemoryPackLimit};
    std::vector<ListEntryLine> lines_;     // per entry: a data file's or a pointer's line
    std::vector<ui32> crewIndex_;          // per entry: a data file's line in the packing crew
    std::vector<PackedListEntry> packed_;  // per entry: a data file's packed data, in memory or a working file
    ui32 headerSize_ = ArchiveHeaderBytes;
    RangeCopier copier_; // an update then costs about a copy of the archive
};

// The source is checked even when no entry of it is kept: the plan was
// made from what it held. The stream stays open until the new archive is
// complete, so the old file is read even after a rename put another in its
// place.
bool RewriteRun::openSource()
{
    if (!source_) {
        for (ui32 i = 0; i < plan_.size(); ++i) {
            if (plan_[i].kind == PlannedEntry::Kind::Kept)
                return fail(RewritePhase::Source, RewriteFailure::BadEntry, i, "", 0);
        }
        return true;
    }
    const KindResult<ArchiveStatus> opened = openLoadedArchive(*source_, sourceStream_);
    switch (opened.kind()) {
    case ArchiveStatus::Loaded:
        return true;
    case ArchiveStatus::Changed:
        return fail(RewritePhase::Source, RewriteFailure::SourceChanged, 0, source_->archivePath, 0);
    default:
        return fail(RewritePhase::Source, RewriteFailure::SourceUnreadable, 0, source_->archivePath, opened.systemError());
    }
}

// A rewrite of the loaded archive's own file (its path, or one that leads
// to it) is one in place: a symlink naming it stays, and the file it leads
// to is replaced, as an editor saving through a link does. Any other
// target is replaced as it stands.
bool RewriteRun::takeTarget()
{
    FileKey key;
    inPlace_ = source_ && (targetPath_ == source_->archivePath ||
                           (fileKeyOf(targetPath_, true, key) && key.device == source_->identity.device &&
                            key.inode == source_->identity.inode));
    if (!inPlace_)
        return true;
    const SystemResult followed = linkedFile(targetPath_, linkedTarget_);
    if (!followed)
        return fail(RewritePhase::Source, RewriteFailure::SourceUnreadable, 0, targetPath_, followed.systemError());
    targetPath_ = linkedTarget_.c_str();
    return true;
}

// Asked right before the complete new archive takes the old one's place:
// the caller may still stop the rewrite (a signal that came during the
// sync), and a rewrite in place goes on only while the file there is the
// very archive loaded, unchanged, so that nothing another program wrote
// meanwhile is lost. False with the outcome recorded otherwise.
bool RewriteRun::mayReplace()
{
    const ui32 steps = work_.entryCount;
    if (!carryOn(RewritePhase::Finish, steps, steps))
        return false;
    if (!inPlace_)
        return true;
    FileIdentity now;
    const SystemResult known = identityAt(targetPath_, now);
    if (known && now == source_->identity)
        return true;
    return fail(RewritePhase::Finish, RewriteFailure::TargetChanged, steps, targetPath_, known.systemError());
}

// Puts the complete archive in place, or records why it was not.
bool RewriteRun::finish(std::FILE* archive)
{
    bool calledOff = false;
    const auto lastCheck = [this, &calledOff] {
        calledOff = !mayReplace();
        return !calledOff;
    };
    const SystemResult completed = work_.completeArchive(archive, true, lastCheck);
    if (completed)
        return true;
    if (!calledOff)
        fail(RewritePhase::Finish, RewriteFailure::CannotFinish, work_.entryCount, targetPath_, completed.systemError());
    return false;
}

// Every entry gets its record and its place behind the previous entry's
// data, in plan order. The data files are handed to the packing threads
// first, and packed while the entries before them are laid out; the
// caller's progress hears of the entries laid out, and stops the packing
// from the waits between.
bool RewriteRun::layOut()
{
    const ui32 steps = work_.entryCount;
    phaseStarted(RewritePhase::Pack, steps);
    std::atomic<bool> cancel{false};
    PackTargets targets;
    targets.memory = &memory_;
    targets.workingFiles = &workingFiles_;
    targets.block = work_.blockProgress;
    PackingCrew crew(cancel, targets);
    crew.start(threads_);
    const ui32 named = handOver(crew);
    ui32 done = 0;
    const std::function<void()> tick = [&] {
        if (!cancel.load() && !entryDone(RewritePhase::Pack, done, steps))
            cancel.store(true);
    };
    for (; done < steps; ++done) {
        const PlannedEntry& planned = plan_[done];
        if (done == named)
            return fail(RewritePhase::Pack, RewriteFailure::BadEntry, done, planned.file, 0);
        bool placed = false;
        switch (planned.kind) {
        case PlannedEntry::Kind::Kept:
            placed = placeKept(done, planned.keptIndex);
            break;
        case PlannedEntry::Kind::File:
            placed = placeFile(done, crew, tick);
            break;
        case PlannedEntry::Kind::Pointer:
            placed = placePointer(done);
            break;
        }
        if (!placed || !carryOn(RewritePhase::Pack, done + 1, steps))
            return false;
    }
    return true;
}

// Names the data file and pointer entries as list lines naming them would,
// and hands the data files' lines to the crew. Returns the first entry a
// list line could not carry (the plan's size when there is none): no
// entry from it on is handed over.
ui32 RewriteRun::handOver(PackingCrew& crew)
{
    crewIndex_.assign(plan_.size(), 0);
    ui32 entry = 0;
    for (; entry < plan_.size(); ++entry) {
        const PlannedEntry& planned = plan_[entry];
        ListLineParts parts;
        if (planned.kind == PlannedEntry::Kind::File) {
            // named as the plan spells the file's name, read from its path
            if (!splitListLine(planned.name.c_str(), "", nullptr, parts) ||
                parts.kind != ListEntryLine::Kind::Data || planned.file.empty() || planned.file == targetPath_)
                break;
            nameEntry(entry, parts.name);
            ListEntryLine& line = lines_[entry];
            line.kind = ListEntryLine::Kind::Data;
            line.source = planned.file;
            line.type = work_.types[entry];
            crewIndex_[entry] = crew.lines();
            crew.add(line);
        } else if (planned.kind == PlannedEntry::Kind::Pointer) {
            if (!splitPointerEntry(planned.name.c_str(), planned.path.c_str(), parts))
                break;
            nameEntry(entry, parts.name);
            lines_[entry].kind = ListEntryLine::Kind::Pointer;
            lines_[entry].path = parts.path;
        }
    }
    crew.closeAdding();
    return entry;
}

// The record is copied whole; only the offset is the new archive's. A
// name or path that load cut is not the record's, so such an entry is no
// copy and is refused.
bool RewriteRun::placeKept(ui32 entry, ui32 kept)
{
    const EntryDirectory& s = *source_;
    if (kept >= s.entryCount || nameWasCut(s, kept) || pathWasCut(s, kept))
        return fail(RewritePhase::Pack, RewriteFailure::BadEntry, entry, s.archivePath, 0);
    if (!isPointerEntry(s, kept) && !entryDataInFile(s, kept, s.identity.size))
        return fail(RewritePhase::Pack, RewriteFailure::SourceDamaged, entry, s.archivePath, 0);
    const std::uint64_t offset =
        entry == 0 ? 0 : static_cast<std::uint64_t>(work_.offsets[entry - 1]) + work_.sizes[entry - 1];
    const std::uint64_t headerSize = headerSize_ + recordBytes(s.nameLengths[kept], s.pathLengths[kept]);
    if (headerSize + offset + s.sizes[kept] > MaxArchiveBytes)
        return failPacking(RewritePhase::Pack, PackFailure::TooLarge, entry, s.archivePath, 0);
    work_.offsets[entry] = static_cast<ui32>(offset);
    work_.sizes[entry] = s.sizes[kept];
    work_.types[entry] = s.types[kept];
    work_.nameLengths[entry] = s.nameLengths[kept];
    work_.names[entry] = s.names[kept];
    work_.pathLengths[entry] = s.pathLengths[kept];
    work_.paths[entry] = s.paths[kept];
    work_.unpackedSizes[entry] = s.unpackedSizes[kept];
    work_.dates[entry] = s.dates[kept];
    work_.extras[entry] = s.extras[kept];
    work_.compressions[entry] = s.compressions[kept];
    headerSize_ = static_cast<ui32>(headerSize);
    return true;
}

// The build's own steps for a data line naming the file: its name and type
// (given when it was handed over), its packed data and its place; then the
// plan's date.
bool RewriteRun::placeFile(ui32 entry, PackingCrew& crew, const std::function<void()>& tick)
{
    const ui32 index = crewIndex_[entry];
    if (!crew.await(index, tick))
        return stop(RewritePhase::Pack, entry);
    PackedListEntry& packed = crew.result(index);
    if (packed.failure != PackFailure::None) {
        const std::string file = packed.failure == PackFailure::WorkingFileFailed ? std::string(targetPath_)
                                                                                  : plan_[entry].file;
        return failPacking(RewritePhase::Pack, packed.failure, entry, file, packed.systemError);
    }
    if (!placeListEntry(work_, entry, lines_[entry], packed, headerSize_))
        return failPacking(RewritePhase::Pack, PackFailure::TooLarge, entry, plan_[entry].file, 0);
    packed_[entry] = std::move(packed);
    work_.dates[entry] = plan_[entry].date;
    return true;
}

// The name as a list line gives it, and the type that name stands for.
void RewriteRun::nameEntry(ui32 entry, const char* name)
{
    std::strcpy(work_.names[entry].data(), name);
    work_.nameLengths[entry] = static_cast<std::uint16_t>(std::strlen(name));
    work_.classify(entry);
}

// Named and given its path when the data files were handed over.
bool RewriteRun::placePointer(ui32 entry)
{
    if (!placeListEntry(work_, entry, lines_[entry], PackedListEntry(), headerSize_))
        return failPacking(RewritePhase::Pack, PackFailure::TooLarge, entry, "", 0);
    work_.dates[entry] = plan_[entry].date;
    return true;
}

bool RewriteRun::writeData(std::FILE* archive)
{
    const ui32 steps = work_.entryCount;
    phaseStarted(RewritePhase::Write, steps);
    for (ui32 i = 0; i < steps; ++i) {
        if (!writeEntryData(archive, i) || !carryOn(RewritePhase::Write, i + 1, steps))
            return false;
    }
    return true;
}

// Exactly the entry's size is copied: a kept entry's stored bytes from the
// source archive, a data file's packed data from memory or its working
// file. A failure is told by the side that failed.
bool RewriteRun::writeEntryData(std::FILE* archive, ui32 entry)
{
    if (isPointerEntry(work_, entry))
        return true;
    const PlannedEntry& planned = plan_[entry];
    if (planned.kind != PlannedEntry::Kind::Kept)
        return writePackedData(archive, entry);
    const SystemResult copied = copier_.copy(sourceStream_.get(), source_->offsets[planned.keptIndex],
                                             source_->sizes[planned.keptIndex], archive, work_.blockProgress);
    if (copied)
        return true;
    const int reason = copied.systemError();
    if (failedWriting(archive, reason))
        return fail(RewritePhase::Write, RewriteFailure::WriteFailed, entry, targetPath_, reason);
    return fail(RewritePhase::Write, RewriteFailure::ReadFailed, entry, source_->archivePath, reason);
}

// The data leave memory once written.
bool RewriteRun::writePackedData(std::FILE* archive, ui32 entry)
{
    PackedListEntry& packed = packed_[entry];
    const ui32 size = work_.sizes[entry];
    SystemResult written = SystemResult::failure(0);
    if (packed.inMemory) {
        if (packed.data.size() == size)
            written = writeTo(archive, packed.data.data(), size);
        std::vector<unsigned char>().swap(packed.data);
    } else if (packed.workingFile) {
        written =
            copier_.copy(packed.workingFile->stream.get(), packed.workingOffset, size, archive, work_.blockProgress);
    }
    if (written)
        return true;
    const int reason = written.systemError();
    if (failedWriting(archive, reason))
        return fail(RewritePhase::Write, RewriteFailure::WriteFailed, entry, targetPath_, reason);
    return failPacking(RewritePhase::Write, PackFailure::WorkingFileFailed, entry, targetPath_, reason);
}

bool RewriteRun::prepare()
{
    if (!targetPath_)
        return fail(RewritePhase::Source, RewriteFailure::CannotCreate, 0, "",
                    errorNumber(std::errc::no_such_file_or_directory));
    if (plan_.size() > MaxArchiveBytes / RecordFixedBytes)
        return failPacking(RewritePhase::Source, PackFailure::TooLarge, 0, targetPath_, 0);
    if (!openSource() || !takeTarget())
        return false;
    // refused before any entry is packed, not once the new archive is done
    if (isReadOnlyFile(targetPath_))
        return fail(RewritePhase::Source, RewriteFailure::CannotCreate, 0, targetPath_, readOnlyFileError());
    work_.archivePath = targetPath_;
    if (!work_.allocate(static_cast<ui32>(plan_.size()))) {
        failPacking(RewritePhase::Pack, PackFailure::OutOfMemory, 0, targetPath_,
                    errorNumber(std::errc::not_enough_memory));
        outcome_.unallocatedEntries = work_.unallocatedEntries;
        return false;
    }
    return layOut();
}

// bytes: the size of the archive written.
bool RewriteRun::writeArchive(std::uint64_t& bytes)
{
    std::FILE* archive = nullptr;
    const SystemResult started = work_.writeArchiveHeader(headerSize_, archive);
    if (!started)
        return fail(RewritePhase::Header, RewriteFailure::CannotCreate, 0, targetPath_, started.systemError());
    if (!writeData(archive)) {
        work_.finishArchive(archive, false);
        return false;
    }
    if (!streamPosition(archive, bytes))
        bytes = 0;
    return finish(archive);
}

RewriteOutcome RewriteRun::run()
{
    std::uint64_t bytes = 0;
    if (prepare() && writeArchive(bytes)) {
        outcome_.status = RewriteOutcome::Status::Written;
        outcome_.phase = RewritePhase::Finish;
        outcome_.entries = work_.entryCount;
        outcome_.bytes = bytes;
    }
    return outcome_;
}

} // namespace

RewriteOutcome rewriteArchive(const RewritePlan& plan, const EntryDirectory* source, const char* targetPath,
                              const RewriteProgress& progress, const BlockProgress& block, unsigned threads)
{
    return RewriteRun(plan, source, targetPath, progress, block, threads).run();
}

} // namespace qel
