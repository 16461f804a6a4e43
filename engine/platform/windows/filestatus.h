// What Windows tells of a file through an open handle, in the engine's
// neutral types; shared by the Windows files of the platform floor.
#pragma once

#include "base/fileidentity.h"
#include "platform/fileio.h"
#include "platform/windows/widetext.h"
#include "platform/windows/windowserrors.h"

#include <cstdint>

#include <windows.h>

namespace qel {

// 100-nanosecond ticks from 1601-01-01 (a FILETIME's start) to 1970-01-01.
constexpr std::int64_t WindowsTicksTo1970 = 116444736000000000LL;
constexpr std::int64_t WindowsTicksPerSecond = 10000000;

inline std::int64_t ticksOf(const FILETIME& time)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// Whole seconds since 1970 of a FILETIME, rounded down, and the
// nanoseconds past them (in steps of 100).
inline void unixTimeOf(const FILETIME& time, std::int64_t& seconds, std::int64_t& nanoseconds)
{
    const std::int64_t ticks = ticksOf(time) - WindowsTicksTo1970;
    seconds = ticks / WindowsTicksPerSecond;
    std::int64_t rest = ticks % WindowsTicksPerSecond;
    if (rest < 0) {
        rest += WindowsTicksPerSecond;
        --seconds;
    }
    nanoseconds = rest * 100;
}

// The volume serial number and file index that tell info's file from every
// other.
inline FileKey keyFrom(const BY_HANDLE_FILE_INFORMATION& info)
{
    FileKey key;
    key.device = info.dwVolumeSerialNumber;
    key.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return key;
}

// The key, size and modification time that tell info's file, or a changed
// version of it, from every other.
inline FileIdentity identityFrom(const BY_HANDLE_FILE_INFORMATION& info)
{
    FileIdentity identity;
    const FileKey key = keyFrom(info);
    identity.device = key.device;
    identity.inode = key.inode;
    identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    unixTimeOf(info.ftLastWriteTime, identity.modifiedSeconds, identity.modifiedNanoseconds);
    return identity;
}

// True for the attributes of a file (not a folder) marked read-only;
// INVALID_FILE_ATTRIBUTES (no such file) is none.
inline bool isReadOnlyAttributes(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

inline bool isFolderInfo(const BY_HANDLE_FILE_INFORMATION& info)
{
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Closes a handle of the wide API on every way out.
class SystemHandle {
public:
    SystemHandle() = default;
    explicit SystemHandle(HANDLE handle) : handle_(handle) {}
    ~SystemHandle() { reset(); }
    SystemHandle(SystemHandle&& other) noexcept : handle_(other.release()) {}
    SystemHandle& operator=(SystemHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            handle_ = other.release();
        }
        return *this;
    }

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }
    // Hands the handle over; this one no longer closes it.
    HANDLE release()
    {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }
    void reset()
    {
        if (valid())
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A handle for reading the status of path (a file or a folder, opened with
// no right to its data and every kind of sharing, so nothing else is kept
// from it). With followLinks a symlink or junction is followed, else the
// link itself is opened. Failed with the system's reason, handle invalid,
// when there is no such file.
inline SystemResult openForStatus(const char* path, bool followLinks, SystemHandle& handle)
{
    handle.reset();
    std::wstring wide;
    const SystemResult spelt = systemPath(path, wide);
    if (!spelt)
        return spelt;
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    handle = SystemHandle(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      flags, nullptr));
    return handle.valid() ? SystemResult() : SystemResult::failure(lastSystemError());
}

// What GetFileInformationByHandle tells of handle's file; failed with the
// system's reason.
inline SystemResult informationOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info)
{
    if (!GetFileInformationByHandle(handle, &info))
        return SystemResult::failure(lastSystemError());
    return SystemResult();
}

// The status of path, followed through links or not; failed with the
// system's reason when there is no such file.
inline SystemResult informationAt(const char* path, bool followLinks, BY_HANDLE_FILE_INFORMATION& info)
{
    SystemHandle handle;
    const SystemResult opened = openForStatus(path, followLinks, handle);
    if (!opened)
        return opened;
    return informationOf(handle.get(), info);
}

} // namespace qel
