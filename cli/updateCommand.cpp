// qel-cli update: files replace entries of an archive or are added to it,
// without extracting it; every other entry is copied as it is.
#include "commands.h"
#include "console.h"
#include "rewriting.h"

#include <cstdio>

using namespace qel;

// Plans the whole update first, then either prints the plan or has it written. The date is settled
// before the archive is opened, so a bad one ends as a usage error. The archive serves both
// planUpdate and writePlannedArchive, which copies the kept entries from it, so it has to outlive
// the write.
int runUpdate(const UpdateOptions& options)
{
    PlanSettings settings;
    if (!chooseEntryDate(options.date, settings))
        return ExitUsage;
    ArchiveDirectory archive;
    if (!openArchiveOrReport(archive, options.archive))
        return ExitFatal;
    const ArchivePlan plan = planUpdate(archive, options.files, settings);
    if (plan.problem != PlanProblem::None) {
        reportPlanProblem(plan, &archive);
        return ExitFatal;
    }
    // Case twins are only warned about: the command goes on, and a dry run gives the warning too.
    reportCaseTwins(plan);
    ui32 replaced = 0;
    for (const PlanChange& change : plan.changes)
        replaced += change.kind == PlanChange::Kind::Replace ? 1 : 0;
    // Each change that is not a Replace counts as added: five changes with two replacements give
    // three.
    const ui32 added = static_cast<ui32>(plan.changes.size()) - replaced;
    const std::string shown = shownPath(options.archive);

    if (options.dryRun) {
        for (const PlanChange& change : plan.changes)
            printOut("%s %s from %s\n", change.kind == PlanChange::Kind::Replace ? "replace" : "add",
                        quotedName(change.entryName.c_str()).c_str(), shownPath(change.file).c_str());
        if (!options.quiet)
            printOut("%s: would replace %s and add %u; nothing was written\n", shown.c_str(),
                        entriesText(replaced).c_str(), added);
        return ExitSuccess;
    }
    RewriteOutcome outcome;
    const int code = writePlannedArchive(plan, &archive, options.archive, options.quiet, options.jobs,
                                         shown + " was not changed", outcome);
    // A failure has already been reported by writePlannedArchive, and outcome.entries is read only
    // after success, when outcome is filled.
    if (code == ExitSuccess && !options.quiet)
        printOut("%s: %s replaced, %u added (%s)\n", shown.c_str(), entriesText(replaced).c_str(), added,
                    entriesText(outcome.entries).c_str());
    return code;
}
