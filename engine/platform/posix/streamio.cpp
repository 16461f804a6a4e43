// The C library's calls under the engine's streams on POSIX: 64-bit
// positions through fseeko and ftello, lines read without the stream's
// lock.
#include "platform/streamcalls.h"

#include "platform/streams.h"

#include <cerrno>

#include <sys/types.h>

namespace qel {

namespace {

int nextByte(std::FILE* stream)
{
    return getc_unlocked(stream);
}

} // namespace

void clearCallReasons()
{
    errno = 0;
}

int writeFailure(std::FILE*, std::size_t)
{
    return errno;
}

// The stream's positions are off_t; an offset beyond it is refused as the
// system refuses one past its largest file.
int seekFile(std::FILE* stream, std::int64_t offset, int origin)
{
    if (static_cast<off_t>(offset) != offset) {
        errno = EOVERFLOW;
        return -1;
    }
    return fseeko(stream, static_cast<off_t>(offset), origin);
}

std::int64_t filePosition(std::FILE* stream)
{
    return ftello(stream);
}

KindResult<LineRead> readLine(std::FILE* stream, char* buffer, std::size_t capacity, std::size_t& length)
{
    return readLineWith<nextByte>(stream, buffer, capacity, length);
}

SystemResult openFile(const char* path, const char* mode, FileHandle& file)
{
    errno = 0;
    file.reset(std::fopen(path, mode));
    return file ? SystemResult() : SystemResult::failure(errno);
}

} // namespace qel
