// Output folders and the folder of a path.
#include "folders.h"

#include "platform/fileio.h"
#include "platform/filenamerules.h"
#include "helpers.h"
#include "platform/systemerrors.h"

#include <cerrno>

using namespace qel;

namespace {

// A folder given on the command line is opened by the system as given, so
// its name ends where the system's rule says: on POSIX a trailing '\'
// belongs to the folder's name.
bool endsFolderName(char c)
{
    return isSystemSeparator(c);
}

// True for a folder whose trailing separator is part of its name: "/", and
// on Windows a drive's root ("C:\"), which without it would be the drive's
// current folder.
bool isRoot(const std::string& folder)
{
    if (folder.size() == 1)
        return endsFolderName(folder[0]);
#ifdef _WIN32
    return folder.size() == 3 && folder[1] == ':' && endsFolderName(folder[2]);
#else
    return false;
#endif
}

} // namespace

bool folderPrefix(const std::string& directory, bool create, std::string& prefix, std::string& error)
{
    // "-" means standard output to most tools; these commands write files
    if (directory == "-") {
        error = "standard output cannot take files; to use a folder named '-', write ./-";
        return false;
    }
    std::string folder = directory.empty() ? "." : directory;
    while (folder.size() > 1 && endsFolderName(folder.back()) && !isRoot(folder))
        folder.pop_back();
    // a path the system cannot take is refused before any folder is made
    if (const SystemResult allowed = pathLengthAllowed(folder.c_str()); !allowed) {
        error = systemErrorText(allowed.systemError());
        return false;
    }
    SystemResult found = isFolder(folder.c_str());
    if (!found && found.systemError() == ENOENT && create)
        found = makeFolders(folder.c_str());
    if (!found) {
        error = found.systemError() == ENOTDIR ? "is not a folder" : systemErrorText(found.systemError());
        return false;
    }
    prefix = isRoot(folder) ? folder : folder + "/";
    return true;
}
