// The archive writer: header and directory, then the packed files back to
// back. The archive is written under a temporary name and only moved over
// archivePath once it is complete, so a failed or cancelled build leaves an
// existing archive as it was.
#include "ArchiveDirectory.h"

#include "FileHandle.h"
#include "helpers.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr ui32 DirectoryOffset = 8;
constexpr std::uint64_t MaxArchiveBytes = std::numeric_limits<ui32>::max();

// The archive being written is archivePath + ".h4d". A data file named in a
// list can never have that name (data names ending in ".h4d" are refused),
// so writing it cannot destroy a file the build reads.
bool temporaryPath(const char* archivePath, char* out)
{
    if (!pathFits(archivePath) || archivePath[0] == '\0')
        return false;
    std::strcpy(out, archivePath);
    return appendPath(out, ".h4d");
}

void putU16(std::vector<unsigned char>& out, std::uint16_t value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void putU32(std::vector<unsigned char>& out, ui32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
}

// Bytes of the file header and every directory record: where the data area
// begins.
std::uint64_t directoryBytes(const ArchiveDirectory& directory)
{
    std::uint64_t bytes = ArchiveHeaderBytes;
    for (ui32 i = 0; i < directory.entryCount; ++i)
        bytes += RecordFixedBytes + directory.nameLengths[i] + directory.pathLengths[i];
    return bytes;
}

// The end of the data area: the directory and every entry's data.
std::uint64_t archiveBytes(const ArchiveDirectory& directory)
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
bool isWritable(const ArchiveDirectory& directory, ui32 headerSize)
{
    for (ui32 i = 0; i < directory.entryCount; ++i) {
        if (directory.nameLengths[i] >= PathBufferSize || directory.pathLengths[i] >= PathBufferSize)
            return false;
    }
    if (directoryBytes(directory) != headerSize)
        return false;
    std::uint64_t dataOffset = 0;
    for (ui32 i = 0; i < directory.entryCount; ++i) {
        if (directory.sizes[i] == 0)
            continue;
        if (directory.offsets[i] != dataOffset)
            return false;
        dataOffset += directory.sizes[i];
    }
    return archiveBytes(directory) <= MaxArchiveBytes;
}

// True when an entry with data has its packed file at the temporary path,
// which creating the archive would destroy.
bool packedFileIsTemporary(const ArchiveDirectory& directory, const char* temporary)
{
    char listDirectory[PathBufferSize];
    std::strcpy(listDirectory, directory.archivePath);
    stripFileName(listDirectory);
    for (ui32 i = 0; i < directory.entryCount; ++i) {
        char packed[PathBufferSize];
        std::strcpy(packed, listDirectory);
        if (directory.sizes[i] != 0 && appendPath(packed, directory.names[i].data()) &&
            std::strcmp(packed, temporary) == 0)
            return true;
    }
    return false;
}

// One directory record: the regular form for an entry with data, the
// pointer form (offset 0, extra before the path) for an entry of size 0.
void putRecord(std::vector<unsigned char>& out, const ArchiveDirectory& d, ui32 i, ui32 headerSize)
{
    const bool pointerForm = d.sizes[i] == 0;
    putU32(out, pointerForm ? 0 : d.offsets[i] + headerSize);
    putU32(out, d.sizes[i]);
    putU32(out, d.unpackedSizes[i]);
    putU32(out, d.dates[i]);
    putU16(out, d.nameLengths[i]);
    out.insert(out.end(), d.names[i].data(), d.names[i].data() + d.nameLengths[i]);
    if (pointerForm)
        putU16(out, d.extras[i]);
    putU16(out, d.pathLengths[i]);
    out.insert(out.end(), d.paths[i].data(), d.paths[i].data() + d.pathLengths[i]);
    if (!pointerForm)
        putU16(out, d.extras[i]);
    putU32(out, d.compressions[i]);
}

} // namespace

// Creates the temporary archive beside archivePath and writes the magic, the
// directory offset 8, the entry count and every record. The result is the
// stream positioned at headerSize, or null (nothing left on disk) when the
// directory cannot be written as a valid archive, the file cannot be
// created or a write fails.
std::FILE* ArchiveDirectory::writeArchiveHeader(ui32 headerSize)
{
    char temporary[PathBufferSize];
    if (!temporaryPath(archivePath, temporary) || !isWritable(*this, headerSize) ||
        packedFileIsTemporary(*this, temporary))
        return nullptr;
    FileHandle archive = openFile(temporary, "wb");
    if (!archive)
        return nullptr;

    std::vector<unsigned char> bytes;
    putU32(bytes, ArchiveMagic);
    putU32(bytes, DirectoryOffset);
    putU32(bytes, entryCount);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), archive.get()) == bytes.size();
    for (ui32 i = 0; ok && i < entryCount; ++i) {
        bytes.clear();
        putRecord(bytes, *this, i, headerSize);
        ok = std::fwrite(bytes.data(), 1, bytes.size(), archive.get()) == bytes.size();
    }
    if (!ok) {
        archive.reset();
        std::remove(temporary);
        return nullptr;
    }
    return archive.release();
}

// Copies exactly sizes[index] bytes of the entry's packed file behind what
// the archive holds and deletes the packed file. An entry of size 0 has
// nothing to append. The result is false when the packed file cannot be
// opened (the path is then deleted), is shorter or longer than the entry's
// size (another entry's packed file replaced it), or the archive write
// fails; a packed file that could not be appended in full stays.
bool ArchiveDirectory::appendPackedFile(std::FILE* archive, ui32 index, const char* listDirectory)
{
    if (!archive || !pathFits(listDirectory) || index >= entryCount)
        return false;
    if (sizes[index] == 0)
        return true;
    char packedPath[PathBufferSize];
    std::strcpy(packedPath, listDirectory);
    if (!appendPath(packedPath, names[index].data()))
        return false;
    FileHandle packed = openFile(packedPath, "rb");
    if (!packed) {
        std::remove(packedPath);
        return false;
    }

    std::vector<unsigned char> block(BlockSize);
    ui32 left = sizes[index];
    while (left > 0) {
        const std::size_t ask = left < BlockSize ? left : BlockSize;
        if (std::fread(block.data(), 1, ask, packed.get()) != ask)
            return false;
        if (std::fwrite(block.data(), 1, ask, archive) != ask)
            return false;
        left -= static_cast<ui32>(ask);
    }
    if (std::fgetc(packed.get()) != EOF || std::ferror(packed.get()))
        return false;
    packed.reset();
    std::remove(packedPath);
    return true;
}

// Closes the archive stream. With keep, no write error, a close that
// flushed everything and exactly the directory plus every entry's data in
// the file, the temporary file replaces archivePath and the result is true.
// Otherwise the temporary file is removed, any archive already at
// archivePath is left as it was, and the result is false.
bool ArchiveDirectory::finishArchive(std::FILE* archive, bool keep)
{
    if (!archive)
        return false;
    FileHandle file(archive);
    char temporary[PathBufferSize];
    if (!temporaryPath(archivePath, temporary))
        return false;
    const off_t written = ftello(file.get());
    const bool complete = written >= 0 && static_cast<std::uint64_t>(written) == archiveBytes(*this);
    const bool closed = closeWritten(file);
    if (keep && complete && closed && std::rename(temporary, archivePath) == 0)
        return true;
    std::remove(temporary);
    return false;
}
