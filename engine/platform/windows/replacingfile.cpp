// Outputs written under a fresh name beside their target, deleted by the
// system unless they take the target's place, and the folders extraction
// writes many of them into.
//
// Windows has no unnamed files: the new file is created under a unique
// temporary name and marked delete-pending at once, so the system removes
// it when its handle closes, also when the process is killed. commit()
// clears the mark only for the rename, which is made through the open
// handle. (FILE_FLAG_DELETE_ON_CLOSE would do the same but cannot be
// cleared before Windows 10, nor under wine.)
//
// A file marked read-only is never replaced, whatever a rename with POSIX
// semantics would let pass: the attribute is looked at when the output is
// opened, before anything is written, and again at the commit.
//
// Windows keeps no owner, group and permission bits to hand on: a new file,
// and one that replaces another, gets the access control list its folder
// passes to new files.
#include "platform/replacingfile.h"

#include "platform/fileio.h"

#include "base/types.h"
#include "platform/replacingstate.h"
#include "platform/streamio.h"
#include "platform/streams.h"
#include "platform/systemerrors.h"
#include "platform/windows/filestatus.h"
#include "platform/windows/temporaryfiles.h"
#include "platform/windows/widetext.h"
#include "platform/windows/windowserrors.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <windows.h>

namespace qel {

namespace {

// SetFileInformationByHandle's rename with flags (Windows 10 1607 on);
// MinGW's headers declare it only for a newer _WIN32_WINNT than they
// define.
constexpr auto FileRenameInfoWithFlags = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD RenameReplacesExisting = 0x1; // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
constexpr DWORD RenamePosixSemantics = 0x2;   // FILE_RENAME_FLAG_POSIX_SEMANTICS

// How often, and how long apart, a rename is tried again while another
// program holds the target: a virus scanner or indexer lets go within a
// second or so; an editor that keeps the file open does not, and then the
// commit fails after about 1.3 seconds.
constexpr int RenameTries = 10;
constexpr DWORD RenamePauses[RenameTries - 1] = {10, 20, 40, 80, 160, 250, 250, 250, 250};

// FILE_RENAME_INFO laid out for both forms of rename: Flags overlays the
// BOOLEAN ReplaceIfExists of the older one.
struct RenameInfo {
    DWORD flags;
    HANDLE rootDirectory;
    DWORD fileNameLength; // in bytes
    WCHAR fileName[1];
};

// Renames the file open as handle (with DELETE access) to the system path
// to, with the given class and flags; false with GetLastError() set.
bool renameOpenFile(HANDLE handle, const std::wstring& to, FILE_INFO_BY_HANDLE_CLASS kind, DWORD flags)
{
    const std::size_t nameBytes = to.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(RenameInfo) + nameBytes);
    RenameInfo* info = reinterpret_cast<RenameInfo*>(buffer.data());
    info->flags = flags;
    info->rootDirectory = nullptr;
    info->fileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->fileName, to.data(), nameBytes);
    return SetFileInformationByHandle(handle, kind, info, static_cast<DWORD>(buffer.size())) != 0;
}

// The codes a system or file system gives for a kind of rename it does not
// know.
bool isUnsupported(DWORD code)
{
    return code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION ||
           code == ERROR_CALL_NOT_IMPLEMENTED;
}

// Opens the target itself (a link's own file) with the right to delete it
// and every kind of sharing: it fails with ERROR_SHARING_VIOLATION exactly
// when another program holds the target without letting it be deleted.
HANDLE openForDeletion(const std::wstring& target)
{
    return CreateFileW(target.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Where a rename cannot replace a file that is open (no POSIX semantics:
// Windows before 10, FAT, network shares, wine), an old file whose every
// holder lets it be deleted is moved aside under a temporary name, the new
// file open as handle takes its name, and the old one is deleted, to go
// with its last holder. The target's name is free between the two renames
// only; a failed second rename puts the old file back. A folder or a
// read-only file is not moved (ERROR_ACCESS_DENIED). ERROR_SUCCESS or the
// reason: ERROR_SHARING_VIOLATION while a holder does not let the old file
// be deleted.
DWORD replaceHeldFile(HANDLE handle, const std::wstring& target)
{
    const HANDLE old = openForDeletion(target);
    if (old == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND)
            return code;
        // gone meanwhile: the name is free
        return renameOpenFile(handle, target, FileRenameInfo, 0) ? ERROR_SUCCESS : GetLastError();
    }
    BY_HANDLE_FILE_INFORMATION status;
    DWORD result = ERROR_SUCCESS;
    const std::wstring aside = uniqueNameIn(folderPartOf(target), L".old");
    if (!GetFileInformationByHandle(old, &status)) {
        result = GetLastError();
    } else if ((status.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        result = ERROR_ACCESS_DENIED;
    } else if (!renameOpenFile(old, aside, FileRenameInfo, 0)) {
        result = GetLastError();
    } else if (!renameOpenFile(handle, target, FileRenameInfo, 0)) {
        result = GetLastError();
        renameOpenFile(old, target, FileRenameInfo, 0);
    } else {
        if (!markForDeletion(old, true)) {
            CloseHandle(old);
            DeleteFileW(aside.c_str());
            return ERROR_SUCCESS;
        }
    }
    CloseHandle(old);
    return result;
}

// Whether a failed replacement of target may succeed when tried again: a
// target that another program holds refuses with a sharing violation, or
// as access denied; a read-only file or a folder there refuses for good.
bool heldByAnother(DWORD code, const std::wstring& target)
{
    if (code == ERROR_SHARING_VIOLATION)
        return true;
    if (code != ERROR_ACCESS_DENIED)
        return false;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// The reason to give for a replacement that stayed refused: access denied
// becomes the sharing violation it was when another program still holds
// the target without letting it be deleted.
DWORD reasonForRefusal(DWORD code, const std::wstring& target)
{
    if (code != ERROR_ACCESS_DENIED)
        return code;
    const HANDLE probe = openForDeletion(target);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return code;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : code;
}

} // namespace

// The folder as the engine spells it, with its separator ("" for the
// current folder); a path joined to it goes through systemPath like any
// other, so names are read alike wherever they are looked at.
struct OutputFolder::State {
    std::string prefix;
    bool open = false;
};

namespace {

// What a ReplacingFile does on Windows, and what it keeps while it does it.
class SystemState final : public ReplacingFile::State {
public:
    bool open(const char* target, Durability durability) override;
    bool open(OutputFolder::State& folder, const char* name) override;
    bool commit(ExistingTarget existing, const std::function<bool()>& lastCheck) override;
    void discard() override;

private:
    bool start(const std::string& target, std::size_t givenLength, Durability durability);
    bool lookAtTarget();
    bool create();
    bool putInPlace(bool keep);
    DWORD renameOnce(bool keep);

    HANDLE handle_ = INVALID_HANDLE_VALUE; // stream_'s, while it is open
    std::wstring temporary_; // the temporary file's system path while it has one
    std::wstring target_;    // the target's system path
    bool deletePending_ = false; // the system removes the temporary with its handle
    bool durable_ = false;
    bool targetExists_ = false;   // at the last look
};

} // namespace

OutputFolder::OutputFolder() : state_(new State) {}

OutputFolder::~OutputFolder() = default;

SystemResult OutputFolder::openFor(const char* path, const char*& name)
{
    State& s = *state_;
    const char* last = path;
    for (const char* at = path; *at != '\0'; ++at) {
        if (isSeparator(*at) || (*at == ':' && at == path + 1))
            last = at + 1;
    }
    name = last;
    const std::string prefix(path, last);
    if (s.open && prefix == s.prefix)
        return SystemResult();
    std::wstring folder;
    const SystemResult spelt = systemPath(prefix.empty() ? "." : prefix.c_str(), folder);
    if (!spelt)
        return spelt;
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return SystemResult::failure(lastSystemError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return SystemResult::failure(ENOTDIR);
    s.prefix = prefix;
    s.open = true;
    return SystemResult();
}

std::unique_ptr<ReplacingFile::State> ReplacingFile::State::make()
{
    return std::unique_ptr<State>(new SystemState);
}

bool SystemState::open(const char* target, Durability durability)
{
    if (!target)
        return fail(ENOENT);
    return start(target, std::strlen(target), durability) && lookAtTarget() && create();
}

// What has the target's name is looked at by commit() only, but for the
// read-only mark, which refuses the file before it is written.
bool SystemState::open(OutputFolder::State& folder, const char* name)
{
    if (!name)
        return fail(ENOENT);
    if (!start(folder.prefix + name, std::strlen(name), Durability::Unsynced))
        return false;
    if (isReadOnlyAttributes(GetFileAttributesW(target_.c_str())))
        return fail(readOnlyFileError());
    return create();
}

// Forgets any earlier file and takes the target; false when it cannot be
// one. givenLength is the length of what the caller passed.
bool SystemState::start(const std::string& target, std::size_t givenLength, Durability durability)
{
    discard();
    error_ = 0;
    if (givenLength == 0)
        return fail(ENOENT);
    // a name the system cannot take is refused before any file is made
    const SystemResult allowed = pathLengthAllowed(target.c_str());
    if (!allowed)
        return fail(allowed.systemError());
    const SystemResult spelt = systemPath(target.c_str(), target_);
    if (!spelt)
        return fail(spelt.systemError());
    durable_ = durability == Durability::Synced;
    targetExists_ = false;
    return true;
}

// Notes whether something has the target's name. A folder (or a link to
// one) and a read-only file are never replaced.
bool SystemState::lookAtTarget()
{
    const DWORD attributes = GetFileAttributesW(target_.c_str());
    targetExists_ = attributes != INVALID_FILE_ATTRIBUTES;
    if (targetExists_ && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return fail(EISDIR);
    if (isReadOnlyAttributes(attributes))
        return fail(readOnlyFileError());
    return true;
}

// The temporary file may be written and its status read; it goes when its
// handle closes until commit() keeps it.
bool SystemState::create()
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    const SystemResult made = createTemporaryFile(folderPartOf(target_), L".tmp",
                                                  GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES,
                                                  FILE_ATTRIBUTE_NORMAL, Removal::UntilCommit, handle, temporary_);
    if (!made)
        return fail(made.systemError());
    deletePending_ = true;
    std::FILE* file = nullptr;
    const SystemResult streamed = streamOver(handle, "wb", file);
    if (!streamed) {
        temporary_.clear();
        return fail(streamed.systemError());
    }
    useStream(file);
    handle_ = handle;
    return true;
}

// The target is looked at where it would be replaced: a folder there, or
// with Keep anything, fails the commit at once; something that appears
// later makes the rename that never replaces fail.
bool SystemState::commit(ExistingTarget existing, const std::function<bool()>& lastCheck)
{
    if (!flushForCommit() || !lookAtTarget())
        return false;
    const bool keep = existing == ExistingTarget::Keep;
    if (keep && targetExists_)
        return fail(EEXIST);
    if (durable_ && !FlushFileBuffers(handle_))
        return fail(lastSystemError());
    if (lastCheck && !lastCheck())
        return fail(ECANCELED);
    if (!putInPlace(keep))
        return false;
    temporary_.clear();
    // Every byte reached the system before the rename, and closing a local
    // file's handle reports nothing more: the close only lets go of it.
    stream_.reset();
    handle_ = INVALID_HANDLE_VALUE;
    // A rename through a handle is in the file system's journal once it
    // returns; Windows has no sync of a folder to add.
    return true;
}

// Tries the rename until it succeeds, fails for good, or another program
// has held the target for all the tries. Between the tries the temporary
// file is marked for deletion again, so a process killed meanwhile leaves
// nothing.
bool SystemState::putInPlace(bool keep)
{
    for (int attempt = 0;; ++attempt) {
        if (deletePending_) {
            const SystemResult kept = markForDeletion(handle_, false);
            if (!kept)
                return fail(kept.systemError());
            deletePending_ = false;
        }
        const DWORD code = renameOnce(keep);
        if (code == ERROR_SUCCESS)
            return true;
        // no holder stops a rename that replaces nothing
        if (keep || !heldByAnother(code, target_))
            return fail(systemErrorFromWindows(code));
        if (attempt + 1 == RenameTries)
            return fail(systemErrorFromWindows(reasonForRefusal(code, target_)));
        if (stream_ && markForDeletion(handle_, true))
            deletePending_ = true;
        Sleep(RenamePauses[attempt]);
    }
}

// One try, through the open handle while the system can: a rename with
// POSIX semantics replaces a file that others hold open (and let be
// deleted) at once, as a rename on POSIX does; an older system or another
// file system takes the rename without flags, and a held target is then
// moved aside (replaceHeldFile). A file system that renames by path alone
// gets the file closed and MoveFileExW. ERROR_SUCCESS or the reason.
DWORD SystemState::renameOnce(bool keep)
{
    if (stream_) {
        if (renameOpenFile(handle_, target_, FileRenameInfoWithFlags,
                           RenamePosixSemantics | (keep ? 0 : RenameReplacesExisting)))
            return ERROR_SUCCESS;
        DWORD code = GetLastError();
        if (!isUnsupported(code))
            return code;
        if (renameOpenFile(handle_, target_, FileRenameInfo, keep ? 0 : RenameReplacesExisting))
            return ERROR_SUCCESS;
        code = GetLastError();
        if (code == ERROR_ACCESS_DENIED && !keep)
            return replaceHeldFile(handle_, target_);
        if (!isUnsupported(code))
            return code;
        stream_.reset();
        handle_ = INVALID_HANDLE_VALUE;
    }
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (keep ? 0 : MOVEFILE_REPLACE_EXISTING);
    return MoveFileExW(temporary_.c_str(), target_.c_str(), flags) ? ERROR_SUCCESS : GetLastError();
}

// The temporary file goes with its handle when it is marked, else by its
// name.
void SystemState::discard()
{
    if (stream_ && !deletePending_ && markForDeletion(handle_, true))
        deletePending_ = true;
    stream_.reset();
    handle_ = INVALID_HANDLE_VALUE;
    if (!temporary_.empty() && !deletePending_)
        DeleteFileW(temporary_.c_str());
    temporary_.clear();
    deletePending_ = false;
}

} // namespace qel
