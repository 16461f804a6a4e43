// qel-cli's calls to Windows: the UTF-16 command line, binary standard
// streams and console output, console control events, wildcards in file
// arguments, the console check and the current folder.
#include "system.h"

#include "shellpattern.h"

#include "platform/windows/widetext.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

using qel::utf8FromWide;
using qel::wideFromUtf8;

namespace {

std::atomic<bool> interruptedFlag{false};

// What a console's closing leaves the program: Windows ends it once the
// handler returns, and at the latest about five seconds after the close.
constexpr DWORD CloseCleanupMilliseconds = 4500;
// Exit code of a command stopped by any console event: what SIGINT gives on
// POSIX, so that scripts test one number on both systems.
constexpr int InterruptExitCode = 130;
// What a POSIX shell reports for a program that SIGPIPE ended.
constexpr int BrokenPipeExitCode = 128 + 13;

// The handle under stream, and whether it is a console.
HANDLE handleOf(std::FILE* stream, bool& console)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    console = handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
    return handle;
}

// errno for a failed WriteFile or WriteConsoleW: EPIPE when the reader of
// a pipe went away, ENOSPC for a full disk, else EIO.
int errnoOfWriteFailure(DWORD error)
{
    switch (error) {
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE:
        return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}

// The length of text's start that ends with a whole UTF-8 sequence: a
// sequence cut by the end of one write is held for the next, so that a
// character written in two parts shows as itself.
std::size_t wholeSequencesLength(const std::string& text)
{
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const unsigned char byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return needed > back ? size - back : size;
    }
    return size;
}

bool writeConsole(HANDLE console, std::string& pending, const char* data, std::size_t length)
{
    pending.append(data, length);
    const std::size_t whole = wholeSequencesLength(pending);
    const std::wstring text = wideFromUtf8(pending.substr(0, whole));
    pending.erase(0, whole);
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 16384));
        if (!WriteConsoleW(console, text.data() + done, chunk, &written, nullptr) || written == 0) {
            errno = errnoOfWriteFailure(GetLastError());
            return false;
        }
        done += written;
    }
    return true;
}

bool writeFile(HANDLE file, const char* data, std::size_t length)
{
    while (length > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 20));
        if (!WriteFile(file, data, chunk, &written, nullptr)) {
            errno = errnoOfWriteFailure(GetLastError());
            return false;
        }
        data += written;
        length -= written;
    }
    return true;
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        interruptedFlag.store(true);
        return TRUE;
    case CTRL_CLOSE_EVENT:
        // Windows ends the program when this returns: the command sees the
        // flag at its next check, cleans up and ends the program itself
        // before this wait does.
        interruptedFlag.store(true);
        Sleep(CloseCleanupMilliseconds);
        return TRUE;
    default:
        return FALSE;
    }
}

// True when a wildcard's last part holds * or ?; such characters cannot be
// in a Windows file name, so an argument holding them names no file.
bool hasWildcard(const std::wstring& part)
{
    return part.find_first_of(L"*?") != std::wstring::npos;
}

// name upper-cased as Windows compares file names.
std::wstring foldedCase(const std::wstring& name)
{
    std::wstring folded = name;
    if (!folded.empty())
        CharUpperBuffW(folded.data(), static_cast<DWORD>(folded.size()));
    return folded;
}

// True when name matches pattern of * and ? alone, compared as Windows
// compares file names (without regard to case).
bool matchesWildcard(const wchar_t* pattern, const wchar_t* name)
{
    const wchar_t* starPattern = nullptr;
    const wchar_t* starName = nullptr;
    for (;;) {
        if (*pattern == L'*') {
            starPattern = ++pattern;
            starName = name;
            continue;
        }
        if (*name == L'\0' && *pattern == L'\0')
            return true;
        if (*name != L'\0' && (*pattern == L'?' || *pattern == *name)) {
            ++pattern;
            ++name;
            continue;
        }
        if (!starPattern || *starName == L'\0')
            return false;
        pattern = starPattern;
        name = ++starName;
    }
}

// The names in folder matching pattern's last part, each with folder's
// spelling in front, in name order. FindFirstFileExW narrows the folder
// down; its names are checked again because the system also matches the
// short 8.3 names (*.htm finds page.html), and a name starting with '.' is
// left to a pattern starting with '.', as a POSIX shell does.
std::vector<std::string> matchingFiles(const std::wstring& argument, std::size_t lastPart)
{
    std::vector<std::string> matches;
    const std::wstring folder = argument.substr(0, lastPart);
    const std::wstring pattern = foldedCase(argument.substr(lastPart));
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(argument.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE)
        return matches;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (name[0] == L'.' && pattern[0] != L'.')
            continue;
        if (matchesWildcard(pattern.c_str(), foldedCase(name).c_str()))
            matches.push_back(utf8FromWide(folder + name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(matches.begin(), matches.end());
    return matches;
}

} // namespace

std::vector<std::string> programArguments(int, char**)
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    bool optionsEnded = false;
    for (int i = 1; i < count; ++i) {
        std::string argument = utf8FromWide(wide[i], wcslen(wide[i]));
        optionsEnded = optionsEnded || argument == "--";
        // Windows programs answer /? with their help; no file can be named
        // "/?" there, so before a "--" it is taken for --help.
        if (!optionsEnded && argument == "/?")
            argument = "--help";
        arguments.push_back(std::move(argument));
    }
    LocalFree(wide);
    return arguments;
}

void prepareStandardStreams()
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    bool console = false;
    const HANDLE error = handleOf(stderr, console);
    DWORD mode = 0;
    if (console && GetConsoleMode(error, &mode))
        SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

// Anything the C library holds for stream goes out first, so that the
// order of what was written stays.
bool writeStream(std::FILE* stream, const void* data, std::size_t length)
{
    static std::string pendingOut;
    static std::string pendingError;
    std::fflush(stream);
    bool console = false;
    const HANDLE handle = handleOf(stream, console);
    const char* bytes = static_cast<const char*>(data);
    if (console)
        return writeConsole(handle, stream == stderr ? pendingError : pendingOut, bytes, length);
    return writeFile(handle, bytes, length);
}

std::vector<std::string> expandFileArguments(const std::vector<std::string>& arguments)
{
    std::vector<std::string> expanded;
    for (const std::string& argument : arguments) {
        const std::wstring wide = wideFromUtf8(argument);
        const std::size_t separator = wide.find_last_of(L"\\/:");
        const std::size_t lastPart = separator == std::wstring::npos ? 0 : separator + 1;
        std::vector<std::string> matches;
        if (hasWildcard(wide.substr(lastPart)))
            matches = matchingFiles(wide, lastPart);
        if (matches.empty())
            expanded.push_back(argument);
        else
            expanded.insert(expanded.end(), matches.begin(), matches.end());
    }
    return expanded;
}

void ignoreBrokenPipe()
{
}

void endByBrokenPipe()
{
    std::_Exit(BrokenPipeExitCode);
}

// Also undoes an inherited "ignore Ctrl-C" (a program started in a process
// group of its own), as sigaction overrides an inherited SIG_IGN.
void installInterruptHandler()
{
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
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
    return InterruptExitCode;
}

void endByCaughtSignal()
{
    if (!interruptedFlag.load())
        return;
    std::fflush(nullptr);
    std::_Exit(InterruptExitCode);
}

bool standardErrorIsTerminal()
{
    bool console = false;
    handleOf(stderr, console);
    return console;
}

bool currentFolder(std::string& folder)
{
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0)
        return false;
    std::wstring path(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, path.data());
    if (length == 0 || length >= size)
        return false;
    path.resize(length);
    folder = utf8FromWide(path);
    return true;
}

std::string withSystemSeparators(const std::string& path)
{
    std::string spelt = path;
    std::replace(spelt.begin(), spelt.end(), '/', '\\');
    return spelt;
}

bool globMatches(const std::string& glob, const char* name)
{
    return matchesShellPattern(glob.c_str(), name);
}
