// Telling an empty archive from one that cannot be read.
#include "format/openarchive.h"

#include "platform/fileio.h"

namespace qel {

// load() reads the header and the directory once and says what it found.
ArchiveStatus openArchive(ArchiveDirectory& directory, const char* path, int& systemError)
{
    ArchiveStatus status = ArchiveStatus::CannotOpen;
    directory.load(path, status, systemError, PathLimit::System);
    return status;
}

ArchiveStatus openLoadedArchive(const ArchiveDirectory& directory, FileHandle& stream, int& systemError)
{
    stream.reset();
    InputRefusal refusal = InputRefusal::None;
    FileHandle file = openInputFile(directory.archivePath.c_str(), refusal, systemError);
    if (!file)
        return ArchiveStatus::CannotOpen;
    FileIdentity current;
    int statusError = 0;
    if (!identityOf(file.get(), current, statusError) || current != directory.identity)
        return ArchiveStatus::Changed;
    stream = std::move(file);
    return ArchiveStatus::Loaded;
}

} // namespace qel
