// The directory object, the data-type table and the archive reader.
#include "format/archivedirectory.h"

#include "base/systemerror.h"
#include "platform/fileio.h"
#include "platform/replacingfile.h"
#include "platform/streamio.h"
#include "format/directoryrecord.h"
#include "format/paths.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace qel {

const char* const DataTypeNames[20] = {
    "unknown",     "actor_sequence", "adv_actor",     "adv_object",
    "animation",   "battlefield_preset_map", "bitmap_raw", "bink",
    "castle",      "combat_actor",   "combat_header_table_cache", "combat_object",
    "font",        "game_maps",      "layers",        "sound",
    "strings",     "table",          "terrain",       "transition",
};

const char* const DataTypeExtensions[20] = {
    ".unk", ".seq", ".act", ".obj", ".ani", ".map", ".raw", ".bik", ".cst", ".cmb",
    ".cht", ".obj", ".fnt", ".h4c", ".lay", ".mp3", ".txt", ".txt", ".ter", ".tra",
};

const char* dataTypeName(ui32 type)
{
    return DataTypeNames[type < DataTypeCount ? type : 0];
}

const char* dataTypeExtension(ui32 type)
{
    return DataTypeExtensions[type < DataTypeCount ? type : 0];
}

bool isStoredType(ui32 type)
{
    return type == TypeBink || type == TypeGameMaps;
}

bool isPointerEntry(const EntryDirectory& directory, ui32 index)
{
    return directory.sizes[index] == 0;
}

bool nameWasCut(const EntryDirectory& directory, ui32 index)
{
    return index < directory.cutTexts.size() && (directory.cutTexts[index] & NameCutBit) != 0;
}

bool pathWasCut(const EntryDirectory& directory, ui32 index)
{
    return index < directory.cutTexts.size() && (directory.cutTexts[index] & PathCutBit) != 0;
}

EntryDirectory::EntryDirectory() : entryCount(0) {}

EntryDirectory::~EntryDirectory()
{
    release();
}

template <typename Visit>
void EntryDirectory::forEachEntryArray(Visit visit)
{
    visit(selected);
    visit(offsets);
    visit(sizes);
    visit(types);
    visit(nameLengths);
    visit(names);
    visit(pathLengths);
    visit(paths);
    visit(unpackedSizes);
    visit(dates);
    visit(extras);
    visit(compressions);
    visit(cutTexts);
}

namespace {

// The type of the elements of a per-entry array.
template <typename Array>
using EntryElement = typename std::decay_t<Array>::value_type;

} // namespace

std::uint64_t EntryDirectory::entryArrayBytes(std::uint64_t count)
{
    static const std::uint64_t bytesPerEntry = [] {
        EntryDirectory none;
        std::uint64_t bytes = 0;
        none.forEachEntryArray([&bytes](auto& array) { bytes += sizeof(EntryElement<decltype(array)>); });
        return bytes;
    }();
    return count * bytesPerEntry;
}

// Asks for the memory of all arrays in one piece before filling any of them:
// a count that cannot fit then fails at once instead of after gigabytes have
// been zeroed, and without relying on bad_alloc, which sanitizer runtimes do
// not raise. The exceptions are still caught for what the probe cannot see.
bool EntryDirectory::allocate(ui32 count)
{
    release();
    const std::uint64_t total = entryArrayBytes(count);
    bool allocated = total <= std::numeric_limits<std::size_t>::max();
    if (allocated && total > 0) {
        void* probe = ::operator new(static_cast<std::size_t>(total), std::nothrow);
        allocated = probe != nullptr;
        ::operator delete(probe);
    }
    try {
        if (allocated)
            forEachEntryArray([count](auto& array) { array.assign(count, EntryElement<decltype(array)>()); });
    } catch (const std::bad_alloc&) {
        allocated = false;
    } catch (const std::length_error&) {
        allocated = false;
    }
    if (!allocated) {
        release();
        unallocatedEntries = count;
        return false;
    }
    entryCount = count;
    return true;
}

// Reserves first, then resizes: a failed reservation leaves every array as
// long as it was, and the resizes that follow need no more memory. The room
// is that of the array with the least, so that a reservation that failed
// half-way is asked for again.
bool EntryDirectory::growEntries(ui32 count)
{
    if (names.size() >= count)
        return true;
    std::size_t reserved = std::numeric_limits<std::size_t>::max();
    forEachEntryArray([&reserved](auto& array) { reserved = std::min(reserved, array.capacity()); });
    if (reserved < count) {
        const std::size_t doubled = std::max<std::size_t>(2 * reserved, 64);
        const std::size_t room = std::max<std::size_t>(count, std::min<std::size_t>(doubled, entryCount));
        try {
            forEachEntryArray([room](auto& array) { array.reserve(room); });
        } catch (const std::bad_alloc&) {
            unallocatedEntries = static_cast<ui32>(room);
            return false;
        } catch (const std::length_error&) {
            unallocatedEntries = static_cast<ui32>(room);
            return false;
        }
    }
    forEachEntryArray([count](auto& array) { array.resize(count, EntryElement<decltype(array)>()); });
    return true;
}

// Swaps with empty arrays, so the memory really goes back.
void EntryDirectory::release()
{
    forEachEntryArray([](auto& array) { std::decay_t<decltype(array)>().swap(array); });
    entryCount = 0;
    unallocatedEntries = 0;
}

void EntryDirectory::classify(ui32 index)
{
    if (index >= entryCount || index >= names.size())
        return;
    const char* name = names[index].data();
    const char* dot = std::strchr(name, '.');
    const std::size_t stemLength = dot ? static_cast<std::size_t>(dot - name) : std::strlen(name);
    for (ui32 type = 0; type < DataTypeCount; ++type) {
        const char* candidate = DataTypeNames[type];
        if (std::strlen(candidate) == stemLength && std::memcmp(candidate, name, stemLength) == 0) {
            types[index] = type;
            return;
        }
    }
}

// Checks the header and every count against the file's size before trusting
// it: a damaged or truncated archive loads as 0 entries with nothing
// allocated, never as a partly read directory. Entries held from before are
// released first, so a failed load never leaves stale ones behind.
ui32 EntryDirectory::load(const char* path)
{
    return load(path, PathLimit::Buffers).kind() == ArchiveStatus::Loaded ? entryCount : 0;
}

namespace {

// Reads the archive's magic and the directory's offset (directoryOffset),
// and places file at the directory. False with status NotArchive when the magic is missing,
// Damaged when the offset is unreadable or leads past the file.
bool findDirectoryStart(std::FILE* file, std::uint64_t length, ui32& directoryOffset, ArchiveStatus& status)
{
    status = ArchiveStatus::NotArchive;
    RecordReader header(file);
    const ui32 magic = header.u32();
    if (header.failed() || magic != ArchiveMagic)
        return false;
    status = ArchiveStatus::Damaged;
    directoryOffset = header.u32();
    if (header.failed() || static_cast<std::uint64_t>(directoryOffset) + 4 > length)
        return false;
    return static_cast<bool>(seekStream(file, directoryOffset));
}

// Reads directory record i from reader into d's arrays, marking a name or
// path longer than a buffer holds. False when the file ended first.
bool readRecord(RecordReader& reader, EntryDirectory& d, ui32 i)
{
    DirectoryRecord record;
    if (!reader.read(record, d.names[i], d.paths[i]))
        return false;
    d.offsets[i] = record.offset;
    d.sizes[i] = record.size;
    d.unpackedSizes[i] = record.unpackedSize;
    d.dates[i] = record.date;
    d.nameLengths[i] = std::min(record.nameLength, KeptTextBytes);
    d.pathLengths[i] = std::min(record.pathLength, KeptTextBytes);
    d.extras[i] = record.extra;
    d.compressions[i] = record.compression;
    const bool nameCut = record.nameLength > KeptTextBytes;
    const bool pathCut = record.pathLength > KeptTextBytes;
    d.cutTexts[i] = static_cast<unsigned char>((nameCut ? NameCutBit : 0) | (pathCut ? PathCutBit : 0));
    d.classify(i);
    return true;
}

} // namespace

KindResult<ArchiveStatus> EntryDirectory::load(const char* path, PathLimit limit)
{
    release();
    if (!path)
        return KindResult<ArchiveStatus>(ArchiveStatus::CannotOpen,
                                         errorNumber(std::errc::no_such_file_or_directory));
    if (!pathWithin(std::strlen(path), limit)) {
        archivePath.clear();
        return ArchiveStatus::PathTooLong;
    }
    archivePath = path;

    identity = FileIdentity();
    FileHandle file;
    const KindResult<InputRefusal> opened = openInputFile(path, file);
    if (!file) {
        const ArchiveStatus refused =
            opened.kind() == InputRefusal::NotRegular ? ArchiveStatus::NotRegular : ArchiveStatus::CannotOpen;
        return KindResult<ArchiveStatus>(refused, opened.systemError());
    }
    const SystemResult measured = identityOf(file.get(), identity);
    if (!measured)
        return KindResult<ArchiveStatus>(ArchiveStatus::CannotOpen, measured.systemError());
    const std::uint64_t length = identity.size;
    ui32 directoryOffset = 0;
    ArchiveStatus status = ArchiveStatus::CannotOpen;
    if (!findDirectoryStart(file.get(), length, directoryOffset, status))
        return status;

    // Damaged until every record is read
    RecordReader reader(file.get());
    const ui32 count = reader.u32();
    if (reader.failed())
        return ArchiveStatus::Damaged;
    const std::uint64_t recordRoom = length - directoryOffset - 4;
    if (static_cast<std::uint64_t>(count) * RecordFixedBytes > recordRoom)
        return ArchiveStatus::Damaged;
    if (!allocate(count))
        return KindResult<ArchiveStatus>(ArchiveStatus::OutOfMemory, errorNumber(std::errc::not_enough_memory));
    for (ui32 i = 0; i < count; ++i) {
        if (!readRecord(reader, *this, i)) {
            release();
            return ArchiveStatus::Damaged;
        }
    }
    return count == 0 ? ArchiveStatus::Empty : ArchiveStatus::Loaded;
}

} // namespace qel
