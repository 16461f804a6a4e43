// Windows' error codes in the engine's error model (base/systemerror.h):
// a code with an errno of the same meaning becomes that errno, so the
// floors above compare reasons alike on every system; any other code is
// carried as windowsErrorBase + code, and systemErrorText gives Windows'
// own sentence for it.
#pragma once

namespace qel {

constexpr int windowsErrorBase = 0x40000000;

// The systemError for a Windows error code (GetLastError()); 0 stays 0.
int systemErrorFromWindows(unsigned long code);
// systemErrorFromWindows(GetLastError()).
int lastSystemError();
// The systemError for a C runtime failure: errno as it is.
int lastRuntimeError();

} // namespace qel
