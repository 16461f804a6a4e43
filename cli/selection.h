// Turning the selection options into the archive's selection flags.
#pragma once

#include "ArchiveDirectory.h"
#include "commands.h"

#include <string>
#include <vector>

// Sets directory.selected for the entries that selection names (every entry
// when it names nothing) and returns how many are selected. Exact names
// that match no entry are added to unmatched.
qel::ui32 applySelection(qel::ArchiveDirectory& directory, const EntrySelection& selection,
                    std::vector<std::string>& unmatched);
