// Writing one entry of an open archive out as a file of its own.
#include "ArchiveDirectory.h"

#include "entrydata.h"
#include "extractentry.h"
#include "streams.h"
#include "extractrules.h"
#include "helpers.h"
#include "listfile.h"

#include <cerrno>
#include <cstring>

namespace qel {

// Entry names come from the archive. A name holding a separator could write
// outside the chosen directory; one holding '|' or a control byte (a line
// feed among them) would not read back from the list file as the same line.
const char* unextractableByte(const char* text, EntryText part)
{
    for (const char* c = text; *c; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20)
            return c;
        if (part != EntryText::PointerPath && *c == '|')
            return c;
        if (part == EntryText::DataName && (*c == '/' || *c == '\\'))
            return c;
    }
    return nullptr;
}

bool isExtractableEntry(const ArchiveDirectory& directory, ui32 index)
{
    if (index >= directory.entryCount)
        return false;
    if (!isPointerEntry(directory, index))
        return !unextractableByte(directory.names[index].data(), EntryText::DataName);
    return !unextractableByte(directory.names[index].data(), EntryText::PointerName) &&
           !unextractableByte(directory.paths[index].data(), EntryText::PointerPath);
}

const char* describeRefusal(ExtractRefusal refusal)
{
    switch (refusal) {
    case ExtractRefusal::None:
        return "it can be extracted";
    case ExtractRefusal::UnsafeName:
        return "its name holds '|', a control byte or a path separator, which a list file cannot carry";
    case ExtractRefusal::WouldNotBuild:
        return "its list line would be over 254 characters, or its name or path over 255 bytes for the build";
    case ExtractRefusal::PathTooLong:
        return "its file's path in the folder would be over 255 bytes";
    case ExtractRefusal::DataOutsideFile:
        return "its data lie past the end of the archive";
    case ExtractRefusal::SharedFile:
        return "an earlier entry writes the same file";
    case ExtractRefusal::ReservedName:
        return "its file would take the name of the list file or of the archive";
    case ExtractRefusal::WriteFailed:
        return "its file could not be written";
    }
    return "";
}

bool extractedFileName(const ArchiveDirectory& directory, ui32 index, char* name)
{
    char stem[PathBufferSize];
    std::memcpy(stem, directory.names[index].data(), PathBufferSize);
    stem[PathBufferSize - 1] = '\0';
    stripExtension(stem);
    name[0] = '\0';
    return appendPath(name, stem) && appendPath(name, dataTypeExtension(directory.types[index]));
}

// The line the list gets for the entry must read back as the same entry:
// the build must accept it in the same folder, with the names it derives.
ExtractRefusal entryRefusal(const ArchiveDirectory& directory, ui32 index, const char* directoryPrefix)
{
    if (!isExtractableEntry(directory, index))
        return ExtractRefusal::UnsafeName;
    char line[PathBufferSize * 2 + 2];
    if (isPointerEntry(directory, index)) {
        std::snprintf(line, sizeof line, "%s|%s", directory.names[index].data(), directory.paths[index].data());
    } else {
        if (!extractedFileName(directory, index, line))
            return ExtractRefusal::WouldNotBuild;
        char path[PathBufferSize] = "";
        if (!appendPath(path, directoryPrefix) || !appendPath(path, line))
            return ExtractRefusal::PathTooLong;
    }
    return listLineBuilds(line, directoryPrefix) ? ExtractRefusal::None : ExtractRefusal::WouldNotBuild;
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
// An entry entryRefusal refuses (its list line would not build), data that
// reach past the end of the archive, and any failure to read or write make
// the result false, leaving no file of the output's name behind but the one
// that was there before.
bool ArchiveDirectory::extractEntry(std::FILE* archive, ui32 index, const char* directoryPrefix,
                                    char* outputPath)
{
    int ignored = 0;
    return extractEntry(archive, index, directoryPrefix, outputPath, ignored);
}

bool ArchiveDirectory::extractEntry(std::FILE* archive, ui32 index, const char* directoryPrefix,
                                    char* outputPath, int& systemError)
{
    systemError = 0;
    std::uint64_t archiveBytes = 0;
    if (!archive || !streamSize(archive, archiveBytes))
        return false;
    EntryUnpacker unpacker;
    OutputFolder folder;
    return extractEntryWith(*this, archive, archiveBytes, index, directoryPrefix, outputPath, systemError, unpacker,
                            folder);
}

// A failed open or commit gives the output's own reason. errno is cleared
// before the data are written, so after a failed read or write it holds
// that call's reason, and after a stop none.
bool extractEntryWith(ArchiveDirectory& d, std::FILE* archive, std::uint64_t archiveBytes, ui32 index,
                      const char* directoryPrefix, char* outputPath, int& systemError, EntryUnpacker& unpacker,
                      OutputFolder& folder)
{
    systemError = 0;
    if (!archive || !directoryPrefix || !outputPath || index >= d.entryCount || !d.selected[index])
        return false;
    if (entryRefusal(d, index, directoryPrefix) != ExtractRefusal::None)
        return false;
    if (isPointerEntry(d, index))
        return true;

    char fileName[PathBufferSize];
    char finalPath[PathBufferSize] = "";
    if (!extractedFileName(d, index, fileName) || !appendPath(finalPath, directoryPrefix) ||
        !appendPath(finalPath, fileName))
        return false;
    if (!entryDataInFile(d, index, archiveBytes))
        return false;

    std::memcpy(outputPath, finalPath, PathBufferSize);
    const char* name = nullptr;
    if (!folder.openFor(finalPath, name, systemError))
        return false;
    ReplacingFile out;
    if (!out.open(folder, name)) {
        systemError = out.error();
        return false;
    }
    // a copy that progress stops leaves no reason of the system's
    errno = 0;
    std::FILE* stream = out.stream();
    const ByteSink sink = [stream](const unsigned char* data, std::size_t length) {
        return std::fwrite(data, 1, length, stream) == length;
    };
    const EntryDataResult read = unpacker.read(archive, archiveBytes, d, index, sink, d.blockProgress);
    if (read.inFile && read.data.ok && out.commit())
        return true;
    systemError = out.error() != 0 ? out.error() : errno;
    return false;
}

} // namespace qel
