// Runs the real qel-cli binary (its path comes from the build as
// QEL_CLI_PATH) with a fixed time zone and no SOURCE_DATE_EPOCH but the one
// a test gives, and hands back its exit code and what it printed.
#pragma once

#include "Bytes.h"
#include "ScratchDir.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#ifdef _WIN32
#include "CommandLineQuoting.h"

#include <io.h>
#include <windows.h>

#include <cwctype>
#include <map>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// Variables set in the program's environment: name and value.
using Environment = std::vector<std::pair<std::string, std::string>>;

struct CliResult {
    int exitCode = -1; // 128 + signal when the program was killed
    int signal = 0;    // the signal that ended the program, 0 when it exited
    std::string out;
    std::string err;
};

// The command line as a trace shows it: "qel-cli" and the arguments.
inline std::string commandLine(const std::vector<std::string>& args)
{
    std::string shown = "qel-cli";
    for (const std::string& arg : args)
        shown += " " + arg;
    return shown;
}

#ifdef _WIN32
// text (UTF-8) as UTF-16.
inline std::wstring wideText(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    const int size = static_cast<int>(text.size());
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)),
                      L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

// This process's environment with TZ=UTC, without SOURCE_DATE_EPOCH, and
// with environment's variables set, as a block for CreateProcessW (names
// sorted without regard to case, as Windows keeps them).
inline std::wstring environmentBlock(const Environment& environment)
{
    std::map<std::wstring, std::wstring> variables; // upper-cased name: "name=value"
    const auto upper = [](std::wstring name) {
        std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return std::towupper(c); });
        return name;
    };
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
            const std::wstring text = entry;
            const std::size_t equals = text.find(L'=', 1);
            if (equals != std::wstring::npos)
                variables[upper(text.substr(0, equals))] = text;
        }
        FreeEnvironmentStringsW(block);
    }
    variables.erase(L"SOURCE_DATE_EPOCH");
    variables[L"TZ"] = L"TZ=UTC";
    for (const auto& [name, value] : environment)
        variables[upper(wideText(name))] = wideText(name) + L"=" + wideText(value);
    std::wstring block;
    for (const auto& variable : variables)
        block += variable.second + L'\0';
    return block + L'\0';
}

// A started qel-cli.exe whose output goes to files in a scratch directory,
// or its standard output to the C library descriptor stdoutFd when one is
// given (a pipe); standard input is NUL. Started with CreateProcessW from a
// quoted UTF-16 command line, as a Windows shell starts it; program is
// another program to start so, such as a test helper.
class CliProcess {
public:
    explicit CliProcess(const std::vector<std::string>& args, int stdoutFd = -1,
                        const Environment& environment = {}, const std::string& programPath = QEL_CLI_PATH)
    {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        const auto create = [&inherited](const std::string& path, DWORD access, DWORD disposition) {
            return CreateFileW(wideText(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                               disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        };
        HANDLE out = INVALID_HANDLE_VALUE;
        if (stdoutFd >= 0)
            DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(_get_osfhandle(stdoutFd)),
                            GetCurrentProcess(), &out, 0, TRUE, DUPLICATE_SAME_ACCESS);
        else
            out = create(outPath(), GENERIC_WRITE, CREATE_ALWAYS);
        const HANDLE err = create(errPath(), GENERIC_WRITE, CREATE_ALWAYS);
        const HANDLE in = create("NUL", GENERIC_READ, OPEN_EXISTING);

        const std::wstring program = wideText(programPath);
        std::wstring line = quotedForCommandLine(program);
        for (const std::string& arg : args)
            line += L" " + quotedForCommandLine(wideText(arg));
        std::wstring block = environmentBlock(environment);

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION started{};
        if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                           block.data(), nullptr, &startup, &started)) {
            CloseHandle(started.hThread);
            process_ = started.hProcess;
        } else {
            startError_ = GetLastError();
        }
        for (const HANDLE handle : {out, err, in})
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
    }
    ~CliProcess()
    {
        if (process_)
            finish();
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    CliResult finish()
    {
        CliResult result;
        DWORD code = 0;
        if (process_ && WaitForSingleObject(process_, INFINITE) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process_, &code))
            result.exitCode = static_cast<int>(code);
        if (process_)
            CloseHandle(process_);
        process_ = nullptr;
        result.out = readText(outPath());
        result.err = readText(errPath());
        if (startError_ != 0)
            result.err += "qel-cli did not start: CreateProcessW failed with error " + std::to_string(startError_);
        return result;
    }

private:
    std::string outPath() const { return outputs_.file("out"); }
    std::string errPath() const { return outputs_.file("err"); }

    ScratchDir outputs_; // made before the program starts, removed after it ends
    HANDLE process_ = nullptr;
    DWORD startError_ = 0;
};
#else
// A started qel-cli whose output goes to files in a scratch directory, or
// its standard output to stdoutFd when one is given (/dev/full, a pipe).
class CliProcess {
public:
    explicit CliProcess(const std::vector<std::string>& args, int stdoutFd = -1,
                        const Environment& environment = {})
    {
        const int outFd =
            stdoutFd >= 0 ? dup(stdoutFd) : open(outPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = open(errPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv;
        std::string program = QEL_CLI_PATH;
        argv.push_back(program.data());
        std::vector<std::string> copies(args);
        for (std::string& arg : copies)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(outFd, STDOUT_FILENO);
            dup2(errFd, STDERR_FILENO);
            const int nothing = open("/dev/null", O_RDONLY);
            dup2(nothing, STDIN_FILENO);
            setenv("TZ", "UTC", 1);
            unsetenv("SOURCE_DATE_EPOCH");
            for (const auto& [name, value] : environment)
                setenv(name.c_str(), value.c_str(), 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(outFd);
        close(errFd);
    }
    ~CliProcess()
    {
        if (pid_ > 0)
            finish();
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    void signal(int number) { kill(pid_, number); }
    pid_t pid() const { return pid_; }

    CliResult finish()
    {
        CliResult result;
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
            if (WIFEXITED(status))
                result.exitCode = WEXITSTATUS(status);
            else if (WIFSIGNALED(status)) {
                result.signal = WTERMSIG(status);
                result.exitCode = 128 + result.signal;
            }
        }
        pid_ = -1;
        result.out = readText(outPath());
        result.err = readText(errPath());
        return result;
    }

private:
    std::string outPath() const { return outputs_.file("out"); }
    std::string errPath() const { return outputs_.file("err"); }

    ScratchDir outputs_; // made before the program starts, removed after it ends
    pid_t pid_ = -1;
};
#endif

// path as qel-cli's messages spell it: with '\' for each '/' on Windows.
inline std::string asShown(std::string path)
{
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

// True when part occurs in text, such as what the program printed.
inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The lines of text, each without its '\n'; a last line without one is
// left out.
inline std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Characters on the terminal: UTF-8 continuation bytes take no room.
inline std::size_t widthOf(const std::string& text)
{
    std::size_t width = 0;
    for (char c : text)
        width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return width;
}

inline CliResult runCli(const std::vector<std::string>& args, int stdoutFd = -1,
                        const Environment& environment = {})
{
    CliProcess process(args, stdoutFd, environment);
    return process.finish();
}

#ifdef _WIN32
// Runs program, a test helper, as runCli runs qel-cli.
inline CliResult runProgram(const std::string& program, const std::vector<std::string>& args)
{
    CliProcess process(args, -1, {}, program);
    return process.finish();
}
#endif

// Runs qel-cli with its standard output into a pipe, read on a thread while
// it runs; out holds the bytes that came through the pipe.
inline CliResult runCliThroughPipe(const std::vector<std::string>& args)
{
    int ends[2] = {-1, -1};
#ifdef _WIN32
    if (_pipe(ends, 1 << 16, _O_BINARY | _O_NOINHERIT) != 0)
        return CliResult();
#else
    if (pipe(ends) != 0)
        return CliResult();
#endif
    std::string piped;
    std::thread reader([&piped, readEnd = ends[0]] {
        char buffer[4096];
        for (int got; (got = static_cast<int>(read(readEnd, buffer, sizeof buffer))) > 0;)
            piped.append(buffer, static_cast<std::size_t>(got));
    });
    CliProcess process(args, ends[1]);
    close(ends[1]);
    CliResult result = process.finish();
    reader.join();
    close(ends[0]);
    result.out = piped;
    return result;
}

#ifndef _WIN32
// The environment that preloads hook into qel-cli, with variables besides.
// AddressSanitizer's runtime would refuse to come after the hook in the list
// of libraries loaded, so a sanitized qel-cli is told not to check.
inline Environment preloading(const char* hook, Environment variables = {})
{
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    variables.push_back({"LD_PRELOAD", hook});
    variables.push_back(
        {"ASAN_OPTIONS", std::string(sanitizerOptions ? sanitizerOptions : "") + ":verify_asan_link_order=0"});
    return variables;
}

// Runs qel-cli with args in a forked child once setUp has run there (a
// bound on memory, a mount namespace of its own), and gives its exit code
// and outputs; a setUp that fails ends the child with exit code 77.
inline CliResult runCliInChild(const std::function<bool()>& setUp, const std::vector<std::string>& args)
{
    ScratchDir outputs;
    const pid_t child = fork();
    if (child == 0) {
        if (!setUp())
            _exit(77);
        const CliResult ran = runCli(args);
        writeText(outputs.file("out"), ran.out);
        writeText(outputs.file("err"), ran.err);
        _exit(ran.exitCode);
    }
    int status = 0;
    CliResult result;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.out = readText(outputs.file("out"));
    result.err = readText(outputs.file("err"));
    return result;
}
#endif
