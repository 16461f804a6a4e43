// The list file's line reader, its writer and the header reader.
#include "format/listfile.h"

#include "platform/pathtext.h"
#include "platform/streamio.h"
#include "format/paths.h"
#include "format/listrules.h"
#include "platform/replacingfile.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace qel {

namespace {

// The leading decimal integer of text as atoi reads it (white space, sign,
// digits), saturated instead of overflowing.
long long leadingInteger(const char* text)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    long long value = 0;
    while (std::isdigit(static_cast<unsigned char>(*text))) {
        if (value < LLONG_MAX / 10)
            value = value * 10 + (*text - '0');
        ++text;
    }
    return negative ? -value : value;
}

// Lines from the stream's position to its end, a last line without line end
// included, into lines; the position is kept. Failed with the system's
// reason when the stream cannot be read.
SystemResult remainingLines(std::FILE* list, long long& lines)
{
    lines = 0;
    std::uint64_t here = 0;
    const SystemResult placed = streamPosition(list, here);
    if (!placed)
        return placed;
    long long ends = 0;
    int last = '\n';
    char block[BlockSize];
    std::size_t got = 0;
    SystemResult read;
    while ((read = readFrom(list, block, sizeof block, got)) && got > 0) {
        for (const char* c = block; c != block + got; ++c)
            ends += *c == '\n';
        last = block[got - 1];
    }
    if (std::ferror(list))
        return SystemResult::failure(read.systemError());
    const SystemResult back = seekStream(list, here);
    if (!back)
        return back;
    lines = ends + (last != '\n' ? 1 : 0);
    return SystemResult();
}

// 1 when the archive's name stands for a file the build reads: the list
// (list, opened from listPath) or a data file of the entry lines the build
// takes, at most entries of them, up to the end marker or the first line it
// refuses (the build stops there, before writing anything). The rename
// that puts the new archive in place replaces the name's own entry, so that
// is what is compared: a symlink at the archive's name is replaced, not the
// file behind it. Failed with the system's reason when the list cannot be
// read. The stream's position is kept.
SystemResult archiveIsAnInput(std::FILE* list, const char* listPath, const char* listDirectory,
                              const char* archivePath, ui32 entries, bool windowsNames, PathLimit limit,
                              bool& isInput)
{
    isInput = false;
    FileKey archive;
    if (!fileKeyOf(archivePath, false, archive))
        return SystemResult();
    if (leadsTo(listPath, archive)) {
        isInput = true;
        return SystemResult();
    }

    std::uint64_t here = 0;
    const SystemResult placed = streamPosition(list, here);
    if (!placed)
        return placed;
    bool found = false;
    int readError = 0;
    char line[ListLineMax + 1];
    ListLineParts parts;
    for (ui32 i = 0; i < entries && !found; ++i) {
        const KindResult<ListLine> read = readListLine(list, line);
        readError = read.systemError();
        if (read.kind() != ListLine::Text ||
            !splitListLine(line, listDirectory, archivePath, parts, windowsNames, limit) ||
            parts.kind == ListEntryLine::Kind::End)
            break;
        if (parts.kind == ListEntryLine::Kind::Data && leadsTo(parts.source.c_str(), archive))
            found = true;
    }
    if (std::ferror(list))
        return SystemResult::failure(readError);
    const SystemResult back = seekStream(list, here);
    if (!back)
        return back;
    isInput = found;
    return SystemResult();
}

} // namespace

// A list is read by one thread at a time, so the stream is read without
// taking its lock for every character (which a process with threads would
// otherwise do). A CR is dropped only before a line feed.
KindResult<ListLine> readListLine(std::FILE* list, char* line)
{
    std::size_t length = 0;
    const KindResult<LineRead> read = readLine(list, line, ListLineMax + 1, length);
    switch (read.kind()) {
    case LineRead::End:
        return ListLine::End;
    case LineRead::Failed:
        return KindResult<ListLine>(ListLine::Error, read.systemError());
    case LineRead::Line:
        if (length > 0 && length <= ListLineMax + 1 && line[length - 1] == '\r')
            --length;
        break;
    case LineRead::LastLine:
        break;
    }
    if (length > ListLineMax)
        return ListLine::TooLong;
    line[length] = '\0';
    return ListLine::Text;
}

bool createListFile(ReplacingFile& list, const char* listPath)
{
    return static_cast<bool>(list.open(listPath, Durability::Synced));
}

bool writeListHeader(std::FILE* list, const char* archiveName, ui32 count)
{
    return std::fprintf(list, "%s\r\n%s\r\n%d\r\n", ListHeaderLine, archiveName,
                        static_cast<int>(count)) > 0;
}

bool writeListDataLine(std::FILE* list, const char* fileName)
{
    return std::fprintf(list, "%s\r\n", fileName) > 0;
}

bool writeListPointerLine(std::FILE* list, const char* name, const char* path)
{
    return std::fprintf(list, "%s%c%s\r\n", name, '|', path) > 0;
}

bool writeListEnd(std::FILE* list)
{
    return std::fputs(ListEndLine, list) >= 0;
}

// The archive name of line 2 must be one isBuildableArchiveName accepts: it
// becomes the path the build writes, so a separator or a dot-directory
// could send the new archive outside the list directory. Nor may it stand
// for the list itself or a data file the build reads: the finished build
// would replace that file with the archive. The count is capped at the
// lines that follow plus one: a list whose lines run out before its count
// still fails at the first index that finds no line, as it would with the
// full count. No entry is allocated here; readListEntry grows the arrays as
// it fills entries, so a list claiming many entries costs memory only for
// the lines really read.
std::FILE* EntryDirectory::readListHeader(const char* listPath, const char* listDirectory,
                                          ui32& headerSize)
{
    FileHandle list;
    static_cast<void>(readListHeader(listPath, listDirectory, headerSize, list));
    return list.release();
}

KindResult<ListHeaderRefusal> EntryDirectory::readListHeader(const char* listPath, const char* listDirectory,
                                                             ui32& headerSize, FileHandle& list, bool windowsNames,
                                                             std::string* countLine, PathLimit limit)
{
    list.reset();
    if (!listPath || !listDirectory || !pathWithin(std::strlen(listPath), limit) ||
        !pathWithin(std::strlen(listDirectory), limit) || entryCount != 0)
        return ListHeaderRefusal::PathTooLong;
    FileHandle opening;
    const KindResult<InputRefusal> opened = openInputFile(listPath, opening);
    if (!opening) {
        const ListHeaderRefusal refused = opened.kind() == InputRefusal::NotRegular ? ListHeaderRefusal::NotRegular
                                                                                    : ListHeaderRefusal::CannotOpen;
        return KindResult<ListHeaderRefusal>(refused, opened.systemError());
    }

    // a header line that cannot be read is no header line: no reason is given
    char line[ListLineMax + 1];
    if (readListLine(opening.get(), line).kind() != ListLine::Text || std::strcmp(line, ListHeaderLine) != 0)
        return ListHeaderRefusal::NoHeaderLine;
    if (readListLine(opening.get(), line).kind() != ListLine::Text || !isBuildableArchiveName(line, windowsNames))
        return ListHeaderRefusal::BadArchiveName;
    // line 2 is a Latin-1 name; the archive's path spells it as path text
    const std::string path = listDirectory + pathTextOf(line, std::strlen(line));
    if (!pathWithin(path.size(), limit))
        return ListHeaderRefusal::BadArchiveName;
    if (readListLine(opening.get(), line).kind() != ListLine::Text)
        return ListHeaderRefusal::BadCount;
    if (countLine)
        *countLine = line;
    const long long count = leadingInteger(line);
    if (count < 0 || count > static_cast<long long>(UINT32_MAX))
        return ListHeaderRefusal::BadCount;

    long long lines = 0;
    const SystemResult counted = remainingLines(opening.get(), lines);
    if (!counted)
        return KindResult<ListHeaderRefusal>(ListHeaderRefusal::ReadFailed, counted.systemError());
    const ui32 entries = static_cast<ui32>(count < lines + 1 ? count : lines + 1);
    bool isInput = false;
    const SystemResult compared =
        archiveIsAnInput(opening.get(), listPath, listDirectory, path.c_str(), entries, windowsNames, limit, isInput);
    if (!compared)
        return KindResult<ListHeaderRefusal>(ListHeaderRefusal::ReadFailed, compared.systemError());
    if (isInput)
        return ListHeaderRefusal::ArchiveIsAnInput;
    release();
    entryCount = entries;
    archivePath = path;
    headerSize = ArchiveHeaderBytes;
    list = std::move(opening);
    return ListHeaderRefusal::None;
}

} // namespace qel
