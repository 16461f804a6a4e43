// What reading an archive's directory found.
#pragma once

namespace qel {

enum class ArchiveStatus {
    Loaded,       // the directory holds at least one entry
    Empty,        // a sound archive whose directory holds no entries
    PathTooLong,  // the path has more than 255 bytes
    CannotOpen,   // the file cannot be opened (systemError tells why)
    NotRegular,   // a directory, FIFO, device or socket
    NotArchive,   // the file does not start with the archive magic
    Damaged,      // the magic is there, but the directory does not fit the file
    Changed,      // the file changed on disk while it was being read
    OutOfMemory,  // the memory for the entries the directory holds cannot be had
};

} // namespace qel
