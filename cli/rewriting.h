// What create, update and remove share: telling why a plan cannot be
// carried out, and writing the archive with a progress bar and Ctrl-C.
#pragma once

#include "rewriteplan.h"

#include <string>


// Says on standard error why plan cannot be carried out; nothing was
// written.
void reportPlanProblem(const qel::ArchivePlan& plan);

// Writes plan's archive to target (keeping entries of source, which may be
// null). On success returns ExitSuccess with outcome filled; otherwise says
// on standard error what failed (ending with unchanged, such as "data.h4r
// was not changed", unless another program changed the archive meanwhile)
// and returns the exit code.
int writePlannedArchive(const qel::ArchivePlan& plan, const qel::ArchiveDirectory* source,
                        const std::string& target, bool quiet, const std::string& unchanged,
                        qel::RewriteOutcome& outcome);

// "1 entry" or "N entries".
std::string entriesText(qel::ui32 count);
