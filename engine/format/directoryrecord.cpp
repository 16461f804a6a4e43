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
    // Lowest byte first on any host: 0x05523448 is appended as 48 34 52 05.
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
    // Takes exactly nameLength bytes and no NUL, so name must hold that many; the length is not
    // cut to KeptTextBytes here.
    out.insert(out.end(), name, name + record.nameLength);
    // The extra value's place must match the branch in RecordReader::read, or the path length
    // would be read from the wrong bytes.
    if (pointerForm)
        appendU16(out, record.extra);
    appendU16(out, record.pathLength);
    out.insert(out.end(), path, path + record.pathLength);
    if (!pointerForm)
        appendU16(out, record.extra);
    appendU32(out, record.compression);
}

bool RecordReader::refill()
{
    const std::size_t got = std::fread(buffer_, 1, sizeof buffer_, file_);
    // A short read still serves its bytes; only zero bytes, at end of file or on an error, sets
    // failed_, which stays set, so later numbers read as 0.
    if (got == 0) {
        failed_ = true;
        return false;
    }
    next_ = buffer_;
    end_ = buffer_ + got;
    return true;
}

} // namespace qel
