// The text dump report of an archive's directory.
#include "format/archivedirectory.h"

#include "format/paths.h"

#include <cerrno>
#include <cstring>

namespace qel {

namespace {

// Every field goes through "%d", as the report has always shown them:
// values of 2^31 and more come out negative.
int asPrinted(ui32 value)
{
    return static_cast<int>(value);
}

} // namespace

// The report is named after the archive's file name with ".log" in place of
// its extension; the cut is made on the file name alone, so a '.' in the
// prefix never shortens the path. Lines end in CR LF on every platform and
// the last line, "[End]", has none. The result is false for a missing
// prefix, a path over 255 characters, a file that cannot be created, and a
// write that does not reach the disk; the report is written under a fresh
// name and renamed into place when complete, so a failed one leaves an
// earlier report of that name as it was.
bool ArchiveDirectory::writeDump(const char* directoryPrefix) const
{
    int ignored = 0;
    return writeDump(directoryPrefix, ignored);
}

bool ArchiveDirectory::writeDump(const char* directoryPrefix, int& systemError) const
{
    systemError = ENOENT;
    if (!directoryPrefix)
        return false;
    char name[PathBufferSize];
    std::memcpy(name, archivePath, PathBufferSize);
    name[PathBufferSize - 1] = '\0';
    baseName(name);
    stripExtension(name);

    char dumpPath[PathBufferSize] = "";
    systemError = ENAMETOOLONG;
    if (!appendPath(dumpPath, directoryPrefix) || !appendPath(dumpPath, name) ||
        !appendPath(dumpPath, ".log"))
        return false;

    errno = 0;
    ReplacingFile dump;
    if (!dump.open(dumpPath)) {
        systemError = errno;
        return false;
    }
    errno = 0;
    std::FILE* out = dump.stream();
    bool written = std::fprintf(out, "qel dump file of the h4r file %s (%d files)\r\n\r\n\r\n",
                                archivePath, asPrinted(entryCount)) > 0;
    for (ui32 i = 0; written && i < entryCount; ++i) {
        written = std::fprintf(out,
                               "[File %d]\r\nName=%s\r\nPath=%s\r\nType=%s\r\nOffset=%d\r\n"
                               "Size=%d\r\nPre1=%d\r\nPre2=%d\r\nExtra1=%d\r\nExtra2=%d\r\n\r\n",
                               asPrinted(i + 1), names[i].data(), paths[i].data(),
                               dataTypeName(types[i]),
                               asPrinted(offsets[i]), asPrinted(sizes[i]),
                               asPrinted(unpackedSizes[i]), asPrinted(dates[i]),
                               static_cast<int>(extras[i]), asPrinted(compressions[i])) > 0;
    }
    if (written)
        written = std::fputs("\r\n[End]", out) >= 0;
    if (written && dump.commit()) {
        systemError = 0;
        return true;
    }
    systemError = errno;
    return false;
}

} // namespace qel
