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

// Opens path into handle for reading when it is a regular file (or a link
// to one), with its status: None. Otherwise handle is invalid and the
// result the refusal with, where the system said why, its reason. A folder
// is opened (to be refused) rather than failing with "access denied"; a
// device is refused by its type before anything is read from it.
KindResult<InputRefusal> openRegularFile(const char* path, BY_HANDLE_FILE_INFORMATION& info, SystemHandle& handle)
{
    handle.reset();
    if (!path)
        return KindResult<InputRefusal>(InputRefusal::CannotOpen, ENOENT);
    std::wstring wide;
    const SystemResult spelt = systemPath(path, wide);
    if (!spelt)
        return KindResult<InputRefusal>(InputRefusal::CannotOpen, spelt.systemError());
    SystemHandle opened(CreateFileW(wide.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!opened.valid())
        return KindResult<InputRefusal>(InputRefusal::CannotOpen, lastSystemError());
    if (GetFileType(opened.get()) != FILE_TYPE_DISK)
        return InputRefusal::NotRegular;
    const SystemResult known = informationOf(opened.get(), info);
    if (!known)
        return KindResult<InputRefusal>(InputRefusal::CannotOpen, known.systemError());
    if (isFolderInfo(info))
        return InputRefusal::NotRegular;
    handle = std::move(opened);
    return InputRefusal::None;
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

KindResult<InputRefusal> openInputFile(const char* path, FileHandle& file)
{
    file.reset();
    BY_HANDLE_FILE_INFORMATION info;
    SystemHandle handle;
    const KindResult<InputRefusal> opened = openRegularFile(path, info, handle);
    if (!handle.valid())
        return opened;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        return KindResult<InputRefusal>(InputRefusal::CannotOpen, lastRuntimeError());
    // the descriptor owns the handle now, and closing it closes the handle
    handle.release();
    std::FILE* stream = _fdopen(fd, "rb");
    if (!stream) {
        const int reason = lastRuntimeError();
        _close(fd);
        return KindResult<InputRefusal>(InputRefusal::CannotOpen, reason);
    }
    file.reset(stream);
    return InputRefusal::None;
}

SystemResult isFolder(const char* path)
{
    BY_HANDLE_FILE_INFORMATION info;
    const SystemResult known = informationAt(path, true, info);
    if (!known)
        return known;
    return isFolderInfo(info) ? SystemResult() : SystemResult::failure(ENOTDIR);
}

// systemPath refuses what the system would.
SystemResult pathLengthAllowed(const char* path)
{
    std::wstring wide;
    return systemPath(path, wide);
}

// Both separators part folders; the root (a drive, a share) is taken as
// there, as "/" is on POSIX.
SystemResult makeFolders(const char* path)
{
    const SystemResult allowed = pathLengthAllowed(path);
    if (!allowed)
        return allowed;
    const std::string folder = path;
    for (std::size_t at = rootLength(folder) + 1; at <= folder.size(); ++at) {
        if (at < folder.size() && !isSeparator(folder[at]))
            continue;
        const std::string part = folder.substr(0, at);
        std::wstring wide;
        const SystemResult spelt = systemPath(part.c_str(), wide);
        if (!spelt)
            return spelt;
        if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return SystemResult::failure(lastSystemError());
    }
    return isFolder(path);
}

bool fileKeyOf(const char* path, bool followSymlink, FileKey& key)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!informationAt(path, followSymlink, info))
        return false;
    key = keyFrom(info);
    return true;
}

bool leadsTo(const char* path, const FileKey& key)
{
    SystemHandle own;
    BY_HANDLE_FILE_INFORMATION info;
    if (!openForStatus(path, false, own) || !informationOf(own.get(), info))
        return false;
    if (keyFrom(info) == key)
        return true;
    return isLinkHandle(own.get()) && informationAt(path, true, info) && keyFrom(info) == key;
}

SystemResult isRegularFile(const char* path)
{
    BY_HANDLE_FILE_INFORMATION info;
    const SystemResult known = informationAt(path, true, info);
    if (!known)
        return known;
    return isFolderInfo(info) ? SystemResult::failure(0) : SystemResult();
}

bool isReadOnlyFile(const char* path)
{
    std::wstring wide;
    return systemPath(path, wide) && isReadOnlyAttributes(GetFileAttributesW(wide.c_str()));
}

bool isSymlink(const char* path)
{
    SystemHandle own;
    return openForStatus(path, false, own) && isLinkHandle(own.get());
}

std::string resolvedPath(const char* path)
{
    SystemHandle handle;
    return openForStatus(path, true, handle) ? finalPathOf(handle.get()) : std::string();
}

SystemResult modifiedSecondsOf(const char* path, std::int64_t& seconds)
{
    BY_HANDLE_FILE_INFORMATION info;
    const SystemResult known = informationAt(path, true, info);
    if (!known)
        return known;
    std::int64_t nanoseconds = 0;
    unixTimeOf(info.ftLastWriteTime, seconds, nanoseconds);
    return SystemResult();
}

SystemResult removeFile(const char* path)
{
    std::wstring wide;
    const SystemResult spelt = systemPath(path, wide);
    if (!spelt)
        return spelt;
    if (!DeleteFileW(wide.c_str()))
        return SystemResult::failure(lastSystemError());
    return SystemResult();
}

// Windows resolves a whole chain of links at once: a link's file is the
// final path the system opens through it.
SystemResult linkedFile(const char* path, std::string& file)
{
    file = path;
    SystemHandle own;
    const SystemResult opened = openForStatus(path, false, own);
    if (!opened)
        return opened;
    if (isLinkHandle(own.get())) {
        SystemHandle target;
        const SystemResult followed = openForStatus(path, true, target);
        if (!followed)
            return followed;
        file = finalPathOf(target.get());
        if (file.empty())
            return SystemResult::failure(lastSystemError());
    }
    return SystemResult();
}

// A link is listed as what it leads to, as openInputFile and isFolder
// follow it.
SystemResult listFolder(const char* folder, std::vector<FolderItem>& items)
{
    items.clear();
    const std::string prefix = std::string(folder) + (isSeparator(folder[std::strlen(folder) - 1]) ? "" : "\\");
    std::wstring pattern;
    const SystemResult spelt = systemPath((prefix + "*").c_str(), pattern);
    if (!spelt)
        return spelt;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        // a drive's root holds no "." and "..", so an empty one has nothing
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND ? isFolder(folder) : SystemResult::failure(systemErrorFromWindows(code));
    }
    do {
        if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0)
            continue;
        FolderItem item;
        item.name = utf8FromWide(found.cFileName, std::wcslen(found.cFileName));
        BY_HANDLE_FILE_INFORMATION info;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
            item.kind = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FolderItem::Kind::Folder
                                                                            : FolderItem::Kind::File;
        else if (informationAt((prefix + item.name).c_str(), true, info))
            item.kind = isFolderInfo(info) ? FolderItem::Kind::Folder : FolderItem::Kind::File;
        items.push_back(std::move(item));
    } while (FindNextFileW(search, &found));
    const DWORD code = GetLastError();
    FindClose(search);
    return code == ERROR_NO_MORE_FILES ? SystemResult() : SystemResult::failure(systemErrorFromWindows(code));
}

SystemResult identityOf(std::FILE* file, FileIdentity& identity)
{
    if (!file)
        return SystemResult::failure(EBADF);
    BY_HANDLE_FILE_INFORMATION info;
    const SystemResult known = informationOf(handleOf(file), info);
    if (!known)
        return known;
    identity = identityFrom(info);
    return SystemResult();
}

SystemResult identityAt(const char* path, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    const SystemResult known = informationAt(path, false, info);
    if (!known)
        return known;
    identity = identityFrom(info);
    return SystemResult();
}

// Windows has no copy between two open files inside the kernel; the caller
// copies through its own buffer.
KindResult<RangeCopy> copyFileRange(std::FILE*, std::uint64_t, std::uint64_t, std::FILE*, const BlockProgress&)
{
    return RangeCopy::Unsupported;
}

KindResult<WholeFileRead> readWholeInputFile(const char* path, std::uint64_t maxBytes,
                                             std::vector<unsigned char>& data, std::uint64_t& size)
{
    size = 0;
    BY_HANDLE_FILE_INFORMATION info;
    SystemHandle handle;
    const KindResult<InputRefusal> opened = openRegularFile(path, info, handle);
    if (!handle.valid())
        return KindResult<WholeFileRead>(WholeFileRead::Refused, opened.systemError());
    int systemError = 0;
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
    return KindResult<WholeFileRead>(outcome, systemError);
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
SystemResult readFileAt(std::FILE* file, void* buffer, std::size_t size, std::uint64_t offset)
{
    int systemError = 0;
    const HANDLE handle = handleOf(file);
    LARGE_INTEGER standing;
    const LARGE_INTEGER none{};
    if (!SetFilePointerEx(handle, none, &standing, FILE_CURRENT))
        return SystemResult::failure(lastSystemError());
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
    if (!SetFilePointerEx(handle, standing, nullptr, FILE_BEGIN) && complete)
        return SystemResult::failure(lastSystemError());
    return complete ? SystemResult() : SystemResult::failure(systemError);
}

// The data are flushed before the time is set, so that a later flush
// writes nothing that would move the time on. A null time leaves the
// creation and access times as they are.
SystemResult setModifiedTime(std::FILE* stream, std::int64_t seconds)
{
    errno = 0;
    if (std::fflush(stream) != 0)
        return SystemResult::failure(lastRuntimeError());
    const std::int64_t ticks = seconds * WindowsTicksPerSecond + WindowsTicksTo1970;
    FILETIME modified;
    modified.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks));
    modified.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    if (ticks < 0)
        return SystemResult::failure(EINVAL);
    if (!SetFileTime(handleOf(stream), nullptr, nullptr, &modified))
        return SystemResult::failure(lastSystemError());
    return SystemResult();
}

} // namespace qel
