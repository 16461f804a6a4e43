// Telling the symlinks that lead out of a folder.
#include "ops/folderlinks.h"

#include "platform/fileio.h"

namespace qel {

bool FolderLinks::leadsOut(const std::string& path, std::string& target)
{
    target.clear();
    if (!isSymlink(path.c_str()))
        return false;
    if (!resolvedOnce_) {
        resolved_ = resolvedPath(folder_.c_str());
        resolvedOnce_ = true;
    }
    target = resolvedPath(path.c_str());
    if (resolved_.empty() || target.empty())
        return true;
    // The closing slash keeps a sibling from passing as inside: for /data/set, a target
    // /data/set2/a does not begin with /data/set/. The root already ends in a slash and gets no
    // second.
    const std::string inside = resolved_.back() == '/' ? resolved_ : resolved_ + "/";
    return target.compare(0, inside.size(), inside) != 0;
}

} // namespace qel
