// List entry ingestion: one list line becomes one entry of the archive being
// built, with its packed file made in the list directory.
#include "format/archivedirectory.h"

#include "codec/gzipencoder.h"
#include "platform/fileio.h"
#include "platform/streamio.h"
#include "content/filestreams.h"
#include "format/paths.h"
#include "ops/ingest.h"
#include "ops/folderlinks.h"
#include "format/listfile.h"
#include "platform/workingfiles.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace qel {

namespace {

// Makes the packed file of a data entry from source, open and measured at
// size bytes: stored types are copied, every other type is gzip-packed. ok
// is false, and no packed file is left, when the source cannot be read in
// full, holds other than size bytes, or the packed file cannot be written.
StreamResult makePackedFile(ui32 type, std::FILE* source, std::uint64_t size, const char* packed,
                            const BlockProgress& progress)
{
    if (isStoredType(type))
        return copyStreamChecked(source, size, packed, progress);
    return gzipStreamChecked(source, size, packed, 0, progress);
}

// Opens the data file that line names and measures it on the open stream.
// Null, with result's failure and the system's reason set, when it cannot
// be read or holds more than an archive can.
FileHandle openDataFile(const ListEntryLine& line, PackedListEntry& result)
{
    FileHandle source;
    result.systemError = openInputFile(line.source.c_str(), source).systemError();
    if (!source) {
        result.failure = PackFailure::SourceUnreadable;
        return nullptr;
    }
    const SystemResult measured = streamSize(source.get(), result.sourceBytes);
    result.systemError = measured.systemError();
    if (!measured) {
        result.failure = PackFailure::SourceUnreadable;
        return nullptr;
    }
    if (result.sourceBytes > MaxArchiveBytes) {
        result.failure = PackFailure::TooLarge;
        return nullptr;
    }
    return source;
}

} // namespace

// Reads the next line into entry index and splits it (splitListLine): a
// data line names a data file and its packed file, a pointer line
// ("name|path") a path. The entry gets its name and type here, before any
// file is touched; a refused line leaves the entry as it was.
PackFailure readListEntryLine(EntryDirectory& d, std::FILE* list, ui32 index, const char* listDirectory,
                              ListEntryLine& out, ListLineRefusal& refusal, bool windowsNames, PathLimit limit)
{
    refusal = ListLineRefusal::ListEnds;
    if (!list || !listDirectory || index >= d.entryCount)
        return PackFailure::BadLine;
    char line[ListLineMax + 1];
    switch (readListLine(list, line).kind()) {
    case ListLine::Text:
        break;
    case ListLine::End:
        return PackFailure::BadLine;
    case ListLine::TooLong:
        refusal = ListLineRefusal::TooLong;
        return PackFailure::BadLine;
    case ListLine::Error:
        refusal = ListLineRefusal::ReadFailed;
        return PackFailure::BadLine;
    }
    ListLineParts parts;
    refusal = takeListLineApart(line, listDirectory, d.archivePath.c_str(), parts, windowsNames, limit);
    if (refusal != ListLineRefusal::None)
        return PackFailure::BadLine;
    out = ListEntryLine();
    if (parts.kind == ListEntryLine::Kind::End) {
        d.entryCount = index;
        return PackFailure::None;
    }
    if (!d.growEntries(index + 1))
        return PackFailure::OutOfMemory;
    std::strcpy(d.names[index].data(), parts.name);
    d.nameLengths[index] = static_cast<std::uint16_t>(std::strlen(parts.name));
    d.classify(index);
    out.kind = parts.kind;
    out.type = d.types[index];
    out.path = parts.path;
    out.source = parts.source;
    out.packed = parts.packed;
    return PackFailure::None;
}

// The data file is opened once: its size is measured on the stream that is
// packed, so the unpacked size recorded is that of the bytes packed, and a
// file written to in between fails the entry instead of giving a directory
// that does not match its data.
PackedListEntry packListEntry(const ListEntryLine& line, const BlockProgress& progress)
{
    PackedListEntry result;
    FileHandle source = openDataFile(line, result);
    if (!source)
        return result;
    const StreamResult packed =
        makePackedFile(line.type, source.get(), result.sourceBytes, line.packed.c_str(), progress);
    if (!packed.ok) {
        result.systemError = packed.systemError;
        if (packed.changed)
            result.failure = PackFailure::SourceChanged;
        return result;
    }
    // an entry of size 0 has no data to append
    if (packed.bytes == 0)
        static_cast<void>(removeFile(line.packed.c_str()));
    result.packedBytes = packed.bytes;
    result.failure = PackFailure::None;
    return result;
}

namespace {

// Packs source, open and measured at size bytes, behind what out holds,
// as makePackedFile packs it into a packed file, and flushes out. A failed
// write of out, the flush included, is WriteFailed; a failed read of
// source PackFailed; each with the system's reason.
PackedListEntry packInto(const ListEntryLine& line, std::FILE* source, std::uint64_t size, std::FILE* out,
                         const BlockProgress& progress)
{
    PackedListEntry result;
    result.sourceBytes = size;
    std::uint64_t start = 0;
    const SystemResult atEnd = seekStreamEnd(out, start);
    result.systemError = atEnd.systemError();
    if (!atEnd) {
        result.failure = PackFailure::WorkingFileFailed;
        return result;
    }
    StreamResult packed = isStoredType(line.type) ? copyStreamInto(source, size, out, progress)
                                                  : gzipStreamInto(source, size, out, 0, progress);
    if (packed.ok) {
        const SystemResult flushed = flushStream(out);
        packed.systemError = flushed.systemError();
        if (!flushed) {
            packed.ok = false;
            packed.writeFailed = true;
        }
    }
    result.systemError = packed.systemError;
    if (!packed.ok) {
        result.failure = packed.changed       ? PackFailure::SourceChanged
                         : packed.writeFailed ? PackFailure::WorkingFileFailed
                                              : PackFailure::PackFailed;
        return result;
    }
    result.workingOffset = start;
    result.packedBytes = packed.bytes;
    result.failure = PackFailure::None;
    return result;
}

} // namespace

// The data file is opened and measured as packListEntry does it. A working
// file whose writing failed is not given back: what it holds past the
// entries before is unknown, and the rewrite ends at that entry anyway.
PackedListEntry packListEntryIntoWorkingFile(const ListEntryLine& line, const BlockProgress& progress,
                                             WorkingFiles& files)
{
    PackedListEntry result;
    FileHandle source = openDataFile(line, result);
    if (!source)
        return result;
    WorkingFile* file = nullptr;
    const SystemResult taken = files.take(file);
    result.systemError = taken.systemError();
    if (!taken) {
        result.failure = PackFailure::WorkingFileFailed;
        return result;
    }
    result = packInto(line, source.get(), result.sourceBytes, file->stream.get(), progress);
    if (result.failure == PackFailure::WorkingFileFailed)
        return result;
    files.giveBack(file);
    if (result.failure == PackFailure::None)
        result.workingFile = file;
    return result;
}

// The memory is claimed for the source's size before it is read and
// settled to the packed size afterwards, so threads packing at once never
// pass the limit together.
PackedListEntry packListEntryInMemory(const ListEntryLine& line, const BlockProgress& progress, PackMemory& memory,
                                      MemoryPacker& packer, WorkingFiles* elsewhere)
{
    const auto packElsewhere = [&] {
        return elsewhere ? packListEntryIntoWorkingFile(line, progress, *elsewhere) : packListEntry(line, progress);
    };
    std::vector<unsigned char>& source = packer.source;
    PackedListEntry result;
    const std::uint64_t claimed = MemoryPackedSourceLimit + 64;
    if (memory.held.fetch_add(claimed) + claimed > memory.limit) {
        memory.held.fetch_sub(claimed);
        return packElsewhere();
    }
    const KindResult<WholeFileRead> whole =
        readWholeInputFile(line.source.c_str(), MemoryPackedSourceLimit, source, result.sourceBytes);
    const WholeFileRead read = whole.kind();
    result.systemError = whole.systemError();
    if (read == WholeFileRead::TooLarge) {
        memory.held.fetch_sub(claimed);
        return packElsewhere();
    }
    bool packed = read == WholeFileRead::Read && (!progress || progress(result.sourceBytes));
    if (packed && isStoredType(line.type))
        result.data.assign(source.begin(), source.end());
    else if (packed)
        packed = packer.encoder.pack(source.data(), source.size(), result.data);
    memory.held.fetch_sub(claimed - (packed ? result.data.size() : 0));
    switch (read) {
    case WholeFileRead::Refused:
        result.failure = PackFailure::SourceUnreadable;
        return result;
    case WholeFileRead::Changed:
        result.failure = PackFailure::SourceChanged;
        return result;
    case WholeFileRead::ReadFailed:
        return result;
    case WholeFileRead::Read:
    case WholeFileRead::TooLarge:
        break;
    }
    if (!packed) {
        result.data.clear();
        return result;
    }
    result.inMemory = true;
    result.packedBytes = result.data.size();
    result.failure = PackFailure::None;
    return result;
}

// The entry's data follow the previous entry's; its record grows the header.
// Both must stay addressable with the format's 32-bit offsets.
std::uint64_t listEntryRecordBytes(const EntryDirectory& d, ui32 index, const ListEntryLine& line)
{
    return recordBytes(d.nameLengths[index], line.path.size());
}

bool placeListEntry(EntryDirectory& d, ui32 index, const ListEntryLine& line, const PackedListEntry& packed,
                    ui32& headerSize)
{
    const std::uint64_t offset = index == 0 ? 0
        : static_cast<std::uint64_t>(d.offsets[index - 1]) + d.sizes[index - 1];
    const std::uint64_t newHeaderSize = headerSize + listEntryRecordBytes(d, index, line);
    const bool dataEntry = line.kind == ListEntryLine::Kind::Data;
    const std::uint64_t packedBytes = dataEntry ? packed.packedBytes : 0;
    if (newHeaderSize + offset + packedBytes > MaxArchiveBytes) {
        if (dataEntry && !packed.inMemory && !packed.workingFile)
            static_cast<void>(removeFile(line.packed.c_str()));
        return false;
    }

    const bool stored = isStoredType(d.types[index]);
    std::strcpy(d.paths[index].data(), line.path.c_str());
    d.pathLengths[index] = static_cast<std::uint16_t>(line.path.size());
    d.unpackedSizes[index] = dataEntry ? static_cast<ui32>(packed.sourceBytes) : 0;
    d.sizes[index] = static_cast<ui32>(packedBytes);
    d.compressions[index] = dataEntry && stored ? CompressionStored : CompressionGzip;
    d.offsets[index] = static_cast<ui32>(offset);
    d.dates[index] = 0;
    d.extras[index] = 0;
    headerSize = static_cast<ui32>(newHeaderSize);
    return true;
}

// Reads the next entry line into entry index. "[End]" sets entryCount to
// index and succeeds. A data line packs (or stores) its file into the list
// directory and gets the next offset of the data area; a pointer line
// ("name|path") gets no data. The header size grows by the entry's record.
//
// Unlike a silent size-0 entry, a data file that is missing or cannot be
// read, one that is a symlink leading out of the list directory (the list
// names the file beside it, not one a link brings in from elsewhere), a
// packed file that cannot be written, a refused name, a line over 254
// characters and an archive that would outgrow the format's 32-bit offsets
// all give false, so the build stops instead of losing data or packing
// what it should not. No packed file is left for a failed entry, nor for a
// stored empty file (an entry of size 0 has no data to append).
bool readListEntry(EntryDirectory& directory, std::FILE* list, ui32 index, const char* listDirectory,
                   ui32& headerSize)
{
    ListEntryLine line;
    ListLineRefusal refusal = ListLineRefusal::None;
    if (readListEntryLine(directory, list, index, listDirectory, line, refusal) != PackFailure::None)
        return false;
    if (line.kind == ListEntryLine::Kind::End)
        return true;
    PackedListEntry packed;
    if (line.kind == ListEntryLine::Kind::Data) {
        std::string target;
        if (FolderLinks(listDirectory).leadsOut(line.source, target))
            return false;
        packed = packListEntry(line, directory.blockProgress);
        if (packed.failure != PackFailure::None)
            return false;
    }
    return placeListEntry(directory, index, line, packed, headerSize);
}

} // namespace qel
