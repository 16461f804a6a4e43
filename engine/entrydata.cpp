// Reading an entry's content into a byte sink.
#include "entrydata.h"

#include "helpers.h"

#include <vector>

namespace {

// Hands size bytes from the stream's position to sink, block by block.
UnpackResult passStored(std::FILE* archive, std::uint64_t size, const ByteSink& sink,
                        const BlockProgress& progress)
{
    UnpackResult result;
    std::vector<unsigned char> block(BlockSize);
    std::uint64_t nextReport = ProgressBytes;
    while (result.bytes < size) {
        const std::uint64_t left = size - result.bytes;
        const std::size_t want = left < BlockSize ? static_cast<std::size_t>(left) : BlockSize;
        // A short read or a sink that refuses a block ends the copy with ok still false; bytes
        // then counts just the whole blocks the sink took.
        if (std::fread(block.data(), 1, want, archive) != want || !sink(block.data(), want))
            return result;
        result.bytes += want;
        if (progress && result.bytes >= nextReport) {
            nextReport = result.bytes + ProgressBytes;
            // A stop asked for at the last block also leaves ok false, though the sink has all the
            // data.
            if (!progress(result.bytes))
                return result;
        }
    }
    result.ok = true;
    result.clean = true;
    return result;
}

} // namespace

// The sum is made in 64 bits: offset 0xFFFFFFF0 plus size 0x20 gives 0x100000010, where 32 bits
// would wrap to 0x10 and pass.
bool entryDataInFile(const ArchiveDirectory& directory, ui32 index, std::uint64_t archiveBytes)
{
    return index < directory.entryCount &&
           static_cast<std::uint64_t>(directory.offsets[index]) + directory.sizes[index] <= archiveBytes;
}

EntryDataResult readEntryData(std::FILE* archive, std::uint64_t archiveBytes, const ArchiveDirectory& directory,
                              ui32 index, const ByteSink& sink, const BlockProgress& progress)
{
    EntryDataResult result;
    if (!archive || index >= directory.entryCount)
        return result;
    const ui32 size = directory.sizes[index];
    // An empty entry succeeds before its offset is looked at, and the sink is not called.
    if (size == 0) {
        result.inFile = true;
        result.data.ok = true;
        result.data.clean = true;
        return result;
    }
    if (!entryDataInFile(directory, index, archiveBytes))
        return result;
    // Set before the seek, so a failed seek or read shows as inFile with data.ok false.
    result.inFile = true;
    // fseeko clears the end-of-file mark but not an error mark left by an earlier read.
    std::clearerr(archive);
    if (fseeko(archive, static_cast<off_t>(directory.offsets[index]), SEEK_SET) != 0)
        return result;
    if (directory.compressions[index] == CompressionStored)
        result.data = passStored(archive, size, sink, progress);
    else
        result.data = unpackGzip(archive, size, sink, progress);
    return result;
}
