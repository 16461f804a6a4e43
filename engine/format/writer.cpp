// The archive writer: header and directory, then the packed files back to
// back. The archive is written under a fresh, unique name and only moved
// over archivePath once it is complete, so a failed or cancelled build
// leaves an existing archive as it was, and no file of the list directory
// (a data file, a packed file, a user's file) can share the name being
// written.
#include "format/archivedirectory.h"

#include "platform/pathtext.h"
#include "platform/fileio.h"
#include "platform/replacingfile.h"
#include "platform/streamio.h"
#include "codec/rangereader.h"
#include "format/directoryrecord.h"
#include "format/paths.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace qel {

namespace {

constexpr ui32 DirectoryOffset = 8;

// Bytes of the file header and every directory record: where the data area
// begins.
std::uint64_t directoryBytes(const EntryDirectory& directory)
{
    std::uint64_t bytes = ArchiveHeaderBytes;
    for (ui32 i = 0; i < directory.entryCount; ++i)
        bytes += recordBytes(directory.nameLengths[i], directory.pathLengths[i]);
    return bytes;
}

// The end of the data area: the directory and every entry's data.
std::uint64_t archiveBytes(const EntryDirectory& directory)
{
    std::uint64_t bytes = directoryBytes(directory);
    for (ui32 i = 0; i < directory.entryCount; ++i)
        bytes += directory.sizes[i];
    return bytes;
}

// True when the directory can be written as given: texts within their
// buffers, headerSize equal to the real directory size, every entry's data
// placed right behind the previous one (so appending back to back lands on
// the written offsets) and the whole archive addressable with 32-bit
// offsets.
bool isWritable(const EntryDirectory& directory, ui32 headerSize)
{
    for (ui32 i = 0; i < directory.entryCount; ++i) {
        if (directory.nameLengths[i] >= PathBufferSize || directory.pathLengths[i] >= PathBufferSize)
            return false;
    }
    if (directoryBytes(directory) != headerSize)
        return false;
    std::uint64_t dataOffset = 0;
    for (ui32 i = 0; i < directory.entryCount; ++i) {
        if (isPointerEntry(directory, i))
            continue;
        if (directory.offsets[i] != dataOffset)
            return false;
        dataOffset += directory.sizes[i];
    }
    return archiveBytes(directory) <= MaxArchiveBytes;
}

// Entry i's record. A pointer entry stores offset 0, so that its record
// has the pointer form; an entry with data stores its data's place in the
// file, behind the directory.
DirectoryRecord recordOf(const EntryDirectory& d, ui32 i, ui32 headerSize)
{
    DirectoryRecord record;
    record.offset = isPointerEntry(d, i) ? 0 : d.offsets[i] + headerSize;
    record.size = d.sizes[i];
    record.unpackedSize = d.unpackedSizes[i];
    record.date = d.dates[i];
    record.nameLength = d.nameLengths[i];
    record.pathLength = d.pathLengths[i];
    record.extra = d.extras[i];
    record.compression = d.compressions[i];
    return record;
}

// Writes the magic, the directory offset 8, the entry count and every
// record where archive stands; false with the system's reason.
SystemResult writeDirectory(std::FILE* archive, const EntryDirectory& d, ui32 headerSize)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(headerSize);
    appendU32(bytes, ArchiveMagic);
    appendU32(bytes, DirectoryOffset);
    appendU32(bytes, d.entryCount);
    for (ui32 i = 0; i < d.entryCount; ++i)
        appendRecord(bytes, recordOf(d, i, headerSize), d.names[i].data(), d.paths[i].data());
    return writeTo(archive, bytes.data(), bytes.size());
}

} // namespace

// Creates the new archive under a fresh name beside archivePath and writes
// the magic, the directory offset 8, the entry count and every record. The
// result is the stream positioned at headerSize, or null (nothing left on
// disk) when the directory cannot be written as a valid archive, the file
// cannot be created or a write fails.
std::FILE* EntryDirectory::writeArchiveHeader(ui32 headerSize)
{
    std::FILE* archive = nullptr;
    static_cast<void>(writeArchiveHeader(headerSize, archive));
    return archive;
}

SystemResult EntryDirectory::writeArchiveHeader(ui32 headerSize, std::FILE*& archive)
{
    archive = nullptr;
    newArchive_.reset();
    if (!isWritable(*this, headerSize))
        return SystemResult::failure(0);
    std::FILE* started = nullptr;
    const SystemResult start = startArchiveData(0, started);
    if (!start)
        return start;
    const SystemResult written = writeDirectory(started, *this, headerSize);
    if (!written) {
        newArchive_.reset();
        return written;
    }
    archive = started;
    return SystemResult();
}

std::FILE* EntryDirectory::startArchiveData(ui32 headerSize)
{
    std::FILE* archive = nullptr;
    static_cast<void>(startArchiveData(headerSize, archive));
    return archive;
}

SystemResult EntryDirectory::startArchiveData(ui32 headerSize, std::FILE*& archive)
{
    archive = nullptr;
    newArchive_.reset();
    if (archivePath.empty())
        return SystemResult::failure(0);
    auto replacing = std::make_unique<ReplacingFile>();
    const SystemResult opened = replacing->open(archivePath.c_str(), Durability::Synced);
    if (!opened)
        return opened;
    const SystemResult placed = seekStream(replacing->stream(), headerSize);
    if (!placed)
        return placed;
    newArchive_ = std::move(replacing);
    archive = newArchive_->stream();
    return SystemResult();
}

bool EntryDirectory::writeArchiveDirectory(std::FILE* archive, ui32 headerSize)
{
    if (!archive || !newArchive_ || newArchive_->stream() != archive || !isWritable(*this, headerSize))
        return false;
    std::uint64_t end = 0;
    return streamPosition(archive, end) && seekStream(archive, 0) && writeDirectory(archive, *this, headerSize) &&
           seekStream(archive, end);
}

// Copies exactly sizes[index] bytes of the entry's packed file behind what
// the archive holds and deletes the packed file. An entry of size 0 has
// nothing to append. The result is false when the packed file cannot be
// opened (the path is then deleted), is shorter or longer than the entry's
// size (another entry's packed file replaced it), or the archive write
// fails; a packed file that could not be appended in full stays.
bool EntryDirectory::appendPackedFile(std::FILE* archive, ui32 index, const char* listDirectory)
{
    return static_cast<bool>(appendPackedEntry(archive, index, listDirectory));
}

SystemResult EntryDirectory::appendPackedEntry(std::FILE* archive, ui32 index, const char* listDirectory)
{
    if (!archive || !listDirectory || index >= entryCount)
        return SystemResult::failure(0);
    if (isPointerEntry(*this, index))
        return SystemResult();
    const std::string packedPath =
        listDirectory + pathTextOf(names[index].data(), std::strlen(names[index].data()));
    FileHandle packed;
    const KindResult<InputRefusal> opened = openInputFile(packedPath.c_str(), packed);
    if (!packed) {
        static_cast<void>(removeFile(packedPath.c_str()));
        return SystemResult::failure(opened.systemError());
    }
    const SystemResult copied = copyStreamBytes(packed.get(), sizes[index], archive, blockProgress);
    if (!copied)
        return copied;
    unsigned char after = 0;
    std::size_t more = 0;
    const SystemResult ended = readFrom(packed.get(), &after, 1, more);
    if (!ended)
        return ended;
    if (more != 0)
        return SystemResult::failure(0);
    packed.reset();
    static_cast<void>(removeFile(packedPath.c_str()));
    return SystemResult();
}

// Ends the archive that writeArchiveHeader started. With keep, no write
// error, a close that flushed everything and exactly the directory plus
// every entry's data in the file, the new file replaces archivePath and the
// result is true. Otherwise the new file is removed, any archive already at
// archivePath is left as it was, and the result is false.
bool EntryDirectory::finishArchive(std::FILE* archive, bool keep, const std::function<bool()>& lastCheck)
{
    return static_cast<bool>(completeArchive(archive, keep, lastCheck));
}

SystemResult EntryDirectory::completeArchive(std::FILE* archive, bool keep, const std::function<bool()>& lastCheck)
{
    if (!archive || !newArchive_ || newArchive_->stream() != archive)
        return SystemResult::failure(0);
    std::unique_ptr<ReplacingFile> pending = std::move(newArchive_);
    // A discarded archive is only removed: its directory may hold fewer
    // entries than entryCount says, so nothing of it is measured.
    if (!keep)
        return SystemResult::failure(0);
    std::uint64_t written = 0;
    const SystemResult measured = streamPosition(archive, written);
    if (!measured)
        return measured;
    if (written != archiveBytes(*this))
        return SystemResult::failure(0);
    return pending->commit(ExistingTarget::Replace, lastCheck);
}

} // namespace qel
