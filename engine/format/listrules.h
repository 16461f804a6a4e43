// The rules of the list file's lines: what the build accepts from a list,
// and a list line's text taken apart into the names the build derives from
// it. No file is touched.
#pragma once

#include "format/archivedirectory.h"
#include "platform/filenamerules.h"

#include <cstddef>
#include <string>

namespace qel {

// The longest line text a reader takes, line end not counted.
constexpr std::size_t ListLineMax = 254;

extern const char* const ListHeaderLine; // "[H4R File List]"
extern const char* const ListEndLine;    // "[End]"

// Why the build refuses a list's entry line. ListEnds and ReadFailed come
// from reading the list; the others from the line's text, the Windows ones
// only where Windows' names are checked.
enum class ListLineRefusal {
    None,
    ListEnds,           // no line left to read before the count or "[End]"
    ReadFailed,         // the line cannot be read
    TooLong,            // over 254 characters
    LineFeed,           // holds a line feed
    NameTooLong,        // the entry's name over 255 bytes once ".h4d" ends it
    PointerPathTooLong, // a pointer line's path over 255 bytes once ".h4d" ends it
    EmptyName,          // a data line without a name: a blank line
    DotName,            // a data line "." or "..", the folder itself or the one above it
    FolderInName,       // a data line holding '/' or '', naming a file outside the list's folder
    PackedExtension,    // a data file name ending in ".h4d": its packed file would be the data file
    DeviceName,         // Windows: a device name such as CON or NUL, with any extension
    ForbiddenCharacter, // Windows: one of < > : " | ? * or a byte from 1 to 31 (':' opens a stream)
    TrailingDotOrSpace, // Windows: ending in '.' or ' ', which Windows drops
    PathTooLong,        // the list's folder with the data or packed file name is over the path limit
    TheArchiveItself,   // the data file is the archive that line 2 names
};

// What the build accepts from a list; extraction asks the same, so that
// every list it writes builds.
//
// True when name, line 2 of a list, is an archive name the build writes: a
// plain file name (not empty, "." or "..", no '/' or '\'), no byte below
// 0x20, and not ending in ".h4d" (a packed file's) or ".h4l" (a list's) in
// any case. With windowsNames also a name Windows can hold
// (windowsNameFault finds nothing).
bool isBuildableArchiveName(const char* name, bool windowsNames = windowsFileNames);
// True when name ends in ".h4l", a list file's extension, in any case.
bool hasListExtension(const char* name);
// True when name, a data line, names a data file the build reads: a plain
// file name not ending in ".h4d" in any case (its packed file would be the
// data file itself); with windowsNames also one Windows can hold.
bool isBuildableDataName(const char* name, bool windowsNames = windowsFileNames);
// Why isBuildableDataName refuses name; None when it does not.
ListLineRefusal dataNameRefusal(const char* name, bool windowsNames = windowsFileNames);
// True when the build takes line, an entry line's text without its line
// end, as an entry of a list in listDirectory: at most 254 characters, no
// line feed and not "[End]"; its name, and a pointer line's path, fit 255
// bytes once ".h4d" replaces the last extension; a data line passes
// isBuildableDataName, and listDirectory followed by it, or by the entry's
// name, is a path limit lets through. The build also refuses a data line
// that is the archive name of line 2, and a list whose archive is one of
// its files. windowsNames: as for splitListLine.
bool listLineBuilds(const char* line, const char* listDirectory, bool windowsNames = windowsFileNames,
                    PathLimit limit = PathLimit::Buffers);

// A list line read into an entry, before any file was touched.
struct ListEntryLine {
    enum class Kind { End, Pointer, Data };
    Kind kind = Kind::End;
    std::string path;   // pointer line: the entry's path
    std::string source; // data line: the data file
    std::string packed; // data line: its packed file
    ui32 type = 0;      // data line: the entry's type, which decides how it is packed
};

// A list line's text taken apart as the build takes it, with the names it
// derives; no file is touched.
struct ListLineParts {
    ListEntryLine::Kind kind = ListEntryLine::Kind::End;
    char name[PathBufferSize] = "";   // the name part cut at its last '.', then ".h4d"
    char path[PathBufferSize] = "";   // pointer line: the path part formed the same way
    std::string source;               // data line: listDirectory + the file name
    std::string packed;               // data line: listDirectory + name
};

// Takes text, a line without its line end, apart for a list in
// listDirectory whose archive is archivePath (may be null). "[End]" gives
// kind End. False when the build refuses the line: over 254 characters or
// holding a line feed, a name or path over 255 bytes once ".h4d" ends it, a
// data file name isBuildableDataName refuses, a data or packed file path
// limit does not let through (PathLimit::Buffers: over 255 bytes), or the
// data file being archivePath. With windowsNames a data line must also name
// a file Windows can hold; a pointer line names no file and is taken alike
// either way.
bool splitListLine(const char* text, const char* listDirectory, const char* archivePath, ListLineParts& parts,
                   bool windowsNames = windowsFileNames, PathLimit limit = PathLimit::Buffers);
// splitListLine with the reason it refuses text: None when the line is
// taken (parts then hold it), else the first check it fails.
ListLineRefusal takeListLineApart(const char* text, const char* listDirectory, const char* archivePath,
                                  ListLineParts& parts, bool windowsNames = windowsFileNames,
                                  PathLimit limit = PathLimit::Buffers);

// Takes name and path apart as the pointer line "name|path" is taken:
// kind Pointer, name and path. False when the line would be refused, or
// name holds '|', which would split the line elsewhere.
bool splitPointerEntry(const char* name, const char* path, ListLineParts& parts);

} // namespace qel
