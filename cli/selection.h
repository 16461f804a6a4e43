// Turning the selection options into the archive's selection flags. Names
// and globs are matched as list shows the names: a UTF-8 argument is
// matched against the Latin-1 name it spells.
#pragma once

#include "ArchiveDirectory.h"
#include "commands.h"

#include <string>
#include <vector>

// True when selection names entries by type, pointer, glob or name; false
// when it names nothing and so takes every entry.
bool namesEntries(const EntrySelection& selection);

// Sets directory.selected for the entries that selection names (every entry
// when it names nothing) and returns how many are selected. Exact names
// that match no entry are added to unmatched, each once, as given.
qel::ui32 applySelection(qel::ArchiveDirectory& directory, const EntrySelection& selection,
                         std::vector<std::string>& unmatched);

// The first entry in directory order that argument names exactly; false
// when none does.
bool findNamedEntry(const qel::ArchiveDirectory& directory, const std::string& argument, qel::ui32& index);

// Tells on standard error, naming archivePath, why a command that would
// work on the selected entries has none: the archive holds no entry, or
// the selection names none of them; what is "extract" or "list".
void reportNothingSelected(const qel::ArchiveDirectory& directory, const std::string& archivePath,
                           const char* what);
