// Which entry of an extraction wrote which file.
#include "platform/writtenfiles.h"

#include "platform/windows/filestatus.h"
#include "platform/windows/windowserrors.h"

#include <cerrno>

#include <io.h>

#include <windows.h>

namespace qel {

// A link (a symlink or other reparse point) is never one of ours: files are
// written under their own names, and a link of the name is replaced, not
// followed. A folder is left to the commit to refuse.
WrittenFiles::Holder WrittenFiles::holderOf(const char* path, ui32 entry) const
{
    Holder holder;
    BY_HANDLE_FILE_INFORMATION status;
    int systemError = 0;
    if (!informationAt(path, false, status, systemError) || isFolderInfo(status))
        return holder;
    holder.kind = Holder::Kind::Other;
    if ((status.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return holder;
    const auto writer = writers_.find(keyFrom(status));
    if (writer == writers_.end())
        return holder;
    holder.entry = writer->second;
    holder.file = writer->first;
    holder.kind = writer->second < entry ? Holder::Kind::Earlier : Holder::Kind::Later;
    return holder;
}

// The replaced file is gone, and the file system may give its file index
// to a file written later, so its key is dropped.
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
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (handle == INVALID_HANDLE_VALUE) {
        systemError = EBADF;
        return false;
    }
    BY_HANDLE_FILE_INFORMATION status;
    if (!informationOf(handle, status, systemError))
        return false;
    key = keyFrom(status);
    return true;
}

} // namespace qel
