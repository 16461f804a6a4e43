// How a Latin-1 text from an archive or a list file (an entry's name, a
// list line's file name) is spelt inside a path of the running system, and
// back. On POSIX a path is bytes, so both keep the bytes as they are; on
// Windows the engine's paths are UTF-8, so a Latin-1 byte becomes its
// character U+00NN.
#pragma once

#include <cstddef>
#include <string>

namespace qel {

// text's first length bytes, a Latin-1 name, spelt as a part of a path.
std::string pathTextOf(const char* text, std::size_t length);
// A part of a path (a file's name) spelt as a Latin-1 name, into latin1;
// false when a character of it has no Latin-1 byte, so that no Latin-1
// name leads back to the file (never on POSIX, where the bytes are the
// name).
bool latin1TextOf(const std::string& pathText, std::string& latin1);

} // namespace qel
