// Small helpers for tests that write files: a scratch directory that
// removes itself, what a directory holds, and a way to run code under a file
// size limit (a disk that fills up; not on Windows).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "NativePath.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// A fresh folder named label-XXXXXX in base (X a random letter or digit),
// removed with everything in it on destruction; path() is empty when it
// could not be made.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& base = "/tmp", const std::string& label = "qel-test")
    {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device seed;
        std::mt19937 random(seed());
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            std::string name = base + "/" + label + "-";
            for (int i = 0; i < 6; ++i)
                name += letters[random() % (sizeof letters - 1)];
            std::error_code error;
            if (std::filesystem::create_directory(fsPath(name), error))
                path_ = name;
            else if (error && error != std::errc::file_exists)
                break;
        }
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(fsPath(path_), ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // The directory as a prefix ending in '/'.
    std::string prefix() const { return path_ + "/"; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Names of the entries of directory (not recursive).
inline std::set<std::string> listDirectory(const std::string& directory)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fsPath(directory), error))
        names.insert(entry.path().filename().u8string());
    return names;
}

// Files the engine's fresh-then-renamed writes left behind in directory:
// none, after every way out.
inline std::set<std::string> leftoverTemporaries(const std::string& directory)
{
    std::set<std::string> left;
    for (const std::string& name : listDirectory(directory)) {
        if (name.rfind(".qel-", 0) == 0)
            left.insert(name);
    }
    return left;
}

inline bool pathExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(fsPath(path), error));
}

#ifndef _WIN32
// Runs body in a forked child whose files cannot grow beyond limit bytes
// (writes past it fail with EFBIG, as on a full disk). Returns the child's
// exit code, which is body's result, or -1 when the child did not exit.
inline int runWithFileSizeLimit(rlim_t limit, const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit bound{limit, limit};
        setrlimit(RLIMIT_FSIZE, &bound);
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
#endif
