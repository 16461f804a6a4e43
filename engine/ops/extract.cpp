// Writing one entry of an open archive out as a file of its own.
#include "ops/extractentry.h"

#include "content/entryreader.h"
#include "base/systemerror.h"
#include "platform/pathtext.h"
#include "platform/fileio.h"
#include "platform/replacingfile.h"
#include "platform/streamio.h"
#include "format/extractrules.h"
#include "content/filestreams.h"
#include "format/paths.h"
#include "format/listfile.h"

#include <cstring>

namespace qel {

// The file name is the entry's name cut at its last '.' plus the type's
// extension; the cut is made on the name alone, so a '.' in the directory
// prefix never shortens the path. Stored data (code 1) are copied, any other
// code is unpacked straight from the archive as gzip (data that are not gzip
// pass through unchanged). The output is written under a fresh name and
// renamed into place when complete, so an existing file or symlink of that
// name, the archive being read among them, is replaced and never written
// through.
//
// An entry entryRefusal refuses (its list line would not build), data that
// reach past the end of the archive, and any failure to read or write make
// the result false, leaving no file of the output's name behind but the one
// that was there before.
SystemResult extractEntry(EntryDirectory& directory, std::FILE* archive, ui32 index, const char* directoryPrefix,
                          char* outputPath)
{
    if (!archive)
        return SystemResult::failure(0);
    std::uint64_t archiveBytes = 0;
    const SystemResult measured = streamSize(archive, archiveBytes);
    if (!measured)
        return measured;
    EntryUnpacker unpacker;
    OutputFolder folder;
    EntryFileReport report;
    // the default rules keep every path within the 256-byte buffer
    std::string path;
    const EntryWrite written = extractEntryWith(directory, archive, archiveBytes, index, directoryPrefix, path,
                                                EntryFileRules(), unpacker, folder, report);
    if (outputPath && !path.empty())
        std::memcpy(outputPath, path.c_str(), path.size() + 1);
    return written == EntryWrite::Written ? SystemResult() : SystemResult::failure(report.systemError);
}

namespace {

// Stored data are taken as they are; packed data are faulty when they did
// not unpack cleanly or gave other than the record announces.
DataFault faultOf(const EntryDirectory& d, ui32 index, const UnpackResult& data)
{
    if (d.compressions[index] == CompressionStored)
        return DataFault::None;
    if (!data.clean)
        return DataFault::Damaged;
    if (data.bytes > d.unpackedSizes[index])
        return DataFault::LongerThanRecord;
    return data.bytes < d.unpackedSizes[index] ? DataFault::ShorterThanRecord : DataFault::None;
}

// How an entry's complete file gets its name.
enum class Naming {
    // Nothing had the name when the entry was looked at: the file is linked
    // only where nothing has the name yet, without holding the run's lock.
    Free,
    // Under the run's lock, after a look at what has the name.
    Looked,
};

// Looks at what has the entry's file name before anything is written, and
// says how the file will be named. A file kept, or one an earlier entry of
// the run wrote, spares the work: the result is then what becomes of the
// entry; Written means go on.
EntryWrite lookBeforeWriting(const EntryFileRules& rules, const char* path, ui32 index, Naming& naming)
{
    naming = Naming::Looked;
    if (!rules.written)
        return EntryWrite::Written;
    FileKey existing;
    if (!fileKeyOf(path, false, existing)) {
        naming = Naming::Free;
        return EntryWrite::Written;
    }
    const auto lock = rules.written->lock();
    const WrittenFiles::Holder holder = rules.written->holderOf(path, index);
    if (holder.kind == WrittenFiles::Holder::Kind::Earlier)
        return EntryWrite::SameFile;
    if (holder.kind == WrittenFiles::Holder::Kind::Other && rules.keepExisting)
        return EntryWrite::Kept;
    return EntryWrite::Written;
}

EntryWrite commitFile(ReplacingFile& out, ExistingTarget existing, EntryFileReport& report)
{
    const SystemResult committed = out.commit(existing);
    if (committed)
        return EntryWrite::Written;
    if (existing == ExistingTarget::Keep && committed.systemError() == errorNumber(std::errc::file_exists))
        return EntryWrite::Kept;
    report.systemError = committed.systemError();
    return EntryWrite::Failed;
}

// The file is recorded as the entry's before it has a name, so that any
// thread that finds it under a name finds it recorded; a link that never
// replaces gives it the name. A name taken meanwhile fails the link, and
// the file is gone: taken then tells the caller to write the entry again.
EntryWrite nameFreeFile(ReplacingFile& out, const FileKey& ours, ui32 index, WrittenFiles& written,
                        EntryFileReport& report, bool& taken)
{
    {
        const auto lock = written.lock();
        written.named(ours, index, WrittenFiles::Holder());
    }
    const SystemResult committed = out.commit(ExistingTarget::Keep);
    if (committed)
        return EntryWrite::Written;
    {
        const auto lock = written.lock();
        written.forget(ours);
    }
    taken = committed.systemError() == errorNumber(std::errc::file_exists);
    report.systemError = taken ? 0 : committed.systemError();
    return EntryWrite::Failed;
}

// No other thread names a file between the look at what has the name and
// the rename, so a file of this run is found wherever the folder takes
// another name for it. A later entry's file is replaced even when existing
// files are kept: it is no file of the user's.
EntryWrite nameLookedFile(ReplacingFile& out, const char* path, const FileKey& ours, ui32 index,
                          const EntryFileRules& rules, EntryFileReport& report)
{
    const auto lock = rules.written->lock();
    const WrittenFiles::Holder holder = rules.written->holderOf(path, index);
    switch (holder.kind) {
    case WrittenFiles::Holder::Kind::Earlier:
        return EntryWrite::SameFile;
    case WrittenFiles::Holder::Kind::Other:
        if (rules.keepExisting)
            return EntryWrite::Kept;
        break;
    case WrittenFiles::Holder::Kind::Later:
    case WrittenFiles::Holder::Kind::Nothing:
        break;
    }
    const bool keep = rules.keepExisting && holder.kind != WrittenFiles::Holder::Kind::Later;
    const EntryWrite named = commitFile(out, keep ? ExistingTarget::Keep : ExistingTarget::Replace, report);
    if (named == EntryWrite::Written)
        rules.written->named(ours, index, holder);
    return named;
}

// Gives the complete file its name as naming says; see nameFreeFile for
// taken.
EntryWrite nameFile(ReplacingFile& out, const char* path, ui32 index, Naming naming, const EntryFileRules& rules,
                    EntryFileReport& report, bool& taken)
{
    if (!rules.written)
        return commitFile(out, rules.keepExisting ? ExistingTarget::Keep : ExistingTarget::Replace, report);
    FileKey ours;
    const SystemResult keyed = fileKeyOfStream(out.stream(), ours);
    report.systemError = keyed.systemError();
    if (!keyed)
        return EntryWrite::Failed;
    if (naming == Naming::Free)
        return nameFreeFile(out, ours, index, *rules.written, report, taken);
    return nameLookedFile(out, path, ours, index, rules, report);
}

// Writes the file of entry index at path and names it; naming Looked
// overrides the look before writing. A failed open or commit gives the
// output's own reason, a failed write or read of the data that call's
// reason, and a stop none. The entry's date is set after the data are
// flushed, so the commit writes nothing more that would move the time on.
EntryWrite writeEntryFile(EntryDirectory& d, std::FILE* archive, std::uint64_t archiveBytes, ui32 index,
                          const char* path, bool mayNameFree, const EntryFileRules& rules, EntryUnpacker& unpacker,
                          OutputFolder& folder, EntryFileReport& report, bool& taken)
{
    report = EntryFileReport();
    taken = false;
    Naming naming = Naming::Looked;
    const EntryWrite before = lookBeforeWriting(rules, path, index, naming);
    if (before != EntryWrite::Written)
        return before;
    if (!mayNameFree)
        naming = Naming::Looked;
    const char* name = nullptr;
    const SystemResult folderOpened = folder.openFor(path, name);
    report.systemError = folderOpened.systemError();
    if (!folderOpened)
        return EntryWrite::Failed;
    ReplacingFile out;
    const SystemResult opened = out.open(folder, name);
    report.systemError = opened.systemError();
    if (!opened)
        return EntryWrite::Failed;
    std::FILE* stream = out.stream();
    int writeError = 0;
    const ByteSink sink = [stream, &writeError](const unsigned char* data, std::size_t length) {
        const SystemResult written = writeTo(stream, data, length);
        writeError = written.systemError();
        return static_cast<bool>(written);
    };
    const EntryDataResult read = unpacker.read(archive, archiveBytes, d, index, sink, d.blockProgress);
    if (!read.inFile || !read.data.ok) {
        report.systemError = writeError != 0 ? writeError : read.data.systemError;
        return EntryWrite::Failed;
    }
    if (rules.entryDateAsFileTime) {
        const SystemResult dated = setModifiedTime(stream, d.dates[index]);
        report.systemError = dated.systemError();
        if (!dated)
            return EntryWrite::Failed;
    }
    report.fault = faultOf(d, index, read.data);
    report.bytes = read.data.bytes;
    return nameFile(out, path, index, naming, rules, report, taken);
}

} // namespace

// A name that nothing had when the entry was looked at, but that another
// thread's entry or another program took before the file was named, makes
// the entry be written once more, named after a look under the lock.
EntryWrite extractEntryWith(EntryDirectory& d, std::FILE* archive, std::uint64_t archiveBytes, ui32 index,
                            const char* directoryPrefix, std::string& outputPath, const EntryFileRules& rules,
                            EntryUnpacker& unpacker, OutputFolder& folder, EntryFileReport& report)
{
    report = EntryFileReport();
    if (!archive || !directoryPrefix || index >= d.entryCount || !d.selected[index])
        return EntryWrite::Failed;
    if (entryRefusal(d, index, directoryPrefix, rules.windowsFileNames, rules.pathLimit) != ExtractRefusal::None)
        return EntryWrite::Failed;
    if (isPointerEntry(d, index))
        return EntryWrite::Written;

    char fileName[PathBufferSize];
    if (!extractedFileName(d, index, fileName))
        return EntryWrite::Failed;
    // the file name is the entry's Latin-1, spelt as the system's path text
    const std::string finalPath = directoryPrefix + pathTextOf(fileName, std::strlen(fileName));
    if (!pathWithin(finalPath.size(), rules.pathLimit) || !entryDataInFile(d, index, archiveBytes))
        return EntryWrite::Failed;

    outputPath = finalPath;
    bool taken = false;
    const EntryWrite written = writeEntryFile(d, archive, archiveBytes, index, finalPath.c_str(), true, rules,
                                              unpacker, folder, report, taken);
    if (!taken)
        return written;
    return writeEntryFile(d, archive, archiveBytes, index, finalPath.c_str(), false, rules, unpacker, folder, report,
                          taken);
}

} // namespace qel
