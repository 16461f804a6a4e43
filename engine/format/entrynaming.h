// The names create and update give the entries they make. A data file's
// name, or a pointer's NAME and PATH, as a user hands them in, is read as
// Latin-1 (latin1FromUtf8), then named as a build names the list line of
// it; it is taken only when extraction would write that entry back with a
// list line that builds into it again. A pointer entry writes no file, so
// Windows' rules on file names never refuse a pointer. When it is not, a NameFault says
// which rule the name breaks.
#pragma once

#include "format/extractrules.h"
#include "platform/filenamerules.h"

#include <cstddef>
#include <string>

namespace qel {

struct NameFault {
    enum class Kind {
        None,
        NotLatin1,   // UTF-8 holding code, a character Latin-1 lacks
        Unsafe,      // code is a byte extraction refuses in that text (unextractableByte)
        PackedName,  // a data file's name ends in .h4d
        NameTooLong, // a data file's name: length bytes, stemLength of them before its last '.'
        LineTooLong, // a pointer: its list line is length characters, lineWithPacked once .h4d ends both parts
        Refused,     // the build or extraction refuses it for a reason none of the above tells
        // With Windows' rules on file names, a data file's name that is
        WindowsDeviceName, // a device name such as CON or NUL, whatever its extension
        WindowsCharacter,  // holding code, one of < > : " | ? * or a control byte
        WindowsTrailing,   // ending in code, '.' or ' '
    };
    Kind kind = Kind::None;
    EntryText part = EntryText::DataName; // the text at fault: a data file's name, a pointer's name or path
    unsigned code = 0;
    std::size_t length = 0;
    std::size_t stemLength = 0;
    std::size_t lineWithPacked = 0;
};

// A sentence on fault, such as "its name holds a control byte (\x0D),
// which a list file cannot carry back".
std::string describeNameFault(const NameFault& fault);

// What a data file's name gives: line, its name in Latin-1 (the list line
// naming it), and entryName, the entry's name.
struct DataFileNames {
    std::string line;
    std::string entryName;
};
// Names the data file at path (its name is what follows the last '/', or
// on Windows the last '/' or '\').
// With windowsNames the name must also be one Windows can hold, as the
// build and extraction demand there.
NameFault nameDataFile(const std::string& path, DataFileNames& names, bool windowsNames = windowsFileNames);

// What a pointer's NAME and PATH give: name and path in Latin-1 (the list
// line name|path), and the entry's name and path (each with .h4d in place
// of its last extension).
struct PointerNames {
    std::string name;
    std::string path;
    std::string entryName;
    std::string entryPath;
};
NameFault namePointer(const std::string& name, const std::string& path, PointerNames& names);

} // namespace qel
