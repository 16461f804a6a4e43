// Entry content for extraction, verify and diff on many entries: one
// read and one whole-member inflate per clean packed entry, zlib's
// streaming inflate for everything else.
#include "content/entryunpacker.h"

#include "platform/fileio.h"

namespace qel {

EntryUnpacker::EntryUnpacker(Mode mode) : mode_(mode), block_(BlockSize)
{
    if (mode_ == Mode::Whole)
        whole_.reset(new WholeGzipInflater);
}

EntryDataResult EntryUnpacker::read(std::FILE* archive, std::uint64_t archiveBytes, const EntryDirectory& directory,
                                    ui32 index, const ByteSink& sink, const BlockProgress& progress)
{
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
    if (!contentInMemory(archive, archiveBytes, directory, index, bytes, length))
        return streamed(archive, archiveBytes, directory, index, sink, progress);
    EntryDataResult result;
    result.inFile = true;
    result.data.gzip = directory.compressions[index] != CompressionStored;
    result.data.ok = (!progress || progress(length)) && (length == 0 || sink(bytes, length));
    result.data.clean = result.data.ok;
    result.data.bytes = result.data.ok ? length : 0;
    return result;
}

bool EntryUnpacker::contentInMemory(std::FILE* archive, std::uint64_t archiveBytes, const EntryDirectory& directory,
                                    ui32 index, const unsigned char*& bytes, std::size_t& length)
{
    const bool fits = mode_ == Mode::Whole && archive && index < directory.entryCount && directory.sizes[index] > 0 &&
                      directory.sizes[index] <= WholeEntryLimit && entryDataInFile(directory, index, archiveBytes);
    if (!fits || !readWhole(archive, directory, index))
        return false;
    const std::size_t size = directory.sizes[index];
    if (directory.compressions[index] == CompressionStored) {
        bytes = packed_.data();
        length = size;
        return true;
    }
    if (!whole_->inflate(packed_.data(), size, content_, length))
        return false;
    bytes = content_.data();
    return true;
}

// The entry's stored bytes in packed_; false when they cannot all be read.
bool EntryUnpacker::readWhole(std::FILE* archive, const EntryDirectory& directory, ui32 index)
{
    const std::size_t size = directory.sizes[index];
    if (packed_.size() < size)
        packed_.resize(size);
    // a read that fails here is made again by the streamed reader, which
    // reports it
    int systemError = 0;
    return readFileAt(archive, packed_.data(), size, directory.offsets[index], systemError);
}

EntryDataResult EntryUnpacker::streamed(std::FILE* archive, std::uint64_t archiveBytes,
                                        const EntryDirectory& directory, ui32 index, const ByteSink& sink,
                                        const BlockProgress& progress)
{
    EntryDataResult result;
    const bool opened = reader_.open(archive, archiveBytes, directory, index, progress);
    result.inFile = reader_.inFile();
    result.data = opened ? drainInto(reader_, sink, block_) : reader_.result();
    return result;
}

} // namespace qel
