// The text dump report of an archive's directory.
#include "format/archivedirectory.h"

#include "base/systemerror.h"
#include "format/paths.h"
#include "platform/fileio.h"
#include "platform/replacingfile.h"
#include "platform/streamio.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qel {

namespace {

// Every field goes through "%d", as the report has always shown them:
// values of 2^31 and more come out negative.
int asPrinted(ui32 value)
{
    return static_cast<int>(value);
}

// Formats as std::printf does and writes the text to out; false with the
// system's reason when the write fails.
bool writeFormatted(std::FILE* out, int& systemError, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list counting;
    va_copy(counting, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    std::vector<char> text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1);
    if (length > 0)
        std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    systemError = 0;
    return length > 0 && writeTo(out, text.data(), static_cast<std::size_t>(length), systemError);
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

bool ArchiveDirectory::writeDump(const char* directoryPrefix, int& systemError, PathLimit limit) const
{
    systemError = errorNumber(std::errc::no_such_file_or_directory);
    if (!directoryPrefix)
        return false;
    const std::string dumpPath = directoryPrefix + withoutExtension(lastComponent(archivePath)) + ".log";
    systemError = errorNumber(std::errc::filename_too_long);
    if (!pathWithin(dumpPath.size(), limit))
        return false;

    ReplacingFile dump;
    if (!dump.open(dumpPath.c_str())) {
        systemError = dump.error();
        return false;
    }
    std::FILE* out = dump.stream();
    bool written = writeFormatted(out, systemError, "qel dump file of the h4r file %s (%d files)\r\n\r\n\r\n",
                                  archivePath.c_str(), asPrinted(entryCount));
    for (ui32 i = 0; written && i < entryCount; ++i) {
        written = writeFormatted(out, systemError,
                                 "[File %d]\r\nName=%s\r\nPath=%s\r\nType=%s\r\nOffset=%d\r\n"
                                 "Size=%d\r\nPre1=%d\r\nPre2=%d\r\nExtra1=%d\r\nExtra2=%d\r\n\r\n",
                                 asPrinted(i + 1), names[i].data(), paths[i].data(),
                                 dataTypeName(types[i]),
                                 asPrinted(offsets[i]), asPrinted(sizes[i]),
                                 asPrinted(unpackedSizes[i]), asPrinted(dates[i]),
                                 static_cast<int>(extras[i]), asPrinted(compressions[i]));
    }
    if (written)
        written = writeFormatted(out, systemError, "%s", "\r\n[End]");
    if (!written)
        return false;
    if (!dump.commit()) {
        systemError = dump.error();
        return false;
    }
    systemError = 0;
    return true;
}

} // namespace qel
