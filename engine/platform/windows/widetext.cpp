// UTF-8, Latin-1 and UTF-16 for the wide Windows API.
#include "platform/windows/widetext.h"

#include "platform/windows/windowserrors.h"

#include <windows.h>

#include <cerrno>
#include <cwchar>

namespace qel {

namespace {

// The code point of the UTF-8 sequence at text[at], and its length in
// used; 0 when no well-formed sequence starts there (an overlong form, a
// surrogate or a value past U+10FFFF is none).
char32_t decodeUtf8At(const std::string& text, std::size_t at, std::size_t& used)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    used = length;
    return value;
}

void appendUtf16(std::wstring& out, char32_t value)
{
    if (value < 0x10000) {
        out.push_back(static_cast<wchar_t>(value));
        return;
    }
    value -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (value >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (value & 0x3FF)));
}

void appendUtf8(std::string& out, char32_t value)
{
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (value >> 6)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (value >> 12)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (value >> 18)));
        out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

bool startsWith(const std::wstring& text, const wchar_t* prefix)
{
    return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

// True when no component of path (UTF-16) is longer than a file name may
// be, nor the whole longer than the long form of a path may be.
bool lengthsAllowed(const std::wstring& path)
{
    constexpr std::size_t LongestName = 255;
    constexpr std::size_t LongestPath = 32767;
    std::size_t component = 0;
    for (const wchar_t c : path) {
        component = c == L'/' || c == L'\\' ? 0 : component + 1;
        if (component > LongestName)
            return false;
    }
    return path.size() < LongestPath;
}

} // namespace

std::wstring wideFromUtf8(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t used = 1;
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        const char32_t value = byte < 0x80 ? byte : decodeUtf8At(text, at, used);
        appendUtf16(wide, value != 0 || byte == 0 ? value : byte);
        at += value != 0 || byte == 0 ? used : 1;
    }
    return wide;
}

std::string utf8FromWide(const wchar_t* text, std::size_t length)
{
    std::string utf8;
    utf8.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const char32_t unit = static_cast<char16_t>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            appendUtf8(utf8, 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00));
            ++i;
        } else {
            appendUtf8(utf8, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
        }
    }
    return utf8;
}

std::string utf8FromWide(const std::wstring& text)
{
    return utf8FromWide(text.data(), text.size());
}

bool latin1FromUtf8(const std::string& text, std::string& latin1)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t used = 1;
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        const char32_t value = byte < 0x80 ? byte : decodeUtf8At(text, at, used);
        if ((value == 0 && byte != 0) || value > 0xFF)
            return false;
        bytes.push_back(static_cast<char>(value));
        at += used;
    }
    latin1 = std::move(bytes);
    return true;
}

std::string utf8FromLatin1(const char* text, std::size_t length)
{
    std::string utf8;
    utf8.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        appendUtf8(utf8, static_cast<unsigned char>(text[i]));
    return utf8;
}

std::wstring systemPath(const char* path, int& systemError)
{
    systemError = 0;
    if (path == nullptr || *path == '\0') {
        systemError = ENOENT;
        return {};
    }
    const std::wstring wide = wideFromUtf8(path);
    // Already in the system's own form (\\?\C:\..., or a device such as
    // \\.\NUL): taken as it is.
    if (startsWith(wide, L"\\\\?\\") || startsWith(wide, L"\\\\.\\"))
        return wide;
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            systemError = lastSystemError();
            return {};
        }
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.assign(length, L'\0');
    }
    std::wstring longForm = full;
    if (startsWith(full, L"\\\\") && !startsWith(full, L"\\\\?\\") && !startsWith(full, L"\\\\.\\"))
        longForm = L"\\\\?\\UNC\\" + full.substr(2);
    else if (!startsWith(full, L"\\\\"))
        longForm = L"\\\\?\\" + full;
    // refused here, where every path reaches the system, with the reason
    // the system gives for a name too long, before anything is made for it
    if (!lengthsAllowed(longForm)) {
        systemError = windowsErrorBase + ERROR_FILENAME_EXCED_RANGE;
        return {};
    }
    return longForm;
}

} // namespace qel
