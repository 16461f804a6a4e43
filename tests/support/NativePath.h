// Test paths (UTF-8, as the engine takes them) for the C library and
// std::filesystem: unchanged on POSIX; on Windows full \\?\ paths in
// UTF-16, so that deep folders and names beyond the ANSI code page are
// reached too.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// path, a UTF-8 path as the engine takes it, for std::filesystem: on
// Windows a full \\?\ path, so that deep folders are reached too.
inline std::filesystem::path fsPath(const std::string& path)
{
#ifdef _WIN32
    std::filesystem::path native = std::filesystem::u8path(path);
    if (native.native().rfind(L"\\\\?\\", 0) == 0)
        return native;
    std::error_code error;
    std::wstring full = std::filesystem::absolute(native, error).native();
    for (wchar_t& c : full)
        c = c == L'/' ? L'\\' : c;
    return std::filesystem::path(L"\\\\?\\" + full);
#else
    return std::filesystem::u8path(path);
#endif
}

// fopen of a UTF-8 path.
inline std::FILE* openPath(const std::string& path, const char* mode)
{
#ifdef _WIN32
    const std::wstring wideMode = std::filesystem::path(mode).native();
    return _wfopen(fsPath(path).c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}
