// Which entry of an extraction wrote which file.
#include "platform/writtenfiles.h"

namespace qel {

WrittenFiles::Holder WrittenFiles::holderOf(const char* path, ui32 entry) const
{
    Holder holder;
    FileKey file;
    const NameKind kind = nameAt(path, file);
    if (kind == NameKind::Nothing)
        return holder;
    holder.kind = Holder::Kind::Other;
    if (kind == NameKind::Link)
        return holder;
    const auto writer = writers_.find(file);
    if (writer == writers_.end())
        return holder;
    holder.entry = writer->second;
    holder.file = writer->first;
    holder.kind = writer->second < entry ? Holder::Kind::Earlier : Holder::Kind::Later;
    return holder;
}

// The replaced file is gone, and the file system may give its inode or file
// index to a file written later, so its key is dropped.
void WrittenFiles::named(const FileKey& ours, ui32 entry, const Holder& replaced)
{
    if (replaced.kind == Holder::Kind::Later) {
        writers_.erase(replaced.file);
        displaced_.push_back(replaced.entry);
    }
    writers_[ours] = entry;
}

} // namespace qel
