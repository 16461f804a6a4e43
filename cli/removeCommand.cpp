// qel-cli remove: entries taken out of an archive, without extracting it;
// every other entry is copied as it is.
#include "commands.h"
#include "console.h"
#include "rewriting.h"
#include "selection.h"

#include <cstdio>

using namespace qel;

// Entries are matched as extract matches ENTRY; one that matches nothing
// is an error, so a typing mistake never writes an archive.
int runRemove(const RemoveOptions& options)
{
    ArchiveDirectory archive;
    if (!openArchiveOrReport(archive, options.archive))
        return ExitFatal;
    std::vector<std::string> unmatched;
    applySelection(archive, options.selection, unmatched);
    if (!unmatched.empty()) {
        for (const std::string& name : unmatched)
            reportError(options.archive, "no entry is named " + quotedName(name.c_str()) + "; nothing was written");
        return ExitFatal;
    }
    const ArchivePlan plan = planRemove(archive);
    if (plan.problem != PlanProblem::None) {
        reportPlanProblem(plan, &archive);
        return ExitFatal;
    }
    const ui32 removed = static_cast<ui32>(plan.changes.size());
    const ui32 left = static_cast<ui32>(plan.entries.size());
    const std::string shown = shownPath(options.archive);

    if (options.dryRun) {
        for (const PlanChange& change : plan.changes)
            printOut("remove %s\n", quotedName(change.entryName.c_str()).c_str());
        if (!options.quiet)
            printOut("%s: would remove %s (%u left); nothing was written\n", shown.c_str(),
                        entriesText(removed).c_str(), left);
        return ExitSuccess;
    }
    RewriteOutcome outcome;
    // the kept entries are copied as they are packed: one thread, nothing to pack
    const int code = writePlannedArchive(plan, &archive, options.archive, options.quiet, 1,
                                         shown + " was not changed", outcome);
    if (code == ExitSuccess && !options.quiet)
        printOut("%s: %s removed (%u left)\n", shown.c_str(), entriesText(removed).c_str(), left);
    // an archive without entries is valid, but seldom what was meant
    if (code == ExitSuccess && left == 0)
        reportError(shown, "every entry was removed; the archive is now empty (0 entries)");
    return code;
}
