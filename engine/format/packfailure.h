// Why a list line or a data file did not become a packed entry: the
// failures that packing one entry meets, named once for the packing step,
// the parallel packer, the build and the rewrite.
#pragma once

namespace qel {

enum class PackFailure {
    None,
    BadLine,           // no line to read, a line over 254 characters, or one naming what the build refuses
    SourceUnreadable,  // the data file is missing, not a regular file, or cannot be read
    SourceChanged,     // the data file grew or shrank while it was packed
    PackFailed,        // reading the data file or writing its packed data failed, or progress stopped it
    TooLarge,          // a data file of 4 GiB or more, or an archive that would pass 4 GiB
    WorkingFileFailed, // writing the packed data into a working file, or reading them back, failed
    OutOfMemory,       // the memory for the archive's entries cannot be had (unallocatedEntries says for how many)
    LinkOutside,       // the data file is a symlink that leads out of the list's folder
};

// Whether the failure is the data file's own, so that a message names it.
constexpr bool isDataFileFailure(PackFailure failure)
{
    return failure == PackFailure::SourceUnreadable || failure == PackFailure::SourceChanged ||
           failure == PackFailure::PackFailed || failure == PackFailure::LinkOutside;
}

} // namespace qel
