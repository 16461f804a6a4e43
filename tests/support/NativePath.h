// Test paths (UTF-8, as the engine takes them) for the C library and
// std::filesystem: unchanged on POSIX; on Windows full \\?\ paths in
// UTF-16, so that deep folders and names beyond the ANSI code page are
// reached too.
#pragma once

#include <cerrno>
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

// text, Latin-1 bytes such as an entry's name or a list line, as the
// running system spells it in a file name or on a command line: the bytes
// as they are on POSIX; on Windows, whose names and command lines are
// Unicode, each byte as its character U+00NN in UTF-8.
inline std::string nativeName(const std::string& text)
{
#ifdef _WIN32
    std::string spelt;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            spelt.push_back(c);
        } else {
            spelt.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            spelt.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return spelt;
#else
    return text;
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

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#endif

#ifdef _WIN32
namespace nativepath {

// Opens path with the right to rename and delete it, sharing everything.
inline HANDLE openToDelete(const std::wstring& path)
{
    return CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Renames the file open as handle to the full path name: with infoClass
// FileRenameInfo and flags 0 or 1 (replace), or 22 (FileRenameInfoEx)
// with FILE_RENAME_FLAG_* flags.
inline bool renameOpenFile(HANDLE handle, const std::wstring& name, int infoClass, DWORD flags)
{
    struct RenameInfo {
        DWORD flags;
        HANDLE rootDirectory;
        DWORD fileNameLength;
        WCHAR fileName[1];
    };
    std::string buffer(sizeof(RenameInfo) + name.size() * sizeof(wchar_t), '\0');
    RenameInfo* info = reinterpret_cast<RenameInfo*>(&buffer[0]);
    info->flags = flags;
    info->fileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    name.copy(info->fileName, name.size());
    return SetFileInformationByHandle(handle, static_cast<FILE_INFO_BY_HANDLE_CLASS>(infoClass), info,
                                      static_cast<DWORD>(buffer.size())) != 0;
}

// Deletes the file at path so that its name is free at once, as on POSIX,
// even while others hold it: a delete with POSIX semantics where the
// system has it, else a rename aside and a delete that happens with the
// last holder's close. Works only while every holder lets the file be
// deleted (FILE_SHARE_DELETE).
inline bool deleteNameNow(const std::wstring& path)
{
    const HANDLE file = openToDelete(path);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // FileDispositionInfoEx: FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS
    DWORD posixDelete = 0x1 | 0x2;
    FILE_DISPOSITION_INFO remove{TRUE};
    const bool deleted =
        SetFileInformationByHandle(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(21), &posixDelete,
                                   sizeof posixDelete) ||
        (renameOpenFile(file, path + L".deleted", FileRenameInfo, 0) &&
         SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove));
    CloseHandle(file);
    return deleted;
}

} // namespace nativepath
#endif

// Puts the file at from in the place of to, as another program replaces a
// file that qel may hold open: a rename on POSIX. On Windows a rename with
// POSIX semantics where the system has it (Windows 10 on NTFS); elsewhere
// (older systems, other file systems, wine) the old file's name is freed
// first (nativepath::deleteNameNow). Both work only while every holder of
// the old file lets it be deleted (FILE_SHARE_DELETE). True when to names
// from's file.
inline bool replaceFile(const std::string& from, const std::string& to)
{
#ifdef _WIN32
    const std::wstring target = fsPath(to).native();
    const HANDLE incoming = nativepath::openToDelete(fsPath(from).native());
    if (incoming == INVALID_HANDLE_VALUE)
        return false;
    // FileRenameInfoEx: FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS
    const bool replaced = nativepath::renameOpenFile(incoming, target, 22, 0x1 | 0x2) ||
                          (nativepath::deleteNameNow(target) &&
                           nativepath::renameOpenFile(incoming, target, FileRenameInfo, 0));
    CloseHandle(incoming);
    return replaced;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Removes the file at path, as another program removes a file that qel may
// hold open: its name is gone at once, on Windows too (see
// nativepath::deleteNameNow).
inline bool removeFile(const std::string& path)
{
#ifdef _WIN32
    return nativepath::deleteNameNow(fsPath(path).native());
#else
    return std::remove(path.c_str()) == 0;
#endif
}

// A stream for reading whose every read fails with the system's reason,
// which reason receives: on POSIX a folder opened as a stream (EISDIR); on
// Windows, which opens no folder as a stream, a file made in folder whose
// descriptor is open for writing only (EBADF). Null when none was made.
inline std::FILE* unreadableStream(const std::string& folder, int& reason)
{
#ifdef _WIN32
    reason = EBADF;
    const std::wstring path = fsPath(folder + "/written-only").native();
    const int descriptor = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    std::FILE* stream = descriptor < 0 ? nullptr : _fdopen(descriptor, "rb");
    if (descriptor >= 0 && !stream)
        _close(descriptor);
    return stream;
#else
    reason = EISDIR;
    return std::fopen(folder.c_str(), "rb");
#endif
}
