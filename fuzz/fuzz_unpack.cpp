// The gzip unpacker on hostile bytes, read from a memory stream.
//
// The first input byte chooses what the unpacker gets:
//   mode 0: the rest as it is; the unpacker must agree with zlib's own gzip
//           file reader: what that reader returns comes first in the output,
//           all of it when the reader met no error, and input without the
//           gzip magic comes out unchanged;
//   mode 1: the rest packed into one gzip member, which must come back
//           exactly, as clean input;
//   mode 2: the rest packed into two members, split in the middle: the same;
//   mode 3: one member followed by bytes that start no member: the same
//           output, but not clean.
// With the top bit set, the sink refuses bytes beyond a room taken from the
// other bits; a refusal must make the unpacking fail.
// In every mode the bytes reported are the bytes the sink took, and the
// unpacker reads no further than the input: behind it in the memory stream
// lies another gzip member, which must never show in the output. A
// RangeReader pulling the same input in reads of a size taken from the
// input's length gives the same bytes and the same result.
#include "FuzzSupport.h"
#include "codec/rangereader.h"

#include <sys/mman.h>

using namespace qel;

namespace {

std::string gzipMember(const std::string& text)
{
    return textOf(gzipBytes(bytesOf(text)));
}

bool startsWithMagic(const std::string& bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
           static_cast<unsigned char>(bytes[1]) == 0x8B;
}

struct ReaderOutput {
    std::string bytes;
    bool error = false;
};

// What zlib's gzip file reader returns for input, read in blocks until its
// end or its first error.
ReaderOutput zlibReader(const std::string& input)
{
    ReaderOutput out;
    const int fd = memfd_create("qel-fuzz-gzip", MFD_CLOEXEC);
    require(fd >= 0 && write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size()) &&
                lseek(fd, 0, SEEK_SET) == 0,
            "a memory file can hold the input");
    gzFile gz = gzdopen(fd, "rb");
    require(gz != nullptr, "zlib's reader can be opened");
    char block[65536];
    int got;
    while ((got = gzread(gz, block, sizeof block)) > 0)
        out.bytes.append(block, static_cast<std::size_t>(got));
    int code = Z_OK;
    gzerror(gz, &code);
    out.error = got < 0 || code != Z_OK;
    gzclose(gz);
    return out;
}

// What a RangeReader hands out for the first inputBytes bytes of stream,
// read step bytes at a time.
std::string pulled(std::string& stream, std::size_t inputBytes, std::size_t step, UnpackResult& result)
{
    std::FILE* in = fmemopen(stream.data(), stream.size(), "rb");
    require(in != nullptr, "a memory stream can be opened");
    RangeReader reader;
    reader.openRange(in, inputBytes, RangePacking::Gzip);
    std::string out;
    std::vector<char> piece(step);
    std::size_t got;
    do {
        got = reader.read(reinterpret_cast<unsigned char*>(piece.data()), step);
        out.append(piece.data(), got);
    } while (got == step);
    std::fclose(in);
    result = reader.result();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned control = data[0];
    const unsigned mode = control & 3;
    const bool sinkLimited = (control & 0x80) != 0;
    const std::size_t sinkRoom = ((control >> 2) & 0x1F) * 100;
    const std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string input;
    switch (mode) {
    case 0: input = payload; break;
    case 1: input = gzipMember(payload); break;
    case 2: input = gzipMember(payload.substr(0, payload.size() / 2)) + gzipMember(payload.substr(payload.size() / 2)); break;
    default: input = gzipMember(payload) + std::string("\0\0trailing bytes", 16); break;
    }
    std::string stream = input + gzipMember("beyond the input");

    std::string output;
    bool refused = false;
    bool calledAfterRefusal = false;
    std::FILE* in = fmemopen(stream.data(), stream.size(), "rb");
    require(in != nullptr, "a memory stream can be opened");
    const UnpackResult result = unpackGzip(in, input.size(), [&](const unsigned char* bytes, std::size_t length) {
        calledAfterRefusal |= refused;
        if (sinkLimited && output.size() + length > sinkRoom) {
            refused = true;
            return false;
        }
        output.append(reinterpret_cast<const char*>(bytes), length);
        return true;
    });
    std::fclose(in);

    require(!calledAfterRefusal, "a refusing sink gets no more bytes");
    if (refused) {
        require(!result.ok, "a refusing sink fails the unpacking");
        return 0;
    }
    require(result.ok, "a memory stream unpacks without failure");
    UnpackResult pulledResult;
    const std::size_t step = size % 3 == 0 ? 32768 : 1 + size % 61;
    require(pulled(stream, input.size(), step, pulledResult) == output, "the reader gives the unpacker's bytes");
    require(pulledResult.ok == result.ok && pulledResult.clean == result.clean && pulledResult.gzip == result.gzip &&
                pulledResult.bytes == result.bytes,
            "the reader gives the unpacker's result");
    require(result.bytes == output.size(), "the bytes reported are the bytes the sink took");
    require(result.gzip == startsWithMagic(input), "gzip input is told by its magic");
    if (!result.gzip) {
        require(output == input, "input without the gzip magic comes out unchanged");
        return 0;
    }
    if (mode == 0) {
        const ReaderOutput reader = zlibReader(input);
        require(output.compare(0, reader.bytes.size(), reader.bytes) == 0,
                "everything zlib's reader decodes comes first in the output");
        require(reader.error || output == reader.bytes, "input that zlib's reader takes whole comes out alike");
        require(!result.clean || (!reader.error && output == reader.bytes), "clean input is input zlib's reader takes whole");
        return 0;
    }
    require(output == payload, "packed bytes come back exactly");
    require(result.clean == (mode != 3), "only members and nothing else are clean");
    return 0;
}
