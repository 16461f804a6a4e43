// Entry content for the command line's extraction, verify and diff: one
// read and one libdeflate call per clean packed entry, zlib's streaming
// inflate for everything else.
#include "content/entryunpacker.h"

#include "platform/fileio.h"
#include "content/filestreams.h"
#include "format/paths.h"

#include <libdeflate.h>

namespace qel {

namespace {

constexpr std::size_t GzipHeaderBytes = 10;
constexpr std::size_t GzipTrailerBytes = 8;
// FLG bits: a header CRC-16 (zlib checks it, libdeflate skips it) and the
// three reserved bits (zlib refuses them); either leaves the member to zlib.
constexpr unsigned char GzipHeaderCrcFlag = 0x02;
constexpr unsigned char GzipReservedFlags = 0xe0;

// True when the member's fixed header is one both inflaters read alike.
bool headerReadAlike(const unsigned char* data, std::size_t size)
{
    return size >= GzipHeaderBytes + GzipTrailerBytes && data[0] == 0x1f && data[1] == 0x8b && data[2] == 8 &&
           (data[3] & (GzipHeaderCrcFlag | GzipReservedFlags)) == 0;
}

} // namespace

struct WholeGzipInflater::Decompressor {
    ~Decompressor() { libdeflate_free_decompressor(state); }
    libdeflate_decompressor* state = libdeflate_alloc_decompressor();
};

WholeGzipInflater::WholeGzipInflater() : decompressor_(new Decompressor) {}

WholeGzipInflater::~WholeGzipInflater() = default;

bool WholeGzipInflater::inflate(const unsigned char* data, std::size_t size, std::vector<unsigned char>& content,
                                std::size_t& length)
{
    length = 0;
    if (!decompressor_->state || !headerReadAlike(data, size))
        return false;
    // the trailer's length is the content's size modulo 4 GiB: a content
    // that is larger does not fit the room given and is left to zlib
    const std::uint32_t expected = littleEndian32(data + size - 4);
    if (expected > WholeEntryLimit)
        return false;
    if (content.size() < std::size_t(expected) + 1)
        content.resize(std::size_t(expected) + 1);
    std::size_t consumed = 0;
    std::size_t produced = 0;
    const libdeflate_result status = libdeflate_gzip_decompress_ex(
        decompressor_->state, data, size, content.data(), expected, &consumed, &produced);
    // a member followed by anything (another member, other bytes) is zlib's
    if (status != LIBDEFLATE_SUCCESS || consumed != size || produced != expected)
        return false;
    length = produced;
    return true;
}

EntryUnpacker::EntryUnpacker(Mode mode) : mode_(mode), block_(BlockSize)
{
    if (mode_ == Mode::Whole)
        whole_.reset(new WholeGzipInflater);
}

EntryDataResult EntryUnpacker::read(std::FILE* archive, std::uint64_t archiveBytes, const ArchiveDirectory& directory,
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

bool EntryUnpacker::contentInMemory(std::FILE* archive, std::uint64_t archiveBytes, const ArchiveDirectory& directory,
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
bool EntryUnpacker::readWhole(std::FILE* archive, const ArchiveDirectory& directory, ui32 index)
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
                                        const ArchiveDirectory& directory, ui32 index, const ByteSink& sink,
                                        const BlockProgress& progress)
{
    EntryDataResult result;
    const bool opened = reader_.open(archive, archiveBytes, directory, index, progress);
    result.inFile = reader_.inFile();
    result.data = opened ? drainInto(reader_, sink, block_) : reader_.result();
    return result;
}

} // namespace qel
