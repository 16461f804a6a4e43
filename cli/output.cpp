// Messages on standard error; checked writes to standard output.
#include "output.h"

#include "exitcodes.h"
#include "system.h"
#include "platform/systemerrors.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace {

// errno of the first write to standard output that failed, 0 while none did
int outputError = 0;

void recordOutputError()
{
    if (outputError == 0)
        outputError = errno != 0 ? errno : EIO;
}

} // namespace

void reportError(const std::string& file, const std::string& what)
{
    std::fprintf(stderr, "qel-cli: %s: %s\n", file.c_str(), what.c_str());
}

void reportError(const std::string& what)
{
    std::fprintf(stderr, "qel-cli: %s\n", what.c_str());
}

bool writeOut(const void* data, std::size_t length)
{
    if (outputError != 0)
        return false;
    errno = 0;
    if (std::fwrite(data, 1, length, stdout) != length) {
        recordOutputError();
        return false;
    }
    return true;
}

bool printOut(const char* format, ...)
{
    if (outputError != 0)
        return false;
    std::va_list arguments;
    va_start(arguments, format);
    errno = 0;
    const int written = std::vfprintf(stdout, format, arguments);
    va_end(arguments);
    if (written < 0) {
        recordOutputError();
        return false;
    }
    return true;
}

bool outputFailed()
{
    return outputError != 0;
}

int finishOutput(int code)
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        recordOutputError();
    if (outputError == 0)
        return code;
    if (outputError == EPIPE)
        endByBrokenPipe();
    reportError("standard output", std::string("cannot be written: ") + qel::systemErrorText(outputError));
    return ExitFatal;
}
