// Writing one entry of an open archive out as a file of its own.
#include "ArchiveDirectory.h"

#include "FileHandle.h"
#include "helpers.h"
#include "unpack.h"

#include <cstring>

namespace {

// Entry names come from the archive. A name holding a separator could write
// outside the chosen directory; one holding '|' or a control byte (a line
// feed among them) would not read back from the list file as the same line.
bool isListSafeText(const char* text)
{
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if (*c < 0x20)
            return false;
    }
    return true;
}

} // namespace

bool isExtractableEntry(const ArchiveDirectory& directory, ui32 index)
{
    if (index >= directory.entryCount)
        return false;
    const char* name = directory.names[index].data();
    if (!isListSafeText(name) || std::strchr(name, '|') != nullptr)
        return false;
    if (directory.sizes[index] == 0)
        return isListSafeText(directory.paths[index].data());
    return std::strpbrk(name, "/\\") == nullptr;
}

// The file name is the entry's name cut at its last '.' plus the type's
// extension; the cut is made on the name alone, so a '.' in the directory
// prefix never shortens the path. Stored data (code 1) are copied, any other
// code is unpacked straight from the archive as gzip (data that are not gzip
// pass through unchanged). The output is written under a fresh name and
// renamed into place when complete, so an existing file or symlink of that
// name, the archive being read among them, is replaced and never written
// through.
//
// A name the list file could not carry, a path over 255 characters, data
// that reach past the end of the archive, and any failure to read or write
// make the result false, leaving no file of the output's name behind but
// the one that was there before.
bool ArchiveDirectory::extractEntry(std::FILE* archive, ui32 index, const char* directoryPrefix,
                                    char* outputPath)
{
    if (!archive || !directoryPrefix || !outputPath || index >= entryCount || !selected[index])
        return false;
    if (!isExtractableEntry(*this, index))
        return false;
    if (sizes[index] == 0)
        return true;

    char stem[PathBufferSize];
    std::memcpy(stem, names[index].data(), PathBufferSize);
    stem[PathBufferSize - 1] = '\0';
    stripExtension(stem);
    const char* extension = DataTypeExtensions[types[index] < DataTypeCount ? types[index] : 0];
    char finalPath[PathBufferSize] = "";
    if (!appendPath(finalPath, directoryPrefix) || !appendPath(finalPath, stem) ||
        !appendPath(finalPath, extension))
        return false;

    std::uint64_t archiveBytes = 0;
    if (!streamSize(archive, archiveBytes) ||
        static_cast<std::uint64_t>(offsets[index]) + sizes[index] > archiveBytes)
        return false;
    std::clearerr(archive);
    if (fseeko(archive, static_cast<off_t>(offsets[index]), SEEK_SET) != 0)
        return false;

    std::memcpy(outputPath, finalPath, PathBufferSize);
    ReplacingFile out;
    if (!out.open(finalPath))
        return false;
    std::FILE* stream = out.stream();
    bool written = false;
    if (compressions[index] == CompressionStored) {
        written = copyStreamBytes(archive, sizes[index], stream, blockProgress);
    } else {
        const ByteSink sink = [stream](const unsigned char* data, std::size_t length) {
            return std::fwrite(data, 1, length, stream) == length;
        };
        written = unpackGzip(archive, sizes[index], sink, blockProgress).ok;
    }
    return written && out.commit();
}
