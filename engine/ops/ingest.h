// The three steps that turn one list line into an entry of the archive
// being built. readListEntry takes them one line after the other; the
// parallel packer reads the lines while other threads pack them, and lays
// the entries out in list order, so both give the same entries, the same
// packed files and the same refusals.
#pragma once

#include "codec/gzipencoder.h"
#include "format/archivedirectory.h"
#include "format/listrules.h"
#include "format/packfailure.h"
#include "platform/fileio.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <atomic>

namespace qel {

class WorkingFiles;
struct WorkingFile;

// Step 1: reads the next line of list into entry index, growing the
// directory's arrays to hold it, and sets its name, name length and type
// (which line takes too); "[End]" sets entryCount to index. None when the
// line was taken; BadLine when there is no line to read, the line is too
// long, or it names what the build refuses (a name or path that does not
// fit, a data file name ending in ".h4d", holding a separator, or naming the
// archive being built; with windowsNames also a data file name Windows
// cannot hold), refusal then saying which; OutOfMemory when the arrays
// cannot grow to hold it (the directory's unallocatedEntries says for how
// many entries). limit: how long the data and packed files' paths may be.
PackFailure readListEntryLine(EntryDirectory& directory, std::FILE* list, ui32 index, const char* listDirectory,
                              ListEntryLine& line, ListLineRefusal& refusal, bool windowsNames = windowsFileNames,
                              PathLimit limit = PathLimit::Buffers);

struct PackedListEntry {
    // None once packed; TooLarge for a data file of 4 GiB or more;
    // WorkingFileFailed with the system's reason.
    PackFailure failure = PackFailure::PackFailed;
    std::uint64_t sourceBytes = 0;
    std::uint64_t packedBytes = 0;
    // The entry's data as the archive holds them, when packed in memory
    // (no packed file was made).
    bool inMemory = false;
    std::vector<unsigned char> data;
    // The entry's data in a working file, packedBytes from workingOffset
    // on, when packed there (no packed file was made).
    WorkingFile* workingFile = nullptr;
    std::uint64_t workingOffset = 0;
    // The system's reason for a refusal, where it gave one.
    int systemError = 0;
};

// The packed data a build or a rewrite holds in memory instead of in
// packed files: up to limit bytes in all, of data files of up to
// MemoryPackedSourceLimit.
struct PackMemory {
    explicit PackMemory(std::uint64_t limitBytes) : limit(limitBytes) {}
    const std::uint64_t limit;
    std::atomic<std::uint64_t> held{0};
};
constexpr std::uint64_t MemoryPackedSourceLimit = std::uint64_t(1) << 20;
// The most packed data a build or a rewrite holds in memory at once.
constexpr std::uint64_t MemoryPackLimit = std::uint64_t(256) << 20;

// Step 2: makes the packed file of a data line read into entry index:
// stored for the bink and game_maps types, gzip (level 6) for the others.
// The data file is measured and packed through one open; the unpacked size
// is the bytes packed. Leaves no packed file when packing failed or gave 0
// bytes. Touches no directory, so entries with different packed files can
// be packed on several threads at once, while lines are still being read.
PackedListEntry packListEntry(const ListEntryLine& line, const BlockProgress& progress);

// What packing in memory keeps from one entry to the next on one thread:
// the buffer the data file is read into and the deflate state. Each
// packing thread owns one, made and destroyed by the thread's own code.
// Not thread_local: MinGW-w64's runtime frees a thread's thread_local
// storage before it runs the destructors of the objects in it, so the
// encoder's deflateEnd read freed memory as a thread ended.
struct MemoryPacker {
    std::vector<unsigned char> source;
    GzipEncoder encoder;
};

// Step 2 without a packed file: the data file is read whole (one open) and
// packed in memory with the same bytes packListEntry writes (zlib's deflate
// at level 6 in a gzip wrapper, its state kept in packer and reset for
// every entry). A data file over MemoryPackedSourceLimit, or one that would
// take memory past its limit, is packed by packListEntry instead, or with
// elsewhere by packListEntryIntoWorkingFile.
PackedListEntry packListEntryInMemory(const ListEntryLine& line, const BlockProgress& progress, PackMemory& memory,
                                      MemoryPacker& packer, WorkingFiles* elsewhere = nullptr);

// Step 2 into a working file: the same bytes packListEntry writes, put
// behind what a working file of files holds instead of into a packed file
// (line.packed is not used). A failure to make or write the working file
// is WorkingFileFailed, with the system's reason; a failure to read the data
// file PackFailed, with its reason.
PackedListEntry packListEntryIntoWorkingFile(const ListEntryLine& line, const BlockProgress& progress,
                                             WorkingFiles& files);

// The bytes of entry index's directory record once line is laid out.
std::uint64_t listEntryRecordBytes(const EntryDirectory& directory, ui32 index, const ListEntryLine& line);

// Step 3: lays entry index out behind entry index - 1: its path, sizes,
// compression and offset, and its record added to headerSize. False when
// the archive would outgrow the format's 32-bit offsets; a data entry's
// packed file (if it has one rather than data in memory or a working file)
// is then removed.
bool placeListEntry(EntryDirectory& directory, ui32 index, const ListEntryLine& line,
                    const PackedListEntry& packed, ui32& headerSize);

// The three steps for the next line of list, into entry index: its packed
// file is made in listDirectory and its offset laid out; "[End]" lowers
// entryCount and gives true. False for a line, a data file or an archive
// size that step 1, 2 or 3 refuses, and for a data file that is a symlink
// leading out of listDirectory. ArchiveDirectory::readListEntry is this.
bool readListEntry(EntryDirectory& directory, std::FILE* list, ui32 index, const char* listDirectory,
                   ui32& headerSize);

} // namespace qel
