// Runs the real qel-cli binary (its path comes from the build as
// QEL_CLI_PATH) with a fixed time zone, and hands back its exit code and
// what it printed.
#pragma once

#include "Bytes.h"
#include "ScratchDir.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

struct CliResult {
    int exitCode = -1; // 128 + signal when the program was killed
    int signal = 0;    // the signal that ended the program, 0 when it exited
    std::string out;
    std::string err;
};

// A started qel-cli whose output goes to temporary files.
class CliProcess {
public:
    explicit CliProcess(const std::vector<std::string>& args)
    {
        char outPattern[] = "/tmp/qel-cli-out-XXXXXX";
        char errPattern[] = "/tmp/qel-cli-err-XXXXXX";
        const int outFd = mkstemp(outPattern);
        const int errFd = mkstemp(errPattern);
        outPath_ = outPattern;
        errPath_ = errPattern;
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
        std::remove(outPath_.c_str());
        std::remove(errPath_.c_str());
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
        result.out = readText(outPath_);
        result.err = readText(errPath_);
        return result;
    }

private:
    pid_t pid_ = -1;
    std::string outPath_;
    std::string errPath_;
};

inline CliResult runCli(const std::vector<std::string>& args)
{
    CliProcess process(args);
    return process.finish();
}
