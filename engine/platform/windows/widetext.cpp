// Texts for the wide Windows API, through the engine's UTF-8 codec, and
// the system's full form of a path.
#include "platform/windows/widetext.h"

#include "platform/windows/windowserrors.h"
#include "base/utf8.h"

#include <windows.h>

#include <cerrno>
#include <cwchar>

namespace qel {

namespace {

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
    const std::u16string utf16 = utf16FromUtf8(text);
    return std::wstring(utf16.begin(), utf16.end());
}

std::string utf8FromWide(const wchar_t* text, std::size_t length)
{
    const std::u16string utf16(text, text + length);
    return utf8FromUtf16(utf16.data(), utf16.size());
}

std::string utf8FromWide(const std::wstring& text)
{
    return utf8FromWide(text.data(), text.size());
}

SystemResult systemPath(const char* path, std::wstring& longForm)
{
    longForm.clear();
    if (path == nullptr || *path == '\0')
        return SystemResult::failure(ENOENT);
    const std::wstring wide = wideFromUtf8(path);
    // Already in the system's own form (\\?\C:\..., or a device such as
    // \\.\NUL): taken as it is.
    if (startsWith(wide, L"\\\\?\\") || startsWith(wide, L"\\\\.\\")) {
        longForm = wide;
        return SystemResult();
    }
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return SystemResult::failure(lastSystemError());
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.assign(length, L'\0');
    }
    std::wstring spelt = full;
    if (startsWith(full, L"\\\\") && !startsWith(full, L"\\\\?\\") && !startsWith(full, L"\\\\.\\"))
        spelt = L"\\\\?\\UNC\\" + full.substr(2);
    else if (!startsWith(full, L"\\\\"))
        spelt = L"\\\\?\\" + full;
    // refused here, where every path reaches the system, with the reason
    // the system gives for a name too long, before anything is made for it
    if (!lengthsAllowed(spelt))
        return SystemResult::failure(windowsErrorBase + ERROR_FILENAME_EXCED_RANGE);
    longForm = std::move(spelt);
    return SystemResult();
}

} // namespace qel
