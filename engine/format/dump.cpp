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

// Formats as std::printf does and writes the text to out; failed with the
// system's reason when the write fails (0 for a text that cannot be made).
SystemResult writeFormatted(std::FILE* out, const char* format, ...)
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
    if (length <= 0)
        return SystemResult::failure(0);
    return writeTo(out, text.data(), static_cast<std::size_t>(length));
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
bool EntryDirectory::writeDump(const char* directoryPrefix) const
{
    return static_cast<bool>(writeDump(directoryPrefix, PathLimit::Buffers));
}

SystemResult EntryDirectory::writeDump(const char* directoryPrefix, PathLimit limit) const
{
    if (!directoryPrefix)
        return SystemResult::failure(errorNumber(std::errc::no_such_file_or_directory));
    const std::string dumpPath = directoryPrefix + withoutExtension(lastComponent(archivePath)) + ".log";
    if (!pathWithin(dumpPath.size(), limit))
        return SystemResult::failure(errorNumber(std::errc::filename_too_long));

    ReplacingFile dump;
    const SystemResult opened = dump.open(dumpPath.c_str());
    if (!opened)
        return opened;
    std::FILE* out = dump.stream();
    SystemResult written = writeFormatted(out, "qel dump file of the h4r file %s (%d files)\r\n\r\n\r\n",
                                          archivePath.c_str(), asPrinted(entryCount));
    for (ui32 i = 0; written && i < entryCount; ++i) {
        written = writeFormatted(out,
                                 "[File %d]\r\nName=%s\r\nPath=%s\r\nType=%s\r\nOffset=%d\r\n"
                                 "Size=%d\r\nPre1=%d\r\nPre2=%d\r\nExtra1=%d\r\nExtra2=%d\r\n\r\n",
                                 asPrinted(i + 1), names[i].data(), paths[i].data(),
                                 dataTypeName(types[i]),
                                 asPrinted(offsets[i]), asPrinted(sizes[i]),
                                 asPrinted(unpackedSizes[i]), asPrinted(dates[i]),
                                 static_cast<int>(extras[i]), asPrinted(compressions[i]));
    }
    if (written)
        written = writeFormatted(out, "%s", "\r\n[End]");
    if (!written)
        return written;
    return dump.commit();
}

} // namespace qel
