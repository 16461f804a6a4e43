// ArchiveDirectory's operations that ops/ carries out.
#include "ArchiveDirectory.h"

#include "ops/extractentry.h"
#include "ops/ingest.h"

namespace qel {

bool ArchiveDirectory::extractEntry(std::FILE* archive, ui32 index, const char* directoryPrefix, char* outputPath)
{
    // The qel:: is needed: inside this member the plain name finds the member itself, which hides
    // the free function.
    return static_cast<bool>(qel::extractEntry(*this, archive, index, directoryPrefix, outputPath));
}

bool ArchiveDirectory::readListEntry(std::FILE* list, ui32 index, const char* listDirectory, ui32& headerSize)
{
    // Qualified for the same reason as in extractEntry.
    return qel::readListEntry(*this, list, index, listDirectory, headerSize);
}

} // namespace qel
