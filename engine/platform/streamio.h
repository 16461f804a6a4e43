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

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace qel {

// Reads up to size bytes of stream into buffer and returns how many were
// read: fewer at the file's end (systemError 0) or when a read failed
// (systemError the system's reason, where it gave one).
std::size_t readFrom(std::FILE* stream, void* buffer, std::size_t size, int& systemError);
// Writes size bytes of data to stream; false with the system's reason when
// not all of them were taken.
bool writeTo(std::FILE* stream, const void* data, std::size_t size, int& systemError);
// Hands what stream buffers to its file; false with the system's reason.
bool flushStream(std::FILE* stream, int& systemError);
// Moves stream to offset bytes from its file's start; false with the
// system's reason.
bool seekStream(std::FILE* stream, std::uint64_t offset, int& systemError);
// Moves stream to its file's end, which end receives; false with the
// system's reason.
bool seekStreamEnd(std::FILE* stream, std::uint64_t& end, int& systemError);
// Where stream stands, in bytes from its file's start; false with the
// system's reason.
bool streamPosition(std::FILE* stream, std::uint64_t& position, int& systemError);

// How readLine ended.
enum class LineRead {
    Line,     // a line and the '\n' after it were read
    LastLine, // a line that the file's end ended, without '\n'
    End,      // nothing was left to read
    Failed,   // a read failed (systemError)
};
// Reads the next line of stream, up to and without its '\n'. Its first
// capacity bytes go to buffer (no NUL is added); length receives the
// line's whole length, which passes capacity when the line did not fit
// (the rest is read past). Takes no lock of the stream for each byte: a
// stream read this way is read by one thread at a time.
LineRead readLine(std::FILE* stream, char* buffer, std::size_t capacity, std::size_t& length, int& systemError);

} // namespace qel
