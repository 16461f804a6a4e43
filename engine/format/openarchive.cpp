// Telling an empty archive from one that cannot be read.
#include "format/openarchive.h"

#include "platform/fileio.h"

namespace qel {

// load() reads the header and the directory once and says what it found.
KindResult<ArchiveStatus> openArchive(EntryDirectory& directory, const char* path)
{
    return directory.load(path, PathLimit::System);
}

KindResult<ArchiveStatus> openLoadedArchive(const EntryDirectory& directory, FileHandle& stream)
{
    stream.reset();
    FileHandle file;
    const KindResult<InputRefusal> opened = openInputFile(directory.archivePath.c_str(), file);
    if (!file)
        return KindResult<ArchiveStatus>(ArchiveStatus::CannotOpen, opened.systemError());
    FileIdentity current;
    if (!identityOf(file.get(), current) || current != directory.identity)
        return ArchiveStatus::Changed;
    stream = std::move(file);
    return ArchiveStatus::Loaded;
}

} // namespace qel
