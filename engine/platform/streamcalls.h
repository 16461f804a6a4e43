// Inside the platform: the system's own calls under the stream functions
// of streamio.cpp, defined by each system's streamio.cpp.
#pragma once

#include "platform/streamio.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace qel {

// Clears the reasons earlier calls left (errno, and on Windows the
// system's last error), so that a failure's reason is its own call's.
void clearCallReasons();
// The reason for a write or flush of stream that failed wanting wanted
// bytes more room, read right after the failed call.
int writeFailure(std::FILE* stream, std::size_t wanted);
// fseek from origin (SEEK_SET, SEEK_END) with a 64-bit offset: 0, or -1
// with errno set (EOVERFLOW for an offset the system's positions cannot
// hold).
int seekFile(std::FILE* stream, std::int64_t offset, int origin);
// ftell with a 64-bit position: the position, or -1 with errno set.
std::int64_t filePosition(std::FILE* stream);

// readLine over nextByte, the system's read of one byte that takes no lock
// of the stream; inline, as it runs once a byte.
template <int (*nextByte)(std::FILE*)>
KindResult<LineRead> readLineWith(std::FILE* stream, char* buffer, std::size_t capacity, std::size_t& length)
{
    length = 0;
    errno = 0;
    int c = nextByte(stream);
    if (c == EOF)
        return std::ferror(stream) ? KindResult<LineRead>(LineRead::Failed, errno) : LineRead::End;
    while (c != EOF && c != '\n') {
        if (length < capacity)
            buffer[length] = static_cast<char>(c);
        ++length;
        c = nextByte(stream);
    }
    if (std::ferror(stream))
        return KindResult<LineRead>(LineRead::Failed, errno);
    return c == '\n' ? LineRead::Line : LineRead::LastLine;
}

} // namespace qel
