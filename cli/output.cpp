// Messages on standard error; checked writes to standard output.
#include "output.h"

#include "exitcodes.h"
#include "system.h"
#include "platform/streamio.h"
#include "platform/systemerrors.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// The reason of the first write to standard output that failed, 0 while
// none did.
int outputError = 0;

// Keeps the reason of a failed write unless an earlier one was kept; a
// failure the system gave no reason for is an input/output error.
void recordOutputError(int systemError)
{
    if (outputError == 0)
        outputError = systemError != 0 ? systemError : EIO;
}

// One message, whole, on standard error; a failure there has nowhere to be
// told.
void writeError(const std::string& message)
{
    static_cast<void>(writeStream(stderr, message.data(), message.size()));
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
    const qel::SystemResult written = writeStream(stdout, data, length);
    if (!written)
        recordOutputError(written.systemError());
    return static_cast<bool>(written);
}

bool printOut(const char* format, ...)
{
    if (outputError != 0)
        return false;
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    // only a text longer than an int counts fails to be formatted
    if (length < 0) {
        va_end(again);
        recordOutputError(qel::errorNumber(std::errc::value_too_large));
        return false;
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    std::vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    return writeOut(text.data(), text.size());
}

int finishOutput(int code)
{
    const qel::SystemResult flushed = qel::flushStream(stdout);
    if (!flushed || std::ferror(stdout))
        recordOutputError(flushed.systemError());
    if (outputError == 0)
        return code;
    if (outputError == EPIPE)
        endByBrokenPipe();
    reportError("standard output", std::string("cannot be written: ") + qel::systemErrorText(outputError));
    return ExitFatal;
}
