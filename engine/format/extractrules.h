// Which entries an extraction writes. Every list file an extraction writes
// must build, untouched, into an archive holding every entry it lists; an
// entry that would break that is not extracted at all (no file, no list
// line), and an ExtractRefusal tells why.
#pragma once

#include "format/archivedirectory.h"
#include "platform/filenamerules.h"

namespace qel {

// The texts of an entry that extraction looks at byte by byte.
enum class EntryText { DataName, PointerName, PointerPath };
// The first byte of text that keeps an entry from being extracted: in a
// name a byte below 0x20 or '|' (the list file could not carry it back), in
// a data entry's name also a separator ('/' or '\'), in a pointer entry's
// path a byte below 0x20. Null when there is none.
const char* unextractableByte(const char* text, EntryText part);
// True when entry index can be extracted: unextractableByte finds nothing
// in its name, nor in a pointer entry's path.
bool isExtractableEntry(const ArchiveDirectory& directory, ui32 index);

enum class ExtractRefusal {
    None,
    UnsafeName,      // '|' or a control byte, or a separator in a data entry's name
    WouldNotBuild,   // its list line is over 254 characters, or a name or path over 255 once ".h4d" ends it
    PathTooLong,     // PathLimit::Buffers: its file's path in the chosen folder is over 255 bytes
    DataOutsideFile, // its data reach past the end of the archive
    SharedFile,      // an earlier entry in directory order writes the same file
    ReservedName,    // its file would take the list file's or the archive's name
    WriteFailed,     // its file could not be written
    SameFileInFolder, // its file name leads to the file an earlier entry wrote (a folder that ignores case)
    NameCut,         // its name is over 255 bytes and load kept only the first 255 (nameWasCut)
    PathCut,         // a pointer entry whose path is over 255 bytes, of which load kept the first 255 (pathWasCut)
    // With Windows' rules on file names (windowsFileNames): its file would be
    WindowsDeviceName,         // a device such as CON, NUL or COM1, whatever its extension
    WindowsForbiddenCharacter, // named with one of < > : " | ? * (':' would write a stream of another file)
    CaseCollision,             // the file of an earlier entry whose file name differs only in case
};

// The refusal Windows' rules give the file extraction would write as
// fileName (extractedFileName), None when there is none. Such a name ends
// in its type's extension, never in '.' or ' '.
ExtractRefusal windowsNameRefusal(const char* fileName);

// What was wrong with the data of an entry whose file was written anyway,
// holding what could be unpacked.
enum class DataFault {
    None,
    Damaged,          // packed data that are not a gzip stream, or are damaged or cut short
    LongerThanRecord, // packed data that unpack to more bytes than the entry's record gives
    ShorterThanRecord, // packed data that unpack, cleanly, to fewer bytes than the entry's record gives
};

// The name of the file extracting entry index writes: the entry's name cut
// at its last '.', followed by its type's extension. False when it does not
// fit 255 bytes. Entries of equal file names write the same file.
bool extractedFileName(const ArchiveDirectory& directory, ui32 index, char* name);

// What the rules of one entry alone say about extracting entry index into
// directoryPrefix: its name and path (whole, not cut by load), its list
// line and the names the build makes from it. Entries sharing a file and
// reserved names need the whole selection; the extraction operation looks
// at those. With windowsNames a data entry's file must also be one Windows
// can hold (windowsNameRefusal). limit: how long the file's path, and the
// data and packed files' paths of its line in a build there, may be.
ExtractRefusal entryRefusal(const ArchiveDirectory& directory, ui32 index, const char* directoryPrefix,
                            bool windowsNames = windowsFileNames, PathLimit limit = PathLimit::Buffers);

} // namespace qel
