// Writing and reading one directory record.
#include "format/directoryrecord.h"

#include <cstring>

namespace qel {

namespace {

void appendU16(std::vector<unsigned char>& out, std::uint16_t value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

} // namespace

void appendU32(std::vector<unsigned char>& out, ui32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
}

void appendRecord(std::vector<unsigned char>& out, const DirectoryRecord& record, const char* name,
                  const char* path)
{
    const bool pointerForm = hasPointerForm(record.offset, record.size);
    appendU32(out, record.offset);
    appendU32(out, record.size);
    appendU32(out, record.unpackedSize);
    appendU32(out, record.date);
    appendU16(out, record.nameLength);
    out.insert(out.end(), name, name + record.nameLength);
    if (pointerForm)
        appendU16(out, record.extra);
    appendU16(out, record.pathLength);
    out.insert(out.end(), path, path + record.pathLength);
    if (!pointerForm)
        appendU16(out, record.extra);
    appendU32(out, record.compression);
}

ui32 RecordReader::u32()
{
    unsigned char b[4] = {0, 0, 0, 0};
    bytes(b, 4);
    return littleEndian32(b);
}

bool RecordReader::read(DirectoryRecord& record, std::array<char, 256>& name, std::array<char, 256>& path)
{
    record.offset = u32();
    record.size = u32();
    record.unpackedSize = u32();
    record.date = u32();
    record.nameLength = u16();
    text(name, record.nameLength);
    if (hasPointerForm(record.offset, record.size)) {
        record.extra = u16();
        record.pathLength = u16();
        text(path, record.pathLength);
    } else {
        record.pathLength = u16();
        text(path, record.pathLength);
        record.extra = u16();
    }
    record.compression = u32();
    return !failed_;
}

void RecordReader::bytes(void* target, std::size_t count)
{
    auto* out = static_cast<unsigned char*>(target);
    while (count > 0 && !failed_) {
        if (next_ == end_ && !refill())
            return;
        std::size_t take = static_cast<std::size_t>(end_ - next_);
        if (take > count)
            take = count;
        std::memcpy(out, next_, take);
        next_ += take;
        out += take;
        count -= take;
    }
}

void RecordReader::skip(std::size_t count)
{
    unsigned char sink[256];
    while (count > 0 && !failed_) {
        const std::size_t take = count < sizeof sink ? count : sizeof sink;
        bytes(sink, take);
        count -= take;
    }
}

std::uint16_t RecordReader::u16()
{
    unsigned char b[2] = {0, 0};
    bytes(b, 2);
    return littleEndian16(b);
}

void RecordReader::text(std::array<char, 256>& buffer, std::uint16_t length)
{
    const std::uint16_t kept = length < KeptTextBytes ? length : KeptTextBytes;
    bytes(buffer.data(), kept);
    skip(static_cast<std::size_t>(length - kept));
    buffer[failed_ ? 0 : kept] = '\0';
}

bool RecordReader::refill()
{
    const std::size_t got = std::fread(buffer_, 1, sizeof buffer_, file_);
    if (got == 0) {
        failed_ = true;
        return false;
    }
    next_ = buffer_;
    end_ = buffer_ + got;
    return true;
}

} // namespace qel
