// Editing the paths of archives, lists and extracted files: in place,
// where a null path makes every editor do nothing and pathFits and
// appendPath keep paths within the window's 256-byte buffers, and as whole
// strings of any length.
#pragma once

#include "base/types.h"

#include <string>

namespace qel {

// The packed files' extension: the build packs every data file into one of
// these beside the list, and a name ending in it is never a data file's.
constexpr char PackedExtension[] = ".h4d";

// Cuts path at its last '.', wherever it stands.
void stripExtension(char* path);
// Keeps the directory part of path with its trailing separator ('/' or '\').
void stripFileName(char* path);
// Reduces path to its last component, dropping trailing separators.
void baseName(char* path);

// True when name ends in PackedExtension, in any case.
bool hasPackedExtension(const char* name);

// True when path is non-null and fits a 256-byte buffer.
bool pathFits(const char* path);
// Appends text to the 256-byte buffer buffer; false (buffer unchanged) when
// the result would be longer than 255 characters.
bool appendPath(char* buffer, const char* text);

// The same edits on paths of any length: path cut at its last '.'; its
// folder part with the trailing separator (empty for a bare name); its last
// component, trailing separators dropped.
std::string withoutExtension(const std::string& path);
std::string folderPart(const std::string& path);
std::string lastComponent(const std::string& path);

} // namespace qel
