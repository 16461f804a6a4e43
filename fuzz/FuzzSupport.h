// Shared by the fuzz harnesses (whole-file reads and writes come from
// Bytes.h, scratch folders from ScratchDir.h): a scratch folder per input
// under $TMPDIR, a snapshot of a folder tree that never opens anything but
// regular files, and the way a harness reports a broken contract (an abort,
// which libFuzzer records as a crash with its input).
#pragma once

#include "Bytes.h"
#include "ScratchDir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <sys/stat.h>

// Prints what went wrong and aborts, so the input is saved as a finding.
[[noreturn]] inline void contractBroken(const char* contract, const std::string& detail = std::string())
{
    std::fprintf(stderr, "\n*** contract broken: %s%s%s\n", contract, detail.empty() ? "" : ": ",
                 detail.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void require(bool holds, const char* contract, const std::string& detail = std::string())
{
    if (!holds)
        contractBroken(contract, detail);
}

// $TMPDIR, or /tmp when it is unset or empty.
inline std::string temporaryBase()
{
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

// A fresh folder under $TMPDIR, removed with everything in it on
// destruction; a folder that cannot be made breaks the harness's contract.
class ScratchFolder : public ScratchDir {
public:
    ScratchFolder() : ScratchDir(temporaryBase(), "qel-fuzz")
    {
        require(!path().empty(), "the scratch folder can be created", temporaryBase());
    }
};

inline bool isRegularFile(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// What a folder tree holds: for every path below the root (relative to it)
// its kind and, for a regular file its bytes, for a symlink its target.
// FIFOs and devices are told by kind only: opening them could block.
using TreeSnapshot = std::map<std::string, std::string>;

inline std::string describeEntry(const std::string& path)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return "missing";
    if (S_ISREG(status.st_mode))
        return "file:" + readText(path);
    if (S_ISLNK(status.st_mode)) {
        std::error_code error;
        return "symlink:" + std::filesystem::read_symlink(path, error).string();
    }
    if (S_ISDIR(status.st_mode))
        return "folder";
    if (S_ISFIFO(status.st_mode))
        return "fifo";
    return "other";
}

// Snapshot of root, leaving out the subtree at skip (a path relative to
// root, or empty to leave out nothing).
inline TreeSnapshot snapshotTree(const std::string& root, const std::string& skip = std::string())
{
    TreeSnapshot snapshot;
    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(root, error), end;
    for (; !error && walk != end; walk.increment(error)) {
        const std::string relative = walk->path().lexically_relative(root).string();
        if (!skip.empty() && relative == skip) {
            walk.disable_recursion_pending();
            continue;
        }
        snapshot[relative] = describeEntry(walk->path().string());
    }
    require(!error, "the scratch tree can be listed", root);
    return snapshot;
}

// The first difference between two snapshots, for the report; empty when
// they are equal.
inline std::string snapshotDifference(const TreeSnapshot& before, const TreeSnapshot& after)
{
    for (const auto& [path, kind] : before) {
        const auto now = after.find(path);
        if (now == after.end())
            return path + " was removed";
        if (now->second != kind)
            return path + " was changed";
    }
    for (const auto& [path, kind] : after) {
        if (before.find(path) == before.end())
            return path + " was created";
    }
    return std::string();
}

// Names (not paths) of the entries of one folder, with what they hold.
inline TreeSnapshot snapshotFolder(const std::string& folder)
{
    TreeSnapshot snapshot;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        snapshot[entry.path().filename().string()] = describeEntry(entry.path().string());
    require(!error, "the scratch folder can be listed", folder);
    return snapshot;
}

// Text with control bytes shown as \xNN, for reports.
inline std::string printable(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}
