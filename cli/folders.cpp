// Output folders and the folder of a path.
#include "folders.h"

#include "platform/fileio.h"
#include "helpers.h"
#include "platform/systemerrors.h"

#include <cerrno>

using namespace qel;

bool folderPrefix(const std::string& directory, bool create, std::string& prefix, std::string& error)
{
    // "-" means standard output to most tools; these commands write files
    if (directory == "-") {
        error = "standard output cannot take files; to use a folder named '-', write ./-";
        return false;
    }
    std::string folder = directory.empty() ? "." : directory;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    int systemError = 0;
    if (!isFolder(folder.c_str(), systemError)) {
        if (systemError != ENOENT || !create || !makeFolders(folder.c_str(), systemError)) {
            error = systemError == ENOTDIR ? "is not a folder" : qel::systemErrorText(systemError);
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
