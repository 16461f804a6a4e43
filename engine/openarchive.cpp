// Telling an empty archive from one that cannot be read.
#include "openarchive.h"

#include "FileHandle.h"
#include "fileio.h"
#include "helpers.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ui32 readU32(const unsigned char* bytes)
{
    return static_cast<ui32>(bytes[0]) | (static_cast<ui32>(bytes[1]) << 8) |
           (static_cast<ui32>(bytes[2]) << 16) | (static_cast<ui32>(bytes[3]) << 24);
}

// Reads count bytes at offset; false when the file ends first.
bool readAt(std::FILE* file, std::uint64_t offset, unsigned char* bytes, std::size_t count)
{
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
           std::fread(bytes, 1, count, file) == count;
}

// Why a path that openInputFile refused cannot be read.
ArchiveStatus refusal(const char* path, int& systemError)
{
    struct stat status;
    if (stat(path, &status) == 0 && !S_ISREG(status.st_mode))
        return ArchiveStatus::NotRegular;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
        systemError = 0;
        return ArchiveStatus::NotRegular;
    }
    systemError = errno;
    return ArchiveStatus::CannotOpen;
}

} // namespace

// load() does the reading; the header is looked at only to say why it found
// no entries: the magic, then a directory that lies inside the file and
// counts 0 entries.
ArchiveStatus openArchive(ArchiveDirectory& directory, const char* path, int& systemError)
{
    systemError = 0;
    if (!pathFits(path))
        return ArchiveStatus::PathTooLong;
    if (directory.load(path) > 0)
        return ArchiveStatus::Loaded;

    FileHandle file = openInputFile(path);
    if (!file)
        return refusal(path, systemError);
    unsigned char header[8];
    if (!readAt(file.get(), 0, header, 4) || readU32(header) != ArchiveMagic)
        return ArchiveStatus::NotArchive;
    unsigned char count[4];
    if (!readAt(file.get(), 0, header, 8) || !readAt(file.get(), readU32(header + 4), count, 4))
        return ArchiveStatus::Damaged;
    return readU32(count) == 0 ? ArchiveStatus::Empty : ArchiveStatus::Damaged;
}

ArchiveStatus openLoadedArchive(const ArchiveDirectory& directory, FileHandle& stream)
{
    stream.reset();
    FileHandle file = openInputFile(directory.archivePath);
    if (!file)
        return ArchiveStatus::CannotOpen;
    FileIdentity current;
    if (!identityOf(file.get(), current) || current != directory.identity)
        return ArchiveStatus::Changed;
    stream = std::move(file);
    return ArchiveStatus::Loaded;
}
