// Checking an archive: its directory against the file and every entry's
// data against its directory record.
#pragma once

#include "format/archivedirectory.h"
#include "format/extractrules.h"
#include "format/openarchive.h"
#include "base/systemerror.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace qel {

enum class VerifyProblemKind {
    DirectoryDamaged,     // the directory does not fit the file (no entry)
    NameRefused,          // extraction refuses the entry for its name or pointer path (refusal says why)
    NameCut,              // the name is over 255 bytes and was cut when read: extraction refuses the entry
    PathCut,              // the path is over 255 bytes and was cut when read: a pointer entry is refused by extraction
    SharedFile,           // extraction writes this entry's file from the earlier otherEntry, not from this one
    DataOutsideFile,      // offset + size lie past the end of the file (actual: file size)
    DataOverlap,          // the data share bytes with otherEntry's data
    DataInHeader,         // the data share bytes with the header (its bytes: expected up to actual)
    DataInDirectory,      // the data share bytes with the directory (its bytes: expected up to actual)
    StoredSizeMismatch,   // stored data whose size is not the unpacked size
    NotGzip,              // packed data that do not start a gzip stream
    GzipDamaged,          // packed data that do not inflate cleanly (actual: bytes before the damage)
    UnpackedSizeMismatch, // clean gzip data of another unpacked size than the record's
    ReadError,            // the data could not be read
};

struct VerifyProblem {
    VerifyProblemKind kind;
    ui32 entry = 0;
    ui32 otherEntry = 0;
    std::uint64_t expected = 0; // what the directory says
    std::uint64_t actual = 0;   // what was found
    // NameRefused: entryRefusal's answer for the entry in any folder,
    // UnsafeName or WouldNotBuild
    ExtractRefusal refusal = ExtractRefusal::None;
};

// Names Windows cannot give a file: extraction there refuses the entry,
// while it writes it on other systems. Found on every system, as warnings:
// the archive is sound, but not for Windows.
enum class VerifyWarningKind {
    WindowsDeviceName,         // the entry's file would be a device such as CON, NUL or COM1
    WindowsForbiddenCharacter, // its file name holds one of < > : " | ? *
    WindowsCaseCollision,      // its file name differs only in case from that of the earlier otherEntry
};

struct VerifyWarning {
    VerifyWarningKind kind;
    ui32 entry = 0;
    ui32 otherEntry = 0;
};

struct VerifyReport {
    ui32 entries = 0;
    std::uint64_t checkedBytes = 0; // packed bytes inflated
    std::vector<VerifyProblem> problems;
    std::vector<VerifyWarning> warnings; // in entry order
};

// Told the bytes of packed data checked so far and their total; returning
// false stops the check (verifyArchive then ends Stopped).
using VerifyProgress = std::function<bool(std::uint64_t doneBytes, std::uint64_t totalBytes)>;

// How a check ended.
enum class VerifyEnd {
    Checked,    // the report is complete
    Unreadable, // the file cannot be read as an archive at all (status says why)
    Stopped,    // progress stopped the check
};

// Loads the archive at path into directory (which must hold no entries) and
// checks it, problems in entry order, and warns of the files that Windows'
// rules (extraction with windowsFileNames) would refuse, whatever system
// it runs on. A directory that does not fit the file is reported as a
// problem. Unreadable carries the system's reason when the file could not
// be opened (0 otherwise), and status says what openArchive found.
KindResult<VerifyEnd> verifyArchive(EntryDirectory& directory, const char* path, VerifyReport& report,
                                    ArchiveStatus& status, const VerifyProgress& progress = {});

} // namespace qel
