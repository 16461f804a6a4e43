// Where an output gets its named temporary on a file system without
// unnamed files (vfat, exFAT): in the locked working folder (see
// workingfiles.h) of the target's folder, not beside the target, so that
// the temporary of a process killed before the rename is removed by the
// next run that makes a working folder there, as a killed rewrite's
// working files are. One working folder serves every output the process
// writes in that folder at the same time; it goes with the last of them.
#pragma once

#include "platform/workingfiles.h"

#include <memory>
#include <string>

namespace qel {

class TemporaryFolder {
public:
    // The working folder of folder (a path the system takes), shared with
    // the process's other outputs there, or made when there is none. The
    // first one the process makes in a folder removes the abandoned
    // working folders there; later ones leave that to other runs, so that
    // writing many outputs one after the other never lists the folder
    // again. Failed with the system's reason, shared null, when none can
    // be made.
    static SystemResult in(const std::string& folder, std::shared_ptr<TemporaryFolder>& shared);

    TemporaryFolder() = default;
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // The working folder, open for making files in it and renaming them
    // out of it.
    int descriptor() const { return descriptor_; }

private:
    WorkingFolder folder_;
    int descriptor_ = -1;
};

} // namespace qel
