// The engine's stream reads, writes and positions on POSIX: 64-bit
// positions through fseeko and ftello, each failure's errno taken at once.
#include "platform/streamio.h"

#include "platform/streams.h"

#include <cerrno>

#include <sys/types.h>

namespace qel {

namespace {

// The stream's positions are off_t; a 64-bit offset beyond it is refused
// as the system refuses one past its largest file.
bool fitsOffset(std::uint64_t offset)
{
    // With a 64-bit off_t the bound is 2^63 - 1, so an offset of 2^63, which would turn negative
    // in the cast, is refused.
    return offset <= static_cast<std::uint64_t>(static_cast<off_t>(~std::uint64_t(0) >> 1));
}

} // namespace

std::size_t readFrom(std::FILE* stream, void* buffer, std::size_t size, int& systemError)
{
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, size, stream);
    // A short count alone is no failure: at the end of the file got is below size and systemError
    // stays 0.
    systemError = got < size && std::ferror(stream) ? errno : 0;
    return got;
}

bool writeTo(std::FILE* stream, const void* data, std::size_t size, int& systemError)
{
    errno = 0;
    if (std::fwrite(data, 1, size, stream) == size) {
        systemError = 0;
        return true;
    }
    systemError = errno;
    return false;
}

bool flushStream(std::FILE* stream, int& systemError)
{
    errno = 0;
    const bool flushed = std::fflush(stream) == 0;
    systemError = flushed ? 0 : errno;
    return flushed;
}

bool seekStream(std::FILE* stream, std::uint64_t offset, int& systemError)
{
    if (!fitsOffset(offset)) {
        systemError = EOVERFLOW;
        return false;
    }
    errno = 0;
    const bool moved = fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
    systemError = moved ? 0 : errno;
    return moved;
}

bool seekStreamEnd(std::FILE* stream, std::uint64_t& end, int& systemError)
{
    errno = 0;
    if (fseeko(stream, 0, SEEK_END) != 0) {
        systemError = errno;
        return false;
    }
    // fseeko tells only whether it moved, so the end is read back as a position; the stream is
    // left there.
    return streamPosition(stream, end, systemError);
}

bool streamPosition(std::FILE* stream, std::uint64_t& position, int& systemError)
{
    errno = 0;
    const off_t here = ftello(stream);
    // On failure position keeps the caller's value.
    if (here < 0) {
        systemError = errno;
        return false;
    }
    systemError = 0;
    position = static_cast<std::uint64_t>(here);
    return true;
}

LineRead readLine(std::FILE* stream, char* buffer, std::size_t capacity, std::size_t& length, int& systemError)
{
    length = 0;
    systemError = 0;
    errno = 0;
    // getc_unlocked takes no lock, so no other thread may use the stream during the call.
    int c = getc_unlocked(stream);
    if (c == EOF) {
        if (!std::ferror(stream))
            return LineRead::End;
        systemError = errno;
        return LineRead::Failed;
    }
    while (c != EOF && c != '\n') {
        // Bytes past capacity are counted but not stored: a line of 10 bytes with capacity 4 fills
        // 4 and sets length to 10, which shows the cut. No terminating zero is written.
        if (length < capacity)
            buffer[length] = static_cast<char>(c);
        ++length;
        c = getc_unlocked(stream);
    }
    // An error in mid-line also ends the loop with EOF, so it is told apart here before the part
    // read could pass for a last line.
    if (std::ferror(stream)) {
        systemError = errno;
        return LineRead::Failed;
    }
    // "a\nb" gives Line, LastLine, then End; an empty line is Line with length 0.
    return c == '\n' ? LineRead::Line : LineRead::LastLine;
}

FileHandle openFile(const char* path, const char* mode)
{
    return FileHandle(std::fopen(path, mode));
}

} // namespace qel
