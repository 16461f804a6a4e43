// Messages on standard error; checked writes to standard output.
#include "output.h"

#include "exitcodes.h"
#include "system.h"
#include "platform/systemerrors.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// errno of the first write to standard output that failed, 0 while none did
int outputError = 0;

void recordOutputError()
{
    if (outputError == 0)
        outputError = errno != 0 ? errno : EIO;
}

// One message, whole, on standard error; a failure there has nowhere to be
// told.
void writeError(const std::string& message)
{
    writeStream(stderr, message.data(), message.size());
}

} // namespace

void reportError(const std::string& file, const std::string& what)
{
    writeError("qel-cli: " + withSystemSeparators(file) + ": " + what + "\n");
}

void reportError(const std::string& what)
{
    writeError("qel-cli: " + what + "\n");
}

bool writeOut(const void* data, std::size_t length)
{
    if (outputError != 0)
        return false;
    errno = 0;
    if (!writeStream(stdout, data, length)) {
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
    std::va_list again;
    va_copy(again, arguments);
    errno = 0;
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length < 0) {
        va_end(again);
        recordOutputError();
        return false;
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    std::vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    return writeOut(text.data(), text.size());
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
