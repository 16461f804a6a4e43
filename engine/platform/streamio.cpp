// The engine's stream reads, writes and positions, alike on every system:
// each failure's reason taken at the call that failed (see streamcalls.h
// for the system's own calls under them).
#include "platform/streamio.h"

#include "platform/streamcalls.h"

#include <cerrno>
#include <cstdint>

namespace qel {

std::size_t readFrom(std::FILE* stream, void* buffer, std::size_t size, int& systemError)
{
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, size, stream);
    systemError = got < size && std::ferror(stream) ? errno : 0;
    return got;
}

bool writeTo(std::FILE* stream, const void* data, std::size_t size, int& systemError)
{
    clearCallReasons();
    if (std::fwrite(data, 1, size, stream) == size) {
        systemError = 0;
        return true;
    }
    systemError = writeFailure(stream, size);
    return false;
}

// What the stream still holds is at most one buffer; a disk without room
// for a byte more cannot take it.
bool flushStream(std::FILE* stream, int& systemError)
{
    clearCallReasons();
    const bool flushed = std::fflush(stream) == 0;
    systemError = flushed ? 0 : writeFailure(stream, 1);
    return flushed;
}

// Positions are signed 64-bit; an offset beyond them is refused as the
// system refuses one past its largest file.
bool seekStream(std::FILE* stream, std::uint64_t offset, int& systemError)
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
        systemError = EOVERFLOW;
        return false;
    }
    errno = 0;
    const bool moved = seekFile(stream, static_cast<std::int64_t>(offset), SEEK_SET) == 0;
    systemError = moved ? 0 : errno;
    return moved;
}

bool seekStreamEnd(std::FILE* stream, std::uint64_t& end, int& systemError)
{
    errno = 0;
    if (seekFile(stream, 0, SEEK_END) != 0) {
        systemError = errno;
        return false;
    }
    return streamPosition(stream, end, systemError);
}

bool streamPosition(std::FILE* stream, std::uint64_t& position, int& systemError)
{
    errno = 0;
    const std::int64_t here = filePosition(stream);
    if (here < 0) {
        systemError = errno;
        return false;
    }
    systemError = 0;
    position = static_cast<std::uint64_t>(here);
    return true;
}

} // namespace qel
