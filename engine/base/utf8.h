// UTF-8, the text of terminals, of most file names today and of the
// engine's paths on Windows, read and written, and UTF-16 beside it for
// Windows' wide API.
//
// One rule for bytes that are no UTF-8: a text that is not well-formed
// UTF-8 (a stray or missing continuation byte, an overlong form, an encoded
// surrogate, a code point past U+10FFFF, a sequence cut short) is Latin-1
// as a whole, each byte the character of its value. Archive names and list
// lines are Latin-1 and POSIX file names are bytes, so a name that is not
// UTF-8 keeps its bytes through a list and an archive and leads back to
// the same file; replacing bad bytes by U+FFFD would make different names
// one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qel {

// True when text is well-formed UTF-8.
bool isUtf8(const std::string& text);
// Decodes text into code points; false (codes then incomplete) when it is
// not well-formed UTF-8.
bool decodeUtf8(const std::string& text, std::vector<unsigned>& codes);

// Appends code point code (at most U+10FFFF, no surrogate) to out as UTF-8.
void appendUtf8(std::string& out, unsigned code);
// Latin-1 bytes as UTF-8: byte 0xNN is U+00NN.
std::string utf8FromLatin1(const char* text, std::size_t length);
// text as UTF-8 by the rule: unchanged when it is UTF-8, else its bytes
// taken as Latin-1.
std::string utf8Of(const std::string& text);

// text as UTF-16, by the rule.
std::u16string utf16FromUtf8(const std::string& text);
// UTF-16 as UTF-8. A surrogate without its partner, which UTF-8 cannot
// carry, becomes U+FFFD.
std::string utf8FromUtf16(const char16_t* text, std::size_t length);

} // namespace qel
