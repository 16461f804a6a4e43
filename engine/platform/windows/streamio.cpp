// The C runtime's calls under the engine's streams on Windows: 64-bit
// positions through _fseeki64 and _ftelli64, lines read without the
// stream's lock, a failed write's reason checked against the disk, and
// streams opened through the wide API, always binary.
#include "platform/streamcalls.h"

#include "platform/streams.h"
#include "platform/windows/widetext.h"
#include "platform/windows/windowserrors.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <io.h>
#include <windows.h>

namespace qel {

namespace {

// The room left to this user on the volume that holds stream's file; false
// when the system cannot tell. The file's own folder is asked, not its
// volume's root, so that a folder that is a volume of its own (a mounted
// folder, a wine drive's Unix mount) tells its own room.
bool roomLeft(std::FILE* stream, std::uint64_t& bytes)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return false;
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.assign(length, L'\0');
    }
    const std::size_t folderEnd = name.find_last_of(L'\\');
    if (folderEnd == std::wstring::npos)
        return false;
    name.resize(folderEnd + 1);
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(name.c_str(), &available, nullptr, nullptr))
        return false;
    bytes = available.QuadPart;
    return true;
}

int nextByte(std::FILE* stream)
{
    return _getc_nolock(stream);
}

} // namespace

// The reason for a write or flush of stream that failed, wanting bytes
// more room: the C runtime's errno when it is one a write can give. Wine's
// runtime gives EINVAL, and no Windows error, for a write that filled the
// disk part-way; the disk itself then tells: ENOSPC when it has less room
// left than the write wanted.
int writeFailure(std::FILE* stream, std::size_t wanted)
{
    const int runtime = lastRuntimeError();
    if (runtime != 0 && runtime != EINVAL)
        return runtime;
    const DWORD code = GetLastError();
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL)
        return ENOSPC;
    std::uint64_t room = 0;
    if (roomLeft(stream, room) && room < wanted)
        return ENOSPC;
    return runtime != 0 ? runtime : EIO;
}

void clearCallReasons()
{
    errno = 0;
    SetLastError(ERROR_SUCCESS);
}

int seekFile(std::FILE* stream, std::int64_t offset, int origin)
{
    return _fseeki64(stream, offset, origin);
}

std::int64_t filePosition(std::FILE* stream)
{
    return _ftelli64(stream);
}

KindResult<LineRead> readLine(std::FILE* stream, char* buffer, std::size_t capacity, std::size_t& length)
{
    return readLineWith<nextByte>(stream, buffer, capacity, length);
}

// The mode gains a 'b' where it has none: no stream of the engine's is
// ever read or written as text.
SystemResult openFile(const char* path, const char* mode, FileHandle& file)
{
    file.reset();
    std::wstring wide;
    const SystemResult spelt = systemPath(path, wide);
    if (!spelt)
        return spelt;
    std::string binaryMode = mode;
    if (binaryMode.find('b') == std::string::npos)
        binaryMode.push_back('b');
    errno = 0;
    file.reset(_wfopen(wide.c_str(), wideFromUtf8(binaryMode).c_str()));
    return file ? SystemResult() : SystemResult::failure(lastRuntimeError());
}

} // namespace qel
