// Runs the real qel-cli binary (its path comes from the build as
// QEL_CLI_PATH) with a fixed time zone and no SOURCE_DATE_EPOCH but the one
// a test gives, and hands back its exit code and what it printed.
#pragma once

#include "Bytes.h"
#include "ScratchDir.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
