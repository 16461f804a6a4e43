// The archive checker.
#include "ops/verify.h"

#include "content/entryreader.h"
#include "content/entryunpacker.h"
#include "format/directoryrecord.h"
#include "format/extractrules.h"
#include "format/windowsnames.h"
#include "platform/fileio.h"
#include "platform/streamio.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

namespace qel {

namespace {

// The header in front of everything else: the magic and the directory's offset.
constexpr std::uint64_t HeaderBytes = 8;

// Sets start and end to the bytes the directory of file takes: from the
// offset in the header, its count and entries records. The record lengths
// are read from the file, since the directory in memory keeps at most 255
// bytes of a name or path. False when the file does not hold the records
// that load read (it changed meanwhile).
bool findDirectory(std::FILE* file, ui32 entries, std::uint64_t& start, std::uint64_t& end)
{
    if (!seekStream(file, 0))
        return false;
    RecordReader header(file);
    header.u32(); // the magic, which load checked
    start = header.u32();
    if (header.failed() || !seekStream(file, start + 4))
        return false;
    end = start + 4;
    RecordReader records(file);
    DirectoryRecord record;
    std::array<char, 256> name;
    std::array<char, 256> path;
    for (ui32 i = 0; i < entries; ++i) {
        if (!records.read(record, name, path))
            return false;
        end += recordBytes(record.nameLength, record.pathLength);
    }
    return true;
}

// Every entry whose data share bytes with an entry that starts earlier (or
// at the same offset, earlier in the directory) is reported once, against
// the entry reaching furthest among those before it. Entries without data
// or with data outside the file take no part.
void findOverlaps(const EntryDirectory& d, std::uint64_t fileBytes, std::vector<VerifyProblem>& problems)
{
    std::vector<ui32> order;
    for (ui32 i = 0; i < d.entryCount; ++i) {
        if (!isPointerEntry(d, i) && entryDataInFile(d, i, fileBytes))
            order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&d](ui32 x, ui32 y) {
        return d.offsets[x] != d.offsets[y] ? d.offsets[x] < d.offsets[y] : x < y;
    });
    std::uint64_t reach = 0;
    ui32 reachingEntry = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const ui32 entry = order[k];
        const std::uint64_t end = static_cast<std::uint64_t>(d.offsets[entry]) + d.sizes[entry];
        if (k > 0 && d.offsets[entry] < reach)
            problems.push_back({VerifyProblemKind::DataOverlap, entry, reachingEntry, 0, 0});
        if (end > reach) {
            reach = end;
            reachingEntry = entry;
        }
    }
}

// Inflates a packed entry without keeping its bytes and compares the
// outcome with the record.
void checkPackedData(const EntryDirectory& d, ui32 entry, std::FILE* file, std::uint64_t fileBytes,
                     EntryUnpacker& unpacker, const BlockProgress& progress, std::vector<VerifyProblem>& problems)
{
    const ByteSink discard = [](const unsigned char*, std::size_t) { return true; };
    const EntryDataResult read = unpacker.read(file, fileBytes, d, entry, discard, progress);
    const UnpackResult& data = read.data;
    if (!data.ok)
        problems.push_back({VerifyProblemKind::ReadError, entry, 0, d.sizes[entry], data.bytes});
    else if (!data.gzip)
        problems.push_back({VerifyProblemKind::NotGzip, entry, 0, 0, 0});
    else if (!data.clean)
        problems.push_back({VerifyProblemKind::GzipDamaged, entry, 0, d.unpackedSizes[entry], data.bytes});
    else if (data.bytes != d.unpackedSizes[entry])
        problems.push_back({VerifyProblemKind::UnpackedSizeMismatch, entry, 0, d.unpackedSizes[entry], data.bytes});
}

// The file names of the entries checked so far, each with the first entry
// that writes it: as written, and as Windows folds their case, of the
// entries Windows' rules let through.
struct EntryFiles {
    std::unordered_map<std::string, ui32> exact;
    std::unordered_map<std::string, ui32> folded;
};

// Warns when Windows cannot hold fileName, the file entry writes; false
// when it can.
bool warnOfName(const char* fileName, ui32 entry, VerifyReport& report)
{
    switch (windowsNameFault(fileName)) {
    case WindowsNameFault::None:
    case WindowsNameFault::TrailingDotOrSpace: // a file name ends in its type's extension
        return false;
    case WindowsNameFault::DeviceName:
        report.warnings.push_back({VerifyWarningKind::WindowsDeviceName, entry, 0});
        return true;
    case WindowsNameFault::ForbiddenCharacter:
        report.warnings.push_back({VerifyWarningKind::WindowsForbiddenCharacter, entry, 0});
        return true;
    }
    return false;
}

// Entry entry writes the same file as an earlier entry (names equal once
// cut at their last '.' and given their type's extension, such as "" and
// "." of one type): extraction writes the earlier one's only. An entry
// extraction refuses (refusal) writes none. Then what extraction does
// on Windows: a file name Windows cannot hold, or one that differs only
// in case from an earlier one's, is a warning; an entry refused there
// writes no file to collide with.
void checkSharedFile(const EntryDirectory& d, ui32 entry, ExtractRefusal refusal, EntryFiles& files,
                     VerifyReport& report)
{
    char fileName[PathBufferSize];
    if (isPointerEntry(d, entry) || refusal != ExtractRefusal::None || !extractedFileName(d, entry, fileName))
        return;
    const auto [first, isNew] = files.exact.emplace(fileName, entry);
    if (!isNew) {
        report.problems.push_back({VerifyProblemKind::SharedFile, entry, first->second, 0, 0});
        return;
    }
    if (warnOfName(fileName, entry, report))
        return;
    const auto [firstFolded, isNewFolded] = files.folded.emplace(windowsFoldedName(fileName), entry);
    if (!isNewFolded)
        report.warnings.push_back({VerifyWarningKind::WindowsCaseCollision, entry, firstFolded->second});
}

// The problems found between entries' data, in entry order.
std::vector<VerifyProblem> overlapsByEntry(const EntryDirectory& d, std::uint64_t fileBytes)
{
    std::vector<VerifyProblem> overlaps;
    findOverlaps(d, fileBytes, overlaps);
    std::sort(overlaps.begin(), overlaps.end(),
              [](const VerifyProblem& x, const VerifyProblem& y) { return x.entry < y.entry; });
    return overlaps;
}

// The bytes of packed data the check inflates: of every packed entry whose
// data lie in the file.
std::uint64_t packedBytesInFile(const EntryDirectory& d, std::uint64_t fileBytes)
{
    std::uint64_t totalBytes = 0;
    for (ui32 i = 0; i < d.entryCount; ++i) {
        if (!isPointerEntry(d, i) && d.compressions[i] != CompressionStored && entryDataInFile(d, i, fileBytes))
            totalBytes += d.sizes[i];
    }
    return totalBytes;
}

// Where entry's data lie: outside the file (false: nothing more of them
// can be checked), or on bytes that are the archive's own too. Such an
// entry extracts as header or directory bytes, and changing either damages
// the other.
bool checkPlace(const EntryDirectory& d, ui32 entry, std::uint64_t fileBytes, std::uint64_t directoryStart,
                std::uint64_t directoryEnd, std::vector<VerifyProblem>& problems)
{
    const std::uint64_t dataEnd = static_cast<std::uint64_t>(d.offsets[entry]) + d.sizes[entry];
    if (!entryDataInFile(d, entry, fileBytes)) {
        problems.push_back({VerifyProblemKind::DataOutsideFile, entry, 0, dataEnd, fileBytes});
        return false;
    }
    if (d.offsets[entry] < HeaderBytes)
        problems.push_back({VerifyProblemKind::DataInHeader, entry, 0, 0, HeaderBytes});
    else if (d.offsets[entry] < directoryEnd && dataEnd > directoryStart)
        problems.push_back({VerifyProblemKind::DataInDirectory, entry, 0, directoryStart, directoryEnd});
    return true;
}

// What extraction says of the entry's name and path, whatever the folder
// (the rules that need a folder only ask that its path and the names fit
// together), and without Windows' rules, of which checkSharedFile warns:
// a cut name or path is a problem of its own, and any other refusal is
// NameRefused.
ExtractRefusal checkNames(const EntryDirectory& d, ui32 entry, std::vector<VerifyProblem>& problems)
{
    if (nameWasCut(d, entry))
        problems.push_back({VerifyProblemKind::NameCut, entry, 0, 0, 0});
    if (pathWasCut(d, entry))
        problems.push_back({VerifyProblemKind::PathCut, entry, 0, 0, 0});
    const ExtractRefusal refusal = entryRefusal(d, entry, "", false);
    if (refusal != ExtractRefusal::None && refusal != ExtractRefusal::NameCut && refusal != ExtractRefusal::PathCut)
        problems.push_back({VerifyProblemKind::NameRefused, entry, 0, 0, 0, refusal});
    return refusal;
}

// Checks every entry of d against file, whose directory takes the bytes
// from directoryStart to directoryEnd; false when progress stopped it.
bool checkEntries(const EntryDirectory& d, std::FILE* file, std::uint64_t directoryStart,
                  std::uint64_t directoryEnd, VerifyReport& report, const VerifyProgress& progress)
{
    const std::uint64_t fileBytes = d.identity.size;
    const std::vector<VerifyProblem> overlaps = overlapsByEntry(d, fileBytes);
    auto nextOverlap = overlaps.begin();
    const std::uint64_t totalBytes = packedBytesInFile(d, fileBytes);
    bool stopped = false;
    std::uint64_t doneBytes = 0;
    const BlockProgress insideEntry = [&](std::uint64_t) {
        stopped = progress && !progress(doneBytes, totalBytes);
        return !stopped;
    };

    EntryUnpacker unpacker(EntryUnpacker::Mode::Whole);
    EntryFiles files;
    for (ui32 i = 0; i < d.entryCount; ++i) {
        checkSharedFile(d, i, checkNames(d, i, report.problems), files, report);
        if (isPointerEntry(d, i) || !checkPlace(d, i, fileBytes, directoryStart, directoryEnd, report.problems))
            continue;
        for (; nextOverlap != overlaps.end() && nextOverlap->entry == i; ++nextOverlap)
            report.problems.push_back(*nextOverlap);
        if (d.compressions[i] == CompressionStored) {
            if (d.unpackedSizes[i] != d.sizes[i])
                report.problems.push_back({VerifyProblemKind::StoredSizeMismatch, i, 0, d.unpackedSizes[i], d.sizes[i]});
            continue;
        }
        checkPackedData(d, i, file, fileBytes, unpacker, insideEntry, report.problems);
        if (stopped)
            return false;
        doneBytes += d.sizes[i];
        report.checkedBytes += d.sizes[i];
        if (progress && !progress(doneBytes, totalBytes))
            return false;
    }
    return true;
}

} // namespace

KindResult<VerifyEnd> verifyArchive(EntryDirectory& d, const char* path, VerifyReport& report,
                                    ArchiveStatus& status, const VerifyProgress& progress)
{
    report = VerifyReport();
    const KindResult<ArchiveStatus> opened = openArchive(d, path);
    status = opened.kind();
    if (status == ArchiveStatus::Damaged) {
        report.problems.push_back({VerifyProblemKind::DirectoryDamaged, 0, 0, 0, 0});
        return VerifyEnd::Checked;
    }
    if (!isReadable(status))
        return {VerifyEnd::Unreadable, opened.systemError()};
    report.entries = d.entryCount;
    if (d.entryCount == 0)
        return VerifyEnd::Checked;

    FileHandle file;
    std::uint64_t directoryStart = 0;
    std::uint64_t directoryEnd = 0;
    if (openLoadedArchive(d, file).kind() != ArchiveStatus::Loaded ||
        !findDirectory(file.get(), d.entryCount, directoryStart, directoryEnd)) {
        status = ArchiveStatus::Changed;
        return VerifyEnd::Unreadable;
    }
    return checkEntries(d, file.get(), directoryStart, directoryEnd, report, progress) ? VerifyEnd::Checked
                                                                                        : VerifyEnd::Stopped;
}

} // namespace qel
