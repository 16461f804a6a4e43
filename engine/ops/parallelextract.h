// The extraction of the selected entries of a loaded archive: the files,
// the list file beside them, and what became of every entry. With
// options.threads 1 it runs on the calling thread, entry after entry, and
// starts no thread; with more it writes entries on that many threads.
// Either way it gives the same files and the same list.
#pragma once

#include "format/archivedirectory.h"
#include "format/extractrules.h"
#include "ops/failuretexts.h"
#include "platform/filenamerules.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qel {

enum class ExtractionStart {
    Started,            // the entries were extracted (see the outcome)
    CannotOpen,         // the archive file cannot be opened
    ArchiveChanged,     // the archive is not the file that was loaded
    ArchiveNameRefused, // a build would refuse the archive's file name as its list's line 2, or the
                        // list's Latin-1 cannot spell it
    NoListFile,         // the list file cannot be created; nothing was extracted
};

// What the list file becomes when the extraction is stopped.
enum class ListAfterStop {
    KeepPrevious,     // the list file that was there stays as it was (no list is made)
    WithoutEndMarker, // the lines of the entries extracted so far, without "[End]"
};

struct ExtractionOptions {
    // 1: every entry on the calling thread, in directory order, and the
    // caller's blockProgress runs inside long entries.
    unsigned threads = 1;
    ListAfterStop listAfterStop = ListAfterStop::KeepPrevious;
    // Stop at the first file that cannot be written for a reason every
    // later one would meet too (a full disk or quota, a read-only, missing
    // or forbidden folder), instead of trying every entry; the list file
    // is then left as it was.
    bool stopAtFolderFailure = false;
    // Read each entry of up to 64 MiB in one piece and inflate a clean
    // gzip member in one call (libdeflate), which gives the same files
    // faster but holds an entry in memory; false streams every entry
    // through zlib in blocks of 0x8000 bytes, in constant memory.
    bool inflateWhole = false;
    // A file or symlink that already has an entry's file name stays as it
    // is (the user's edit, say): the entry keeps its list line but counts
    // as kept, not as extracted. An existing list file stays too, and the
    // new list is not written. False replaces them.
    bool keepExistingFiles = false;
    // Each file written gets the entry's date as its modification time;
    // false leaves it the time of writing.
    bool entryDatesAsFileTimes = false;
    // Windows' rules on file names: an entry whose file would be a device
    // name, hold one of < > : " | ? * or end in '.' or ' ' is refused, and
    // so is one whose file name differs only in case from an earlier
    // entry's (CaseCollision), as one of the same name is. On by default
    // where the program runs on Windows only.
    bool windowsFileNames = qel::windowsFileNames;
    // How long the list's path and each entry's file's path may be:
    // Buffers refuses an entry whose file's path is over 255 bytes
    // (PathTooLong) and the whole extraction when the list's is, as the
    // window's buffers do; System lets the system decide, entry by entry.
    PathLimit pathLimit = PathLimit::Buffers;
};

struct ExtractionStep {
    ui32 handled = 0;   // selected entries handled so far
    ui32 extracted = 0; // of which counted as extracted
    ui32 total = 0;     // selected entries
};

// Told how far the extraction is, from the calling thread: at the start,
// then after every entry on one thread or about ten times a second on
// several, and at the end. Returning false stops the extraction: on one
// thread after the entry just handled, on several at once (entries being
// written are dropped).
using ExtractionProgress = std::function<bool(const ExtractionStep& step)>;

struct ExtractionOutcome {
    std::string listPath;
    ui32 selected = 0;
    ui32 extracted = 0;
    // One flag per entry: 1 when the entry counts as extracted.
    std::vector<unsigned char> extractedEntries;
    // With ExtractionOptions::keepExistingFiles, one flag per entry: 1 when
    // a file of its name was there and stays; kept counts them.
    std::vector<unsigned char> keptEntries;
    ui32 kept = 0;
    // Per extracted entry: what was wrong with its data, whose file holds
    // what could be unpacked (writtenBytes bytes).
    std::vector<DataFault> dataFaults;
    std::vector<std::uint64_t> writtenBytes;
    // Per entry: why a selected entry was not extracted. None for the
    // extracted ones, those not selected, and those a stop left unhandled.
    std::vector<ExtractRefusal> refusals;
    // Per entry: the system's reason when its file could not be
    // read or written, else 0.
    std::vector<int> systemErrors;
    // The reason a folder-wide failure stopped the extraction (see
    // ExtractionOptions::stopAtFolderFailure), else 0; folderFailureEntry
    // is the entry it struck.
    int folderFailure = 0;
    ui32 folderFailureEntry = 0;
    // After ExtractionStart::CannotOpen: why the archive could not be
    // opened again, when the system said.
    int archiveError = 0;
    // After ExtractionStart::NoListFile: why the list file could not be
    // created, when the system said (a read-only list file of that name).
    int listError = 0;
    // The list file was written in full and moved into place.
    bool listWritten = false;
    // With ExtractionOptions::keepExistingFiles: a list file was there, so
    // the new one was not written.
    bool listKept = false;
    // progress asked to stop: the entries extracted so far stay; the list
    // is what options.listAfterStop says.
    bool stopped = false;
};

// Extracts every selected entry of archive (loaded from archivePath, whose
// file must still be the one loaded) into directoryPrefix and writes the
// list file <archive name>.h4l there, with the lines of the extracted (and
// kept) entries in directory order. Every list it writes builds, untouched,
// into an archive of every entry it lists: entries whose line would not
// build, whose file would take the list's or the archive's name, or that
// would write the file an earlier selected entry writes, are not extracted
// (no file, no line, not counted); with options.windowsFileNames so are
// entries whose file Windows cannot hold or whose file name differs from an
// earlier one's only in case. An archive whose file name a list
// cannot carry is not extracted at all. An earlier entry's file is also one
// that the folder finds under the later entry's file name, as a folder that
// does not tell upper from lower case does; whatever the thread count, the
// earlier entry in directory order keeps it. archive.blockProgress is
// replaced during the call on several threads and restored afterwards.
ExtractionStart extractSelected(ArchiveDirectory& archive, const char* directoryPrefix,
                                const ExtractionOptions& options, ExtractionOutcome& outcome,
                                const ExtractionProgress& progress = {});

} // namespace qel
