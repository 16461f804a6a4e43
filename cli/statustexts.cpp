// Plain words for the engine's outcomes.
#include "statustexts.h"

#include "output.h"
#include "platform/systemerrors.h"

#include <cstdio>

using namespace qel;

namespace {

// bytes in MiB or GiB, with one decimal.
std::string memoryAmount(std::uint64_t bytes)
{
    constexpr double MiB = 1024.0 * 1024.0;
    // From 2^30 bytes up the amount is in GiB: 1610612736 gives "1.5 GiB", while one byte less
    // than 2^30 rounds to "1024.0 MiB".
    const bool gib = bytes >= (std::uint64_t(1) << 30);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes) / (gib ? 1024.0 * MiB : MiB),
                  gib ? "GiB" : "MiB");
    return text;
}

} // namespace

// whose is joined directly to the count, so it has to bring its own trailing space, as "the
// directory's " does.
std::string notEnoughMemoryText(ui32 entries, const char* whose)
{
    return "not enough memory for " + std::string(whose) + std::to_string(entries) +
           (entries == 1 ? " entry (" : " entries (") + memoryAmount(ArchiveDirectory::entryArrayBytes(entries)) +
           ")";
}

std::string describeArchiveStatus(ArchiveStatus status, int systemError, ui32 unallocatedEntries)
{
    // There is no default: a status without a case leaves the switch and gets the general text
    // after it. systemError matters only for CannotOpen, and unallocatedEntries only for
    // OutOfMemory.
    switch (status) {
    case ArchiveStatus::Loaded:
    case ArchiveStatus::Empty:
        return "read";
    case ArchiveStatus::PathTooLong:
        return "the path is longer than 255 bytes";
    case ArchiveStatus::CannotOpen:
        return systemError != 0 ? std::string("cannot be opened: ") + qel::systemErrorText(systemError) : "cannot be opened";
    case ArchiveStatus::NotRegular:
        return "is not a regular file";
    case ArchiveStatus::NotArchive:
        return "is not a h4r archive (it does not start with the archive's magic number)";
    case ArchiveStatus::Damaged:
        return "is damaged: its directory does not fit in the file (truncated or overwritten)";
    case ArchiveStatus::Changed:
        return "changed on disk while it was being read";
    case ArchiveStatus::OutOfMemory:
        return notEnoughMemoryText(unallocatedEntries, "the directory's ");
    }
    return "cannot be read";
}

bool openArchiveOrReport(ArchiveDirectory& archive, const std::string& path)
{
    // archive is still read when opening fails: its unallocatedEntries gives the count for the
    // out-of-memory text.
    const KindResult<ArchiveStatus> opened = openArchive(archive, path.c_str());
    if (isReadable(opened.kind()))
        return true;
    reportError(path, describeArchiveStatus(opened.kind(), opened.systemError(), archive.unallocatedEntries));
    return false;
}

std::string systemReason(int systemError)
{
    // The leading space is part of the text and 0 gives an empty string, so a caller such as
    // reportFailure can append the result without testing the error first.
    return systemError == 0 ? std::string() : std::string(" (") + qel::systemErrorText(systemError) + ")";
}
