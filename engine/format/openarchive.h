// Opening an archive with a reason when it fails. load() answers 0 both for
// an archive without entries and for a file that cannot be read as one;
// programs that must tell the two apart (a checker, a comparison, a script)
// ask openArchive instead.
#pragma once

#include "format/archivedirectory.h"
#include "base/archivestatus.h"
#include "base/systemerror.h"
#include "platform/fileio.h"

namespace qel {

// Loads the archive at path into directory (which must hold no entries)
// and says what was found, with the system's reason when the file could
// not be opened (0 otherwise). The path may be as long as the system takes
// (PathLimit::System).
KindResult<ArchiveStatus> openArchive(EntryDirectory& directory, const char* path);

// True for the outcomes after which the directory describes the archive.
inline bool isReadable(ArchiveStatus status)
{
    return status == ArchiveStatus::Loaded || status == ArchiveStatus::Empty;
}

// Opens the file that directory was loaded from for reading, into stream.
// Loaded when it is still that very file, unchanged (device, inode, size,
// modification time); CannotOpen or Changed otherwise, with stream empty.
// A directory read from a replaced or rewritten file would read wrong data.
// CannotOpen carries the system's reason for the failed open (0 when the
// file is no regular file); the other endings carry 0.
KindResult<ArchiveStatus> openLoadedArchive(const EntryDirectory& directory, FileHandle& stream);

} // namespace qel
