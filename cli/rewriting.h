// What create, update and remove share: telling why a plan cannot be
// carried out, and writing the archive with a progress bar and Ctrl-C.
#pragma once

#include "ArchiveDirectory.h"
#include "ops/rewriteplan.h"

#include <string>
#include <vector>

// Sets the date of every entry made: the value of --date (date, empty when
// it was not given), else SOURCE_DATE_EPOCH when it is set and not empty;
// with neither, settings.date stays unset and each file gives its own.
// False, said on standard error, when the value that counts is no whole
// number of seconds from 0 to 4294967295.
bool chooseEntryDate(const std::vector<std::string>& date, qel::PlanSettings& settings);


// Says on standard error why plan cannot be carried out, with the rule a
// refused name breaks, or each entry of source (the archive planned from)
// that cannot be kept; nothing was written.
void reportPlanProblem(const qel::ArchivePlan& plan, const qel::ArchiveDirectory* source = nullptr);
// Warns on standard error of each entry plan makes whose name differs only
// in case from an earlier entry's (made on a system that tells them apart).
void reportCaseTwins(const qel::ArchivePlan& plan);

// Writes plan's archive to target (keeping entries of source, which may be
// null), packing on jobs threads. On success returns ExitSuccess with
// outcome filled; otherwise says on standard error what failed (ending with
// unchanged, such as "data.h4r was not changed", unless another program
// changed the archive meanwhile) and returns the exit code.
int writePlannedArchive(const qel::ArchivePlan& plan, const qel::ArchiveDirectory* source,
                        const std::string& target, bool quiet, unsigned jobs, const std::string& unchanged,
                        qel::RewriteOutcome& outcome);

// "1 entry" or "N entries".
std::string entriesText(qel::ui32 count);
