// One directory record of a .h4r archive, its bytes written and read: the
// only place that knows the record's layout. The reader, the writer and the
// archive checker all go through it.
//
// A record holds, little-endian and without padding: offset, size,
// unpacked size and date (u32 each), the name length (u16) and the name,
// then either the path length (u16), the path and the extra value (u16)
// (regular form) or the extra value, the path length and the path
// (pointer form), and last the compression code (u32).
#pragma once

#include "base/types.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qel {

// Fixed part of one directory record; name and path bytes come on top.
constexpr ui32 RecordFixedBytes = 26;
// A name or path keeps at most this many bytes in memory (a 256-byte
// buffer with its NUL); a record may store up to 65535.
constexpr std::uint16_t KeptTextBytes = 255;

// The numbers of one record. nameLength and pathLength are the lengths the
// record stores, which may exceed what a buffer keeps.
struct DirectoryRecord {
    ui32 offset = 0;
    ui32 size = 0;
    ui32 unpackedSize = 0;
    ui32 date = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t pathLength = 0;
    std::uint16_t extra = 0;
    ui32 compression = 0;
};

// The record form: a record whose offset and size are both 0 has the
// pointer form (its extra value stands before the path), every other one
// the regular form. This decides where the bytes lie and nothing else;
// which entries are pointer entries is isPointerEntry's rule (size 0), so
// a record of size 0 with an offset has the regular form and still
// describes a pointer entry.
inline bool hasPointerForm(ui32 offset, ui32 size)
{
    return offset == 0 && size == 0;
}

// Bytes a record with texts of these lengths takes, in either form.
inline std::uint64_t recordBytes(std::uint64_t nameLength, std::uint64_t pathLength)
{
    return RecordFixedBytes + nameLength + pathLength;
}

// Appends value to out as the format's u32, little-endian.
void appendU32(std::vector<unsigned char>& out, ui32 value);
// Appends record to out in the form its offset and size give, with
// record.nameLength bytes of name and record.pathLength bytes of path.
void appendRecord(std::vector<unsigned char>& out, const DirectoryRecord& record, const char* name,
                  const char* path);

// Reads directory fields from a stream, little-endian, through a buffer of
// its own, and remembers whether any read fell short, so a caller checks
// once per record. The reads are defined here, inline: the reader of a
// directory of a million records spends its time in them.
class RecordReader {
public:
    explicit RecordReader(std::FILE* file) : file_(file) {}
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    bool failed() const { return failed_; }

    ui32 u32()
    {
        unsigned char b[4] = {0, 0, 0, 0};
        bytes(b, 4);
        return littleEndian32(b);
    }

    // Reads the next record: its numbers into record, the first
    // KeptTextBytes bytes of its name (path) into name (path),
    // NUL-terminated, skipping the rest of a longer one. False, with name
    // and path possibly empty, when the file ended first.
    bool read(DirectoryRecord& record, std::array<char, 256>& name, std::array<char, 256>& path)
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

private:
    void bytes(void* target, std::size_t count)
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

    void skip(std::size_t count)
    {
        unsigned char sink[256];
        while (count > 0 && !failed_) {
            const std::size_t take = count < sizeof sink ? count : sizeof sink;
            bytes(sink, take);
            count -= take;
        }
    }

    std::uint16_t u16()
    {
        unsigned char b[2] = {0, 0};
        bytes(b, 2);
        return littleEndian16(b);
    }

    void text(std::array<char, 256>& buffer, std::uint16_t length)
    {
        const std::uint16_t kept = length < KeptTextBytes ? length : KeptTextBytes;
        bytes(buffer.data(), kept);
        skip(static_cast<std::size_t>(length - kept));
        buffer[failed_ ? 0 : kept] = '\0';
    }

    bool refill();

    std::FILE* file_;
    unsigned char buffer_[0x10000];
    unsigned char* next_ = buffer_;
    unsigned char* end_ = buffer_;
    bool failed_ = false;
};

} // namespace qel
