// Safe opening of inputs, folders and their listing, positioned and
// whole-file reads on Windows, through the wide API and full \\?\ paths.
// The outputs that replace a file are in replacingfile.cpp.
//
// Symlinks and junctions are the reparse points taken for links; any other
// reparse point (a cloud placeholder, a deduplicated file) is a file like
// every other.
#include "platform/fileio.h"

#include "base/types.h"
#include "platform/streams.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cwchar>

#include "platform/windows/filestatus.h"

#include <fcntl.h>
#include <io.h>

namespace qel {

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens path for reading when it is a regular file (or a link to one), with
// its status; invalid otherwise, with the refusal and, where the system
// said why, its reason. A folder is opened (to be refused) rather than
// failing with "access denied"; a device is refused by its type before
// anything is read from it.
SystemHandle openRegularFile(const char* path, BY_HANDLE_FILE_INFORMATION& info, InputRefusal& refusal,
                             int& systemError)
{
    refusal = InputRefusal::CannotOpen;
    systemError = path ? 0 : ENOENT;
    if (!path)
        return SystemHandle();
    const std::wstring wide = systemPath(path, systemError);
    if (wide.empty())
        return SystemHandle();
    SystemHandle handle(CreateFileW(wide.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) {
        systemError = lastSystemError();
        return SystemHandle();
    }
    if (GetFileType(handle.get()) != FILE_TYPE_DISK) {
        refusal = InputRefusal::NotRegular;
        return SystemHandle();
    }
    if (!informationOf(handle.get(), info, systemError))
        return SystemHandle();
    if (isFolderInfo(info)) {
        refusal = InputRefusal::NotRegular;
        return SystemHandle();
    }
    refusal = InputRefusal::None;
    return handle;
}

// The handle under an open C stream.
HANDLE handleOf(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// True when the reparse point handle is open on (not followed) is a
// symlink or a junction.
bool isLinkHandle(HANDLE handle)
{
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        return false;
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

// The final path of handle's file, as the engine spells paths: UTF-8,
// without the \\?\ prefix ("C:\folder\file", "\\server\share\file");
// empty when the system cannot tell.
std::string finalPathOf(HANDLE handle)
{
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return std::string();
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.assign(length, L'\0');
    }
    if (name.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        name = L"\\\\" + name.substr(8);
    else if (name.compare(0, 4, L"\\\\?\\") == 0)
        name = name.substr(4);
    return utf8FromWide(name);
}

// How many leading characters of path name its root, which makeFolders
// never makes: "C:\", "C:", "\", "\\server\share\", "\\?\C:\",
// "\\?\UNC\server\share\"; 0 for a relative path.
std::size_t rootLength(const std::string& path)
{
    const auto driveAt = [&path](std::size_t at) {
        return path.size() >= at + 2 && path[at + 1] == ':' && std::isalpha(static_cast<unsigned char>(path[at]));
    };
    const auto afterParts = [&path](std::size_t at, int parts) {
        for (; parts > 0 && at < path.size(); --parts) {
            while (at < path.size() && !isSeparator(path[at]))
                ++at;
            if (at < path.size())
                ++at;
        }
        return at;
    };
    if (path.compare(0, 8, "\\\\?\\UNC\\") == 0)
        return afterParts(8, 2);
    if (path.compare(0, 4, "\\\\?\\") == 0 || path.compare(0, 4, "\\\\.\\") == 0)
        return driveAt(4) ? (path.size() > 6 && isSeparator(path[6]) ? 7 : 6) : afterParts(4, 1);
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]))
        return afterParts(2, 2);
    if (driveAt(0))
        return path.size() > 2 && isSeparator(path[2]) ? 3 : 2;
    return !path.empty() && isSeparator(path[0]) ? 1 : 0;
}

} // namespace

FileHandle openInputFile(const char* path, InputRefusal& refusal, int& systemError)
{
    BY_HANDLE_FILE_INFORMATION info;
    SystemHandle handle = openRegularFile(path, info, refusal, systemError);
    if (!handle.valid())
        return FileHandle();
    refusal = InputRefusal::CannotOpen;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        systemError = lastRuntimeError();
        return FileHandle();
    }
    // the descriptor owns the handle now, and closing it closes the handle
    handle.release();
    std::FILE* file = _fdopen(fd, "rb");
    if (!file) {
        systemError = lastRuntimeError();
        _close(fd);
        return FileHandle();
    }
    refusal = InputRefusal::None;
    return FileHandle(file);
}

bool isFolder(const char* path, int& systemError)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!informationAt(path, true, info, systemError))
        return false;
    systemError = isFolderInfo(info) ? 0 : ENOTDIR;
    return systemError == 0;
}

// systemPath refuses what the system would.
bool pathLengthAllowed(const char* path, int& systemError)
{
    return !systemPath(path, systemError).empty();
}

// Both separators part folders; the root (a drive, a share) is taken as
// there, as "/" is on POSIX.
bool makeFolders(const char* path, int& systemError)
{
    if (!pathLengthAllowed(path, systemError))
        return false;
    const std::string folder = path;
    for (std::size_t at = rootLength(folder) + 1; at <= folder.size(); ++at) {
        if (at < folder.size() && !isSeparator(folder[at]))
            continue;
        const std::string part = folder.substr(0, at);
        const std::wstring wide = systemPath(part.c_str(), systemError);
        if (wide.empty())
            return false;
        if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            systemError = lastSystemError();
            return false;
        }
    }
    return isFolder(path, systemError);
}

bool fileKeyOf(const char* path, bool followSymlink, FileKey& key)
{
    BY_HANDLE_FILE_INFORMATION info;
    int systemError = 0;
    if (!informationAt(path, followSymlink, info, systemError))
        return false;
    key = keyFrom(info);
    return true;
}

bool leadsTo(const char* path, const FileKey& key)
{
    int systemError = 0;
    const SystemHandle own = openForStatus(path, false, systemError);
    BY_HANDLE_FILE_INFORMATION info;
    if (!own.valid() || !informationOf(own.get(), info, systemError))
        return false;
    if (keyFrom(info) == key)
        return true;
    return isLinkHandle(own.get()) && informationAt(path, true, info, systemError) && keyFrom(info) == key;
}

bool isRegularFile(const char* path, int& systemError)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!informationAt(path, true, info, systemError))
        return false;
    systemError = 0;
    return !isFolderInfo(info);
}

bool isReadOnlyFile(const char* path)
{
    int systemError = 0;
    const std::wstring wide = systemPath(path, systemError);
    return !wide.empty() && isReadOnlyAttributes(GetFileAttributesW(wide.c_str()));
}

bool isSymlink(const char* path)
{
    int systemError = 0;
    const SystemHandle own = openForStatus(path, false, systemError);
    return own.valid() && isLinkHandle(own.get());
}

std::string resolvedPath(const char* path)
{
    int systemError = 0;
    const SystemHandle handle = openForStatus(path, true, systemError);
    return handle.valid() ? finalPathOf(handle.get()) : std::string();
}

bool modifiedSecondsOf(const char* path, std::int64_t& seconds, int& systemError)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!informationAt(path, true, info, systemError))
        return false;
    std::int64_t nanoseconds = 0;
    unixTimeOf(info.ftLastWriteTime, seconds, nanoseconds);
    return true;
}

bool removeFile(const char* path, int& systemError)
{
    const std::wstring wide = systemPath(path, systemError);
    if (wide.empty())
        return false;
    const bool removed = DeleteFileW(wide.c_str()) != 0;
    systemError = removed ? 0 : lastSystemError();
    return removed;
}

// Windows resolves a whole chain of links at once: a link's file is the
// final path the system opens through it.
bool linkedFile(const char* path, std::string& file, int& systemError)
{
    file = path;
    const SystemHandle own = openForStatus(path, false, systemError);
    if (!own.valid())
        return false;
    if (isLinkHandle(own.get())) {
        const SystemHandle target = openForStatus(path, true, systemError);
        if (!target.valid())
            return false;
        file = finalPathOf(target.get());
        if (file.empty()) {
            systemError = lastSystemError();
            return false;
        }
    }
    systemError = 0;
    return true;
}

// A link is listed as what it leads to, as openInputFile and isFolder
// follow it.
bool listFolder(const char* folder, std::vector<FolderItem>& items, int& systemError)
{
    items.clear();
    systemError = 0;
    const std::string prefix = std::string(folder) + (isSeparator(folder[std::strlen(folder) - 1]) ? "" : "\\");
    const std::wstring pattern = systemPath((prefix + "*").c_str(), systemError);
    if (pattern.empty())
        return false;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        // a drive's root holds no "." and "..", so an empty one has nothing
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND ? isFolder(folder, systemError)
                                            : (systemError = systemErrorFromWindows(code), false);
    }
    do {
        if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0)
            continue;
        FolderItem item;
        item.name = utf8FromWide(found.cFileName, std::wcslen(found.cFileName));
        BY_HANDLE_FILE_INFORMATION info;
        int itemError = 0;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
            item.kind = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FolderItem::Kind::Folder
                                                                            : FolderItem::Kind::File;
        else if (informationAt((prefix + item.name).c_str(), true, info, itemError))
            item.kind = isFolderInfo(info) ? FolderItem::Kind::Folder : FolderItem::Kind::File;
        items.push_back(std::move(item));
    } while (FindNextFileW(search, &found));
    const DWORD code = GetLastError();
    FindClose(search);
    systemError = code == ERROR_NO_MORE_FILES ? 0 : systemErrorFromWindows(code);
    return systemError == 0;
}

bool identityOf(std::FILE* file, FileIdentity& identity, int& systemError)
{
    if (!file) {
        systemError = EBADF;
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!informationOf(handleOf(file), info, systemError))
        return false;
    identity = identityFrom(info);
    return true;
}

bool identityAt(const char* path, FileIdentity& identity, int& systemError)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!informationAt(path, false, info, systemError))
        return false;
    identity = identityFrom(info);
    return true;
}

bool streamSize(std::FILE* file, std::uint64_t& size, int& systemError)
{
    FileIdentity identity;
    if (!identityOf(file, identity, systemError))
        return false;
    size = identity.size;
    return true;
}

// Windows has no copy between two open files inside the kernel; the caller
// copies through its own buffer.
RangeCopy copyFileRange(std::FILE*, std::uint64_t, std::uint64_t, std::FILE*, const BlockProgress&,
                        int& systemError)
{
    systemError = 0;
    return RangeCopy::Unsupported;
}

WholeFileRead readWholeInputFile(const char* path, std::uint64_t maxBytes, std::vector<unsigned char>& data,
                                 std::uint64_t& size, int& systemError)
{
    size = 0;
    BY_HANDLE_FILE_INFORMATION info;
    InputRefusal refusal;
    const SystemHandle handle = openRegularFile(path, info, refusal, systemError);
    if (!handle.valid())
        return WholeFileRead::Refused;
    size = identityFrom(info).size;
    if (size > maxBytes)
        return WholeFileRead::TooLarge;
    // one byte more than the size is asked for, so a file that grew shows
    data.resize(static_cast<std::size_t>(size) + 1);
    std::size_t got = 0;
    WholeFileRead outcome = WholeFileRead::Read;
    while (got < data.size()) {
        constexpr std::size_t MostPerRead = std::size_t(1) << 30;
        const std::size_t want = data.size() - got < MostPerRead ? data.size() - got : MostPerRead;
        DWORD n = 0;
        if (!ReadFile(handle.get(), data.data() + got, static_cast<DWORD>(want), &n, nullptr)) {
            systemError = lastSystemError();
            outcome = WholeFileRead::ReadFailed;
            break;
        }
        if (n == 0)
            break;
        got += n;
    }
    if (outcome == WholeFileRead::Read && got != size)
        outcome = WholeFileRead::Changed;
    data.resize(static_cast<std::size_t>(size));
    return outcome;
}

// Windows has no asynchronous start of a file's writing out; the flush
// hands the data to the system, which writes them out on its own.
bool startWriteback(std::FILE* stream)
{
    return std::fflush(stream) == 0;
}

// A positioned ReadFile moves the file pointer of a handle opened for
// synchronous reads, and the stream's buffer relies on that pointer; so it
// is put back where it stood. Each stream is read by one thread at a time.
bool readFileAt(std::FILE* file, void* buffer, std::size_t size, std::uint64_t offset, int& systemError)
{
    systemError = 0;
    const HANDLE handle = handleOf(file);
    LARGE_INTEGER standing;
    const LARGE_INTEGER none{};
    if (!SetFilePointerEx(handle, none, &standing, FILE_CURRENT)) {
        systemError = lastSystemError();
        return false;
    }
    unsigned char* next = static_cast<unsigned char*>(buffer);
    bool complete = true;
    while (size > 0) {
        constexpr std::size_t MostPerRead = std::size_t(1) << 30;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(handle, next, static_cast<DWORD>(size < MostPerRead ? size : MostPerRead), &got, &at)) {
            const DWORD code = GetLastError();
            systemError = code == ERROR_HANDLE_EOF ? 0 : systemErrorFromWindows(code);
            complete = false;
            break;
        }
        if (got == 0) {
            complete = false;
            break;
        }
        next += got;
        size -= got;
        offset += got;
    }
    if (!SetFilePointerEx(handle, standing, nullptr, FILE_BEGIN) && complete) {
        systemError = lastSystemError();
        return false;
    }
    return complete;
}

// The data are flushed before the time is set, so that a later flush
// writes nothing that would move the time on. A null time leaves the
// creation and access times as they are.
bool setModifiedTime(std::FILE* stream, std::int64_t seconds, int& systemError)
{
    errno = 0;
    if (std::fflush(stream) != 0) {
        systemError = lastRuntimeError();
        return false;
    }
    const std::int64_t ticks = seconds * WindowsTicksPerSecond + WindowsTicksTo1970;
    FILETIME modified;
    modified.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks));
    modified.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    if (ticks < 0 || !SetFileTime(handleOf(stream), nullptr, nullptr, &modified)) {
        systemError = ticks < 0 ? EINVAL : lastSystemError();
        return false;
    }
    systemError = 0;
    return true;
}

} // namespace qel
