// The extraction operation: which entries are written, on one thread or
// several, and the list file that names them.
#include "ops/parallelextract.h"

#include "content/entryreader.h"
#include "content/entryunpacker.h"
#include "ops/extractentry.h"
#include "platform/pathtext.h"
#include "platform/fileio.h"
#include "platform/replacingfile.h"
#include "content/filestreams.h"
#include "format/paths.h"
#include "format/listfile.h"
#include "format/listrules.h"
#include "format/openarchive.h"
#include "format/windowsnames.h"
#include "platform/systemerrors.h"
#include "platform/workerpool.h"
#include "platform/writtenfiles.h"
#include "base/systemerror.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace qel {

namespace {

// The list file's name and the archive's file name (line 2), both Latin-1
// as entry names are, and the list's path in the folder.
struct ListNames {
    char archiveName[PathBufferSize];
    bool archiveNameIsLatin1 = true; // false: Latin-1 cannot spell the file's name, so no list names it
    char listName[PathBufferSize];
    std::string listPath;
};

// False when the archive's file name or the list's does not fit a list's
// 255 bytes, or the list's path or the path the build gives the new
// archive is one limit does not let through. The archive's file name is
// path text; the list names it, and the entries' files are compared with
// it, in Latin-1 (no longer than the path text), and the paths spell both
// as path text again.
bool listNamesOf(const EntryDirectory& a, const char* prefix, PathLimit limit, ListNames& names)
{
    const std::string baseText = lastComponent(a.archivePath);
    std::string archiveName;
    names.archiveNameIsLatin1 = latin1TextOf(baseText, archiveName);
    if (!names.archiveNameIsLatin1)
        archiveName = baseText;
    if (archiveName.size() >= PathBufferSize)
        return false;
    std::memcpy(names.archiveName, archiveName.c_str(), archiveName.size() + 1);
    std::strcpy(names.listName, names.archiveName);
    stripExtension(names.listName);
    if (!appendPath(names.listName, ".h4l"))
        return false;
    names.listPath = prefix + pathTextOf(names.listName, std::strlen(names.listName));
    const std::size_t builtArchive = std::strlen(prefix) + baseText.size();
    return pathWithin(names.listPath.size(), limit) && pathWithin(builtArchive, limit);
}

// The file names one extraction gives out: each as written and, where
// Windows' rules apply, as Windows folds its case, which is the name
// Windows tells files apart by.
class PlannedFiles {
public:
    PlannedFiles(const ListNames& names, bool windowsNames) : names_(names), windowsNames_(windowsNames) {}

    // Why fileName, the file of a data entry entryRefusal lets through,
    // cannot be written, or None after taking it. Only names taken count
    // as written, so a name refused for its case is no reason to refuse
    // another.
    ExtractRefusal take(const char* fileName)
    {
        if (sameFile(fileName, names_.listName) || sameFile(fileName, names_.archiveName))
            return ExtractRefusal::ReservedName;
        if (exact_.count(fileName) != 0)
            return ExtractRefusal::SharedFile;
        if (windowsNames_ && !folded_.insert(windowsFoldedName(fileName)).second)
            return ExtractRefusal::CaseCollision;
        exact_.insert(fileName);
        return ExtractRefusal::None;
    }

private:
    bool sameFile(const char* fileName, const char* other) const
    {
        return windowsNames_ ? windowsFoldedName(fileName) == windowsFoldedName(other)
                             : std::strcmp(fileName, other) == 0;
    }

    const ListNames& names_;
    const bool windowsNames_;
    std::unordered_set<std::string> exact_;
    std::unordered_set<std::string> folded_;
};

// Decides, in directory order, which selected entries are written: those
// that entryRefusal lets through, whose file is neither the list's nor the
// archive's, and that no earlier entry writes (with Windows' rules, under
// a name that differs only in case either). Returns the entries to write.
std::vector<ui32> planEntries(const EntryDirectory& a, const char* prefix, const ListNames& names,
                              bool windowsNames, PathLimit limit, ExtractionOutcome& outcome)
{
    std::vector<ui32> entries;
    PlannedFiles files(names, windowsNames);
    char fileName[PathBufferSize];
    for (ui32 i = 0; i < a.entryCount; ++i) {
        if (!a.selected[i])
            continue;
        ++outcome.selected;
        ExtractRefusal refusal = entryRefusal(a, i, prefix, windowsNames, limit);
        if (refusal == ExtractRefusal::None && !isPointerEntry(a, i)) {
            extractedFileName(a, i, fileName);
            refusal = files.take(fileName);
        }
        outcome.refusals[i] = refusal;
        if (refusal == ExtractRefusal::None)
            entries.push_back(i);
    }
    return entries;
}

// Why extractEntry gave false for an entry the plan let through.
ExtractRefusal failureOf(const EntryDirectory& a, ui32 entry)
{
    return entryDataInFile(a, entry, a.identity.size) ? ExtractRefusal::WriteFailed
                                                        : ExtractRefusal::DataOutsideFile;
}

EntryUnpacker::Mode unpackerMode(const ExtractionOptions& options)
{
    return options.inflateWhole ? EntryUnpacker::Mode::Whole : EntryUnpacker::Mode::Streamed;
}

// How the entries' files are written for options, recorded in written.
EntryFileRules fileRules(const ExtractionOptions& options, WrittenFiles& written)
{
    EntryFileRules rules;
    rules.keepExisting = options.keepExistingFiles;
    rules.entryDateAsFileTime = options.entryDatesAsFileTimes;
    rules.written = &written;
    rules.windowsFileNames = options.windowsFileNames;
    rules.pathLimit = options.pathLimit;
    return rules;
}

// Extracts one planned entry and records what became of it; false when
// it failed for a reason every later entry would meet too.
bool extractOne(EntryDirectory& a, std::FILE* stream, ui32 entry, const char* prefix, const EntryFileRules& rules,
                EntryUnpacker& unpacker, OutputFolder& folder, ExtractionOutcome& outcome)
{
    std::string outputPath;
    EntryFileReport report;
    switch (extractEntryWith(a, stream, a.identity.size, entry, prefix, outputPath, rules, unpacker, folder, report)) {
    case EntryWrite::Written:
        outcome.extractedEntries[entry] = 1;
        outcome.dataFaults[entry] = report.fault;
        outcome.writtenBytes[entry] = report.bytes;
        return true;
    case EntryWrite::Kept:
        outcome.keptEntries[entry] = 1;
        return true;
    case EntryWrite::SameFile:
        outcome.refusals[entry] = ExtractRefusal::SameFileInFolder;
        return true;
    case EntryWrite::Failed:
        break;
    }
    outcome.refusals[entry] = failureOf(a, entry);
    outcome.systemErrors[entry] = report.systemError;
    return outcome.refusals[entry] != ExtractRefusal::WriteFailed || !isFolderWide(report.systemError);
}

ui32 countFlags(const std::vector<unsigned char>& flags)
{
    ui32 count = 0;
    for (unsigned char flag : flags)
        count += flag;
    return count;
}

// Entry after entry on the calling thread; the caller's blockProgress runs
// inside long entries.
bool extractInline(EntryDirectory& a, std::FILE* stream, const std::vector<ui32>& entries, const char* prefix,
                   const ExtractionOptions& options, const EntryFileRules& rules, ExtractionOutcome& outcome,
                   const ExtractionProgress& progress)
{
    const bool stopAtFolderFailure = options.stopAtFolderFailure;
    EntryUnpacker unpacker(unpackerMode(options));
    OutputFolder folder;
    ExtractionStep step;
    step.total = outcome.selected;
    if (progress && !progress(step))
        return false;
    for (ui32 entry : entries) {
        if (!extractOne(a, stream, entry, prefix, rules, unpacker, folder, outcome) && stopAtFolderFailure) {
            outcome.folderFailure = outcome.systemErrors[entry];
            outcome.folderFailureEntry = entry;
            return false;
        }
        ++step.handled;
        step.extracted += outcome.extractedEntries[entry];
        if (progress && !progress(step))
            return false;
    }
    return true;
}

// What the threads of one extraction share. The calling thread reports
// progress and raises the stop, which also ends the entries under way.
struct SharedExtraction {
    SharedExtraction(EntryDirectory& a, const std::vector<ui32>& planned, const char* folder,
                     const ExtractionOptions& given, const EntryFileRules& fileRules, ExtractionOutcome& result)
        : archive(a), entries(planned), prefix(folder), options(given), rules(fileRules), outcome(result)
    {
    }
    EntryDirectory& archive;
    const std::vector<ui32>& entries;
    const char* prefix;
    const ExtractionOptions& options;
    const EntryFileRules& rules;
    ExtractionOutcome& outcome;
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> next{0};  // the next planned entry to take
    std::atomic<ui32> handled{0};
    std::mutex folderFailureMutex; // over outcome.folderFailure and folderFailureEntry
};

// Keeps the first folder-wide failure, at entry, and raises the stop.
void recordFolderFailure(SharedExtraction& shared, ui32 entry)
{
    std::lock_guard<std::mutex> lock(shared.folderFailureMutex);
    ExtractionOutcome& outcome = shared.outcome;
    if (outcome.folderFailure == 0) {
        outcome.folderFailure = outcome.systemErrors[entry];
        outcome.folderFailureEntry = entry;
    }
    shared.stop.store(true);
}

// One thread's work: the next planned entry not yet taken, read through
// stream, until none is left or the stop is raised.
void extractTaken(SharedExtraction& shared, std::FILE* stream)
{
    EntryUnpacker unpacker(unpackerMode(shared.options));
    OutputFolder folder;
    while (!shared.stop.load()) {
        const std::size_t k = shared.next.fetch_add(1);
        if (k >= shared.entries.size())
            break;
        const ui32 entry = shared.entries[k];
        if (!extractOne(shared.archive, stream, entry, shared.prefix, shared.rules, unpacker, folder,
                        shared.outcome) &&
            shared.options.stopAtFolderFailure)
            recordFolderFailure(shared, entry);
        shared.handled.fetch_add(1);
    }
}

// Tells progress how many entries were handled; false when it asks to stop.
bool reportHandled(const SharedExtraction& shared, const ExtractionProgress& progress)
{
    ExtractionStep step;
    step.handled = shared.handled.load();
    step.total = shared.outcome.selected;
    return !progress || progress(step);
}

// An entry a stop cut short was not refused; it was not handled.
void forgetCutShort(const std::vector<ui32>& entries, ExtractionOutcome& outcome)
{
    for (ui32 entry : entries) {
        if (outcome.refusals[entry] == ExtractRefusal::WriteFailed && outcome.systemErrors[entry] == 0)
            outcome.refusals[entry] = ExtractRefusal::None;
    }
}

// One thread per stream, each taking the next planned entry; the calling
// thread reports progress about ten times a second until they all ended.
// Threads the system refuses leave the entries to those that started;
// when none did, the calling thread extracts them all, as on one thread.
bool extractOnThreads(EntryDirectory& a, std::vector<FileHandle>& streams, const std::vector<ui32>& entries,
                      const char* prefix, const ExtractionOptions& options, const EntryFileRules& rules,
                      ExtractionOutcome& outcome, const ExtractionProgress& progress)
{
    SharedExtraction shared(a, entries, prefix, options, rules, outcome);
    const BlockProgress savedProgress = a.blockProgress;
    a.blockProgress = [&shared](std::uint64_t) { return !shared.stop.load(std::memory_order_relaxed); };
    if (!reportHandled(shared, progress))
        shared.stop.store(true);
    WorkerPool workers;
    const unsigned started = workers.start(static_cast<unsigned>(streams.size()), [&shared, &streams](unsigned worker) {
        extractTaken(shared, streams[worker].get());
    });
    if (started == 0) {
        a.blockProgress = savedProgress;
        return !shared.stop.load() &&
               extractInline(a, streams[0].get(), entries, prefix, options, rules, outcome, progress);
    }
    bool ended = workers.waitFor(std::chrono::milliseconds(0));
    while (!ended) {
        ended = workers.waitFor(std::chrono::milliseconds(100));
        if (!shared.stop.load() && !reportHandled(shared, progress))
            shared.stop.store(true);
    }
    workers.join();
    a.blockProgress = savedProgress;
    if (shared.stop.load())
        forgetCutShort(entries, outcome);
    return !shared.stop.load();
}

// An entry written first on another thread whose file an earlier entry's
// file then replaced is not extracted after all.
void takeBackDisplaced(const WrittenFiles& written, ExtractionOutcome& outcome)
{
    for (ui32 entry : written.displaced()) {
        outcome.extractedEntries[entry] = 0;
        outcome.dataFaults[entry] = DataFault::None;
        outcome.writtenBytes[entry] = 0;
        outcome.refusals[entry] = ExtractRefusal::SameFileInFolder;
    }
}

// The list's lines for the extracted and the kept entries, in directory
// order.
bool writeListLines(const EntryDirectory& a, const ExtractionOutcome& outcome, std::FILE* list)
{
    bool written = true;
    char fileName[PathBufferSize];
    for (ui32 i = 0; i < a.entryCount; ++i) {
        if (!outcome.extractedEntries[i] && !outcome.keptEntries[i])
            continue;
        if (isPointerEntry(a, i)) {
            written &= writeListPointerLine(list, a.names[i].data(), a.paths[i].data());
        } else {
            extractedFileName(a, i, fileName);
            written &= writeListDataLine(list, fileName);
        }
    }
    return written;
}

// Every per-entry field of a fresh outcome, for count entries.
void startOutcome(ExtractionOutcome& outcome, ui32 count)
{
    outcome = ExtractionOutcome();
    outcome.extractedEntries.assign(count, 0);
    outcome.keptEntries.assign(count, 0);
    outcome.dataFaults.assign(count, DataFault::None);
    outcome.writtenBytes.assign(count, 0);
    outcome.refusals.assign(count, ExtractRefusal::None);
    outcome.systemErrors.assign(count, 0);
}

// One thread per planned entry at most, and at least one.
std::size_t threadCount(const ExtractionOptions& options, std::size_t entries)
{
    const std::size_t threads = options.threads == 0 ? 1 : options.threads;
    if (threads > entries)
        return entries == 0 ? 1 : entries;
    return threads;
}

// Opens every stream on the very file loaded; Started when all opened,
// else why not with the system's reason for the stream that failed.
KindResult<ExtractionStart> openStreams(const EntryDirectory& archive, std::vector<FileHandle>& streams)
{
    for (FileHandle& stream : streams) {
        const KindResult<ArchiveStatus> opened = openLoadedArchive(archive, stream);
        switch (opened.kind()) {
        case ArchiveStatus::Loaded:
            break;
        case ArchiveStatus::Changed:
            return {ExtractionStart::ArchiveChanged, opened.systemError()};
        default:
            return {ExtractionStart::CannotOpen, opened.systemError()};
        }
    }
    return ExtractionStart::Started;
}

// Ends the list after the entries were handled: after a stop it is kept
// without its end marker or dropped, as options say; otherwise progress
// hears of the last step, and the list gets its end marker and takes its
// place. listWritten: whether every line so far was written.
void finishList(ReplacingFile& list, bool listWritten, std::size_t handled, const ExtractionOptions& options,
                ExtractionOutcome& outcome, const ExtractionProgress& progress)
{
    const ExistingTarget existingList =
        options.keepExistingFiles ? ExistingTarget::Keep : ExistingTarget::Replace;
    if (outcome.stopped) {
        // a list that cannot be kept after a stop is only left out
        if (options.listAfterStop == ListAfterStop::WithoutEndMarker)
            static_cast<void>(list.commit(existingList));
        return;
    }
    if (progress) {
        ExtractionStep step;
        step.handled = static_cast<ui32>(handled);
        step.extracted = outcome.extracted;
        step.total = outcome.selected;
        progress(step);
    }
    listWritten &= writeListEnd(list.stream());
    const SystemResult committed = listWritten ? list.commit(existingList) : SystemResult::failure(0);
    outcome.listWritten = static_cast<bool>(committed);
    outcome.listKept = !committed && options.keepExistingFiles &&
                       committed.systemError() == errorNumber(std::errc::file_exists);
}

} // namespace

ExtractionStart extractSelected(EntryDirectory& archive, const char* directoryPrefix,
                                const ExtractionOptions& options, ExtractionOutcome& outcome,
                                const ExtractionProgress& progress)
{
    startOutcome(outcome, archive.entryCount);
    ListNames names;
    const bool namesFit = directoryPrefix && listNamesOf(archive, directoryPrefix, options.pathLimit, names);
    if (namesFit &&
        (!names.archiveNameIsLatin1 || !isBuildableArchiveName(names.archiveName, options.windowsFileNames)))
        return ExtractionStart::ArchiveNameRefused;
    const std::vector<ui32> entries =
        namesFit ? planEntries(archive, directoryPrefix, names, options.windowsFileNames, options.pathLimit, outcome)
                 : std::vector<ui32>();

    // every thread reads through its own stream of the very file loaded
    std::vector<FileHandle> streams(threadCount(options, entries.size()));
    const KindResult<ExtractionStart> opened = openStreams(archive, streams);
    outcome.archiveError = opened.systemError();
    if (opened.kind() != ExtractionStart::Started)
        return opened.kind();

    ReplacingFile list;
    if (!namesFit || !createListFile(list, names.listPath.c_str())) {
        outcome.listError = list.error();
        return ExtractionStart::NoListFile;
    }
    outcome.listPath = names.listPath;
    bool listWritten = writeListHeader(list.stream(), names.archiveName, outcome.selected);

    WrittenFiles written;
    const EntryFileRules rules = fileRules(options, written);
    const bool finished = options.threads <= 1
        ? extractInline(archive, streams[0].get(), entries, directoryPrefix, options, rules, outcome, progress)
        : extractOnThreads(archive, streams, entries, directoryPrefix, options, rules, outcome, progress);
    takeBackDisplaced(written, outcome);
    outcome.extracted = countFlags(outcome.extractedEntries);
    outcome.kept = countFlags(outcome.keptEntries);
    if (outcome.folderFailure != 0)
        return ExtractionStart::Started;
    outcome.stopped = !finished;

    listWritten &= writeListLines(archive, outcome, list.stream());
    finishList(list, listWritten, entries.size(), options, outcome, progress);
    return ExtractionStart::Started;
}

} // namespace qel
