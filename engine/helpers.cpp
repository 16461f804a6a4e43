// Path editing and block-streaming file helpers.
#include "helpers.h"

#include "FileHandle.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include <sys/stat.h>

namespace {

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Removes the incomplete output of a failed stream helper. Only a regular
// file is removed: a target such as a device node was never ours to delete.
void removeIncomplete(const char* path)
{
    struct stat status;
    if (stat(path, &status) == 0 && S_ISREG(status.st_mode))
        std::remove(path);
}

} // namespace

bool pathFits(const char* path)
{
    return path && std::strlen(path) < PathBufferSize;
}

bool appendPath(char* buffer, const char* text)
{
    const std::size_t have = std::strlen(buffer);
    const std::size_t add = std::strlen(text);
    if (have + add >= PathBufferSize)
        return false;
    std::memcpy(buffer + have, text, add + 1);
    return true;
}

// Scans from the end: the first '.' met becomes the end of the string.
void stripExtension(char* path)
{
    if (!path)
        return;
    for (std::size_t i = std::strlen(path); i > 0; --i) {
        if (path[i - 1] == '.') {
            path[i - 1] = '\0';
            return;
        }
    }
}

// Scans from the end, blanking characters until the first separator, which
// stays as the trailing separator of the directory part.
void stripFileName(char* path)
{
    if (!path)
        return;
    for (std::size_t i = std::strlen(path); i > 0; --i) {
        if (isSeparator(path[i - 1]))
            return;
        path[i - 1] = '\0';
    }
}

// Trailing separators go; then the component after the last separator moves
// to the front, also when that separator is the first character: an archive
// at "/data.h4r" is named "data.h4r" in its list file, which a build can
// then read back. A last component of 256 characters or more
// does not fit the working buffer and leaves the path unchanged.
void baseName(char* path)
{
    if (!path)
        return;
    std::size_t end = std::strlen(path);
    std::size_t stripped = end;
    while (stripped > 0 && isSeparator(path[stripped - 1]))
        --stripped;
    std::size_t start = stripped;
    while (start > 0 && !isSeparator(path[start - 1]))
        --start;
    const std::size_t length = stripped - start;
    if (length >= PathBufferSize)
        return;
    path[stripped] = '\0';
    if (start == 0)
        return;
    char component[PathBufferSize];
    std::memcpy(component, path + start, length);
    component[length] = '\0';
    std::memcpy(path, component, length + 1);
}

bool fileSize64(const char* path, std::uint64_t& size)
{
    size = 0;
    if (!pathFits(path))
        return false;
    FileHandle file = openFile(path, "rb");
    if (!file || fseeko(file.get(), 0, SEEK_END) != 0)
        return false;
    const off_t end = ftello(file.get());
    if (end < 0)
        return false;
    size = static_cast<std::uint64_t>(end);
    return true;
}

ui32 fileSize(const char* path)
{
    std::uint64_t size = 0;
    if (!fileSize64(path, size))
        return 0;
    return size > std::numeric_limits<ui32>::max() ? std::numeric_limits<ui32>::max()
                                                    : static_cast<ui32>(size);
}

// Copies in blocks. A source of 4 GiB or more is refused before the target
// is created; a failed read or write removes the incomplete target.
StreamResult copyFileChecked(const char* source, const char* target)
{
    StreamResult result;
    if (!pathFits(source) || !pathFits(target))
        return result;
    FileHandle in = openFile(source, "rb");
    if (!in || fseeko(in.get(), 0, SEEK_END) != 0)
        return result;
    const off_t sourceSize = ftello(in.get());
    if (sourceSize < 0 || static_cast<std::uint64_t>(sourceSize) > std::numeric_limits<ui32>::max() ||
        fseeko(in.get(), 0, SEEK_SET) != 0)
        return result;
    FileHandle out = openFile(target, "wb");
    if (!out)
        return result;
    std::vector<unsigned char> block(BlockSize);
    bool ok = true;
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, BlockSize, in.get());
        if (got == 0)
            break;
        if (std::fwrite(block.data(), 1, got, out.get()) != got) {
            ok = false;
            break;
        }
        result.bytes += got;
    }
    if (std::ferror(in.get()))
        ok = false;
    if (!closeWritten(out))
        ok = false;
    if (!ok) {
        removeIncomplete(target);
        result.bytes = 0;
        return result;
    }
    result.ok = true;
    return result;
}

ui32 copyFile(const char* source, const char* target)
{
    const StreamResult result = copyFileChecked(source, target);
    return result.ok ? static_cast<ui32>(result.bytes) : 0;
}

// Feeds leadingZeros zero bytes and then the source to zlib's gzip writer at
// level 6, one block at a time. Any failed write, or a close that could not
// flush, removes the target.
StreamResult gzipFileChecked(const char* source, const char* target, ui32 leadingZeros)
{
    StreamResult result;
    if (!pathFits(source) || !pathFits(target))
        return result;
    FileHandle in = openFile(source, "rb");
    if (!in)
        return result;
    gzFile raw = gzopen(target, "wb6");
    if (!raw)
        return result;
    GzHandle out(raw);
    std::vector<unsigned char> block(BlockSize, 0);
    bool ok = true;
    ui32 zerosLeft = leadingZeros;
    for (;;) {
        std::size_t piece = 0;
        if (zerosLeft > 0) {
            piece = zerosLeft < BlockSize ? zerosLeft : BlockSize;
            zerosLeft -= static_cast<ui32>(piece);
        } else {
            piece = std::fread(block.data(), 1, BlockSize, in.get());
        }
        if (piece == 0)
            break;
        if (gzwrite(out.get(), block.data(), static_cast<unsigned>(piece)) != static_cast<int>(piece)) {
            ok = false;
            break;
        }
    }
    if (std::ferror(in.get()))
        ok = false;
    if (gzclose(out.release()) != Z_OK)
        ok = false;
    std::uint64_t written = 0;
    if (ok && !fileSize64(target, written))
        ok = false;
    if (!ok || written > std::numeric_limits<ui32>::max()) {
        removeIncomplete(target);
        return result;
    }
    result.ok = true;
    result.bytes = written;
    return result;
}

ui32 gzipFile(const char* source, const char* target, ui32 leadingZeros)
{
    const StreamResult result = gzipFileChecked(source, target, leadingZeros);
    return result.ok ? static_cast<ui32>(result.bytes) : 0;
}

// Reads through zlib's gzip reader, which passes non-gzip input through
// unchanged. A truncated stream ends the data with everything decoded before
// the cut; a damaged one ends it with what earlier reads returned (zlib drops
// the output of the read that meets the damage). A failed read of the source
// or write of the target is a failure, which removes the target.
StreamResult gunzipFileChecked(const char* source, const char* target, ui32 bytesToDrop)
{
    StreamResult result;
    if (!pathFits(source) || !pathFits(target))
        return result;
    gzFile raw = gzopen(source, "rb");
    if (!raw)
        return result;
    GzHandle in(raw);
    FileHandle out = openFile(target, "wb");
    if (!out)
        return result;
    std::vector<unsigned char> block(BlockSize);
    bool ok = true;
    ui32 dropLeft = bytesToDrop;
    for (;;) {
        const int got = gzread(in.get(), block.data(), static_cast<unsigned>(BlockSize));
        if (got < 0) {
            // Damaged data ends the output like the end of the stream; a
            // source that cannot be read, or memory that cannot be had, is
            // a failure.
            int error = Z_OK;
            gzerror(in.get(), &error);
            if (error == Z_ERRNO || error == Z_MEM_ERROR)
                ok = false;
            break;
        }
        if (got == 0)
            break;
        std::size_t from = 0;
        const std::size_t count = static_cast<std::size_t>(got);
        if (dropLeft > 0) {
            if (dropLeft < count) {
                from = dropLeft;
                dropLeft = 0;
            } else {
                dropLeft -= static_cast<ui32>(count);
                continue;
            }
        }
        const std::size_t toWrite = count - from;
        if (std::fwrite(block.data() + from, 1, toWrite, out.get()) != toWrite) {
            ok = false;
            break;
        }
        result.bytes += toWrite;
    }
    if (!closeWritten(out))
        ok = false;
    if (!ok) {
        removeIncomplete(target);
        result.bytes = 0;
        return result;
    }
    result.ok = true;
    return result;
}

ui32 gunzipFile(const char* source, const char* target, ui32 bytesToDrop)
{
    const StreamResult result = gunzipFileChecked(source, target, bytesToDrop);
    if (!result.ok || result.bytes > std::numeric_limits<ui32>::max())
        return 0;
    return static_cast<ui32>(result.bytes);
}
