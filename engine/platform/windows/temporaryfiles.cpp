// Temporary files that the system removes, whatever happens to the process.
#include "platform/windows/temporaryfiles.h"

#include "platform/windows/windowserrors.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <random>

#include <fcntl.h>
#include <io.h>

namespace qel {

// Makes uniquely named files that vanish by themselves, and wraps their handles in C streams. A
// file goes either through a flag given at creation or through a mark set right afterwards, which
// can later be cleared to keep it. Creation draws names until one is unused. The handle it yields
// belongs to the caller until it is passed on for a stream, which takes it over even on failure.
std::wstring folderPartOf(const std::wstring& path)
{
    // Only '\' is looked for, so "\\?\C:\maps\a.pak" gives "\\?\C:\maps\", and a path without one
    // gives an empty string.
    const std::size_t separator = path.find_last_of(L'\\');
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

std::wstring uniqueNameIn(const std::wstring& folder, const wchar_t* suffix)
{
    // Shared by all threads, while each thread has its own generator.
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937_64 random{std::random_device{}() ^
                                               static_cast<std::uint64_t>(GetCurrentProcessId())};
    // The longest name takes 5 + 10 + 1 + 10 + 1 + 16 = 43 characters and the terminator, so 64
    // hold it.
    wchar_t unique[64];
    std::swprintf(unique, sizeof unique / sizeof unique[0], L".qel-%lu-%u-%016llx", GetCurrentProcessId(),
                  counter.fetch_add(1), static_cast<unsigned long long>(random()));
    return folder + unique + suffix;
}

// A file marked delete-pending is gone once its handle closes; until the
// mark is set it has a name like any file, so a mark that cannot be set
// has the file deleted by its name.
SystemResult createTemporaryFile(const std::wstring& folder, const wchar_t* suffix, DWORD access, DWORD attributes,
                                 Removal removal, HANDLE& handle, std::wstring& name)
{
    handle = INVALID_HANDLE_VALUE;
    const DWORD flags = attributes | (removal == Removal::OnClose ? FILE_FLAG_DELETE_ON_CLOSE : 0);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring candidate = uniqueNameIn(folder, suffix);
        const HANDLE made = CreateFileW(candidate.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        CREATE_NEW, flags, nullptr);
        if (made == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            // Only a name clash is worth another try; another error would likely meet the next
            // name too. After 100 clashes the result is EEXIST.
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
                continue;
            return SystemResult::failure(systemErrorFromWindows(code));
        }
        if (removal == Removal::UntilCommit) {
            const SystemResult marked = markForDeletion(made, true);
            if (!marked) {
                CloseHandle(made);
                DeleteFileW(candidate.c_str());
                return marked;
            }
        }
        // Set only on success: a failure leaves handle invalid and name untouched.
        handle = made;
        name = std::move(candidate);
        return SystemResult();
    }
    return SystemResult::failure(EEXIST);
}

SystemResult markForDeletion(HANDLE handle, bool remove)
{
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = remove ? TRUE : FALSE;
    if (!SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition))
        return SystemResult::failure(lastSystemError());
    return SystemResult();
}

SystemResult streamOver(HANDLE handle, const char* mode, std::FILE*& stream)
{
    stream = nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        // errno is saved before the cleanup, which may change it. No descriptor owns the handle
        // yet, so it is closed directly.
        const int reason = errno;
        CloseHandle(handle);
        return SystemResult::failure(reason);
    }
    stream = _fdopen(fd, mode);
    if (!stream) {
        const int reason = errno;
        // The descriptor owns the handle by now: _close closes both, and a CloseHandle as well
        // would close it twice.
        _close(fd);
        return SystemResult::failure(reason);
    }
    return SystemResult();
}

} // namespace qel
