// Folders named on the command line, as the engine's directory prefixes.
#pragma once

#include <string>

// prefix becomes directory with exactly one trailing '/' (a root such as /
// or, on Windows, C:\ as it is; there a trailing backslash counts as a
// '/'). With create, a missing folder is made (with its parents). False,
// with error in plain words, when directory is "-" (standard output to
// other tools, no folder here), when the folder is missing (without
// create), is not a folder, cannot be made, or is longer than the system
// takes (its reason; no folder is then made).
bool folderPrefix(const std::string& directory, bool create, std::string& prefix, std::string& error);
