// The working folders that named temporaries are made in, one per folder
// and process at a time.
#include "platform/posix/temporaryfolder.h"

#include "platform/posix/filestatus.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel {

namespace {

struct KeyOrder {
    bool operator()(const FileKey& a, const FileKey& b) const
    {
        return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    }
};

// The process's working folders for temporaries, by the folder they are
// in (known by its device and inode, however its path is spelt), and the
// folders whose abandoned working folders the process removed.
struct TemporaryFolders {
    std::mutex mutex;
    std::map<FileKey, std::weak_ptr<TemporaryFolder>, KeyOrder> inUse;
    std::set<FileKey, KeyOrder> cleaned;
};

// Never destroyed: an output may still let its folder go while the
// process's static objects are being destroyed.
TemporaryFolders& temporaryFolders()
{
    static TemporaryFolders* const folders = new TemporaryFolders;
    return *folders;
}

} // namespace

SystemResult TemporaryFolder::in(const std::string& folder, std::shared_ptr<TemporaryFolder>& shared)
{
    shared.reset();
    struct stat status;
    if (stat(folder.c_str(), &status) != 0)
        return SystemResult::failure(errno);
    const FileKey key = keyFrom(status);
    TemporaryFolders& folders = temporaryFolders();
    std::lock_guard<std::mutex> lock(folders.mutex);
    shared = folders.inUse[key].lock();
    if (shared)
        return SystemResult();
    const bool cleaned = folders.cleaned.count(key) != 0;
    auto made = std::make_shared<TemporaryFolder>();
    const std::string besideFile = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const SystemResult opened =
        made->folder_.open(besideFile.c_str(), cleaned ? WorkingFolder::Abandoned::Keep : WorkingFolder::Abandoned::Remove);
    if (!opened)
        return opened;
    folders.cleaned.insert(key);
    made->descriptor_ = ::open(made->folder_.prefix().c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (made->descriptor_ < 0)
        return SystemResult::failure(errno);
    folders.inUse[key] = made;
    shared = std::move(made);
    return SystemResult();
}

// The working folder itself goes with its WorkingFolder, after this.
TemporaryFolder::~TemporaryFolder()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

} // namespace qel
