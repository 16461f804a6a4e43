// Output folders and the folder of a path.
#include "folders.h"

#include "helpers.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

bool isFolder(const std::string& path, int& systemError)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        systemError = errno;
        return false;
    }
    systemError = S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    return systemError == 0;
}

// mkdir -p: each missing component in turn.
bool makeFolders(const std::string& path, int& systemError)
{
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            systemError = errno;
            return false;
        }
    }
    return isFolder(path, systemError);
}

} // namespace

bool folderPrefix(const std::string& directory, bool create, std::string& prefix, std::string& error)
{
    std::string folder = directory.empty() ? "." : directory;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    int systemError = 0;
    if (!isFolder(folder, systemError)) {
        if (systemError != ENOENT || !create || !makeFolders(folder, systemError)) {
            error = systemError == ENOTDIR ? "is not a folder" : std::strerror(systemError);
            return false;
        }
    }
    prefix = folder == "/" ? folder : folder + "/";
    if (prefix.size() >= PathBufferSize) {
        error = "the path is longer than 255 bytes";
        return false;
    }
    return true;
}

// Both '/' and a backslash separate, as in the engine's paths.
std::string folderOf(const std::string& path)
{
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}
