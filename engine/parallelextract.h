// Extracting the selected entries of an archive on several threads, with
// the same files and the same list file as extracting them one by one in
// directory order.
#pragma once

#include "ArchiveDirectory.h"

#include <functional>
#include <string>
#include <vector>

enum class ExtractionStart {
    Started,        // the entries were extracted (see the outcome)
    CannotOpen,     // the archive file cannot be opened
    ArchiveChanged, // the archive is not the file that was loaded
    NoListFile,     // the list file cannot be created; nothing was extracted
};

struct ExtractionOutcome {
    std::string listPath;
    ui32 selected = 0;
    ui32 extracted = 0;
    // One flag per entry: 1 when the entry counts as extracted.
    std::vector<unsigned char> extractedEntries;
    // The list file was written in full and moved into place.
    bool listWritten = false;
    // progress asked to stop: the entries extracted so far stay, and the
    // list, which holds their lines, has no end marker.
    bool stopped = false;
};

// Told how many selected entries were handled and how many there are, from
// the calling thread at the start, about ten times a second, and at the
// end; returning false stops the extraction (entries being written are
// dropped).
using ExtractionProgress = std::function<bool(ui32 handled, ui32 total)>;

// Extracts every selected entry of archive (loaded from archivePath, whose
// file must still be the one loaded) with extractEntry into directoryPrefix
// on threads threads, each reading through its own stream, and writes the
// list file <archive name>.h4l there with the lines of the extracted
// entries in directory order. Entries that give the same output file are
// extracted one after the other by one thread, in directory order, so the
// later one wins as it does on one thread. archive.blockProgress is used
// during the call and restored afterwards.
ExtractionStart extractSelected(ArchiveDirectory& archive, const char* directoryPrefix, unsigned threads,
                                ExtractionOutcome& outcome, const ExtractionProgress& progress = {});
