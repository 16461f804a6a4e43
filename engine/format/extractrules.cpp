// The rules that decide which entries an extraction writes: the bytes a
// list file cannot carry, the file name an entry gets and the refusal of
// one entry taken alone.
#include "format/extractrules.h"

#include "format/listrules.h"
#include "format/paths.h"
#include "format/windowsnames.h"

#include <cstdio>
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
        if (part == EntryText::DataName && isSeparator(*c))
            return c;
    }
    return nullptr;
}

bool isExtractableEntry(const EntryDirectory& directory, ui32 index)
{
    if (index >= directory.entryCount)
        return false;
    if (!isPointerEntry(directory, index))
        return !unextractableByte(directory.names[index].data(), EntryText::DataName);
    return !unextractableByte(directory.names[index].data(), EntryText::PointerName) &&
           !unextractableByte(directory.paths[index].data(), EntryText::PointerPath);
}

bool extractedFileName(const EntryDirectory& directory, ui32 index, char* name)
{
    char stem[PathBufferSize];
    std::memcpy(stem, directory.names[index].data(), PathBufferSize);
    stem[PathBufferSize - 1] = '\0';
    stripExtension(stem);
    name[0] = '\0';
    return appendPath(name, stem) && appendPath(name, dataTypeExtension(directory.types[index]));
}

ExtractRefusal windowsNameRefusal(const char* fileName)
{
    switch (windowsNameFault(fileName)) {
    case WindowsNameFault::None:
        break;
    case WindowsNameFault::DeviceName:
        return ExtractRefusal::WindowsDeviceName;
    case WindowsNameFault::ForbiddenCharacter:
        return ExtractRefusal::WindowsForbiddenCharacter;
    case WindowsNameFault::TrailingDotOrSpace:
        // not a name extractedFileName gives; the build refuses its line
        return ExtractRefusal::WouldNotBuild;
    }
    return ExtractRefusal::None;
}

// The line the list gets for the entry must read back as the same entry:
// the build must accept it in the same folder, with the names it derives.
// A name or pointer path that load cut would come back as another entry,
// so such an entry is refused before its bytes are looked at.
ExtractRefusal entryRefusal(const EntryDirectory& directory, ui32 index, const char* directoryPrefix,
                            bool windowsNames, PathLimit limit)
{
    if (nameWasCut(directory, index))
        return ExtractRefusal::NameCut;
    if (index < directory.entryCount && isPointerEntry(directory, index) && pathWasCut(directory, index))
        return ExtractRefusal::PathCut;
    if (!isExtractableEntry(directory, index))
        return ExtractRefusal::UnsafeName;
    char line[PathBufferSize * 2 + 2];
    if (isPointerEntry(directory, index)) {
        std::snprintf(line, sizeof line, "%s|%s", directory.names[index].data(), directory.paths[index].data());
    } else {
        if (!extractedFileName(directory, index, line))
            return ExtractRefusal::WouldNotBuild;
        const ExtractRefusal windows = windowsNames ? windowsNameRefusal(line) : ExtractRefusal::None;
        if (windows != ExtractRefusal::None)
            return windows;
        if (!directoryPrefix || !pathWithin(std::strlen(directoryPrefix) + std::strlen(line), limit))
            return ExtractRefusal::PathTooLong;
    }
    return listLineBuilds(line, directoryPrefix, windowsNames, limit) ? ExtractRefusal::None
                                                                      : ExtractRefusal::WouldNotBuild;
}

} // namespace qel
