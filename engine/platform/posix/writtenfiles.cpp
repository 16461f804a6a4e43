// Which entry of an extraction wrote which file.
#include "platform/writtenfiles.h"

#include "platform/posix/filestatus.h"

#include <cerrno>

#include <sys/stat.h>

namespace qel {

// A symlink is never one of ours: files are written under their own names,
// and a symlink of the name is replaced, not followed.
WrittenFiles::Holder WrittenFiles::holderOf(const char* path, ui32 entry) const
{
    Holder holder;
    struct stat status;
    if (lstat(path, &status) != 0 || (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)))
        return holder;
    holder.kind = Holder::Kind::Other;
    if (!S_ISREG(status.st_mode))
        return holder;
    const auto writer = writers_.find(keyFrom(status));
    if (writer == writers_.end())
        return holder;
    holder.entry = writer->second;
    holder.file = writer->first;
    holder.kind = writer->second < entry ? Holder::Kind::Earlier : Holder::Kind::Later;
    return holder;
}

// The replaced file is gone, and the file system may give its inode to a
// file written later, so its key is dropped.
void WrittenFiles::named(const FileKey& ours, ui32 entry, const Holder& replaced)
{
    if (replaced.kind == Holder::Kind::Later) {
        writers_.erase(replaced.file);
        displaced_.push_back(replaced.entry);
    }
    writers_[ours] = entry;
}

bool fileKeyOfStream(std::FILE* stream, FileKey& key, int& systemError)
{
    struct stat status;
    if (fstat(fileno(stream), &status) != 0) {
        systemError = errno;
        return false;
    }
    systemError = 0;
    key = keyFrom(status);
    return true;
}

} // namespace qel
