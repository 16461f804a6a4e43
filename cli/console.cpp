// Error messages, terminal-safe texts, the interrupt flag and the progress bar.
#include "console.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include <unistd.h>

using namespace qel;

namespace {

std::atomic<bool> interruptedFlag{false};
std::atomic<int> receivedSignal{0};

extern "C" void onInterrupt(int signalNumber)
{
    receivedSignal.store(signalNumber);
    interruptedFlag.store(true);
}

void appendUtf8(std::string& out, unsigned char c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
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

std::string describeArchiveStatus(ArchiveStatus status, int systemError)
{
    switch (status) {
    case ArchiveStatus::Loaded:
    case ArchiveStatus::Empty:
        return "read";
    case ArchiveStatus::PathTooLong:
        return "the path is longer than 255 bytes";
    case ArchiveStatus::CannotOpen:
        return std::string("cannot be opened: ") + std::strerror(systemError);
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

int interruptExitCode()
{
    return 128 + receivedSignal.load();
}

void endByCaughtSignal()
{
    const int signalNumber = receivedSignal.load();
    if (signalNumber == 0)
        return;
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
    if (drawn_ && now - lastDrawn_ < std::chrono::milliseconds(100) && done < total)
        return;
    lastDrawn_ = now;
    constexpr int Width = 30;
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
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
}
