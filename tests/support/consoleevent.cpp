// console_event WAIT_FOLDER OUT ERR PROGRAM [ARGUMENTS...]: starts PROGRAM
// on a console of its own (shared with this helper only) with standard
// output and error into the files OUT and ERR, waits until a name appears
// in WAIT_FOLDER that was not there when it started, sends Ctrl-C to the
// console, and waits for PROGRAM to end. Prints "EXIT MILLISECONDS": its
// exit code and the time from the event to its end; exits 0, or 3 when
// PROGRAM did not start, ended before the event or no name appeared.
//
// Wine hands a console event to a child only on a console the sender
// shares with it, and only while the sender itself takes the event (a
// sender that ignores Ctrl-C passes the ignoring on): the helper answers
// the event with a handler that does nothing.
#include "CommandLineQuoting.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <set>
#include <string>

namespace {

BOOL WINAPI takeEvent(DWORD)
{
    return TRUE;
}

std::set<std::wstring> namesIn(const std::wstring& folder)
{
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.insert(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

HANDLE inheritedFile(const wchar_t* path)
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: console_event WAIT_FOLDER OUT ERR PROGRAM [ARGUMENTS...]\n");
        return 3;
    }
    FreeConsole();
    if (!AllocConsole()) {
        std::printf("no console: error %lu\n", GetLastError());
        return 3;
    }
    SetConsoleCtrlHandler(takeEvent, TRUE);
    const std::wstring folder = argv[1];
    const std::set<std::wstring> before = namesIn(folder);

    std::wstring line = quotedForCommandLine(argv[4]);
    for (int i = 5; i < argc; ++i)
        line += L" " + quotedForCommandLine(argv[i]);
    const HANDLE out = inheritedFile(argv[2]);
    const HANDLE err = inheritedFile(argv[3]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION started{};
    const BOOL ran = CreateProcessW(argv[4], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                    &started);
    CloseHandle(out);
    CloseHandle(err);
    if (!ran) {
        std::printf("did not start: error %lu\n", GetLastError());
        return 3;
    }
    CloseHandle(started.hThread);
    // a minute at most for the first new name
    bool appeared = false;
    for (int polls = 0; polls < 60000 && !appeared; ++polls) {
        if (WaitForSingleObject(started.hProcess, 1) == WAIT_OBJECT_0)
            break;
        for (const std::wstring& name : namesIn(folder))
            appeared = appeared || before.count(name) == 0;
    }
    if (!appeared) {
        TerminateProcess(started.hProcess, 3);
        std::printf("no new name appeared while it ran\n");
        return 3;
    }
    LARGE_INTEGER frequency, sent, ended;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&sent);
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    WaitForSingleObject(started.hProcess, INFINITE);
    QueryPerformanceCounter(&ended);
    DWORD code = 0;
    GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hProcess);
    std::printf("%lu %.1f\n", code, (ended.QuadPart - sent.QuadPart) * 1000.0 / frequency.QuadPart);
    return 0;
}
