// Packing every entry of a list file on several threads: the first phase of
// a build, with the same entries, packed files and refusals as calling
// readListEntry for one line after the other.
#pragma once

#include "format/archivedirectory.h"
#include "ops/ingest.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qel {

struct PackListOutcome {
    enum class Status {
        Packed,    // every entry is read and packed; the writer can go on
        Refused,   // entry failedEntry was refused (see reason)
        Cancelled, // the cancel flag was set
    };
    Status status = Status::Packed;
    PackFailure reason = PackFailure::None;
    ListLineRefusal lineRefusal = ListLineRefusal::None; // reason BadLine: why the line was refused
    ui32 failedEntry = 0;
    std::string dataFile; // the data file of the refused entry, when it has one
    std::string linkTarget; // LinkOutside: where the data file leads, when that can be told
    int systemError = 0;  // the system's reason for the refusal, where it gave one
};

// Where a working file holds an entry's packed data.
struct WorkingRange {
    WorkingFile* file = nullptr; // none: the entry's data are not in a working file
    std::uint64_t offset = 0;
};

// The entries a build packed into memory (up to the memory's limit; 0
// packs none there) or into working files rather than into packed files:
// entry i's data are data[i] when inMemory[i] is 1, or inWorkingFile[i]
// when that has a file.
//
// Without working files, larger files and the lines of a packed file that
// several lines share still get packed files. With workingFiles no packed
// file is made at all: every data line's data are held, and
// packedFileHolder[i] is the last line of the packed file entry i's line
// names (i itself for a line that shares its packed file with none), the
// line whose data alone that packed file would hold once every line is
// packed.
struct HeldPackedEntries {
    HeldPackedEntries(std::uint64_t memoryLimit, WorkingFiles* files) : memory(memoryLimit), workingFiles(files) {}
    PackMemory memory;
    WorkingFiles* const workingFiles;
    std::vector<std::vector<unsigned char>> data;
    std::vector<unsigned char> inMemory;
    std::vector<WorkingRange> inWorkingFile;
    std::vector<ui32> packedFileHolder;
};

// Writes entry's data packed in memory behind what archive holds; failed
// when they are not the size the directory gives the entry (reason 0), or
// the write fails (the system's reason).
SystemResult writeMemoryPacked(std::FILE* archive, const HeldPackedEntries& packed, const EntryDirectory& directory,
                               ui32 entry);

// Told how many entries are packed and laid out, and how many there are,
// from the calling thread after each entry and at least ten times a second.
using PackListProgress = std::function<void(ui32 done, ui32 entries)>;
// Told, from the calling thread, of each entry laid out, in list order,
// with the header size the archive will have once every line read is laid
// out (every line is read by then).
using PackListLaidOut = std::function<void(ui32 entry, std::uint64_t finalHeaderSize)>;

// Reads the entry lines of list (as readListHeader left it) into directory,
// up to the first data file that is not there or, unless followLinks, is a
// symlink that leads out of listDirectory (the lines after it are only
// counted, for the progress total), and makes the packed files in
// listDirectory on threads threads, each thread packing whole files; the
// other threads pack the lines already read while the calling thread reads
// on. The entries are laid out in list order, so offsets, directory and
// data are the same whatever the thread count; an entry that shares a
// packed file with an earlier line is packed only once that line's entry
// is done, so the later one replaces the earlier one as it does on one
// thread. The cancel flag is checked between lines, between entries and
// inside long files.
//
// The entry refused is the one where the first failing readListEntry call
// would have stopped, for the same reason; when the directory cannot grow
// to hold the lines read, the packing stops there at once, refused with
// OutOfMemory. After a refusal or a cancel every packed file this call made
// is removed again.
//
// With held, the first line of each packed file is packed in memory
// (packListEntryInMemory) and its data kept there, in place of a packed
// file; the later lines of a packed file make it as they would on one
// thread, and the first line's data are then let go, as its entry takes
// what the packed file holds in the end. With held's working files, what
// memory does not take goes into working files, the later lines of a
// packed file too, and no packed file is made. The entries, the refusals
// and the data are the same.
//
// windowsNames, limit: lines are read as readListEntryLine reads them with
// them.
PackListOutcome packListEntries(EntryDirectory& directory, std::FILE* list, const char* listDirectory,
                                ui32& headerSize, unsigned threads, const std::atomic<bool>& cancel,
                                const PackListProgress& progress = {}, HeldPackedEntries* held = nullptr,
                                const PackListLaidOut& laidOut = {}, bool windowsNames = windowsFileNames,
                                bool followLinks = false, PathLimit limit = PathLimit::Buffers);

// Removes the packed files of entries from..entryCount-1 that have data, as
// a build that stops after the first phase must; entries whose data were
// packed in memory (held, when given) have none, and with held's working
// files no entry has one.
void removePackedFiles(const EntryDirectory& directory, const char* listDirectory, ui32 from,
                       const HeldPackedEntries* held = nullptr);

} // namespace qel
