// Plain words for the engine's outcomes.
#include "statustexts.h"

#include "output.h"
#include "platform/systemerrors.h"


using namespace qel;

// Turns status values and system error numbers into phrases that follow a file name in a message.
// openArchiveOrReport joins the parts: it opens the archive, and for a status that is not readable
// reports the phrase under the path and returns false, so callers need only give their exit code.
std::string describeArchiveStatus(ArchiveStatus status, int systemError)
{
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
    }
    // Reached only by a value outside the cases above; without a default label, compilers can warn
    // when a new status is not handled.
    return "cannot be read";
}

bool openArchiveOrReport(ArchiveDirectory& archive, const std::string& path)
{
    int systemError = 0;
    const ArchiveStatus status = openArchive(archive, path.c_str(), systemError);
    if (isReadable(status))
        return true;
    reportError(path, describeArchiveStatus(status, systemError));
    return false;
}

std::string systemReason(int systemError)
{
    // The leading space lets reportFailure append the result directly, without testing for 0.
    return systemError == 0 ? std::string() : std::string(" (") + qel::systemErrorText(systemError) + ")";
}
