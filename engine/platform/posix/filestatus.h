// What a POSIX status call tells of a file, in the engine's neutral types;
// shared by the POSIX files of the platform floor.
#pragma once

#include "base/fileidentity.h"
#include "platform/fileio.h"

#include <cstdint>

#include <sys/stat.h>

namespace qel {

// The device and inode that tell status's file from every other.
inline FileKey keyFrom(const struct stat& status)
{
    FileKey key;
    key.device = static_cast<std::uint64_t>(status.st_dev);
    key.inode = static_cast<std::uint64_t>(status.st_ino);
    return key;
}

// The key, size and modification time that tell status's file, or a
// changed version of it, from every other.
inline FileIdentity identityFrom(const struct stat& status)
{
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.inode = static_cast<std::uint64_t>(status.st_ino);
    identity.size = static_cast<std::uint64_t>(status.st_size);
    identity.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    identity.modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    return identity;
}

} // namespace qel
