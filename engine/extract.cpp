// Writing one entry of an open archive out as a file of its own.
#include "ArchiveDirectory.h"

#include "FileHandle.h"
#include "helpers.h"

#include <cstring>
#include <vector>

namespace {

// Entry names come from the archive: one holding a separator could write
// outside the chosen directory, so such a name is never used as a file name.
bool isSafeFileName(const char* name)
{
    return std::strpbrk(name, "/\\") == nullptr;
}

// Copies size bytes from archive's current position into target through one
// block buffer. A read that falls short at the end of the archive ends the
// copy early (the file is then shorter than size); a read error or a failed
// write is a failure.
bool copyBlocks(std::FILE* archive, ui32 size, std::FILE* target)
{
    std::vector<unsigned char> block(BlockSize);
    std::uint64_t done = 0;
    while (done < size) {
        const std::uint64_t left = size - done;
        const std::size_t want = left < BlockSize ? static_cast<std::size_t>(left) : BlockSize;
        const std::size_t got = std::fread(block.data(), 1, want, archive);
        if (got > 0 && std::fwrite(block.data(), 1, got, target) != got)
            return false;
        if (got < want)
            return std::ferror(archive) == 0;
        done += want;
    }
    return true;
}

// Creates path and fills it with the entry's data from archive. On any
// failure no file of that name is left behind.
bool writeEntryData(std::FILE* archive, ui32 size, const char* path)
{
    FileHandle out = openFile(path, "wb");
    if (!out)
        return false;
    const bool copied = copyBlocks(archive, size, out.get());
    if (!closeWritten(out) || !copied) {
        std::remove(path);
        return false;
    }
    return true;
}

} // namespace

// A stored entry (code 1) is copied straight into its final file. Any other
// code means gzip: the data go to a temporary file named like the final one
// without the type's extension, which is unpacked into the final file and
// then deleted. Data that are not gzip pass through the unpacker unchanged.
//
// The file name is the entry's name cut at its last '.' plus the type's
// extension; the cut is made on the name alone, so a '.' in the directory
// prefix never shortens the path. A name holding a separator, a path over
// 255 characters, and any failure to create, read or write a file make the
// result false, leaving neither the temporary nor the final file.
bool ArchiveDirectory::extractEntry(std::FILE* archive, ui32 index, const char* directoryPrefix,
                                    char* outputPath)
{
    if (!archive || !directoryPrefix || !outputPath || index >= entryCount || !selected[index])
        return false;
    if (sizes[index] == 0)
        return true;
    if (!isSafeFileName(names[index].data()))
        return false;

    char stem[PathBufferSize];
    std::memcpy(stem, names[index].data(), PathBufferSize);
    stem[PathBufferSize - 1] = '\0';
    stripExtension(stem);

    const char* extension = DataTypeExtensions[types[index] < DataTypeCount ? types[index] : 0];
    char workPath[PathBufferSize] = "";
    char finalPath[PathBufferSize] = "";
    if (!appendPath(workPath, directoryPrefix) || !appendPath(workPath, stem))
        return false;
    std::memcpy(finalPath, workPath, PathBufferSize);
    if (!appendPath(finalPath, extension))
        return false;

    std::clearerr(archive);
    if (fseeko(archive, static_cast<off_t>(offsets[index]), SEEK_SET) != 0)
        return false;

    const bool stored = compressions[index] == CompressionStored;
    std::memcpy(outputPath, stored ? finalPath : workPath, PathBufferSize);
    if (!writeEntryData(archive, sizes[index], outputPath))
        return false;
    if (stored)
        return true;

    std::memcpy(outputPath, finalPath, PathBufferSize);
    // The unpacker removes its target itself when a write fails.
    const StreamResult unpacked = gunzipFileChecked(workPath, finalPath, 0);
    std::remove(workPath);
    return unpacked.ok;
}
