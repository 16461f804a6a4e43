// Writing an archive from a plan: the new archive's entries in order, each
// kept from a loaded archive, made from a data file, or a pointer entry.
// A kept entry's stored bytes and directory record are copied as they are
// (name, path, type, date, extra value, compression code, unpacked size;
// only the offset moves), never unpacked and packed again. A data file
// becomes the entry that a list line naming it gives in a build: the same
// name, type, packing and record, but for the date the plan gives it. The new archive is written beside its
// target and put in place only once it is complete, so the old archive
// stays as it was after any failure or stop. The data files are packed on
// one thread or several into memory and unnamed working files (see
// workingfiles.h), never into files a killed process would leave; the
// archive is the same, byte for byte, whatever the thread count. Rewriting
// an archive in place replaces the file a symlink leads to, not the link,
// and never a file that another program changed or put at the archive's
// name meanwhile.
#pragma once

#include "format/archivedirectory.h"
#include "ops/phaserun.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qel {

struct PlannedEntry {
    enum class Kind {
        Kept,    // entry keptIndex of the source archive
        File,    // the data file at file, as the data line name names it
        Pointer, // the entry a list line "name|path" gives: no data
    };
    Kind kind = Kind::Kept;
    ui32 keptIndex = 0;
    std::string file; // File: the path the data file is read from
    // File: the file's name as the archive spells it (Latin-1), from which
    // the entry takes its name and type; Pointer: the name part of the line
    std::string name;
    std::string path;
    ui32 date = 0; // File, Pointer: the entry's date, seconds since 1970
};

// The new archive's entries, in directory order.
using RewritePlan = std::vector<PlannedEntry>;

enum class RewritePhase {
    Source, // opening the loaded archive again
    Pack,   // every data file packed, every entry laid out
    Header, // the new archive's header and directory
    Write,  // every entry's data written behind the directory
    Finish, // the complete archive put in place
};

enum class RewriteFailure {
    None,
    SourceUnreadable, // the source archive cannot be opened again (systemError)
    SourceChanged,    // the source archive changed on disk since it was loaded
    TargetChanged,    // the archive changed on disk, or another file took its name, while the new one was written
    SourceDamaged,    // a kept entry's data reach past the end of the source archive
    BadEntry,         // no such source entry or one whose name or path load cut, or a name, path or data file a
                      // list line could not carry
    Pack,             // a data file could not become an entry, or the archive would pass 4 GiB (see packFailure)
    CannotCreate,     // the new archive cannot be made (systemError)
    WriteFailed,      // writing the new archive failed (systemError)
    CannotFinish,     // the complete archive could not be written out or put in place (systemError)
    ReadFailed,       // reading the source archive failed (systemError)
};

enum class RewriteStatus { Written, Stopped, Failed };

// phaseStarted is told when the packing and the writing begin, with their
// number of steps (the plan's entries); entryDone after every entry of
// those phases, with the entries done and the steps, and once with Finish
// (done and steps both the entries) when the new archive is complete and on
// the disk, right before it takes the old one's place; returning false
// stops the rewrite there. Either may be empty.
using RewriteProgress = PhaseProgress<RewritePhase>;

// status, phase, failure, packFailure, entry (of the plan), file (the
// source, a data file or the new archive) and systemError: see
// PhaseOutcome.
struct RewriteOutcome : PhaseOutcome<RewritePhase, RewriteFailure, RewriteStatus> {
    ui32 entries = 0;        // entries of the archive written
    std::uint64_t bytes = 0; // its size in bytes
};

// Writes the archive of plan to targetPath. source is the loaded archive
// that Kept entries come from, or null when the plan keeps none; it is
// opened again and refused when it is no longer the file it was loaded
// from, unchanged. targetPath may lead to source's own file: the old
// archive is read until the new one replaces it. Such a rewrite in place
// replaces the file that targetPath leads to (a symlink, or a chain of
// them, stays as it is), and only while that file is still the one loaded,
// unchanged (device, inode, size, modification time to the nanosecond);
// otherwise the new archive is discarded and whatever stands there is kept
// (TargetChanged). That last look comes right before the rename; a change
// between the two cannot be seen. Data files are packed on threads threads
// (0 counts as 1), into memory and working files beside the file replaced
// that vanish on every way out, a kill included. block runs inside long
// packs and copies (about every megabyte), from every packing thread and
// possibly at once; returning false stops the rewrite. Size limits are the
// build's: 255-byte names and paths, and no byte of the archive past 4 GiB.
RewriteOutcome rewriteArchive(const RewritePlan& plan, const EntryDirectory* source, const char* targetPath,
                              const RewriteProgress& progress = {}, const BlockProgress& block = {},
                              unsigned threads = 1);

} // namespace qel
