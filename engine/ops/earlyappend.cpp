// The archive's data written while the build still packs.
#include "ops/earlyappend.h"

#include "ops/ingest.h"

namespace qel {

namespace {

// Written data are handed to the disk about this often, so that the sync
// that completes the archive has little left to wait for.
constexpr std::uint64_t WritebackBytes = std::uint64_t(4) << 20;

} // namespace

void EarlyAppend::entryLaidOut(ui32 entry, std::uint64_t finalHeaderSize)
{
    if (ended_ || entry != appended_)
        return;
    if (!archive_) {
        if (finalHeaderSize > MaxArchiveBytes) {
            ended_ = true;
            return;
        }
        archive_ = directory_.startArchiveData(static_cast<ui32>(finalHeaderSize));
        if (!archive_) {
            ended_ = true;
            return;
        }
    }
    if (!append(entry)) {
        discard();
        return;
    }
    if (!ended_)
        ++appended_;
}

// An entry without data needs nothing; one packed in memory is written;
// one in a packed file ends the early writing, as a later line may still
// replace that file.
bool EarlyAppend::append(ui32 entry)
{
    if (isPointerEntry(directory_, entry))
        return true;
    if (entry >= inMemory_.inMemory.size() || !inMemory_.inMemory[entry]) {
        ended_ = true;
        return true;
    }
    // a failed write ends the early writing; the append after the packing
    // writes the entry again and reports it
    if (!writeMemoryPacked(archive_, inMemory_, directory_, entry))
        return false;
    unsentBytes_ += inMemory_.data[entry].size();
    if (unsentBytes_ < WritebackBytes)
        return true;
    unsentBytes_ = 0;
    return startWriteback(archive_);
}

std::FILE* EarlyAppend::takeArchive(ui32 headerSize)
{
    if (!archive_ || !directory_.writeArchiveDirectory(archive_, headerSize)) {
        discard();
        return nullptr;
    }
    std::FILE* archive = archive_;
    archive_ = nullptr;
    ended_ = true;
    return archive;
}

void EarlyAppend::discard()
{
    if (archive_)
        directory_.finishArchive(archive_, false);
    archive_ = nullptr;
    appended_ = 0;
    ended_ = true;
}

} // namespace qel
