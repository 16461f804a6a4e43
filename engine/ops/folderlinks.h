// Symlinks that lead out of a folder: create skips such a link among a
// folder's files, and the build refuses a list line whose data file is
// one, unless told to follow them, so that a list or folder from a shared
// place packs only the files that are in it (not, through a link, any file
// the user can read).
#pragma once

#include <string>

namespace qel {

// The symlinks that lead out of one folder. The folder is resolved (every
// link and "." or ".." step taken) once, when the first symlink is looked
// at; used by one thread at a time.
class FolderLinks {
public:
    // folder: a path the system takes, with or without its trailing
    // separator; empty for the current folder.
    explicit FolderLinks(std::string folder) : folder_(folder.empty() ? std::string(".") : std::move(folder)) {}

    // True when path itself is a symlink that leads to a file outside the
    // folder and its subfolders; target then holds where it leads (empty
    // when that cannot be told, which counts as outside, as does a folder
    // that cannot be resolved).
    bool leadsOut(const std::string& path, std::string& target);

private:
    std::string folder_;
    std::string resolved_; // once resolvedOnce_; empty when it cannot be resolved
    bool resolvedOnce_ = false;
};

} // namespace qel
