// The files one extraction has written, each known by its FileKey (on
// POSIX its device and inode, on Windows its volume's serial number and its
// file index) together with the entry that wrote it. A symlink of the name
// is never one of them: files are written under their own names, and a
// link is replaced, not followed (on Windows any reparse point taken for a
// link).
//
// A folder that does not tell upper from lower case (vfat, exFAT, SMB
// shares, casefolded ext4) takes the file names of two entries that differ
// only in case for one file: the later entry would replace the earlier
// one's file while both kept their list lines. So an entry's file name is
// looked up before its data are written. A name nothing has is given to the
// file by a link that never replaces, the file recorded first; a name
// something has is looked up again, under this record's lock, just before
// the file is named. Where the name leads to a file this run wrote, the
// entry earlier in directory order keeps that file, whatever order the
// threads come in.
#pragma once

#include "platform/fileio.h"
#include "base/types.h"

#include <map>
#include <mutex>
#include <vector>

namespace qel {

class WrittenFiles {
public:
    // What has the name an entry's file is about to take.
    struct Holder {
        enum class Kind {
            Nothing, // no file or symlink (a folder or FIFO is left to the commit to refuse)
            Other,   // a file or symlink this run did not write
            Earlier, // the file of an entry before this one in directory order
            Later,   // the file of an entry after it, written first on another thread
        };
        Kind kind = Kind::Nothing;
        ui32 entry = 0; // Earlier, Later: the entry that wrote the file
        FileKey file;   // Earlier, Later: that file
    };

    // Held around holderOf and named, so that no other thread names a file
    // in between.
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }

    // What path (not followed when it is a symlink) leads to, seen from
    // entry. Under the lock.
    Holder holderOf(const char* path, ui32 entry) const;

    // Records that the file written for entry (ours) now has its name, in
    // place of what holderOf found there. A later entry's file it replaced
    // is forgotten, and that entry counts as displaced. Under the lock.
    void named(const FileKey& ours, ui32 entry, const Holder& replaced);

    // Forgets the file ours, recorded by named but never given its name.
    // Under the lock.
    void forget(const FileKey& ours) { writers_.erase(ours); }

    // The entries whose files an earlier entry's file replaced, in the
    // order it happened; read once every thread is done.
    const std::vector<ui32>& displaced() const { return displaced_; }

private:
    struct KeyOrder {
        bool operator()(const FileKey& a, const FileKey& b) const
        {
            return a.device != b.device ? a.device < b.device : a.inode < b.inode;
        }
    };

    std::mutex mutex_;
    std::map<FileKey, ui32, KeyOrder> writers_;
    std::vector<ui32> displaced_;
};

// The key of the file open as stream; false with the system's reason when
// it cannot be read.
bool fileKeyOfStream(std::FILE* stream, FileKey& key, int& systemError);

} // namespace qel
