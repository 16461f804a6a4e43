// The engine's stream reads, writes and positions, alike on every system:
// each failure's reason taken at the call that failed (see streamcalls.h
// for the system's own calls under them).
#include "platform/streamio.h"

#include "platform/streamcalls.h"

#include <cerrno>
#include <cstdint>

namespace qel {

SystemResult readFrom(std::FILE* stream, void* buffer, std::size_t size, std::size_t& got)
{
    errno = 0;
    got = std::fread(buffer, 1, size, stream);
    if (got < size && std::ferror(stream))
        return SystemResult::failure(errno);
    return SystemResult();
}

SystemResult writeTo(std::FILE* stream, const void* data, std::size_t size)
{
    clearCallReasons();
    if (std::fwrite(data, 1, size, stream) == size)
        return SystemResult();
    return SystemResult::failure(writeFailure(stream, size));
}

// What the stream still holds is at most one buffer; a disk without room
// for a byte more cannot take it.
SystemResult flushStream(std::FILE* stream)
{
    clearCallReasons();
    if (std::fflush(stream) == 0)
        return SystemResult();
    return SystemResult::failure(writeFailure(stream, 1));
}

// Positions are signed 64-bit; an offset beyond them is refused as the
// system refuses one past its largest file.
SystemResult seekStream(std::FILE* stream, std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX))
        return SystemResult::failure(EOVERFLOW);
    errno = 0;
    if (seekFile(stream, static_cast<std::int64_t>(offset), SEEK_SET) != 0)
        return SystemResult::failure(errno);
    return SystemResult();
}

SystemResult seekStreamEnd(std::FILE* stream, std::uint64_t& end)
{
    errno = 0;
    if (seekFile(stream, 0, SEEK_END) != 0)
        return SystemResult::failure(errno);
    return streamPosition(stream, end);
}

SystemResult streamPosition(std::FILE* stream, std::uint64_t& position)
{
    errno = 0;
    const std::int64_t here = filePosition(stream);
    if (here < 0)
        return SystemResult::failure(errno);
    position = static_cast<std::uint64_t>(here);
    return SystemResult();
}

} // namespace qel
