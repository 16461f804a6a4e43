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
// once per record.
class RecordReader {
public:
    explicit RecordReader(std::FILE* file) : file_(file) {}
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    bool failed() const { return failed_; }
    ui32 u32();
    // Reads the next record: its numbers into record, the first
    // KeptTextBytes bytes of its name (path) into name (path),
    // NUL-terminated, skipping the rest of a longer one. False, with name
    // and path possibly empty, when the file ended first.
    bool read(DirectoryRecord& record, std::array<char, 256>& name, std::array<char, 256>& path);

private:
    void bytes(void* target, std::size_t count);
    void skip(std::size_t count);
    std::uint16_t u16();
    void text(std::array<char, 256>& buffer, std::uint16_t length);
    bool refill();

    std::FILE* file_;
    unsigned char buffer_[0x10000];
    unsigned char* next_ = buffer_;
    unsigned char* end_ = buffer_;
    bool failed_ = false;
};

} // namespace qel
