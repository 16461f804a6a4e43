// Files the engine makes beside another and removes unless it keeps them:
// created under a name no other writer predicts and marked for deletion
// from the start, so that the system removes them with their last handle,
// also when the process is killed or the machine stops.
#pragma once

#include "base/systemerror.h"

#include <cstdio>
#include <string>

#include <windows.h>

namespace qel {

// How a temporary file goes away.
enum class Removal {
    OnClose,     // FILE_FLAG_DELETE_ON_CLOSE: it can never be kept
    UntilCommit, // delete pending until keepFile() clears the mark
};

// The folder of a system path (see systemPath), with its trailing '\'.
std::wstring folderPartOf(const std::wstring& path);

// A name in folder (a system path ending in '\') that no other writer
// predicts: ".qel-", the process id, a per-process counter and a random
// part, then suffix.
std::wstring uniqueNameIn(const std::wstring& folder, const wchar_t* suffix);

// Creates a new file under a unique name in folder (CREATE_NEW, a fresh
// name after a clash) with access (which includes DELETE) and shared for
// reading and deleting only, then makes sure it goes as removal says: its
// handle in handle, the file's path in name. Failed with the system's
// reason, handle INVALID_HANDLE_VALUE, when no file can be made, and then
// nothing is left.
SystemResult createTemporaryFile(const std::wstring& folder, const wchar_t* suffix, DWORD access, DWORD attributes,
                                 Removal removal, HANDLE& handle, std::wstring& name);

// Sets (remove) or clears the mark that deletes the file open as handle
// (with DELETE access, and not FILE_FLAG_DELETE_ON_CLOSE) when its last
// handle closes. Failed with the system's reason.
SystemResult markForDeletion(HANDLE handle, bool remove);

// A binary C stream over handle, fdopen mode "wb" or "w+b"; the stream
// owns the handle from then on. Failed with the reason, stream null and
// the handle closed, when none can be had.
SystemResult streamOver(HANDLE handle, const char* mode, std::FILE*& stream);

} // namespace qel
