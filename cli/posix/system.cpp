// qel-cli's calls to a POSIX system: signals, isatty, getcwd and fnmatch.
// Arguments need nothing of the system here; standard streams are
// written through the engine's checked writes.
#include "system.h"

#include "platform/streamio.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fnmatch.h>
#include <unistd.h>

namespace {

std::atomic<bool> interruptedFlag{false};
std::atomic<int> receivedSignal{0};

extern "C" void onInterrupt(int signalNumber)
{
    // The number is stored before the flag, so code that sees the flag set also finds the signal.
    receivedSignal.store(signalNumber);
    interruptedFlag.store(true);
}

} // namespace

std::vector<std::string> programArguments(int argc, char** argv)
{
    // With argc 0 there is no program name to skip, and the range stays empty.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void prepareStandardStreams()
{
}

qel::SystemResult writeStream(std::FILE* stream, const void* data, std::size_t length)
{
    return qel::writeTo(stream, data, length);
}

std::vector<std::string> expandFileArguments(const std::vector<std::string>& arguments)
{
    return arguments;
}

void ignoreBrokenPipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}

void endByBrokenPipe()
{
    // While SIGPIPE is ignored raise would do nothing, so the default action comes back first.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
}

void installInterruptHandler()
{
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // sa_flags is 0, without SA_RESTART, so a blocking call the signal breaks into can fail with
    // EINTR instead of going on.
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
    // Counts as a shell does: SIGINT 2 gives 130, SIGTERM 15 gives 143.
    return 128 + receivedSignal.load();
}

void endByCaughtSignal()
{
    const int signalNumber = receivedSignal.load();
    if (signalNumber == 0)
        return;
    // Death by a signal skips the flush of a normal exit, so buffered output is written here.
    std::fflush(nullptr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
    std::raise(signalNumber);
}

bool standardErrorIsTerminal()
{
    return isatty(STDERR_FILENO) != 0;
}

std::string withSystemSeparators(const std::string& path)
{
    return path;
}

bool currentFolder(std::string& folder)
{
    // With a null buffer getcwd allocates one itself, which free has to give back.
    char* path = getcwd(nullptr, 0);
    if (path == nullptr)
        return false;
    folder = path;
    std::free(path);
    return true;
}

bool globMatches(const std::string& glob, const char* name)
{
    // Without flags, * also matches '/' and a leading '.'.
    return fnmatch(glob.c_str(), name, 0) == 0;
}
