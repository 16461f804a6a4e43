// Writing an archive from a plan of kept entries, data files and pointer
// entries: every entry is laid out (data files packed as the build packs
// them), then the writer puts down the header and directory and every
// entry's data follows, copied from the source archive or the packed file.
#include "rewritearchive.h"

#include "entrydata.h"
#include "entryreader.h"
#include "helpers.h"
#include "listentry.h"
#include "openarchive.h"

#include <cerrno>
#include <cstring>

namespace qel {

namespace {

const char* const FailureTexts[] = {
    "",
    "the archive cannot be opened again",
    "the archive changed on disk since it was read; run the command again",
    ("the archive changed on disk, or another file took its name, while the new archive was written; the new "
     "archive was discarded and what is there now was kept"),
    "an entry's data reach past the end of the archive, which is damaged",
    ("an entry the archive does not hold, or a name, path or file name a list file could not carry (over 255 "
     "bytes with .h4d, ending in .h4d, or holding '|')"),
    "is missing, not a regular file, or cannot be read",
    "grew or shrank while it was packed; run the command again once nothing writes to it",
    "could not be packed",
    "the archive would pass 4 GiB, the most its offsets can address",
    "the new archive could not be created in its folder",
    "the archive could not be read or the new archive could not be written",
    "the new archive could not be completed",
};

RewriteFailure failureOf(PackedListEntry::Status status)
{
    switch (status) {
    case PackedListEntry::Status::SourceUnreadable:
        return RewriteFailure::FileUnreadable;
    case PackedListEntry::Status::SourceTooLarge:
        return RewriteFailure::TooLarge;
    case PackedListEntry::Status::SourceChanged:
        return RewriteFailure::FileChanged;
    case PackedListEntry::Status::PackFailed:
    case PackedListEntry::Status::Packed:
        break;
    }
    return RewriteFailure::PackFailed;
}

class RewriteRun {
public:
    RewriteRun(const RewritePlan& plan, const ArchiveDirectory* source, const char* targetPath,
               const RewriteProgress& progress, const BlockProgress& block)
        : plan_(plan), source_(source), targetPath_(targetPath), progress_(progress), block_(block),
          packedFiles_(plan.size())
    {
        // a false answer from the caller's callback stops the entry under
        // way; it is told from a failure by the flag
        work_.blockProgress = [this](std::uint64_t bytes) {
            if (block_ && !block_(bytes))
                blockStopped_ = true;
            return !blockStopped_;
        };
    }

    RewriteOutcome run();

private:
    bool openSource();
    bool takeTarget();
    bool mayReplace();
    bool finish(std::FILE* archive);
    bool layOut();
    bool placeKept(ui32 entry, ui32 kept);
    bool placeFile(ui32 entry, const std::string& file);
    bool placePointer(ui32 entry, const PlannedEntry& planned);
    void nameEntry(ui32 entry, const char* name);
    bool writeData(std::FILE* archive);
    bool writeEntryData(std::FILE* archive, ui32 entry);
    bool copyKeptData(std::FILE* archive, ui32 kept);
    bool fail(RewritePhase phase, RewriteFailure failure, ui32 entry, const std::string& file, int systemError);
    bool stop(RewritePhase phase, ui32 entry);
    bool entryDone(RewritePhase phase, ui32 done, ui32 steps);

    const RewritePlan& plan_;
    const ArchiveDirectory* source_;
    const char* targetPath_;
    std::string linkedTarget_; // what targetPath_ points at once a link of it was followed
    bool inPlace_ = false;     // targetPath_ is source_'s own file
    const RewriteProgress& progress_;
    const BlockProgress& block_;
    ArchiveDirectory work_;
    FileHandle sourceStream_;
    WorkingFolder scratch_;
    std::vector<std::string> packedFiles_; // per entry: its packed file, empty when it has none
    ui32 headerSize_ = ArchiveHeaderBytes;
    bool blockStopped_ = false;
    bool kernelCopies_ = true; // until the file systems refuse a copy_file_range
    RewriteOutcome outcome_;
};

bool RewriteRun::fail(RewritePhase phase, RewriteFailure failure, ui32 entry, const std::string& file,
                      int systemError)
{
    if (blockStopped_)
        return stop(phase, entry);
    outcome_.status = RewriteOutcome::Status::Failed;
    outcome_.phase = phase;
    outcome_.failure = failure;
    outcome_.entry = entry;
    outcome_.file = file;
    outcome_.systemError = systemError;
    return false;
}

bool RewriteRun::stop(RewritePhase phase, ui32 entry)
{
    outcome_.status = RewriteOutcome::Status::Stopped;
    outcome_.phase = phase;
    outcome_.failure = RewriteFailure::None;
    outcome_.entry = entry;
    return false;
}

bool RewriteRun::entryDone(RewritePhase phase, ui32 done, ui32 steps)
{
    return !progress_.entryDone || progress_.entryDone(phase, done, steps);
}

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
    int openError = 0;
    switch (openLoadedArchive(*source_, sourceStream_, openError)) {
    case ArchiveStatus::Loaded:
        return true;
    case ArchiveStatus::Changed:
        return fail(RewritePhase::Source, RewriteFailure::SourceChanged, 0, source_->archivePath, 0);
    default:
        return fail(RewritePhase::Source, RewriteFailure::SourceUnreadable, 0, source_->archivePath, openError);
    }
}

// A rewrite of the loaded archive's own file (its path, or one that leads
// to it) is one in place: a symlink naming it stays, and the file it leads
// to is replaced, as an editor saving through a link does. Any other
// target is replaced as it stands.
bool RewriteRun::takeTarget()
{
    FileKey key;
    inPlace_ = source_ && (std::strcmp(targetPath_, source_->archivePath) == 0 ||
                           (fileKeyOf(targetPath_, true, key) && key.device == source_->identity.device &&
                            key.inode == source_->identity.inode));
    if (!inPlace_)
        return true;
    int systemError = 0;
    if (!linkedFile(targetPath_, linkedTarget_, systemError))
        return fail(RewritePhase::Source, RewriteFailure::SourceUnreadable, 0, targetPath_, systemError);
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
    if (!entryDone(RewritePhase::Finish, steps, steps))
        return stop(RewritePhase::Finish, steps);
    if (!inPlace_)
        return true;
    FileIdentity now;
    int systemError = 0;
    if (identityAt(targetPath_, now, systemError) && now == source_->identity)
        return true;
    return fail(RewritePhase::Finish, RewriteFailure::TargetChanged, steps, targetPath_, systemError);
}

// Puts the complete archive in place, or records why it was not.
bool RewriteRun::finish(std::FILE* archive)
{
    bool calledOff = false;
    const auto lastCheck = [this, &calledOff] {
        calledOff = !mayReplace();
        return !calledOff;
    };
    errno = 0;
    if (work_.finishArchive(archive, true, lastCheck))
        return true;
    if (!calledOff)
        fail(RewritePhase::Finish, RewriteFailure::CannotFinish, work_.entryCount, targetPath_, errno);
    return false;
}

// Every entry gets its record and its place behind the previous entry's
// data, in plan order; data files are packed on the way.
bool RewriteRun::layOut()
{
    const ui32 steps = work_.entryCount;
    if (progress_.phaseStarted)
        progress_.phaseStarted(RewritePhase::Pack, steps);
    for (ui32 i = 0; i < steps; ++i) {
        const PlannedEntry& planned = plan_[i];
        bool placed = false;
        switch (planned.kind) {
        case PlannedEntry::Kind::Kept:
            placed = placeKept(i, planned.keptIndex);
            break;
        case PlannedEntry::Kind::File:
            placed = placeFile(i, planned.file);
            break;
        case PlannedEntry::Kind::Pointer:
            placed = placePointer(i, planned);
            break;
        }
        if (!placed)
            return false;
        if (!entryDone(RewritePhase::Pack, i + 1, steps))
            return stop(RewritePhase::Pack, i + 1);
    }
    return true;
}

// The record is copied whole; only the offset is the new archive's.
bool RewriteRun::placeKept(ui32 entry, ui32 kept)
{
    const ArchiveDirectory& s = *source_;
    if (kept >= s.entryCount)
        return fail(RewritePhase::Pack, RewriteFailure::BadEntry, entry, s.archivePath, 0);
    if (!isPointerEntry(s, kept) && !entryDataInFile(s, kept, s.identity.size))
        return fail(RewritePhase::Pack, RewriteFailure::SourceDamaged, entry, s.archivePath, 0);
    const std::uint64_t offset =
        entry == 0 ? 0 : static_cast<std::uint64_t>(work_.offsets[entry - 1]) + work_.sizes[entry - 1];
    const std::uint64_t headerSize =
        static_cast<std::uint64_t>(headerSize_) + RecordFixedBytes + s.nameLengths[kept] + s.pathLengths[kept];
    if (headerSize + offset + s.sizes[kept] > MaxArchiveBytes)
        return fail(RewritePhase::Pack, RewriteFailure::TooLarge, entry, s.archivePath, 0);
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

// The build's own steps for a data line naming the file: its name and type,
// its packed file (here in the working folder) and its place.
bool RewriteRun::placeFile(ui32 entry, const std::string& file)
{
    ListLineParts parts;
    if (!splitDataFilePath(file.c_str(), targetPath_, parts))
        return fail(RewritePhase::Pack, RewriteFailure::BadEntry, entry, file, 0);
    if (scratch_.prefix().empty()) {
        int systemError = 0;
        if (!scratch_.open(targetPath_, systemError))
            return fail(RewritePhase::Pack, RewriteFailure::CannotCreate, entry, targetPath_, systemError);
    }
    nameEntry(entry, parts.name);

    ListEntryLine line;
    line.kind = ListEntryLine::Kind::Data;
    line.source = parts.source;
    line.packed = scratch_.prefix() + std::to_string(entry) + PackedExtension;
    line.type = work_.types[entry];
    errno = 0;
    const PackedListEntry packed = packListEntry(line, work_.blockProgress);
    if (packed.status != PackedListEntry::Status::Packed)
        return fail(RewritePhase::Pack, failureOf(packed.status), entry, file, errno);
    if (!placeListEntry(work_, entry, line, packed, headerSize_))
        return fail(RewritePhase::Pack, RewriteFailure::TooLarge, entry, file, 0);
    if (packed.packedBytes > 0)
        packedFiles_[entry] = line.packed;
    return true;
}

// The name as a list line gives it, and the type that name stands for.
void RewriteRun::nameEntry(ui32 entry, const char* name)
{
    std::strcpy(work_.names[entry].data(), name);
    work_.nameLengths[entry] = static_cast<std::uint16_t>(std::strlen(name));
    work_.classify(entry);
}

bool RewriteRun::placePointer(ui32 entry, const PlannedEntry& planned)
{
    ListLineParts parts;
    if (!splitPointerEntry(planned.name.c_str(), planned.path.c_str(), parts))
        return fail(RewritePhase::Pack, RewriteFailure::BadEntry, entry, "", 0);
    nameEntry(entry, parts.name);
    ListEntryLine line;
    line.kind = ListEntryLine::Kind::Pointer;
    line.path = parts.path;
    if (!placeListEntry(work_, entry, line, PackedListEntry(), headerSize_))
        return fail(RewritePhase::Pack, RewriteFailure::TooLarge, entry, "", 0);
    return true;
}

bool RewriteRun::writeData(std::FILE* archive)
{
    const ui32 steps = work_.entryCount;
    if (progress_.phaseStarted)
        progress_.phaseStarted(RewritePhase::Write, steps);
    for (ui32 i = 0; i < steps; ++i) {
        if (!writeEntryData(archive, i))
            return false;
        if (!entryDone(RewritePhase::Write, i + 1, steps))
            return stop(RewritePhase::Write, i + 1);
    }
    return true;
}

// Exactly the entry's size is copied: a kept entry's stored bytes from the
// source archive, a packed file that must hold no more and no less.
bool RewriteRun::writeEntryData(std::FILE* archive, ui32 entry)
{
    if (isPointerEntry(work_, entry))
        return true;
    const PlannedEntry& planned = plan_[entry];
    errno = 0;
    if (planned.kind == PlannedEntry::Kind::Kept) {
        if (!copyKeptData(archive, planned.keptIndex))
            return fail(RewritePhase::Write, RewriteFailure::WriteFailed, entry, targetPath_, errno);
        return true;
    }
    const std::string& packedPath = packedFiles_[entry];
    FileHandle packed = openInputFile(packedPath.c_str());
    if (!packed || !copyStreamBytes(packed.get(), work_.sizes[entry], archive, work_.blockProgress) ||
        std::fgetc(packed.get()) != EOF || std::ferror(packed.get()))
        return fail(RewritePhase::Write, RewriteFailure::WriteFailed, entry, targetPath_, errno);
    packed.reset();
    std::remove(packedPath.c_str());
    return true;
}

// Inside the kernel where the file systems allow it: an update then costs
// about a copy of the archive. Otherwise through a buffer.
bool RewriteRun::copyKeptData(std::FILE* archive, ui32 kept)
{
    std::FILE* source = sourceStream_.get();
    const std::uint64_t offset = source_->offsets[kept];
    const ui32 size = source_->sizes[kept];
    if (kernelCopies_) {
        switch (copyFileRange(source, offset, size, archive, work_.blockProgress)) {
        case RangeCopy::Copied:
            return true;
        case RangeCopy::Failed:
            return false;
        case RangeCopy::Unsupported:
            kernelCopies_ = false;
            break;
        }
    }
    return fseeko(source, static_cast<off_t>(offset), SEEK_SET) == 0 &&
           copyStreamBytes(source, size, archive, work_.blockProgress);
}

RewriteOutcome RewriteRun::run()
{
    if (!pathFits(targetPath_)) {
        fail(RewritePhase::Source, RewriteFailure::CannotCreate, 0, targetPath_ ? targetPath_ : "", ENAMETOOLONG);
        return outcome_;
    }
    if (plan_.size() > MaxArchiveBytes / RecordFixedBytes) {
        fail(RewritePhase::Source, RewriteFailure::TooLarge, 0, targetPath_, 0);
        return outcome_;
    }
    if (!openSource() || !takeTarget())
        return outcome_;
    std::strcpy(work_.archivePath, targetPath_);
    if (!work_.allocate(static_cast<ui32>(plan_.size()))) {
        fail(RewritePhase::Pack, RewriteFailure::TooLarge, 0, targetPath_, ENOMEM);
        return outcome_;
    }
    if (!layOut())
        return outcome_;

    errno = 0;
    std::FILE* archive = work_.writeArchiveHeader(headerSize_);
    if (!archive) {
        fail(RewritePhase::Header, RewriteFailure::CannotCreate, 0, targetPath_, errno);
        return outcome_;
    }
    if (!writeData(archive)) {
        work_.finishArchive(archive, false);
        return outcome_;
    }
    const off_t written = ftello(archive);
    if (!finish(archive))
        return outcome_;
    outcome_.status = RewriteOutcome::Status::Written;
    outcome_.phase = RewritePhase::Finish;
    outcome_.entries = work_.entryCount;
    outcome_.bytes = written < 0 ? 0 : static_cast<std::uint64_t>(written);
    return outcome_;
}

} // namespace

const char* describeRewriteFailure(RewriteFailure failure)
{
    return FailureTexts[static_cast<int>(failure)];
}

RewriteOutcome rewriteArchive(const RewritePlan& plan, const ArchiveDirectory* source, const char* targetPath,
                              const RewriteProgress& progress, const BlockProgress& block)
{
    return RewriteRun(plan, source, targetPath, progress, block).run();
}

} // namespace qel
