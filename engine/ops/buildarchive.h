// The build: a new archive from a list file and the data files beside it,
// in three phases (pack every listed file, write the header and directory,
// append the packed files), with the outcome told as a value. With
// options.threads 1 it runs on the calling thread, line after line, and
// starts no thread; with more it packs on that many threads. Either way
// it gives the same archive, byte for byte.
#pragma once

#include "format/archivedirectory.h"
#include "format/listrules.h"
#include "ops/phaserun.h"
#include "platform/filenamerules.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qel {

enum class BuildPhase {
    List,   // reading the list's header
    Pack,   // phase 1: every line becomes an entry and its packed file
    Header, // phase 2: the new archive's header and directory
    Append, // phase 3: the packed files appended
    Finish, // the complete archive put in place
};

enum class BuildFailure {
    None,
    ListUnreadable, // the list cannot be opened or read (systemError), or is no regular file (see listRefusal)
    NotAList,       // its header is refused (see listRefusal)
    Pack,           // a line or its data file could not become an entry (see packFailure)
    CannotCreate,   // the new archive cannot be created (systemError)
    AppendFailed,   // a packed file is missing or changed, or the archive could not be written (systemError)
    CannotFinish,   // the complete archive could not be written out or put in place (systemError)
};

enum class BuildStatus { Built, Stopped, Failed };

struct BuildArchiveOptions {
    // 1: readListEntry for one line after the other, on the calling
    // thread; more: the parallel packer on that many threads.
    unsigned threads = 1;
    // After a failure or a stop, remove the packed files the build made;
    // otherwise they stay in the list's folder.
    bool removePackedFiles = false;
    // Pack into working files beside the list (see workingfiles.h) instead
    // of packed files in its folder: where the file system has unnamed
    // files, not even a killed build leaves a file there, and where it has
    // none, the next run that makes a working folder there removes what a
    // killed one left. Lines that share a packed file end the build as
    // they do through packed files. With packInMemory the smaller files
    // are packed in memory first. Packs through the parallel packer also
    // on one thread; the archive is the same, byte for byte.
    bool packIntoWorkingFiles = false;
    // Pack data files of up to 1 MiB in memory (up to 256 MiB in all) and
    // append them from there, instead of writing and reading back a packed
    // file for each; the lines of a packed file that several lines share,
    // larger files, and those past the limit still get packed files. The
    // archive is the same, byte for byte. Packs through the parallel packer
    // also on one thread.
    bool packInMemory = false;
    // Line 2 and the data lines must name files Windows can hold (no
    // device name, none of < > : " | ? *, no '.' or ' ' at the end), as
    // they must where the build runs on Windows.
    bool windowsFileNames = qel::windowsFileNames;
    // With windowsFileNames, refuse a data line whose entry name differs
    // only in case from an earlier line's (PackFailure::CaseTwin): Windows
    // takes their files for one, and extraction refuses the later entry.
    bool refuseCaseTwins = false;
    // Refuse a list whose line 3 reads as a count of 0 (no leading digits,
    // "0", "0x10") while entry lines follow, with the refusal
    // UncountedLines, rather than build an archive without entries.
    bool refuseUncountedLines = false;
    // Pack a data file that is a symlink leading out of the list's folder
    // (see folderlinks.h); otherwise its line fails the build
    // (PackFailure::LinkOutside), before the file is opened.
    bool followLinks = false;
    // How long the list's path, the archive's and the data and packed
    // files' may be: Buffers refuses those over 255 bytes, as the window's
    // buffers do; System lets the system decide.
    PathLimit pathLimit = PathLimit::Buffers;
};

// phaseStarted is told when the packing and the appending begin, with their
// number of steps: the list's count, then the entries read. entryDone is
// told after every entry of those phases, with the entries done and the
// steps (on several threads: at least ten times a second); returning false
// stops the build there. Either may be empty.
using BuildProgress = PhaseProgress<BuildPhase>;

// status, phase, failure, packFailure, entry, file (the list, a data file,
// a packed file or the archive) and systemError: see PhaseOutcome.
struct BuildOutcome : PhaseOutcome<BuildPhase, BuildFailure, BuildStatus> {
    ui32 line = 0; // the failed entry's line in the list (entry + 4) when a line is concerned, else 0
    std::string archivePath; // the archive the list names, once its header was read
    std::string countLine;   // line 3 of the list, once it was read
    ListHeaderRefusal listRefusal = ListHeaderRefusal::None; // why the list's header was refused
    ListLineRefusal lineRefusal = ListLineRefusal::None;     // PackFailure::BadLine: why the line was refused
    std::string linkTarget; // PackFailure::LinkOutside: where the data file leads, when that can be told
    ui32 entries = 0;        // entries of the built archive
    // Lines between the last entry line the count takes and "[End]" (or the
    // end of the file), blank lines not counted: a list whose count was not
    // raised when lines were added. The build reads no entry from them.
    // With UncountedLines, the entry lines that follow line 3.
    ui32 ignoredLines = 0;
    // The built archive replaced a regular file of its name, of
    // replacedBytes bytes: a list extracted into the archive's own folder
    // builds over the archive it came from.
    bool replacedArchive = false;
    std::uint64_t replacedBytes = 0;
};

// Builds the archive that the list at listPath names, into the list's
// folder. The new archive replaces an archive of that name only once it is
// complete; after a failure or a stop an existing archive is as it was.
// block runs inside long packs and appends (about every megabyte); when it
// returns false the entry under way is dropped and the build is stopped.
BuildOutcome buildArchive(const char* listPath, const BuildArchiveOptions& options, const BuildProgress& progress = {},
                          const BlockProgress& block = {});

} // namespace qel
