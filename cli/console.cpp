// Error messages, terminal-safe texts, the interrupt flag and the progress bar.
#include "console.h"

#include "base/latin1.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

using namespace qel;

namespace {

// errno of the first write to standard output that failed, 0 while none did
int outputError = 0;

// Written by the signal handler and polled by the commands; atomic because the handler can run
// between any two steps of the code reading it.
std::atomic<bool> interruptedFlag{false};
std::atomic<int> receivedSignal{0};

extern "C" void onInterrupt(int signalNumber)
{
    // The number is stored before the flag, so code that sees the flag set also finds the number;
    // the other way round, interruptExitCode could return a bare 128.
    receivedSignal.store(signalNumber);
    interruptedFlag.store(true);
}

void recordOutputError()
{
    // Only the first failure is kept. EIO stands in when errno was left at 0, because 0 here means
    // that no write failed.
    if (outputError == 0)
        outputError = errno != 0 ? errno : EIO;
}

} // namespace

// With SIGPIPE ignored, writing to a closed pipe fails with EPIPE instead of ending the process at
// once, so a command can still clean up before finishOutput deals with it.
void ignoreBrokenPipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}

// True means that stdio took the bytes, which may still sit in its buffer; finishOutput finds a
// failure that shows only at the flush. After one failure nothing more is written.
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
    // Cleared so that recordOutputError cannot pick up an errno left by an earlier, unrelated
    // call.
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

// Belongs after the last output: it flushes what is buffered and returns the command's own code
// only if every write got through.
int finishOutput(int code)
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        recordOutputError();
    if (outputError == 0)
        return code;
    // The reader of the pipe has gone, so the process ends by SIGPIPE itself, which a shell shows
    // as 141 (128 + 13). The message below is reached only for other errors or if the signal does
    // not end the process.
    if (outputError == EPIPE) {
        std::signal(SIGPIPE, SIG_DFL);
        std::raise(SIGPIPE);
    }
    reportError("standard output", std::string("cannot be written: ") + std::strerror(outputError));
    return ExitFatal;
}

// Valid UTF-8 passes unchanged. Otherwise every byte is taken as a Latin-1 character: a lone E9
// becomes the two bytes C3 A9.
std::string argumentText(const std::string& argument)
{
    std::vector<unsigned> codes;
    if (decodeUtf8(argument, codes))
        return argument;
    std::string out;
    for (char c : argument)
        appendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string latin1Argument(const std::string& argument)
{
    std::string latin1;
    unsigned unfit = 0;
    // An argument with no Latin-1 form is returned as it was given; the count in unfit is not
    // used.
    return latin1FromUtf8(argument, latin1, unfit) == Latin1Reading::Unfit ? argument : latin1;
}

std::string shownPath(const std::string& path)
{
    std::string out;
    for (const char c : path) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so UTF-8 stays whole; a newline becomes the four characters
        // \x0A and cannot break up a message.
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string quotedArgument(const std::string& argument)
{
    return "\"" + shownPath(argumentText(argument)) + "\"";
}

// The text is UTF-8 once argumentText is done, so bytes from 0x80 up are copied here, where
// jsonString has to convert them.
std::string jsonArgument(const std::string& argument)
{
    std::string out = "\"";
    for (char c : argumentText(argument)) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            out += escaped;
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

void reportError(const std::string& file, const std::string& what)
{
    std::fprintf(stderr, "qel-cli: %s: %s\n", file.c_str(), what.c_str());
}

void reportError(const std::string& what)
{
    std::fprintf(stderr, "qel-cli: %s\n", what.c_str());
}

// systemError matters only for CannotOpen, and 0 there leaves the reason out. The return after the
// switch serves values outside the enumeration.
std::string describeArchiveStatus(ArchiveStatus status, int systemError)
{
    switch (status) {
    case ArchiveStatus::Loaded:
    case ArchiveStatus::Empty:
        return "read";
    case ArchiveStatus::PathTooLong:
        return "the path is longer than 255 bytes";
    case ArchiveStatus::CannotOpen:
        return systemError != 0 ? std::string("cannot be opened: ") + std::strerror(systemError) : "cannot be opened";
    case ArchiveStatus::NotRegular:
        return "is not a regular file";
    case ArchiveStatus::NotArchive:
        return "is not a h4r archive (it does not start with the archive's magic number)";
    case ArchiveStatus::Damaged:
        return "is damaged: its directory does not fit in the file (truncated or overwritten)";
    case ArchiveStatus::Changed:
        return "changed on disk while it was being read";
    }
    return "cannot be read";
}

// On false the reason has already been reported, so the caller only has to return its exit code.
bool openArchiveOrReport(ArchiveDirectory& archive, const std::string& path)
{
    int systemError = 0;
    const ArchiveStatus status = openArchive(archive, path.c_str(), systemError);
    if (isReadable(status))
        return true;
    reportError(path, describeArchiveStatus(status, systemError));
    return false;
}

std::string displayText(const char* latin1)
{
    std::string out;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(latin1); *c; ++c) {
        // 0x80 to 0x9F are control characters in Latin-1 that a terminal may act on, so they are
        // escaped like those below 0x20.
        if (*c < 0x20 || (*c >= 0x7F && *c < 0xA0)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", *c);
            out += escaped;
        } else {
            appendUtf8(out, *c);
        }
    }
    return out;
}

std::string jsonString(const char* latin1)
{
    std::string out = "\"";
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(latin1); *c; ++c) {
        if (*c == '"' || *c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(*c));
        } else if (*c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", *c);
            out += escaped;
        } else {
            appendUtf8(out, *c);
        }
    }
    out.push_back('"');
    return out;
}

std::string quotedName(const char* latin1)
{
    return "\"" + displayText(latin1) + "\"";
}

void installInterruptHandler()
{
    // Zeroed flags leave SA_RESTART off, so a blocking system call may return early with EINTR
    // when the signal arrives.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interrupted()
{
    return interruptedFlag.load();
}

const std::atomic<bool>& interruptFlag()
{
    return interruptedFlag;
}

// Meaningful only once interrupted() is true: Ctrl-C (SIGINT, 2) gives 130, SIGTERM (15) gives
// 143.
int interruptExitCode()
{
    return 128 + receivedSignal.load();
}

// Raises the caught signal again with its default action, so the parent process sees an end by
// signal, not a plain exit code. Returns without effect if none was caught.
void endByCaughtSignal()
{
    const int signalNumber = receivedSignal.load();
    if (signalNumber == 0)
        return;
    // An end by signal skips the flushing done at a normal exit, so buffered output has to go out
    // first.
    std::fflush(nullptr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
    std::raise(signalNumber);
}

ProgressBar::ProgressBar(const char* label, bool quiet) : label_(label), enabled_(!quiet && isatty(STDERR_FILENO))
{
}

ProgressBar::~ProgressBar()
{
    clear();
}

void ProgressBar::show(std::uint64_t done, std::uint64_t total)
{
    if (!enabled_)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Redraws at most every 100 ms, but the first call and the one that reaches the total are
    // drawn regardless.
    if (drawn_ && now - lastDrawn_ < std::chrono::milliseconds(100) && done < total)
        return;
    lastDrawn_ = now;
    constexpr int Width = 30;
    // A total of 0 counts as complete, and done is capped at total. With 1 of 4, 0.25 * 30 = 7.5
    // gives 7 marks and 25%.
    const double fraction = total == 0 ? 1.0 : static_cast<double>(done > total ? total : done) / total;
    const int filled = static_cast<int>(fraction * Width);
    char bar[Width + 1];
    for (int i = 0; i < Width; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[Width] = '\0';
    std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar, static_cast<int>(fraction * 100));
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::clear()
{
    if (!drawn_)
        return;
    // Returns to the start of the line and erases it, so the next message does not land behind the
    // remains of the bar.
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
}
