// Working files that the system deletes when they are closed, and the
// locked working folders of the same names as on other systems.
//
// Windows has no unnamed files, and needs none here: a working file is
// created under a unique name beside the archive with
// FILE_FLAG_DELETE_ON_CLOSE, so the system removes it with its handle, also
// when the process is killed. Working folders are made only where a caller
// asks for one; their lock is the file "qel-lock" held open without any
// sharing, so that a run cleaning up can open it exactly when no process
// holds it.
#include "platform/workingfiles.h"

#include "base/types.h"
#include "platform/windows/temporaryfiles.h"
#include "platform/windows/widetext.h"
#include "platform/windows/windowserrors.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <random>
#include <vector>

#include <windows.h>

namespace qel {

namespace {

// The folder part of path with its trailing separator; empty when path
// names a file of the current folder.
std::string folderPrefixOf(const char* path)
{
    std::size_t end = std::strlen(path);
    while (end > 0 && !isSeparator(path[end - 1]) && !(end == 2 && path[1] == ':'))
        --end;
    return std::string(path, end);
}

// A folder prefix as a system path ending in '\'; failed with the reason,
// folder empty, when it cannot be made.
SystemResult systemFolder(const std::string& prefix, std::wstring& folder)
{
    const SystemResult spelt = systemPath(prefix.empty() ? "." : prefix.c_str(), folder);
    if (spelt && folder.back() != L'\\')
        folder.push_back(L'\\');
    return spelt;
}

// True for a real folder: a link to one (a symlink or junction) is never
// entered.
bool isPlainFolder(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Removes the files directly in folder (a system path ending in '\') but
// its lock; links are removed, not followed, and folders in it stay.
void emptyFolder(const std::wstring& folder)
{
    WIN32_FIND_DATAW item;
    const HANDLE listing = FindFirstFileW((folder + L"*").c_str(), &item);
    if (listing == INVALID_HANDLE_VALUE)
        return;
    const std::wstring lock = wideFromUtf8(WorkingLockName);
    do {
        if ((item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && item.cFileName != lock)
            DeleteFileW((folder + item.cFileName).c_str());
    } while (FindNextFileW(listing, &item));
    FindClose(listing);
}

// Opens the lock of folder (a system path ending in '\') without letting
// anyone else open it: creating it, or only when it exists.
HANDLE openLock(const std::wstring& folder, DWORD disposition)
{
    return CreateFileW((folder + wideFromUtf8(WorkingLockName)).c_str(), GENERIC_READ | DELETE, 0, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Removes the working folder (a system path ending in '\') when no process
// holds its lock; one without a lock only when it is empty.
bool removeIfAbandoned(const std::wstring& folder)
{
    if (!isPlainFolder(GetFileAttributesW(folder.c_str())))
        return false;
    const HANDLE lock = openLock(folder, OPEN_EXISTING);
    if (lock == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND && RemoveDirectoryW(folder.c_str());
    emptyFolder(folder);
    // the lock goes with its folder; one that stays is told by RemoveDirectoryW
    static_cast<void>(markForDeletion(lock, true));
    CloseHandle(lock);
    return RemoveDirectoryW(folder.c_str()) != 0;
}

// Six characters for a fresh folder's name, as mkdtemp gives them.
std::string randomPart()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string part;
    for (int i = 0; i < 6; ++i)
        part.push_back(letters[pick(random)]);
    return part;
}

} // namespace

unsigned removeAbandonedWorkingFolders(const std::string& folder)
{
    std::string prefix = folder;
    if (!prefix.empty() && !isSeparator(prefix.back()))
        prefix.push_back('/');
    std::wstring parent;
    if (!systemFolder(prefix, parent))
        return 0;
    const std::wstring start = wideFromUtf8(WorkingFolderPrefix);
    std::vector<std::wstring> candidates;
    WIN32_FIND_DATAW item;
    const HANDLE listing = FindFirstFileW((parent + start + L"*").c_str(), &item);
    if (listing == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (std::wcsncmp(item.cFileName, start.c_str(), start.size()) == 0)
            candidates.push_back(parent + item.cFileName + L"\\");
    } while (FindNextFileW(listing, &item));
    FindClose(listing);
    unsigned removed = 0;
    for (const std::wstring& candidate : candidates)
        removed += removeIfAbandoned(candidate) ? 1 : 0;
    return removed;
}

// The lock file's handle, open without sharing; closing it lets the lock
// go.
struct WorkingFolder::Lock {
    explicit Lock(HANDLE handle, std::wstring folder) : handle(handle), folder(std::move(folder)) {}
    ~Lock() { CloseHandle(handle); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    const HANDLE handle;
    const std::wstring folder; // the folder's system path, ending in '\'
};

WorkingFolder::WorkingFolder() = default;

// The lock is marked for deletion before it is let go, so the folder is
// never left with its files gone and a lock no one holds.
WorkingFolder::~WorkingFolder()
{
    if (!lock_)
        return;
    const std::wstring folder = lock_->folder;
    emptyFolder(folder);
    static_cast<void>(markForDeletion(lock_->handle, true));
    lock_.reset();
    RemoveDirectoryW(folder.c_str());
}

// A run cleaning up may find the fresh folder before its lock exists and
// remove it as empty: the lock then cannot be made there, and another
// folder is made.
SystemResult WorkingFolder::open(const char* besideFile, Abandoned abandoned)
{
    const std::string prefix = folderPrefixOf(besideFile);
    if (abandoned == Abandoned::Remove)
        removeAbandonedWorkingFolders(prefix);
    std::wstring parent;
    const SystemResult spelt = systemFolder(prefix, parent);
    if (!spelt)
        return spelt;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = std::string(WorkingFolderPrefix) + randomPart();
        const std::wstring folder = parent + wideFromUtf8(name) + L"\\";
        if (!CreateDirectoryW(folder.c_str(), nullptr)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS)
                continue;
            return SystemResult::failure(lastSystemError());
        }
        const HANDLE lock = openLock(folder, CREATE_NEW);
        if (lock == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND)
                continue;
            RemoveDirectoryW(folder.c_str());
            return SystemResult::failure(systemErrorFromWindows(code));
        }
        prefix_ = prefix + name + "/";
        lock_.reset(new Lock(lock, folder));
        return SystemResult();
    }
    return SystemResult::failure(EEXIST);
}

// Beside the archive, under a unique name, deleted by the system when
// closed; marked temporary, so the system keeps its data in memory where
// it can. No working folder is needed.
SystemResult WorkingFiles::makeFile(FileHandle& file)
{
    std::wstring folder;
    const SystemResult spelt = systemFolder(folderPrefixOf(besideFile_.c_str()), folder);
    if (!spelt)
        return spelt;
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring name;
    const SystemResult made = createTemporaryFile(folder, L".work", GENERIC_READ | GENERIC_WRITE | DELETE,
                                                  FILE_ATTRIBUTE_TEMPORARY, Removal::OnClose, handle, name);
    if (!made)
        return made;
    std::FILE* stream = nullptr;
    const SystemResult streamed = streamOver(handle, "w+b", stream);
    file.reset(stream);
    return streamed;
}

} // namespace qel
