// Plain words for what the engine reports: why an archive could not be
// read, the system's reason for a failure.
#pragma once

#include "ArchiveDirectory.h"
#include "format/openarchive.h"

#include <string>

// Why an archive could not be read, in plain words; unallocatedEntries is
// the directory's after OutOfMemory.
std::string describeArchiveStatus(qel::ArchiveStatus status, int systemError, qel::ui32 unallocatedEntries = 0);
// "not enough memory for " whose "N entries (the memory their directory
// takes)".
std::string notEnoughMemoryText(qel::ui32 entries, const char* whose = "");
// Reads the archive at path into archive; when it cannot be read, says why
// on standard error and returns false.
bool openArchiveOrReport(qel::ArchiveDirectory& archive, const std::string& path);
// " (the system's reason)" when systemError is not 0, else "".
std::string systemReason(int systemError);
