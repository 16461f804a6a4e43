// Reading an entry's content into a byte sink.
#include "content/entrydata.h"

#include "content/entryreader.h"

namespace qel {

bool entryDataInFile(const ArchiveDirectory& directory, ui32 index, std::uint64_t archiveBytes)
{
    return index < directory.entryCount &&
           static_cast<std::uint64_t>(directory.offsets[index]) + directory.sizes[index] <= archiveBytes;
}

EntryDataResult readEntryData(std::FILE* archive, std::uint64_t archiveBytes, const ArchiveDirectory& directory,
                              ui32 index, const ByteSink& sink, const BlockProgress& progress)
{
    EntryDataResult result;
    EntryReader reader;
    const bool opened = reader.open(archive, archiveBytes, directory, index, progress);
    result.inFile = reader.inFile();
    if (opened)
        result.data = drainInto(reader, sink);
    return result;
}

} // namespace qel
