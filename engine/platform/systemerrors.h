// Sorting and describing the system's reasons for a failure (see
// base/systemerror.h). The questions are the same on every system; which
// reasons answer them, and the sentences, are the system's.
//
// POSIX: a reason is the errno the failing call set; a full user quota
// (EDQUOT) counts as out of room, a read-only file is EACCES, and the
// sentence is strerror's.
//
// Windows: the C runtime's failures give their errno as well. A Windows
// error code with an errno of the same meaning becomes that errno; any
// other code is carried as windowsErrorBase + code
// (platform/windows/windowserrors.h). Only the errno values a Windows
// code became answer the questions, with the same meanings; a code carried
// above windowsErrorBase (a full disk quota among them) is neither out of
// room nor folder-wide, and FormatMessage gives its sentence. A file
// marked read-only has a reason, and a sentence, of its own.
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
