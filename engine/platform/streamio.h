// Reading, writing and positioning the engine's C streams. Each function
// hands back the system's reason for a failure as a value (see
// base/systemerror.h), taken at the call that failed; positions and sizes
// are 64-bit on every platform.
//
// POSIX: fseeko and ftello with a 64-bit off_t; a failure's errno is the
// reason.
//
// Windows: _fseeki64 and _ftelli64, and offsets past their signed 64 bits
// are refused. A failed write or flush whose errno is none a write gives
// (wine's runtime says EINVAL for a disk that filled part-way) is checked
// against the room left on the file's volume: ENOSPC when it had less than
// the write wanted.
#pragma once

#include "base/systemerror.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace qel {

// Reads up to size bytes of stream into buffer, how many in got: fewer at
// the file's end (done) or when a read failed (failed with the system's
// reason, where it gave one).
SystemResult readFrom(std::FILE* stream, void* buffer, std::size_t size, std::size_t& got);
// Writes size bytes of data to stream; failed with the system's reason
// when not all of them were taken.
SystemResult writeTo(std::FILE* stream, const void* data, std::size_t size);
// Hands what stream buffers to its file; failed with the system's reason.
SystemResult flushStream(std::FILE* stream);
// Moves stream to offset bytes from its file's start; failed with the
// system's reason.
SystemResult seekStream(std::FILE* stream, std::uint64_t offset);
// Moves stream to its file's end, which end receives; failed with the
// system's reason.
SystemResult seekStreamEnd(std::FILE* stream, std::uint64_t& end);
// Where stream stands, in bytes from its file's start; failed with the
// system's reason.
SystemResult streamPosition(std::FILE* stream, std::uint64_t& position);

// How readLine ended.
enum class LineRead {
    Line,     // a line and the '\n' after it were read
    LastLine, // a line that the file's end ended, without '\n'
    End,      // nothing was left to read
    Failed,   // a read failed (the result's systemError)
};
// Reads the next line of stream, up to and without its '\n'. Its first
// capacity bytes go to buffer (no NUL is added); length receives the
// line's whole length, which passes capacity when the line did not fit
// (the rest is read past). Takes no lock of the stream for each byte: a
// stream read this way is read by one thread at a time.
KindResult<LineRead> readLine(std::FILE* stream, char* buffer, std::size_t capacity, std::size_t& length);

} // namespace qel
