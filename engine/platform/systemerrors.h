// Sorting and describing the system's reasons for a failure (see
// base/systemerror.h), whose numbers and meanings are the platform's.
#pragma once

#include <string>

namespace qel {

// True for a reason that only writing gives: the disk or the user's quota
// is full, or the file would pass the largest size allowed.
bool isOutOfRoom(int systemError);
// True for a reason that every later file written into the same folder
// would meet too: the disk or quota is full, the file system is read-only,
// the folder is gone or no folder, or writing there is not allowed.
bool isFolderWide(int systemError);
// The reason given for an output refused because the file it would
// replace is marked read-only (see isReadOnlyFile).
int readOnlyFileError();
// The system's own sentence for a reason, for a message ("No space left on
// device").
std::string systemErrorText(int systemError);

} // namespace qel
