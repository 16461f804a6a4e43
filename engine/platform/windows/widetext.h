// Texts for the wide (UTF-16) Windows API. The engine's paths are UTF-8 on
// Windows; archive names and list lines are Latin-1.
#pragma once

#include <string>

namespace qel {

// UTF-8 as UTF-16. Bytes that are no UTF-8 are taken as Latin-1, one
// character each, so nothing is lost or replaced by '?'.
std::wstring wideFromUtf8(const std::string& text);
// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8FromWide(const wchar_t* text, std::size_t length);
std::string utf8FromWide(const std::wstring& text);
// The Latin-1 bytes of a UTF-8 text whose every character is Latin-1;
// false, and latin1 untouched, otherwise.
bool latin1FromUtf8(const std::string& text, std::string& latin1);
// Latin-1 bytes as UTF-8: byte 0xNN is U+00NN.
std::string utf8FromLatin1(const char* text, std::size_t length);

// path, a UTF-8 path as the engine holds it, as the system's full path for
// the wide API: absolute (GetFullPathNameW, which takes '/' and '\' alike
// and resolves "." and ".."), '\'-separated, with the "\\?\" prefix (or
// "\\?\UNC\" for a \\server\share path) that lifts the 260-character limit.
// Empty, with the system's reason in systemError, when it cannot be made
// or is longer than the system takes (a component over 255 characters,
// the whole over 32766: ERROR_FILENAME_EXCED_RANGE).
std::wstring systemPath(const char* path, int& systemError);

} // namespace qel
