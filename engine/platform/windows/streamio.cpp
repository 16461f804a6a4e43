// The engine's stream reads, writes and positions on Windows: 64-bit
// positions through _fseeki64 and _ftelli64, each failure's errno taken at
// once (a failed write's checked against the disk); streams opened through
// the wide API, always binary.
#include "platform/streamio.h"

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

// The stream's positions are signed 64-bit; an offset beyond them is
// refused as the system refuses one past its largest file.
bool fitsOffset(std::uint64_t offset)
{
    return offset <= (~std::uint64_t(0) >> 1);
}

} // namespace

std::size_t readFrom(std::FILE* stream, void* buffer, std::size_t size, int& systemError)
{
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, size, stream);
    systemError = got < size && std::ferror(stream) ? lastRuntimeError() : 0;
    return got;
}

bool writeTo(std::FILE* stream, const void* data, std::size_t size, int& systemError)
{
    errno = 0;
    SetLastError(ERROR_SUCCESS);
    if (std::fwrite(data, 1, size, stream) == size) {
        systemError = 0;
        return true;
    }
    systemError = writeFailure(stream, size);
    return false;
}

// What the stream still holds is at most one buffer; a disk without room
// for a byte more cannot take it.
bool flushStream(std::FILE* stream, int& systemError)
{
    errno = 0;
    SetLastError(ERROR_SUCCESS);
    const bool flushed = std::fflush(stream) == 0;
    systemError = flushed ? 0 : writeFailure(stream, 1);
    return flushed;
}

bool seekStream(std::FILE* stream, std::uint64_t offset, int& systemError)
{
    if (!fitsOffset(offset)) {
        systemError = EOVERFLOW;
        return false;
    }
    errno = 0;
    const bool moved = _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
    systemError = moved ? 0 : lastRuntimeError();
    return moved;
}

bool seekStreamEnd(std::FILE* stream, std::uint64_t& end, int& systemError)
{
    errno = 0;
    if (_fseeki64(stream, 0, SEEK_END) != 0) {
        systemError = lastRuntimeError();
        return false;
    }
    return streamPosition(stream, end, systemError);
}

bool streamPosition(std::FILE* stream, std::uint64_t& position, int& systemError)
{
    errno = 0;
    const __int64 here = _ftelli64(stream);
    if (here < 0) {
        systemError = lastRuntimeError();
        return false;
    }
    systemError = 0;
    position = static_cast<std::uint64_t>(here);
    return true;
}

LineRead readLine(std::FILE* stream, char* buffer, std::size_t capacity, std::size_t& length, int& systemError)
{
    length = 0;
    systemError = 0;
    errno = 0;
    int c = _getc_nolock(stream);
    if (c == EOF) {
        if (!std::ferror(stream))
            return LineRead::End;
        systemError = lastRuntimeError();
        return LineRead::Failed;
    }
    while (c != EOF && c != '\n') {
        if (length < capacity)
            buffer[length] = static_cast<char>(c);
        ++length;
        c = _getc_nolock(stream);
    }
    if (std::ferror(stream)) {
        systemError = lastRuntimeError();
        return LineRead::Failed;
    }
    return c == '\n' ? LineRead::Line : LineRead::LastLine;
}

// The mode gains a 'b' where it has none: no stream of the engine's is
// ever read or written as text.
FileHandle openFile(const char* path, const char* mode)
{
    int systemError = 0;
    const std::wstring wide = systemPath(path, systemError);
    if (wide.empty()) {
        errno = systemError;
        return FileHandle();
    }
    std::string binaryMode = mode;
    if (binaryMode.find('b') == std::string::npos)
        binaryMode.push_back('b');
    return FileHandle(_wfopen(wide.c_str(), wideFromUtf8(binaryMode).c_str()));
}

} // namespace qel
