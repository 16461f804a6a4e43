// The gzip unpacker: zlib's inflate over a bounded stretch of a stream.
#include "unpack.h"

#include "helpers.h"

#include <cstring>
#include <vector>

#include <zlib.h>

namespace {

constexpr unsigned char GzipMagic0 = 0x1f;
constexpr unsigned char GzipMagic1 = 0x8b;

// Reads the input in blocks, never past inputBytes, and remembers whether a
// read fell short.
class BoundedReader {
public:
    BoundedReader(std::FILE* in, std::uint64_t inputBytes) : in_(in), left_(inputBytes), block_(BlockSize) {}

    // Fills the block; false when nothing is left to read or a read fell short.
    bool refill()
    {
        have_ = 0;
        next_ = block_.data();
        if (left_ == 0)
            return false;
        const std::size_t want = left_ < BlockSize ? static_cast<std::size_t>(left_) : BlockSize;
        have_ = std::fread(block_.data(), 1, want, in_);
        left_ -= have_;
        readBytes_ += have_;
        if (have_ < want) {
            failed_ = true;
            left_ = 0;
        }
        return have_ > 0;
    }

    // Makes sure at least count bytes are buffered (count at most 2),
    // moving what is left to the front of the block.
    bool ensure(std::size_t count)
    {
        while (have_ < count) {
            if (left_ == 0)
                return false;
            const std::size_t kept = have_;
            if (kept > 0)
                std::memmove(block_.data(), next_, kept);
            const std::size_t want = left_ < BlockSize - kept ? static_cast<std::size_t>(left_) : BlockSize - kept;
            const std::size_t got = std::fread(block_.data() + kept, 1, want, in_);
            left_ -= got;
            readBytes_ += got;
            if (got < want) {
                failed_ = true;
                left_ = 0;
            }
            next_ = block_.data();
            have_ = kept + got;
            if (got == 0)
                return have_ >= count;
        }
        return true;
    }

    unsigned char* next() { return next_; }
    std::size_t have() const { return have_; }
    void consume(std::size_t count)
    {
        next_ += count;
        have_ -= count;
    }
    bool exhausted() const { return have_ == 0 && left_ == 0; }
    bool failed() const { return failed_; }
    std::uint64_t readBytes() const { return readBytes_; }

private:
    std::FILE* in_;
    std::uint64_t left_;
    std::vector<unsigned char> block_;
    unsigned char* next_ = nullptr;
    std::size_t have_ = 0;
    std::uint64_t readBytes_ = 0;
    bool failed_ = false;
};

bool startsGzipMember(BoundedReader& reader)
{
    return reader.ensure(2) && reader.next()[0] == GzipMagic0 && reader.next()[1] == GzipMagic1;
}

// Calls progress about every ProgressBytes of input read or output made.
class ProgressGate {
public:
    explicit ProgressGate(const BlockProgress& progress) : progress_(progress) {}
    bool pass(std::uint64_t moved, std::uint64_t output)
    {
        if (!progress_ || moved < next_)
            return true;
        next_ = moved + ProgressBytes;
        return progress_(output);
    }

private:
    const BlockProgress& progress_;
    std::uint64_t next_ = ProgressBytes;
};

struct InflateStream {
    z_stream stream{};
    bool ready = false;
    ~InflateStream()
    {
        if (ready)
            inflateEnd(&stream);
    }
};

} // namespace

UnpackResult unpackGzip(std::FILE* in, std::uint64_t inputBytes, const ByteSink& sink,
                        const BlockProgress& progress)
{
    UnpackResult result;
    if (!in || !sink)
        return result;
    BoundedReader reader(in, inputBytes);
    ProgressGate gate(progress);

    if (!startsGzipMember(reader)) {
        // Not gzip: the bytes pass through unchanged.
        for (;;) {
            if (reader.have() > 0) {
                if (!sink(reader.next(), reader.have()))
                    return result;
                result.bytes += reader.have();
                reader.consume(reader.have());
                if (!gate.pass(reader.readBytes() + result.bytes, result.bytes))
                    return result;
            }
            if (!reader.refill())
                break;
        }
        result.ok = !reader.failed();
        return result;
    }

    result.gzip = true;
    InflateStream inflater;
    if (inflateInit2(&inflater.stream, 15 + 16) != Z_OK)
        return result;
    inflater.ready = true;
    z_stream& z = inflater.stream;
    std::vector<unsigned char> output(BlockSize);
    bool clean = false;

    for (;;) {
        if (reader.have() == 0 && !reader.refill())
            break; // truncated: keep what was decoded
        z.next_in = reader.next();
        z.avail_in = static_cast<uInt>(reader.have());
        z.next_out = output.data();
        z.avail_out = static_cast<uInt>(output.size());
        const int status = inflate(&z, Z_NO_FLUSH);
        reader.consume(reader.have() - z.avail_in);
        const std::size_t produced = output.size() - z.avail_out;
        if (produced > 0) {
            if (!sink(output.data(), produced))
                return result;
            result.bytes += produced;
        }
        if (!gate.pass(reader.readBytes() + result.bytes, result.bytes))
            return result;
        if (status == Z_MEM_ERROR)
            return result;
        if (status == Z_STREAM_END) {
            // another member follows only when its magic does; anything
            // else after a complete member is ignored
            if (startsGzipMember(reader)) {
                inflateReset(&z);
                continue;
            }
            clean = reader.exhausted();
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR)
            break; // damaged: keep what was decoded
    }
    result.ok = !reader.failed();
    result.clean = clean && result.ok;
    return result;
}
