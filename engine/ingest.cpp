// List entry ingestion: one list line becomes one entry of the archive being
// built, with its packed file made in the list directory.
#include "ArchiveDirectory.h"

#include "helpers.h"
#include "listfile.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr const char* PackedExtension = ".h4d";
constexpr ui32 TypeBink = 7;
constexpr ui32 TypeGameMaps = 13;
constexpr std::uint64_t MaxArchiveBytes = std::numeric_limits<ui32>::max();

// text cut at its last '.' and followed by ".h4d", in a 256-byte buffer;
// false when it would not fit.
bool packedName(const char* text, char* out)
{
    if (!pathFits(text))
        return false;
    std::strcpy(out, text);
    stripExtension(out);
    return appendPath(out, PackedExtension);
}

// A data entry line names a file in the list directory and nothing else: no
// separator (which could reach outside it), no "." or "..", and no ".h4d"
// name, whose packed file would be the data file itself (any case, so the
// refusal also holds on file systems that ignore case).
bool isAcceptedDataName(const char* name)
{
    if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    if (std::strpbrk(name, "/\\") != nullptr)
        return false;
    return !hasPackedExtension(name);
}

// Makes the packed file of a data entry: stored types are copied, every
// other type is gzip-packed. ok is false, and no packed file is left, when
// the source cannot be read in full or the packed file cannot be written.
StreamResult makePackedFile(ui32 type, const char* source, const char* packed, const BlockProgress& progress)
{
    if (type == TypeBink || type == TypeGameMaps)
        return copyFileChecked(source, packed, progress);
    return gzipFileChecked(source, packed, 0, progress);
}

} // namespace

// Reads the next entry line into entry index. "[End]" sets entryCount to
// index and succeeds. A data line packs (or stores) its file into the list
// directory and gets the next offset of the data area; a pointer line
// ("name|path") gets no data. The header size grows by the entry's record.
//
// Unlike a silent size-0 entry, a data file that is missing or cannot be
// read, a packed file that cannot be written, a refused name, a line over
// 254 characters and an archive that would outgrow the format's 32-bit
// offsets all give false, so the build stops instead of losing data. No
// packed file is left for a failed entry, nor for a stored empty file (an
// entry of size 0 has no data to append).
bool ArchiveDirectory::readListEntry(std::FILE* list, ui32 index, const char* listDirectory,
                                     ui32& headerSize)
{
    if (!list || !pathFits(listDirectory) || index >= entryCount)
        return false;
    char line[ListLineMax + 1];
    if (readListLine(list, line) != ListLine::Text)
        return false;
    if (std::strcmp(line, ListEndLine) == 0) {
        entryCount = index;
        return true;
    }

    char* separator = std::strchr(line, '|');
    const bool pointerEntry = separator != nullptr;
    if (pointerEntry)
        *separator = '\0';
    const char* namePart = line;

    char name[PathBufferSize];
    char path[PathBufferSize] = "";
    if (!packedName(namePart, name))
        return false;
    if (pointerEntry && !packedName(separator + 1, path))
        return false;

    const std::uint64_t offset = index == 0 ? 0
        : static_cast<std::uint64_t>(offsets[index - 1]) + sizes[index - 1];
    const std::uint64_t recordBytes = RecordFixedBytes + std::strlen(name) + std::strlen(path);
    const std::uint64_t newHeaderSize = headerSize + recordBytes;

    std::uint64_t sourceBytes = 0;
    std::uint64_t packedBytes = 0;
    ui32 compression = CompressionGzip;
    std::strcpy(names[index].data(), name);
    nameLengths[index] = static_cast<std::uint16_t>(std::strlen(name));
    classify(index);

    if (!pointerEntry) {
        char source[PathBufferSize];
        char packed[PathBufferSize];
        std::strcpy(source, listDirectory);
        std::strcpy(packed, listDirectory);
        if (!isAcceptedDataName(namePart) || !appendPath(source, namePart) ||
            !appendPath(packed, name))
            return false;
        // the new archive replaces its path at the end of the build, so it
        // must not be one of the files the build reads
        if (std::strcmp(source, archivePath) == 0)
            return false;
        if (!fileSize64(source, sourceBytes) || sourceBytes > MaxArchiveBytes)
            return false;
        const StreamResult result = makePackedFile(types[index], source, packed, blockProgress);
        if (!result.ok)
            return false;
        packedBytes = result.bytes;
        const bool fits = newHeaderSize + offset + packedBytes <= MaxArchiveBytes;
        if (packedBytes == 0 || !fits)
            std::remove(packed);
        if (!fits)
            return false;
        if (types[index] == TypeBink || types[index] == TypeGameMaps)
            compression = CompressionStored;
    }
    if (newHeaderSize + offset > MaxArchiveBytes)
        return false;

    std::strcpy(paths[index].data(), path);
    pathLengths[index] = static_cast<std::uint16_t>(std::strlen(path));
    unpackedSizes[index] = static_cast<ui32>(sourceBytes);
    sizes[index] = static_cast<ui32>(packedBytes);
    compressions[index] = compression;
    offsets[index] = static_cast<ui32>(offset);
    dates[index] = 0;
    extras[index] = 0;
    headerSize = static_cast<ui32>(newHeaderSize);
    return true;
}
