// Naming the entries of files and pointers handed in: Latin-1 first, then
// the build's names, then extraction's verdict on the entry they make.
#include "format/entrynaming.h"

#include "format/extractrules.h"
#include "format/paths.h"
#include "base/latin1.h"
#include "format/listrules.h"
#include "format/listfile.h"
#include "format/windowsnames.h"

#include <cstdio>
#include <cstring>

namespace qel {

namespace {

constexpr std::size_t PackedExtensionLength = sizeof PackedExtension - 1;
// A data file's name is a list line of its own, and so is the name of the
// file extraction writes of its entry: the part before the last '.'
// followed by the type's extension, as long as ".h4d".
constexpr std::size_t DataFileNameMax = ListLineMax;
constexpr std::size_t DataFileStemMax = ListLineMax - PackedExtensionLength;

// The bytes of text before its last '.'; all of them when it has none.
std::size_t stemLength(const std::string& text)
{
    const std::size_t dot = text.rfind('.');
    return dot == std::string::npos ? text.size() : dot;
}

// Reads text, a part of the kind part, as Latin-1 into latin1; false with
// the fault set when it is UTF-8 holding a character Latin-1 lacks.
bool readLatin1(const std::string& text, EntryText part, std::string& latin1, NameFault& fault)
{
    unsigned unfit = 0;
    if (latin1FromUtf8(text, latin1, unfit) != Latin1Reading::Unfit)
        return true;
    fault.kind = NameFault::Kind::NotLatin1;
    fault.part = part;
    fault.code = unfit;
    return false;
}

// True when text holds a byte extraction refuses in a part of that kind;
// fault then names it.
bool holdsUnsafeByte(const std::string& text, EntryText part, NameFault& fault)
{
    const char* unsafe = unextractableByte(text.c_str(), part);
    if (!unsafe)
        return false;
    fault.kind = NameFault::Kind::Unsafe;
    fault.part = part;
    fault.code = static_cast<unsigned char>(*unsafe);
    return true;
}

// Extraction's own rule, asked of the entry named name (a pointer entry of
// path when pointer) in a directory holding it alone: would it be written
// back with a list line that builds into it again?
bool extractsBack(const char* name, const char* path, bool pointer, bool windowsNames)
{
    EntryDirectory probe;
    if (!probe.allocate(1))
        return false;
    std::strcpy(probe.names[0].data(), name);
    probe.nameLengths[0] = static_cast<std::uint16_t>(std::strlen(name));
    std::strcpy(probe.paths[0].data(), path);
    probe.pathLengths[0] = static_cast<std::uint16_t>(std::strlen(path));
    probe.sizes[0] = pointer ? 0 : 1;
    probe.classify(0);
    return entryRefusal(probe, 0, "", windowsNames) == ExtractRefusal::None;
}

// Why Windows cannot hold the data file name line; false when it can.
bool windowsFault(const std::string& line, NameFault& fault)
{
    switch (windowsNameFault(line.c_str())) {
    case WindowsNameFault::None:
        return false;
    case WindowsNameFault::DeviceName:
        fault.kind = NameFault::Kind::WindowsDeviceName;
        break;
    case WindowsNameFault::ForbiddenCharacter:
        fault.kind = NameFault::Kind::WindowsCharacter;
        fault.code = static_cast<unsigned char>(*windowsForbiddenByte(line.c_str()));
        break;
    case WindowsNameFault::TrailingDotOrSpace:
        fault.kind = NameFault::Kind::WindowsTrailing;
        fault.code = static_cast<unsigned char>(line.back());
        break;
    }
    return true;
}

// Why the build or extraction refused the data file name line.
NameFault dataNameFault(const std::string& line, bool windowsNames)
{
    NameFault fault;
    if (holdsUnsafeByte(line, EntryText::DataName, fault))
        return fault;
    if (windowsNames && windowsFault(line, fault))
        return fault;
    if (hasPackedExtension(line.c_str())) {
        fault.kind = NameFault::Kind::PackedName;
        return fault;
    }
    fault.length = line.size();
    fault.stemLength = stemLength(line);
    fault.kind = fault.length > DataFileNameMax || fault.stemLength > DataFileStemMax ? NameFault::Kind::NameTooLong
                                                                                       : NameFault::Kind::Refused;
    return fault;
}

// Why the build or extraction refused the pointer name|path.
NameFault pointerFault(const std::string& name, const std::string& path)
{
    NameFault fault;
    if (holdsUnsafeByte(name, EntryText::PointerName, fault) || holdsUnsafeByte(path, EntryText::PointerPath, fault))
        return fault;
    fault.length = name.size() + 1 + path.size();
    fault.lineWithPacked = stemLength(name) + PackedExtensionLength + 1 + stemLength(path) + PackedExtensionLength;
    fault.kind = fault.length > ListLineMax || fault.lineWithPacked > ListLineMax ? NameFault::Kind::LineTooLong
                                                                                   : NameFault::Kind::Refused;
    return fault;
}

const char* partName(EntryText part)
{
    return part == EntryText::PointerPath ? "path" : "name";
}

std::string byteText(unsigned byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

} // namespace

std::string describeNameFault(const NameFault& fault)
{
    const std::string its = std::string("its ") + partName(fault.part);
    switch (fault.kind) {
    case NameFault::Kind::None:
        return "it can be an entry";
    case NameFault::Kind::NotLatin1: {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", fault.code);
        std::string character;
        appendUtf8(character, fault.code);
        return its + " holds \"" + character + "\" (" + code +
               "), which Latin-1, the encoding of an archive's names, lacks";
    }
    case NameFault::Kind::Unsafe:
        if (fault.code == '|')
            return its + " holds '|', which a list line reads as the end of a pointer entry's name";
        if (fault.code < 0x80 && isSeparator(static_cast<char>(fault.code)))
            return its + " holds a path separator ('" + std::string(1, static_cast<char>(fault.code)) +
                   "'), which no entry's file name may hold";
        return its + " holds a control byte (" + byteText(fault.code) + "), which a list file cannot carry back";
    case NameFault::Kind::PackedName:
        return its + " ends in .h4d, the extension of the build's packed files";
    case NameFault::Kind::NameTooLong:
        return its + " is " + std::to_string(fault.length) + " bytes in Latin-1, " +
               std::to_string(fault.stemLength) + " of them before its last '.'; at most " +
               std::to_string(DataFileNameMax) + " are taken, " + std::to_string(DataFileStemMax) +
               " before the last '.'";
    case NameFault::Kind::LineTooLong:
        return "its list line NAME|PATH is " + std::to_string(fault.length) + " characters in Latin-1, " +
               std::to_string(fault.lineWithPacked) + " once .h4d replaces the extension of each; a list line " +
               "holds at most " + std::to_string(ListLineMax);
    case NameFault::Kind::WindowsDeviceName:
        return its + " is a device name on Windows (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$ or CONOUT$, whatever "
                     "follows its first '.')";
    case NameFault::Kind::WindowsCharacter:
        return its + " holds '" + std::string(1, static_cast<char>(fault.code)) +
               "', which Windows refuses in a file name";
    case NameFault::Kind::WindowsTrailing:
        return its + " ends in '" + std::string(1, static_cast<char>(fault.code)) +
               "', which Windows drops from a file name";
    case NameFault::Kind::Refused:
        break;
    }
    return "the build or extraction refuses its list line";
}

NameFault nameDataFile(const std::string& path, DataFileNames& names, bool windowsNames)
{
    NameFault fault;
    // on POSIX file names hold any byte but '/' and NUL: a '\' belongs to
    // the name; on Windows '\' separates folders as '/' does
    const std::size_t slash = lastSystemSeparator(path.data(), path.size());
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!readLatin1(fileName, EntryText::DataName, names.line, fault))
        return fault;
    ListLineParts parts;
    if (!splitListLine(names.line.c_str(), "", nullptr, parts, windowsNames) ||
        parts.kind != ListEntryLine::Kind::Data || !extractsBack(parts.name, "", false, windowsNames))
        return dataNameFault(names.line, windowsNames);
    names.entryName = parts.name;
    return fault;
}

NameFault namePointer(const std::string& name, const std::string& path, PointerNames& names)
{
    NameFault fault;
    if (!readLatin1(name, EntryText::PointerName, names.name, fault) ||
        !readLatin1(path, EntryText::PointerPath, names.path, fault))
        return fault;
    ListLineParts parts;
    if (!splitPointerEntry(names.name.c_str(), names.path.c_str(), parts) ||
        !extractsBack(parts.name, parts.path, true, false))
        return pointerFault(names.name, names.path);
    names.entryName = parts.name;
    names.entryPath = parts.path;
    return fault;
}

} // namespace qel
