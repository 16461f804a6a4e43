// Small helpers for engine tests that write files: a scratch directory that
// removes itself, whole-file reads and writes, gzip bytes in memory, and a
// way to run code under a file size limit (a disk that fills up).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

class ScratchDir {
public:
    ScratchDir()
    {
        char pattern[] = "/tmp/qel-test-XXXXXX";
        if (mkdtemp(pattern))
            path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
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
    for (const auto& entry : std::filesystem::directory_iterator(directory, error))
        names.insert(entry.path().filename().string());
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
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

inline std::string readText(const std::string& path)
{
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char block[4096];
        std::size_t got;
        while ((got = std::fread(block, 1, sizeof block, file)) > 0)
            text.append(block, got);
        std::fclose(file);
    }
    return text;
}

inline bool writeText(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

// data as a gzip stream (RFC 1952), made with zlib's deflate directly.
inline std::vector<unsigned char> gzipBytes(const std::vector<unsigned char>& data)
{
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32);
    stream.next_in = const_cast<unsigned char*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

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
