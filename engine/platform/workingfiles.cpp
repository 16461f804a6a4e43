// Handing out the working files of one rewrite, alike on every system;
// the system's workingfiles.cpp makes them.
#include "platform/workingfiles.h"

namespace qel {

WorkingFile* WorkingFiles::take(int& systemError)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
        WorkingFile* file = free_.back();
        free_.pop_back();
        return file;
    }
    FileHandle stream = makeFile(systemError);
    if (!stream)
        return nullptr;
    files_.push_back(std::unique_ptr<WorkingFile>(new WorkingFile{std::move(stream)}));
    return files_.back().get();
}

void WorkingFiles::giveBack(WorkingFile* file)
{
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(file);
}

} // namespace qel
