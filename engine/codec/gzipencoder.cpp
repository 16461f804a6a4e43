// The gzip encoder: zlib's raw deflate between a header and a trailer
// written here.
#include "codec/gzipencoder.h"

#include "base/types.h"
#include "codec/gzipmember.h"

#include <cstring>

#include <zlib.h>

namespace qel {

namespace {

// deflate's settings, those of zlib's gzip writer opened with mode "wb6".
constexpr int Level = 6;
constexpr int WindowBits = 15;
constexpr int MemoryLevel = 8;

// The extra flags byte zlib's gzip wrapper writes for level 6 (2 is for
// level 9, 4 for the fastest levels), and its system byte on Unix; written
// as constants so that every build makes the same bytes.
constexpr unsigned char ExtraFlagsLevel6 = 0;
constexpr unsigned char SystemUnix = 3;

constexpr unsigned char Header[GzipHeaderBytes] = {
    GzipMagic0, GzipMagic1, GzipMethodDeflate, 0, 0, 0, 0, 0, ExtraFlagsLevel6, SystemUnix,
};

// The most handed to one deflate or crc32 call, which count in uInt.
constexpr std::size_t MaxDeflateInput = std::size_t(1) << 30;

void putLittleEndian32(unsigned char* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

} // namespace

// One deflate state, set up for the first member and reset for every later
// one.
struct GzipEncoder::Deflater {
    ~Deflater()
    {
        if (ready)
            deflateEnd(&stream);
    }

    // Prepares for a new member; false when zlib cannot have its memory.
    bool start()
    {
        if (ready)
            return deflateReset(&stream) == Z_OK;
        // negative window bits: raw deflate, the framing is written here
        ready = deflateInit2(&stream, Level, Z_DEFLATED, -WindowBits, MemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
        return ready;
    }

    z_stream stream{};
    bool ready = false;
};

GzipEncoder::GzipEncoder() : deflater_(new Deflater) {}

GzipEncoder::~GzipEncoder() = default;

bool GzipEncoder::begin(const ByteSink& out)
{
    spoiled_ = true;
    out_ = out;
    used_ = 0;
    crc_ = static_cast<std::uint32_t>(crc32(0, Z_NULL, 0));
    length_ = 0;
    if (!deflater_->start())
        return false;
    if (block_.empty())
        block_.resize(BlockSize);
    spoiled_ = false;
    return emit(Header, sizeof Header);
}

bool GzipEncoder::write(const unsigned char* data, std::size_t length)
{
    while (!spoiled_ && length > 0) {
        const std::size_t piece = length < MaxDeflateInput ? length : MaxDeflateInput;
        crc_ = static_cast<std::uint32_t>(crc32(crc_, data, static_cast<uInt>(piece)));
        length_ += static_cast<std::uint32_t>(piece);
        spoiled_ = !deflateInto(data, piece, Z_NO_FLUSH);
        data += piece;
        length -= piece;
    }
    return !spoiled_;
}

bool GzipEncoder::finish()
{
    if (spoiled_)
        return false;
    // a member ends once: anything more needs a new begin
    spoiled_ = true;
    unsigned char trailer[GzipTrailerBytes];
    putLittleEndian32(trailer, crc_);
    putLittleEndian32(trailer + 4, length_);
    return deflateInto(nullptr, 0, Z_FINISH) && emit(trailer, sizeof trailer) && (used_ == 0 || emitBlock());
}

// The member grows in whole_, which keeps its memory for the next member;
// packed gets a copy of exactly its size.
bool GzipEncoder::pack(const unsigned char* data, std::size_t size, std::vector<unsigned char>& packed)
{
    whole_.clear();
    const ByteSink collect = [this](const unsigned char* bytes, std::size_t length) {
        whole_.insert(whole_.end(), bytes, bytes + length);
        return true;
    };
    if (!begin(collect) || !write(data, size) || !finish())
        return false;
    packed.assign(whole_.begin(), whole_.end());
    return true;
}

// Runs deflate over length bytes at data until it has taken them all (and,
// with Z_FINISH, has ended the deflate data), handing every full block to
// out. deflate's output does not depend on how its input and output are cut
// into pieces, so any block size gives the same member.
bool GzipEncoder::deflateInto(const unsigned char* data, std::size_t length, int flush)
{
    z_stream& z = deflater_->stream;
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = static_cast<uInt>(length);
    for (;;) {
        if (used_ == block_.size() && !emitBlock())
            return false;
        z.next_out = block_.data() + used_;
        z.avail_out = static_cast<uInt>(block_.size() - used_);
        const int status = deflate(&z, flush);
        used_ = block_.size() - z.avail_out;
        if (status == Z_STREAM_ERROR)
            return false;
        if (flush == Z_FINISH ? status == Z_STREAM_END : z.avail_in == 0)
            return true;
    }
}

// Adds length bytes of framing to the block, handing full blocks to out.
bool GzipEncoder::emit(const unsigned char* data, std::size_t length)
{
    while (length > 0) {
        if (used_ == block_.size() && !emitBlock())
            return false;
        const std::size_t room = block_.size() - used_;
        const std::size_t piece = length < room ? length : room;
        std::memcpy(block_.data() + used_, data, piece);
        used_ += piece;
        data += piece;
        length -= piece;
    }
    return true;
}

bool GzipEncoder::emitBlock()
{
    const std::size_t length = used_;
    used_ = 0;
    return out_(block_.data(), length);
}

} // namespace qel
