// Turning the selection options into the archive's selection flags. Names
// and globs are matched as list shows the names: a UTF-8 argument is
// matched against the Latin-1 name it spells.
#pragma once

#include "ArchiveDirectory.h"
#include "commands.h"

#include <string>
#include <vector>

// Sets directory.selected for the entries that selection names (every entry
// when it names nothing) and returns how many are selected. Exact names
// that match no entry are added to unmatched, each once, as given.
qel::ui32 applySelection(qel::ArchiveDirectory& directory, const EntrySelection& selection,
                         std::vector<std::string>& unmatched);

// The first entry in directory order that argument names exactly; false
// when none does.
bool findNamedEntry(const qel::ArchiveDirectory& directory, const std::string& argument, qel::ui32& index);
