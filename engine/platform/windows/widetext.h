// Texts for the wide (UTF-16) Windows API. The engine's paths are UTF-8 on
// Windows; archive names and list lines are Latin-1.
#pragma once

#include "base/systemerror.h"

#include <string>

namespace qel {

// UTF-8 as the wide API's UTF-16 (utf16FromUtf8, base/utf8.h): a text
// that is no UTF-8 is taken as Latin-1, so nothing is lost or replaced.
std::wstring wideFromUtf8(const std::string& text);
// The wide API's UTF-16 as UTF-8 (utf8FromUtf16); a lone surrogate
// becomes U+FFFD.
std::string utf8FromWide(const wchar_t* text, std::size_t length);
std::string utf8FromWide(const std::wstring& text);

// path, a UTF-8 path as the engine holds it, as the system's full path for
// the wide API: absolute (GetFullPathNameW, which takes '/' and '\' alike
// and resolves "." and ".."), '\'-separated, with the "\\?\" prefix (or
// "\\?\UNC\" for a \\server\share path) that lifts the 260-character limit.
// The result fails with the system's reason, longForm empty, when it
// cannot be made or is longer than the system takes (a component over 255
// characters, the whole over 32766: ERROR_FILENAME_EXCED_RANGE).
SystemResult systemPath(const char* path, std::wstring& longForm);

} // namespace qel
