// A whole build from a list file, as the window runs it, for tests, benches
// and fuzzers.
#pragma once

#include "buildarchive.h"

#include <string>

// Builds the archive the list at listPath names, line after line on this
// thread, stopping at the first failure as the window does. True when the
// new archive was put in place; built then holds its entry count.
inline bool buildFromList(const std::string& listPath, ui32* built = nullptr)
{
    const BuildOutcome outcome = buildArchive(listPath.c_str(), BuildArchiveOptions());
    if (built && outcome.status == BuildOutcome::Status::Built)
        *built = outcome.entries;
    return outcome.status == BuildOutcome::Status::Built;
}
