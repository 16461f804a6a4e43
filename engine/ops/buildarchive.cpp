// The build operation: the three phases over a list, and why it ended.
#include "ops/buildarchive.h"

#include "ops/earlyappend.h"
#include "ops/folderlinks.h"
#include "platform/streams.h"
#include "content/filestreams.h"
#include "format/paths.h"
#include "ops/ingest.h"
#include "format/listfile.h"
#include "ops/parallelpack.h"
#include "platform/fileio.h"
#include "platform/systemerrors.h"
#include "platform/workingfiles.h"
#include "format/windowsnames.h"

#include "base/systemerror.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace qel {

namespace {

constexpr ui32 FirstEntryLine = 4;

// The run of one build: the working directory and what the callers gave.
class BuildRun : PhaseRun<BuildOutcome> {
public:
    BuildRun(const char* listPath, const BuildArchiveOptions& options, const BuildProgress& progress,
             const BlockProgress& block)
        : PhaseRun(progress, block), listPath_(listPath), options_(options), links_(std::string())
    {
        work_.blockProgress = stoppingBlock();
    }

    BuildOutcome run();

private:
    // The list and phase 1; false with the outcome recorded.
    bool packList();
    // Phases 2 and 3 and the archive put in place; false with the outcome
    // recorded.
    bool writeArchive();
    bool readHeader(FileHandle& list);
    void countIgnoredLines(std::FILE* list);
    // True, with the outcome recorded, when the list is refused for
    // UncountedLines.
    bool refusesUncountedLines(std::FILE* list);
    bool refusesCaseTwins();
    // The size of the regular file the archive will replace; false when
    // there is none.
    bool existingArchive(std::uint64_t& bytes) const;
    bool packInline(std::FILE* list);
    // Packs and lays out an entry line (not the end marker) read into entry.
    bool packLine(ui32 entry, const ListEntryLine& line);
    bool packOnThreads(std::FILE* list);
    // The new archive in archive, its header and directory written, its
    // stream behind the data of the first from entries; failed with the
    // system's reason, archive null, when it cannot be created.
    SystemResult startArchive(ui32& from, std::FILE*& archive);
    bool append(std::FILE* archive, ui32 from);
    SystemResult appendEntry(std::FILE* archive, ui32 index);
    SystemResult appendAsFromPackedFile(std::FILE* archive, ui32 index);
    SystemResult appendHeld(std::FILE* archive, ui32 index);
    SystemResult appendFromMemory(std::FILE* archive, ui32 index);
    void removePacked();
    std::string packedPath(ui32 entry) const { return listDirectory_ + work_.names[entry].data(); }

    const char* listPath_;
    const BuildArchiveOptions& options_;
    EntryDirectory work_;
    std::string listDirectory_;
    ui32 headerSize_ = 0;
    bool ignoredLinesCounted_ = false;
    FolderLinks links_; // of the list's folder, once its header is read
    std::unique_ptr<WorkingFiles> workingFiles_; // packIntoWorkingFiles
    std::unique_ptr<HeldPackedEntries> held_;    // packInMemory or packIntoWorkingFiles
    std::unique_ptr<EarlyAppend> earlyAppend_;   // with held_
    // with workingFiles_: per entry, whether an append took the data its
    // packed file would have held, as it would take the packed file away
    std::vector<unsigned char> packedFileTaken_;
    RangeCopier copier_;
};

void BuildRun::removePacked()
{
    if (options_.removePackedFiles)
        removePackedFiles(work_, listDirectory_.c_str(), 0, held_.get());
}

// Reads on past the lines the count took, up to the end marker, once.
// Called only when the packing took the count's every line, so the stream
// stands right after them.
void BuildRun::countIgnoredLines(std::FILE* list)
{
    if (ignoredLinesCounted_)
        return;
    ignoredLinesCounted_ = true;
    char line[ListLineMax + 1];
    for (;;) {
        // a line that cannot be read ends the count
        const ListLine read = readListLine(list, line).kind();
        if (read == ListLine::End || read == ListLine::Error)
            return;
        if (read == ListLine::Text && std::strcmp(line, ListEndLine) == 0)
            return;
        if (read == ListLine::TooLong || line[0] != '\0')
            ++outcome_.ignoredLines;
    }
}

bool BuildRun::existingArchive(std::uint64_t& bytes) const
{
    return isRegularFile(work_.archivePath.c_str()) && fileSize64(work_.archivePath.c_str(), bytes);
}

bool BuildRun::readHeader(FileHandle& list)
{
    if (!pathWithin(std::strlen(listPath_), options_.pathLimit))
        return fail(BuildPhase::List, BuildFailure::ListUnreadable, 0, listPath_,
                    errorNumber(std::errc::filename_too_long));
    listDirectory_ = folderPart(listPath_);
    links_ = FolderLinks(listDirectory_);
    const KindResult<ListHeaderRefusal> header = work_.readListHeader(
        listPath_, listDirectory_.c_str(), headerSize_, list, options_.windowsFileNames, &outcome_.countLine,
        options_.pathLimit);
    const ListHeaderRefusal refusal = header.kind();
    if (list) {
        outcome_.archivePath = work_.archivePath;
        return true;
    }
    outcome_.listRefusal = refusal;
    const bool unreadable = refusal == ListHeaderRefusal::CannotOpen || refusal == ListHeaderRefusal::NotRegular ||
                            refusal == ListHeaderRefusal::ReadFailed || refusal == ListHeaderRefusal::PathTooLong;
    return fail(BuildPhase::List, unreadable ? BuildFailure::ListUnreadable : BuildFailure::NotAList, 0, listPath_,
                header.systemError());
}

// Each line is taken in the three steps of readListEntry, which tell why a
// line failed. Cancel is looked at after each entry's step, so a stop
// during the last entry still stops the build.
bool BuildRun::packInline(std::FILE* list)
{
    const ui32 steps = work_.entryCount;
    phaseStarted(BuildPhase::Pack, steps);
    // the end marker lowers entryCount, which ends the loop
    for (ui32 i = 0; i < work_.entryCount; ++i) {
        ListEntryLine line;
        const PackFailure read = readListEntryLine(work_, list, i, listDirectory_.c_str(), line,
                                                   outcome_.lineRefusal, options_.windowsFileNames,
                                                   options_.pathLimit);
        if (read != PackFailure::None)
            return failPacking(BuildPhase::Pack, read, i, listPath_, 0);
        if (line.kind != ListEntryLine::Kind::End && !packLine(i, line))
            return false;
        if (!carryOn(BuildPhase::Pack, i + 1, steps))
            return false;
    }
    return true;
}

// A data file that leads out of the list's folder is refused before it is
// opened.
bool BuildRun::packLine(ui32 entry, const ListEntryLine& line)
{
    PackedListEntry packed;
    if (line.kind == ListEntryLine::Kind::Data && !options_.followLinks &&
        links_.leadsOut(line.source, outcome_.linkTarget))
        return failPacking(BuildPhase::Pack, PackFailure::LinkOutside, entry, line.source, 0);
    if (line.kind == ListEntryLine::Kind::Data) {
        packed = packListEntry(line, work_.blockProgress);
        if (packed.failure != PackFailure::None)
            return failPacking(BuildPhase::Pack, packed.failure, entry, line.source, packed.systemError);
    }
    if (!placeListEntry(work_, entry, line, packed, headerSize_))
        return failPacking(BuildPhase::Pack, PackFailure::TooLarge, entry, listPath_, 0);
    return true;
}

bool BuildRun::packOnThreads(std::FILE* list)
{
    phaseStarted(BuildPhase::Pack, work_.entryCount);
    std::atomic<bool> cancel{false};
    const PackListProgress told = [this, &cancel](ui32 done, ui32 entries) {
        if (!cancel.load() && !entryDone(BuildPhase::Pack, done, entries))
            cancel.store(true);
    };
    const BlockProgress saved = work_.blockProgress;
    work_.blockProgress = [this, &cancel](std::uint64_t bytes) { return !cancel.load() && (!block_ || block_(bytes)); };
    PackListLaidOut laidOut;
    if (earlyAppend_)
        laidOut = [this](ui32 entry, std::uint64_t finalHeaderSize) {
            earlyAppend_->entryLaidOut(entry, finalHeaderSize);
        };
    const PackListOutcome packed = packListEntries(work_, list, listDirectory_.c_str(), headerSize_,
                                                   options_.threads == 0 ? 1 : options_.threads, cancel, told,
                                                   held_.get(), laidOut, options_.windowsFileNames,
                                                   options_.followLinks, options_.pathLimit);
    work_.blockProgress = saved;
    switch (packed.status) {
    case PackListOutcome::Status::Packed:
        return true;
    case PackListOutcome::Status::Cancelled:
        return stop(BuildPhase::Pack, packed.failedEntry);
    case PackListOutcome::Status::Refused:
        break;
    }
    const std::string file = packed.dataFile.empty() ? std::string(listPath_) : packed.dataFile;
    outcome_.linkTarget = packed.linkTarget;
    outcome_.lineRefusal = packed.lineRefusal;
    return failPacking(BuildPhase::Pack, packed.reason, packed.failedEntry, file, packed.systemError);
}

SystemResult BuildRun::appendEntry(std::FILE* archive, ui32 index)
{
    if (held_ && held_->workingFiles && !isPointerEntry(work_, index))
        return appendAsFromPackedFile(archive, index);
    if (held_ && index < held_->inMemory.size() && held_->inMemory[index])
        return appendFromMemory(archive, index);
    return work_.appendPackedEntry(archive, index, listDirectory_.c_str());
}

// Without packed files an entry gets what appending its packed file would
// give it: the data of the last line that names that file, until an
// append took them (appendPackedFile removes the file it appended). Data
// of another size than the entry's fail as a packed file that another
// line's replaced, and none as a packed file that is missing; the last
// line of an empty stored file leaves no packed file either.
SystemResult BuildRun::appendAsFromPackedFile(std::FILE* archive, ui32 index)
{
    const ui32 holder = held_->packedFileHolder[index];
    if (packedFileTaken_[holder] || work_.sizes[holder] == 0)
        return SystemResult::failure(errorNumber(std::errc::no_such_file_or_directory));
    if (work_.sizes[holder] != work_.sizes[index])
        return SystemResult::failure(0);
    packedFileTaken_[holder] = 1;
    return appendHeld(archive, holder);
}

// Appends entry index's data from memory or its working file.
SystemResult BuildRun::appendHeld(std::FILE* archive, ui32 index)
{
    if (held_->inMemory[index])
        return appendFromMemory(archive, index);
    const WorkingRange& range = held_->inWorkingFile[index];
    if (!range.file)
        return SystemResult::failure(0);
    return copier_.copy(range.file->stream.get(), range.offset, work_.sizes[index], archive, work_.blockProgress);
}

// Appends entry index's data packed in memory, and lets them go.
SystemResult BuildRun::appendFromMemory(std::FILE* archive, ui32 index)
{
    const SystemResult written = writeMemoryPacked(archive, *held_, work_, index);
    std::vector<unsigned char>().swap(held_->data[index]);
    return written;
}

SystemResult BuildRun::startArchive(ui32& from, std::FILE*& archive)
{
    archive = earlyAppend_ ? earlyAppend_->takeArchive(headerSize_) : nullptr;
    from = archive ? earlyAppend_->appended() : 0;
    if (archive)
        return SystemResult();
    return work_.writeArchiveHeader(headerSize_, archive);
}

bool BuildRun::append(std::FILE* archive, ui32 from)
{
    const ui32 steps = work_.entryCount;
    phaseStarted(BuildPhase::Append, steps);
    if (from > 0 && !carryOn(BuildPhase::Append, from, steps))
        return false;
    if (workingFiles_)
        packedFileTaken_.assign(work_.entryCount, 0);
    for (ui32 i = from; i < work_.entryCount; ++i) {
        const SystemResult appended = appendEntry(archive, i);
        if (!appended)
            return fail(BuildPhase::Append, BuildFailure::AppendFailed, i, packedPath(i), appended.systemError());
        if (!carryOn(BuildPhase::Append, i + 1, steps))
            return false;
    }
    return true;
}

// A count of 0 over entry lines is most likely a count that is no number
// ("ten", "0x10"), which would replace the archive with an empty one.
bool BuildRun::refusesUncountedLines(std::FILE* list)
{
    if (!options_.refuseUncountedLines || work_.entryCount != 0)
        return false;
    countIgnoredLines(list);
    if (outcome_.ignoredLines == 0)
        return false;
    outcome_.listRefusal = ListHeaderRefusal::UncountedLines;
    fail(BuildPhase::List, BuildFailure::NotAList, 0, listPath_, 0);
    return true;
}

// With Windows' rules, two data entries whose names differ only in case
// were packed into one file there, and would be extracted into one: the
// later one's line is refused, as extraction refuses its entry. Entries of
// one name are left to the append, which finds their packed file shared.
bool BuildRun::refusesCaseTwins()
{
    if (!options_.windowsFileNames || !options_.refuseCaseTwins)
        return false;
    std::map<std::string, ui32> firstFolded;
    for (ui32 i = 0; i < work_.entryCount; ++i) {
        if (isPointerEntry(work_, i))
            continue;
        const auto first = firstFolded.emplace(windowsFoldedName(work_.names[i].data()), i);
        if (!first.second && std::strcmp(work_.names[first.first->second].data(), work_.names[i].data()) != 0) {
            failPacking(BuildPhase::Pack, PackFailure::CaseTwin, i, listPath_, 0);
            return true;
        }
    }
    return false;
}

bool BuildRun::packList()
{
    FileHandle list;
    if (!readHeader(list) || refusesUncountedLines(list.get()))
        return false;
    // refused before any entry is packed, not once the new archive is done
    if (isReadOnlyFile(work_.archivePath.c_str()))
        return fail(BuildPhase::Header, BuildFailure::CannotCreate, 0, work_.archivePath, readOnlyFileError());
    const ui32 listed = work_.entryCount;
    if (options_.packIntoWorkingFiles)
        workingFiles_.reset(new WorkingFiles(listPath_));
    if (options_.packInMemory || workingFiles_) {
        held_.reset(new HeldPackedEntries(options_.packInMemory ? MemoryPackLimit : 0, workingFiles_.get()));
        earlyAppend_.reset(new EarlyAppend(work_, *held_));
    }
    const bool packed = options_.threads <= 1 && !held_ ? packInline(list.get()) : packOnThreads(list.get());
    if (!packed || refusesCaseTwins()) {
        earlyAppend_.reset();
        removePacked();
        return false;
    }
    // the end marker, when it came first, lowered the count
    if (work_.entryCount == listed)
        countIgnoredLines(list.get());
    return true;
}

// The archive that a failure leaves is discarded; the one a success leaves
// replaces what was there, whose size is told.
bool BuildRun::writeArchive()
{
    ui32 from = 0;
    std::FILE* archive = nullptr;
    const SystemResult started = startArchive(from, archive);
    if (!started) {
        fail(BuildPhase::Header, BuildFailure::CannotCreate, 0, work_.archivePath, started.systemError());
        removePacked();
        return false;
    }
    if (!append(archive, from)) {
        work_.finishArchive(archive, false);
        removePacked();
        return false;
    }
    std::uint64_t oldBytes = 0;
    const bool replacing = existingArchive(oldBytes);
    const SystemResult completed = work_.completeArchive(archive, true, {});
    if (!completed)
        return fail(BuildPhase::Finish, BuildFailure::CannotFinish, work_.entryCount, work_.archivePath,
                    completed.systemError());
    outcome_.replacedArchive = replacing;
    outcome_.replacedBytes = oldBytes;
    return true;
}

// A failed line's number in the list is told once the run ended.
BuildOutcome BuildRun::run()
{
    if (packList() && writeArchive()) {
        outcome_.status = BuildOutcome::Status::Built;
        outcome_.phase = BuildPhase::Finish;
        outcome_.entries = work_.entryCount;
    }
    if (outcome_.status == BuildOutcome::Status::Failed && outcome_.phase == BuildPhase::Pack)
        outcome_.line = outcome_.entry + FirstEntryLine;
    if (outcome_.packFailure == PackFailure::OutOfMemory)
        outcome_.unallocatedEntries = work_.unallocatedEntries;
    return outcome_;
}

} // namespace

BuildOutcome buildArchive(const char* listPath, const BuildArchiveOptions& options, const BuildProgress& progress,
                          const BlockProgress& block)
{
    if (!listPath) {
        BuildOutcome outcome;
        outcome.failure = BuildFailure::ListUnreadable;
        outcome.systemError = errorNumber(std::errc::no_such_file_or_directory);
        return outcome;
    }
    return BuildRun(listPath, options, progress, block).run();
}

} // namespace qel
