// The pull-based range reader: zlib's inflate driven by the caller's reads
// over a bounded stretch of a stream.
#include "codec/rangereader.h"

#include "base/types.h"
#include "codec/gzipmember.h"
#include "platform/streamio.h"

#include <cstring>
#include <vector>

#include <zlib.h>

namespace qel {

namespace {

// The most handed to one inflate call, which counts in uInt.
constexpr std::size_t MaxInflateOutput = std::size_t(1) << 30;

} // namespace

// Reads the input in blocks, never past the range's end, and remembers
// whether a read fell short.
// The block is made on first use: raw data read in whole blocks go straight
// to the caller and never need it.
struct RangeReader::Input {
    // Starts over on inputBytes bytes of in, dropping anything buffered.
    void reset(std::FILE* stream, std::uint64_t inputBytes)
    {
        in = stream;
        left = inputBytes;
        next = block.data();
        have = 0;
        readBytes = 0;
        failed = false;
        readError = 0;
    }

    // Reads up to want bytes (never past the range) to destination; a
    // short read ends the range as failed.
    std::size_t fetch(unsigned char* destination, std::size_t want)
    {
        if (left < want)
            want = static_cast<std::size_t>(left);
        if (want == 0)
            return 0;
        std::size_t got = 0;
        readError = readFrom(in, destination, want, got).systemError();
        left -= got;
        readBytes += got;
        if (got < want) {
            failed = true;
            left = 0;
        }
        return got;
    }

    // Fills the block; false when nothing is left to read or a read fell short.
    bool refill()
    {
        next = block.data();
        have = 0;
        if (left == 0)
            return false;
        if (block.empty()) {
            block.resize(BlockSize);
            next = block.data();
        }
        have = fetch(block.data(), BlockSize);
        return have > 0;
    }

    // Makes sure at least count bytes are buffered (count at most 2),
    // moving what is left to the front of the block.
    bool ensure(std::size_t count)
    {
        while (have < count) {
            if (left == 0)
                return false;
            if (block.empty())
                block.resize(BlockSize);
            if (have > 0)
                std::memmove(block.data(), next, have);
            next = block.data();
            const std::size_t got = fetch(block.data() + have, BlockSize - have);
            have += got;
            if (got == 0)
                return have >= count;
        }
        return true;
    }

    bool startsGzipMember() { return ensure(2) && next[0] == GzipMagic0 && next[1] == GzipMagic1; }

    void consume(std::size_t count)
    {
        next += count;
        have -= count;
    }
    bool exhausted() const { return have == 0 && left == 0; }

    std::FILE* in = nullptr;
    std::uint64_t left = 0;
    std::vector<unsigned char> block;
    unsigned char* next = nullptr;
    std::size_t have = 0;
    std::uint64_t readBytes = 0;
    bool failed = false;
    int readError = 0; // the system's reason for the read that fell short
};

// One inflate state, set up on the first gzip member and reset for every
// later one.
struct RangeReader::Inflater {
    ~Inflater()
    {
        if (ready)
            inflateEnd(&stream);
    }

    // Prepares for a new member; false when zlib cannot have its memory.
    bool start()
    {
        if (ready)
            return inflateReset(&stream) == Z_OK;
        ready = inflateInit2(&stream, 15 + 16) == Z_OK;
        return ready;
    }

    z_stream stream{};
    bool ready = false;
};

RangeReader::RangeReader() : input_(new Input), inflater_(new Inflater) {}

RangeReader::~RangeReader() = default;

void RangeReader::openRange(std::FILE* in, std::uint64_t inputBytes, RangePacking packing,
                            const BlockProgress& progress)
{
    input_->reset(in, inputBytes);
    progress_ = progress;
    nextReport_ = ProgressBytes;
    gzipRange_ = packing == RangePacking::Gzip;
    state_ = gzipRange_ ? State::Head : State::Raw;
    result_ = UnpackResult();
}

void RangeReader::openEmpty()
{
    close();
    result_.ok = true;
    result_.clean = true;
}

void RangeReader::close(int systemError)
{
    openRange(nullptr, 0, RangePacking::Raw);
    state_ = State::End;
    result_.systemError = systemError;
}

std::size_t RangeReader::read(unsigned char* buffer, std::size_t length)
{
    std::size_t done = 0;
    while (done < length && state_ != State::End) {
        const std::size_t want = length - done;
        switch (state_) {
        case State::Head:
            // the gzip magic decides, as in zlib's gzip file reader
            if (!input_->startsGzipMember()) {
                state_ = State::Raw;
            } else if (inflater_->start()) {
                result_.gzip = true;
                state_ = State::Inflate;
            } else {
                result_.gzip = true;
                fail();
            }
            break;
        case State::Raw:
            done += readRaw(buffer + done, want);
            break;
        case State::Inflate:
            done += readInflated(buffer + done, want < MaxInflateOutput ? want : MaxInflateOutput);
            break;
        case State::End:
            break;
        }
    }
    return done;
}

// Hands out buffered bytes first; once the buffer is empty, a request of a
// block or more is read straight into the caller's buffer.
std::size_t RangeReader::readRaw(unsigned char* buffer, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        std::size_t got = 0;
        if (input_->have == 0 && length - done >= BlockSize) {
            got = input_->fetch(buffer + done, length - done);
        } else {
            if (input_->have == 0)
                input_->refill();
            got = input_->have < length - done ? input_->have : length - done;
            if (got > 0) {
                std::memcpy(buffer + done, input_->next, got);
                input_->consume(got);
            }
        }
        if (input_->failed && !gzipRange_) {
            // stored data are all or nothing: a short read hands out none
            // of its piece
            fail();
            break;
        }
        if (got == 0) {
            // raw data of a gzip range were not gzip: never clean
            finish(!gzipRange_);
            break;
        }
        done += got;
        result_.bytes += got;
        if (!progressAllows()) {
            fail();
            break;
        }
    }
    return done;
}

// Inflates into the caller's buffer until it is full or the data end. A
// member that ends is followed by another only when its magic comes next;
// anything else after a complete member is ignored.
std::size_t RangeReader::readInflated(unsigned char* buffer, std::size_t length)
{
    z_stream& z = inflater_->stream;
    z.next_out = buffer;
    z.avail_out = static_cast<uInt>(length);
    while (z.avail_out > 0) {
        // at the end of the input, inflate may still hold bytes it decoded
        // but had no room for: they are drained before the data end
        const bool inputEnded = input_->have == 0 && !input_->refill();
        z.next_in = input_->next;
        z.avail_in = static_cast<uInt>(input_->have);
        const uInt roomBefore = z.avail_out;
        const int status = inflate(&z, Z_NO_FLUSH);
        input_->consume(input_->have - z.avail_in);
        result_.bytes += roomBefore - z.avail_out;
        if (!progressAllows() || status == Z_MEM_ERROR) {
            fail();
            break;
        }
        if (status == Z_STREAM_END) {
            if (input_->startsGzipMember()) {
                if (!inflater_->start()) {
                    fail();
                    break;
                }
                continue;
            }
            finish(input_->exhausted());
            break;
        }
        if ((status != Z_OK && status != Z_BUF_ERROR) || (inputEnded && z.avail_out == roomBefore)) {
            finish(false); // damaged or truncated: keep what was decoded
            break;
        }
    }
    return length - z.avail_out;
}

// Raw bytes move once (read), packed ones twice (read, then made), so a
// packed range reports about as often per second as a raw one.
bool RangeReader::progressAllows()
{
    if (!progress_)
        return true;
    const std::uint64_t moved = input_->readBytes + (gzipRange_ ? result_.bytes : 0);
    if (moved < nextReport_)
        return true;
    nextReport_ = moved + ProgressBytes;
    return progress_(result_.bytes);
}

// The content ended by itself: it is whole unless the input fell short.
void RangeReader::finish(bool clean)
{
    result_.ok = !input_->failed;
    result_.clean = clean && result_.ok;
    result_.systemError = input_->readError;
    state_ = State::End;
}

void RangeReader::fail()
{
    result_.ok = false;
    result_.clean = false;
    result_.systemError = input_->readError;
    state_ = State::End;
}

UnpackResult drainInto(RangeReader& reader, const ByteSink& sink)
{
    std::vector<unsigned char> block(BlockSize);
    return drainInto(reader, sink, block);
}

UnpackResult drainInto(RangeReader& reader, const ByteSink& sink, std::vector<unsigned char>& block)
{
    std::uint64_t taken = 0;
    for (;;) {
        const std::size_t got = reader.read(block.data(), block.size());
        if (got > 0 && !sink(block.data(), got)) {
            UnpackResult refused = reader.result();
            refused.ok = false;
            refused.clean = false;
            refused.bytes = taken;
            return refused;
        }
        taken += got;
        if (got < block.size())
            return reader.result();
    }
}

UnpackResult unpackGzip(std::FILE* in, std::uint64_t inputBytes, const ByteSink& sink,
                        const BlockProgress& progress)
{
    if (!in || !sink)
        return UnpackResult();
    RangeReader reader;
    reader.openRange(in, inputBytes, RangePacking::Gzip, progress);
    return drainInto(reader, sink);
}

SystemResult copyStreamBytes(std::FILE* in, std::uint64_t size, std::FILE* out, const BlockProgress& progress)
{
    RangeReader reader;
    reader.openRange(in, size, RangePacking::Raw, progress);
    int writeError = 0;
    const ByteSink write = [out, &writeError](const unsigned char* data, std::size_t length) {
        const SystemResult written = writeTo(out, data, length);
        writeError = written.systemError();
        return static_cast<bool>(written);
    };
    const UnpackResult copied = drainInto(reader, write);
    if (copied.ok)
        return SystemResult();
    return SystemResult::failure(writeError != 0 ? writeError : copied.systemError);
}

} // namespace qel
