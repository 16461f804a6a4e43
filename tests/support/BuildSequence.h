// The Build command's three phases without its dialogs, for tests, benches
// and fuzzers that need a whole build from a list file.
#pragma once

#include "ArchiveDirectory.h"
#include "helpers.h"

#include <cstring>
#include <string>

// Reads the list at listPath, packs every line in its folder, writes the
// archive and appends the packed files, stopping at the first failure as
// the command does. True when the new archive was put in place; built then
// holds its entry count.
inline bool buildFromList(const std::string& listPath, ui32* built = nullptr)
{
    char directory[PathBufferSize];
    if (!pathFits(listPath.c_str()))
        return false;
    std::strcpy(directory, listPath.c_str());
    stripFileName(directory);
    ArchiveDirectory work;
    ui32 headerSize = 0;
    FileHandle list(work.readListHeader(listPath.c_str(), directory, headerSize));
    if (!list)
        return false;
    for (ui32 i = 0; i < work.entryCount; ++i) {
        if (!work.readListEntry(list.get(), i, directory, headerSize))
            return false;
    }
    list.reset();
    std::FILE* archive = work.writeArchiveHeader(headerSize);
    if (!archive)
        return false;
    for (ui32 i = 0; i < work.entryCount; ++i) {
        if (!work.appendPackedFile(archive, i, directory)) {
            work.finishArchive(archive, false);
            return false;
        }
    }
    if (built)
        *built = work.entryCount;
    return work.finishArchive(archive, true);
}
