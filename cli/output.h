// Standard output and standard error: messages, and writes whose failure
// is noticed and reported once at the end.
#pragma once

#include <cstddef>
#include <string>

// "qel-cli: FILE: WHAT" on standard error.
void reportError(const std::string& file, const std::string& what);
// "qel-cli: WHAT" on standard error.
void reportError(const std::string& what);

// Standard output. SIGPIPE is ignored (ignoreBrokenPipe) so that a write
// to a closed pipe fails instead of killing the program half-way; every
// write to standard output goes through writeOut or printOut, which keep
// the first failure, and main ends with finishOutput.
bool writeOut(const void* data, std::size_t length);
bool printOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
// True once a write to standard output failed.
bool outputFailed();
// Flushes standard output. When a write failed because the reader closed
// the pipe (list | head), the program ends quietly by SIGPIPE, as filters
// do; any other failure (a full disk) is reported and gives ExitFatal.
// Otherwise returns code.
int finishOutput(int code);
