// What every command shares, for one include: exit codes (exitcodes.h),
// messages and checked output (output.h), texts fit for a terminal or JSON
// (textencoding.h), words for the engine's outcomes (statustexts.h),
// signals and other system calls (system.h) and the progress bar
// (progressbar.h).
#pragma once

#include "exitcodes.h"
#include "output.h"
#include "progressbar.h"
#include "statustexts.h"
#include "system.h"
#include "textencoding.h"
