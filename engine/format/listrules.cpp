// What the build accepts from a list file: the archive name of line 2 and
// every entry line, with the names and paths it derives from a line. The
// list reader and extraction (which must only write lines that build) both
// ask here, so the two cannot drift apart.

#include "format/paths.h"
#include "format/listrules.h"
#include "format/windowsnames.h"
#include "platform/pathtext.h"

#include <cctype>
#include <cstring>
#include <string>

namespace qel {

const char* const ListHeaderLine = "[H4R File List]";
const char* const ListEndLine = "[End]";

namespace {

// True when name ends in extension (dot included), in any case.
bool endsWithNoCase(const char* name, const char* extension)
{
    const std::size_t length = std::strlen(name);
    const std::size_t extensionLength = std::strlen(extension);
    if (length < extensionLength)
        return false;
    for (std::size_t i = 0; i < extensionLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[length - extensionLength + i]);
        if (std::tolower(c) != std::tolower(static_cast<unsigned char>(extension[i])))
            return false;
    }
    return true;
}

// A name that stays inside the folder it is joined to: not empty, no
// separator, and no "." or "..".
ListLineRefusal plainNameRefusal(const char* name)
{
    if (name[0] == '\0')
        return ListLineRefusal::EmptyName;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return ListLineRefusal::DotName;
    return holdsSeparator(name) ? ListLineRefusal::FolderInName : ListLineRefusal::None;
}

bool isPlainFileName(const char* name)
{
    return plainNameRefusal(name) == ListLineRefusal::None;
}

ListLineRefusal windowsLineRefusal(const char* name)
{
    switch (windowsNameFault(name)) {
    case WindowsNameFault::None:
        return ListLineRefusal::None;
    case WindowsNameFault::DeviceName:
        return ListLineRefusal::DeviceName;
    case WindowsNameFault::ForbiddenCharacter:
        return ListLineRefusal::ForbiddenCharacter;
    case WindowsNameFault::TrailingDotOrSpace:
        return ListLineRefusal::TrailingDotOrSpace;
    }
    return ListLineRefusal::None;
}

bool holdsControlByte(const char* text)
{
    for (; *text != '\0'; ++text) {
        if (static_cast<unsigned char>(*text) < 0x20)
            return true;
    }
    return false;
}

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

} // namespace

// ".h4d" names are those of the packed files the build makes beside the
// archive, one of which could be written over it; ".h4l" names are lists,
// this one or another the user keeps. A control byte would make the name
// hard to see and could not be carried back by a list the archive is
// extracted into. On Windows the name must be one a file can have there.
bool isBuildableArchiveName(const char* name, bool windowsNames)
{
    return name && isPlainFileName(name) && !holdsControlByte(name) && !hasPackedExtension(name) &&
           !hasListExtension(name) && (!windowsNames || windowsNameFault(name) == WindowsNameFault::None);
}

bool hasListExtension(const char* name)
{
    return name && endsWithNoCase(name, ".h4l");
}

// A ".h4d" name (any case, so the refusal holds on file systems that ignore
// case) would make the packed file the data file itself. On Windows a name
// it cannot hold would open another file than the one named ("a." opens
// "a"), or a device.
ListLineRefusal dataNameRefusal(const char* name, bool windowsNames)
{
    if (!name)
        return ListLineRefusal::EmptyName;
    const ListLineRefusal plain = plainNameRefusal(name);
    if (plain != ListLineRefusal::None)
        return plain;
    if (hasPackedExtension(name))
        return ListLineRefusal::PackedExtension;
    return windowsNames ? windowsLineRefusal(name) : ListLineRefusal::None;
}

bool isBuildableDataName(const char* name, bool windowsNames)
{
    return dataNameRefusal(name, windowsNames) == ListLineRefusal::None;
}

// Splits at the first '|': a pointer line is "name|path", everything after
// that '|' being the path; a line without '|' is a data line. Each check
// happens before any part is handed out, so a refused line leaves parts
// holding nothing the caller should use.
ListLineRefusal takeListLineApart(const char* text, const char* listDirectory, const char* archivePath,
                                  ListLineParts& parts, bool windowsNames, PathLimit limit)
{
    parts = ListLineParts();
    if (!text)
        return ListLineRefusal::ListEnds;
    if (!listDirectory || !pathWithin(std::strlen(listDirectory), limit))
        return ListLineRefusal::PathTooLong;
    if (std::strlen(text) > ListLineMax)
        return ListLineRefusal::TooLong;
    if (std::strchr(text, '\n'))
        return ListLineRefusal::LineFeed;
    if (std::strcmp(text, ListEndLine) == 0)
        return ListLineRefusal::None;

    char namePart[ListLineMax + 1];
    std::strcpy(namePart, text);
    char* separator = std::strchr(namePart, '|');
    if (separator) {
        *separator = '\0';
        if (!packedName(namePart, parts.name))
            return ListLineRefusal::NameTooLong;
        if (!packedName(separator + 1, parts.path))
            return ListLineRefusal::PointerPathTooLong;
        parts.kind = ListEntryLine::Kind::Pointer;
        return ListLineRefusal::None;
    }

    if (!packedName(namePart, parts.name))
        return ListLineRefusal::NameTooLong;
    const ListLineRefusal nameRefusal = dataNameRefusal(namePart, windowsNames);
    if (nameRefusal != ListLineRefusal::None)
        return nameRefusal;
    // the line's Latin-1 names join the folder as the system's path text
    std::string source = listDirectory + pathTextOf(namePart, std::strlen(namePart));
    std::string packed = listDirectory + pathTextOf(parts.name, std::strlen(parts.name));
    if (!pathWithin(source.size(), limit) || !pathWithin(packed.size(), limit))
        return ListLineRefusal::PathTooLong;
    // the new archive replaces its path at the end of the build, so it must
    // not be one of the files the build reads
    if (archivePath && source == archivePath)
        return ListLineRefusal::TheArchiveItself;
    parts.source = std::move(source);
    parts.packed = std::move(packed);
    parts.kind = ListEntryLine::Kind::Data;
    return ListLineRefusal::None;
}

bool splitListLine(const char* text, const char* listDirectory, const char* archivePath, ListLineParts& parts,
                   bool windowsNames, PathLimit limit)
{
    return takeListLineApart(text, listDirectory, archivePath, parts, windowsNames, limit) == ListLineRefusal::None;
}

bool splitPointerEntry(const char* name, const char* path, ListLineParts& parts)
{
    parts = ListLineParts();
    if (!name || !path || std::strchr(name, '|'))
        return false;
    const std::string line = std::string(name) + "|" + path;
    return splitListLine(line.c_str(), "", nullptr, parts) && parts.kind == ListEntryLine::Kind::Pointer;
}

bool listLineBuilds(const char* line, const char* listDirectory, bool windowsNames, PathLimit limit)
{
    ListLineParts parts;
    return splitListLine(line, listDirectory, nullptr, parts, windowsNames, limit) &&
           parts.kind != ListEntryLine::Kind::End;
}

} // namespace qel
