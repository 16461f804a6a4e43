// The in-memory directory of one .h4r resource archive and the operations
// on it that the format knows: reading it, the list file's header, the dump
// and writing an archive. Extracting an entry and taking in a list line
// need the floors above; ArchiveDirectory (ArchiveDirectory.h at the
// engine's root) adds them to this directory. Plain C++17 on the C library
// and zlib; nothing in the engine shows a user interface.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/archivestatus.h"
#include "base/fileidentity.h"
#include "base/progress.h"
#include "base/systemerror.h"
#include "base/types.h"
#include "platform/fileio.h"
#include "platform/filenamerules.h"
#include "platform/largearray.h"
#include "format/directoryrecord.h"

namespace qel {

class ReplacingFile;

// The 20 data types. An entry's type is the index of the name that equals the
// stem of its name (the part before the first '.'); 0 is "unknown".
constexpr ui32 DataTypeCount = 20;
extern const char* const DataTypeNames[20];
// Extension given to an extracted entry of each type, dot included.
extern const char* const DataTypeExtensions[20];
// The name and the extension of a type; a type outside the table is
// "unknown" (a directory read from a file may hold any value).
const char* dataTypeName(ui32 type);
const char* dataTypeExtension(ui32 type);

// The stored types: their data are compressed already, so the build copies
// them as they are; every other type is gzip-packed.
constexpr ui32 TypeBink = 7;
constexpr ui32 TypeGameMaps = 13;
// True for TypeBink and TypeGameMaps.
bool isStoredType(ui32 type);

// Compression codes stored in a directory record.
constexpr ui32 CompressionStored = 1;
constexpr ui32 CompressionGzip = 3;

// Magic number at the start of every archive: the bytes "H4R" 0x05.
constexpr ui32 ArchiveMagic = 0x05523448;

// Bytes in front of the directory records: magic, directory offset, count.
constexpr ui32 ArchiveHeaderBytes = 12;
// Offsets and sizes are 32-bit, so no archive may reach past this size.
constexpr std::uint64_t MaxArchiveBytes = 0xFFFFFFFFu;

// Why readListHeader refused a list.
enum class ListHeaderRefusal {
    None,
    PathTooLong,      // the list's path or folder is over 255 bytes
    CannotOpen,       // the system refused to open it
    NotRegular,       // a folder, FIFO, device or socket
    ReadFailed,       // reading it failed
    NoHeaderLine,     // line 1 is not "[H4R File List]"
    BadArchiveName,   // line 2 is no archive name the build writes, or too long in the list's folder
    BadCount,         // line 3 is missing or its count negative or over 32 bits
    ArchiveIsAnInput, // line 2 stands for the list itself or a data file it lists
    UncountedLines,   // line 3 reads as a count of 0, but entry lines follow (a build that asks for it)
};

// Bits of EntryDirectory::cutTexts: the record's name (path) was longer
// than the 255 bytes a buffer holds, so only its first 255 bytes are kept.
constexpr unsigned char NameCutBit = 1;
constexpr unsigned char PathCutBit = 2;

// Entry names and paths, 256 bytes each, NUL-terminated.
using NameBuffers = std::vector<std::array<char, 256>, LargeArrayAllocator<std::array<char, 256>>>;

// The directory the engine's floors work on; front ends hold the
// ArchiveDirectory built on it.
class EntryDirectory {
public:
    // The archive's path: loaded from, or to be written by the build.
    std::string archivePath;
    ui32 entryCount;
    std::vector<unsigned char> selected;
    std::vector<ui32> offsets, sizes, types;
    std::vector<std::uint16_t> nameLengths;
    NameBuffers names;
    std::vector<std::uint16_t> pathLengths;
    NameBuffers paths;
    std::vector<ui32> unpackedSizes, dates;
    std::vector<std::uint16_t> extras;
    std::vector<ui32> compressions;
    // Per entry: NameCutBit and PathCutBit as load found them; 0 for
    // entries made any other way. One byte an entry, so that asking for an
    // entry costs no search.
    std::vector<unsigned char> cutTexts;

    // The entries that allocate or growEntries last could not get the
    // memory for (load answers OutOfMemory then), so that a caller can tell
    // how much was missing; 0 when neither failed since release.
    ui32 unallocatedEntries = 0;

    // The archive file as load found it (device, inode, size, modification
    // time), so a caller can tell whether the file changed since.
    FileIdentity identity;
    // Called inside long copies, packs and unpacks of extractEntry,
    // readListEntry and appendPackedFile; may be empty. Returning false
    // makes that call fail.
    BlockProgress blockProgress;

    EntryDirectory();
    ~EntryDirectory();
    EntryDirectory(const EntryDirectory&) = delete;
    EntryDirectory& operator=(const EntryDirectory&) = delete;

    // The bytes the per-entry arrays take for count entries.
    static std::uint64_t entryArrayBytes(std::uint64_t count);
    // Creates count zeroed entries with empty names and paths and sets
    // entryCount. Returns false, leaving no entries and unallocatedEntries
    // count, when the memory cannot be had. Only called on a directory that
    // holds no entries.
    bool allocate(ui32 count);
    // Makes entries 0..count-1 exist: every per-entry array that holds fewer
    // grows to count entries, the new ones zeroed with empty names and
    // paths. When the room reserved runs out, twice as much is reserved, but
    // never more than entryCount, so growing one entry at a time stays cheap
    // and the memory follows the entries made. entryCount is not changed.
    // False, with no entry added and unallocatedEntries the entries the
    // room was asked for, when the memory cannot be had.
    bool growEntries(ui32 count);
    // Frees every entry and sets entryCount and unallocatedEntries to 0;
    // archivePath stays.
    void release();
    // Sets types[index] from the stem of names[index]; an unknown stem keeps
    // the type it had. An index outside the directory is ignored.
    void classify(ui32 index);
    // Reads the directory of the archive at path. Returns the number of
    // entries, or 0 (with nothing allocated) for a missing, foreign, damaged
    // or empty archive, and for one whose entries the memory cannot hold.
    // archivePath holds path afterwards (empty when path is longer than 255
    // characters, which is refused). A name or path over 255 bytes keeps
    // its first 255 and is marked in cutTexts.
    ui32 load(const char* path);
    // The same, saying what it found: Loaded or Empty (entryCount entries),
    // or why the file is no archive it can read, with the system's reason
    // when the file could not be opened or measured (ENOMEM for
    // OutOfMemory), 0 otherwise. With PathLimit::System a path of any
    // length is tried.
    KindResult<ArchiveStatus> load(const char* path, PathLimit limit);

    // Opens a list file and reads its three header lines: archivePath becomes
    // listDirectory + the archive name, entryCount the count and headerSize
    // 12. No entry is allocated yet: readListEntry grows the arrays as it
    // fills entries, so memory follows the lines really read. Returns the
    // stream positioned at the first entry line, or null on any error
    // (nothing left open or allocated).
    std::FILE* readListHeader(const char* listPath, const char* listDirectory, ui32& headerSize);
    // The same, the stream in list, saying why a list is refused (None when
    // it is not), with the system's reason when the list could not be
    // opened or read. windowsNames: line 2 and the data lines looked at
    // must name files Windows can hold (isBuildableArchiveName,
    // splitListLine). countLine, when given, receives line 3 as read, once
    // it was. limit: how long the list's path and the archive's path in its
    // folder may be.
    KindResult<ListHeaderRefusal> readListHeader(const char* listPath, const char* listDirectory, ui32& headerSize,
                                                 FileHandle& list, bool windowsNames = windowsFileNames,
                                                 std::string* countLine = nullptr,
                                                 PathLimit limit = PathLimit::Buffers);
    // Writes the text dump report of the directory into directoryPrefix.
    bool writeDump(const char* directoryPrefix) const;
    // The same, failed with the system's reason when the report could not
    // be written (ENAMETOOLONG for a path over 255 bytes). With
    // PathLimit::System the report's path may be as long as the system
    // takes.
    SystemResult writeDump(const char* directoryPrefix, PathLimit limit) const;

    // Starts writing a new archive: header and full directory go to a
    // fresh file of a unique name beside archivePath. Returns the stream or
    // null.
    std::FILE* writeArchiveHeader(ui32 headerSize);
    // The same, the stream in archive; failed, archive null, with the
    // system's reason when the file could not be created or written (0 for
    // a directory that is no valid archive's).
    SystemResult writeArchiveHeader(ui32 headerSize, std::FILE*& archive);
    // writeArchiveHeader in two halves, for a builder that writes entries'
    // data while later entries are still being laid out: startArchiveData
    // creates the file and leaves the stream at headerSize, where the data
    // begin (null when the file cannot be created);
    // writeArchiveDirectory, once every entry is laid out, writes the header
    // and the directory before them and leaves the stream where it was
    // (false when the directory is not a valid archive's or a write fails).
    // startArchiveData with archive hands the stream back there, failed
    // with the system's reason for a file that could not be created.
    std::FILE* startArchiveData(ui32 headerSize);
    SystemResult startArchiveData(ui32 headerSize, std::FILE*& archive);
    bool writeArchiveDirectory(std::FILE* archive, ui32 headerSize);
    // Appends entry index's packed file from listDirectory and deletes it.
    bool appendPackedFile(std::FILE* archive, ui32 index, const char* listDirectory);
    // appendPackedFile, failed with the system's reason when the packed
    // file could not be read or the archive written (0 for a packed file
    // of another size).
    SystemResult appendPackedEntry(std::FILE* archive, ui32 index, const char* listDirectory);
    // Closes the stream from writeArchiveHeader (or startArchiveData). With
    // keep and no write error the temporary file replaces archivePath and
    // the result is true; otherwise the temporary file is removed and the
    // result is false. lastCheck, when given, is asked right before the
    // complete and synced file replaces archivePath, as
    // ReplacingFile::commit asks it: false keeps what archivePath holds.
    bool finishArchive(std::FILE* archive, bool keep, const std::function<bool()>& lastCheck = {});
    // finishArchive, failed with the system's reason when the archive
    // could not be completed or put in place (0 when it was not kept or
    // holds another size than its entries).
    SystemResult completeArchive(std::FILE* archive, bool keep, const std::function<bool()>& lastCheck);

private:
    // Calls visit(array) for every per-entry array. allocate, growEntries
    // and release treat them all alike through it, so a per-entry array is
    // added by one line there.
    template <typename Visit>
    void forEachEntryArray(Visit visit);

    // The archive that writeArchiveHeader (or startArchiveData) started and
    // finishArchive ends.
    std::unique_ptr<ReplacingFile> newArchive_;
};

// The pointer entry: true when entry index (below the directory's
// entryCount) has size 0, whatever its offset. Such an entry has no data of
// its own; its path names the resource it stands for. Everything but the
// layout of a record asks this: extraction, the pointer selection, the list
// file, the writer and the checker. (The layout follows the record form,
// hasPointerForm, which needs the offset to be 0 as well.)
bool isPointerEntry(const EntryDirectory& directory, ui32 index);

// True when load kept only the first 255 bytes of entry index's name
// (path): the archive's record holds a longer one, which the directory
// cannot give back, so the entry cannot be extracted or copied as it is.
bool nameWasCut(const EntryDirectory& directory, ui32 index);
bool pathWasCut(const EntryDirectory& directory, ui32 index);

} // namespace qel
