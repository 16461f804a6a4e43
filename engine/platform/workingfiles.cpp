// Handing out the working files of one rewrite, alike on every system;
// the system's workingfiles.cpp makes them.
#include "platform/workingfiles.h"

namespace qel {

SystemResult WorkingFiles::take(WorkingFile*& file)
{
    std::lock_guard<std::mutex> lock(mutex_);
    file = nullptr;
    if (!free_.empty()) {
        file = free_.back();
        free_.pop_back();
        return SystemResult();
    }
    FileHandle stream;
    const SystemResult made = makeFile(stream);
    if (!made)
        return made;
    files_.push_back(std::unique_ptr<WorkingFile>(new WorkingFile{std::move(stream)}));
    file = files_.back().get();
    return SystemResult();
}

void WorkingFiles::giveBack(WorkingFile* file)
{
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(file);
}

} // namespace qel
