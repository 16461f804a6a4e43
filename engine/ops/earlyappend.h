// Writing the data a build packed in memory into the new archive while
// later entries are still being packed, so that what is left once every
// entry is laid out is the directory, the entries not yet written and the
// sync.
#pragma once

#include "format/archivedirectory.h"
#include "ops/parallelpack.h"

#include <cstdint>
#include <cstdio>

namespace qel {

// Whatever goes wrong here only ends the early writing and removes its
// file: the build then writes the archive from the start, as it would have
// without, and so meets and reports the same failure at the same place.
// The data written stay in memory until the build is over, for that case.
class EarlyAppend {
public:
    EarlyAppend(EntryDirectory& directory, const HeldPackedEntries& inMemory)
        : directory_(directory), inMemory_(inMemory)
    {
    }
    ~EarlyAppend() { discard(); }
    EarlyAppend(const EarlyAppend&) = delete;
    EarlyAppend& operator=(const EarlyAppend&) = delete;

    // Entry entry is laid out (entries come in list order). The first
    // entry creates the archive, its data starting at finalHeaderSize; the
    // writing ends at the first entry whose data are in a packed file.
    void entryLaidOut(ui32 entry, std::uint64_t finalHeaderSize);
    // Once every entry is laid out and headerSize is the directory's size:
    // writes the header and directory and hands the archive over, its
    // stream behind the data of entries 0 to appended() - 1; null (and the
    // file removed) when nothing was written early or the directory could
    // not be written.
    std::FILE* takeArchive(ui32 headerSize);
    ui32 appended() const { return appended_; }
    // Ends the early writing and removes its file, unless it was taken.
    void discard();

private:
    bool append(ui32 entry);

    EntryDirectory& directory_;
    const HeldPackedEntries& inMemory_;
    std::FILE* archive_ = nullptr;
    ui32 appended_ = 0;
    bool ended_ = false; // given up, or reached an entry in a packed file
    std::uint64_t unsentBytes_ = 0;
};

} // namespace qel
