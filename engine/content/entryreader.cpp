// Reading an entry's content: the range reader placed on the entry's data.
#include "content/entryreader.h"

#include "platform/streamio.h"

namespace qel {

// Places a range reader on one entry's data, after checking that the data lie within the archive.
// readEntryData opens the reader and drains it into a sink, keeping the bounds verdict apart from
// the read result.
bool entryDataInFile(const EntryDirectory& directory, ui32 index, std::uint64_t archiveBytes)
{
    // Added in 64 bits: offset 4294967290 plus size 10 gives 4294967300, where a 32-bit sum would
    // wrap to 4 and pass.
    return index < directory.entryCount &&
           static_cast<std::uint64_t>(directory.offsets[index]) + directory.sizes[index] <= archiveBytes;
}

bool EntryReader::open(std::FILE* archive, std::uint64_t archiveBytes, const EntryDirectory& directory, ui32 index,
                       const BlockProgress& progress)
{
    // nothing to read until the entry proves readable
    close();
    inFile_ = false;
    if (!archive || index >= directory.entryCount)
        return false;
    const ui32 size = directory.sizes[index];
    // Tested before the bounds, so an empty entry opens whatever its offset.
    if (size == 0) {
        inFile_ = true;
        openEmpty();
        return true;
    }
    if (!entryDataInFile(directory, index, archiveBytes))
        return false;
    inFile_ = true;
    std::clearerr(archive);
    int seekError = 0;
    if (!seekStream(archive, directory.offsets[index], seekError)) {
        // inFile_ stays true, so callers see a failed read with this reason, not data outside the
        // file.
        close(seekError);
        return false;
    }
    openRange(archive, size,
              directory.compressions[index] == CompressionStored ? RangePacking::Raw : RangePacking::Gzip, progress);
    return true;
}

EntryDataResult readEntryData(std::FILE* archive, std::uint64_t archiveBytes, const EntryDirectory& directory,
                              ui32 index, const ByteSink& sink, const BlockProgress& progress)
{
    EntryDataResult result;
    EntryReader reader;
    const bool opened = reader.open(archive, archiveBytes, directory, index, progress);
    result.inFile = reader.inFile();
    result.data = opened ? drainInto(reader, sink) : reader.result();
    return result;
}

} // namespace qel
