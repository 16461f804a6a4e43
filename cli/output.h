// Standard output and standard error: messages, and writes whose failure
// is noticed and reported once at the end.
#pragma once

#include <cstddef>
#include <string>

// "qel-cli: FILE: WHAT" on standard error, FILE spelt with the system's
// separator (withSystemSeparators).
void reportError(const std::string& file, const std::string& what);
// "qel-cli: WHAT" on standard error.
void reportError(const std::string& what);

// Standard output. SIGPIPE is ignored (ignoreBrokenPipe) so that a write
// to a closed pipe fails instead of killing the program half-way; every
// write to standard output goes through writeOut or printOut, which keep
// the first failure and write through writeStream (a Windows console
// shows the UTF-8 as its characters), and main ends with finishOutput.
bool writeOut(const void* data, std::size_t length);
#ifdef __MINGW32__
// MinGW's C++ library formats as the C standard says (%zu), not as
// Microsoft's printf, which a plain printf attribute would check against.
#define QEL_PRINTF_LIKE __attribute__((format(gnu_printf, 1, 2)))
#else
#define QEL_PRINTF_LIKE __attribute__((format(printf, 1, 2)))
#endif
bool printOut(const char* format, ...) QEL_PRINTF_LIKE;
// Flushes standard output. When a write failed because the reader closed
// the pipe (list | head), the program ends quietly by SIGPIPE, as filters
// do (on Windows it exits quietly with 141); any other failure (a full disk) is reported and gives ExitFatal.
// Otherwise returns code.
int finishOutput(int code);
