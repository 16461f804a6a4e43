// Whole-member inflate (libdeflate) against zlib's streaming inflate on
// hostile bytes: wherever the whole inflater accepts a range, zlib's reader
// must give the very same bytes and call the range clean; and the whole
// path as entries are read (EntryUnpacker's Whole mode: the whole inflater,
// or zlib where it declines) must agree with zlib's reader on every range:
// the same bytes, the same verdict.
//
// The first input byte chooses what the inflater gets:
//   mode 0: the rest as it is;
//   mode 1: the rest packed into one gzip member by zlib, which the whole
//           path must accept and inflate back exactly;
//   mode 2: that member with one byte flipped at a place taken from the
//           second input byte: the verdicts must agree;
//   mode 3: the rest as raw deflate data, wrapped in a gzip header and a
//           trailer with the CRC-32 and length of what libdeflate inflates
//           from it, so that deflate data zlib would refuse but libdeflate
//           takes reach the comparison with a right trailer.
#include "FuzzSupport.h"
#include "ArchiveDirectory.h"
#include "base/types.h"
#include "codec/rangereader.h"
#include "codec/wholeinflater.h"
#include "content/entryunpacker.h"

#include <libdeflate.h>
#include <zlib.h>

#include <sys/mman.h>
#include <unistd.h>

using namespace qel;

namespace {

// What the streaming reader hands out for input, and its outcome.
std::string streamed(std::string& input, UnpackResult& result)
{
    // fmemopen wants a non-empty buffer: one spare byte no range claims
    std::string stream = input + '\0';
    std::FILE* in = fmemopen(stream.data(), stream.size(), "rb");
    require(in != nullptr, "a memory stream can be opened");
    RangeReader reader;
    reader.openRange(in, input.size(), RangePacking::Gzip);
    std::string out;
    std::vector<unsigned char> block(BlockSize);
    std::size_t got;
    do {
        got = reader.read(block.data(), block.size());
        out.append(reinterpret_cast<const char*>(block.data()), got);
    } while (got == block.size());
    std::fclose(in);
    result = reader.result();
    return out;
}

// payload as the deflate data of a gzip member whose trailer fits what
// libdeflate inflates from it; the payload as it is when it does not
// inflate.
std::string wrappedDeflate(const std::string& payload)
{
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    require(d != nullptr, "a decompressor can be had");
    std::vector<unsigned char> out(1 << 20);
    std::size_t produced = 0;
    const libdeflate_result status =
        libdeflate_deflate_decompress(d, payload.data(), payload.size(), out.data(), out.size(), &produced);
    libdeflate_free_decompressor(d);
    if (status != LIBDEFLATE_SUCCESS)
        return payload;
    const uLong crc = crc32(0, out.data(), static_cast<uInt>(produced));
    std::string member("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    member += payload;
    for (const uLong value : {crc, static_cast<uLong>(produced)}) {
        for (int shift = 0; shift < 32; shift += 8)
            member += static_cast<char>((value >> shift) & 0xFF);
    }
    return member;
}

// What the whole path hands out for input as the packed data of an entry,
// and its outcome.
std::string wholePath(const std::string& input, UnpackResult& result)
{
    const int fd = memfd_create("qel-fuzz-entry", MFD_CLOEXEC);
    require(fd >= 0 && write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size()),
            "a memory file can hold the input");
    std::FILE* archive = fdopen(fd, "rb");
    require(archive != nullptr, "the memory file can be read as a stream");
    ArchiveDirectory directory;
    require(directory.allocate(1), "a directory of one entry can be had");
    directory.sizes[0] = static_cast<ui32>(input.size());
    directory.compressions[0] = CompressionGzip;
    std::string out;
    const ByteSink collect = [&out](const unsigned char* data, std::size_t length) {
        out.append(reinterpret_cast<const char*>(data), length);
        return true;
    };
    EntryUnpacker unpacker(EntryUnpacker::Mode::Whole);
    result = unpacker.read(archive, input.size(), directory, 0, collect).data;
    std::fclose(archive);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const unsigned mode = data[0] % 4;
    const std::size_t flipAt = data[1];
    const std::string payload(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string input = payload;
    if (mode == 1 || mode == 2)
        input = textOf(gzipBytes(bytesOf(payload)));
    if (mode == 3)
        input = wrappedDeflate(payload);
    if (mode == 2 && !input.empty())
        input[flipAt % input.size()] ^= 0x20;

    WholeGzipInflater whole;
    std::vector<unsigned char> content;
    std::size_t length = 0;
    const bool accepted = whole.inflate(reinterpret_cast<const unsigned char*>(input.data()), input.size(), content,
                                        length);
    if (mode == 1) {
        require(accepted, "a member zlib made is inflated whole");
        require(std::string(content.begin(), content.begin() + static_cast<long>(length)) == payload,
                "the member inflates back to what was packed");
    }
    UnpackResult result;
    const std::string expected = streamed(input, result);
    if (accepted) {
        require(result.ok && result.clean && result.gzip, "zlib calls a range clean that the whole inflater accepts");
        require(result.bytes == length &&
                    expected == std::string(content.begin(), content.begin() + static_cast<long>(length)),
                "zlib gives the bytes the whole inflater gives");
    }
    if (input.empty())
        return 0;
    UnpackResult wholeResult;
    const std::string wholeBytes = wholePath(input, wholeResult);
    require(wholeResult.ok == result.ok && wholeResult.clean == result.clean && wholeResult.gzip == result.gzip,
            "the whole path and zlib give the same verdict");
    require(wholeResult.bytes == result.bytes && wholeBytes == expected, "the whole path and zlib give the same bytes");
    return 0;
}
