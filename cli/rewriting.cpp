// Reporting plans and writing planned archives for create, update and remove.
#include "rewriting.h"

#include "console.h"

#include <cstdio>
#include <cstring>

using namespace qel;

namespace {

std::string systemReason(int systemError)
{
    return systemError == 0 ? std::string() : std::string(" (") + std::strerror(systemError) + ")";
}

// The sentence for a failure: a data file's failure names the file, any
// other the archive concerned. An archive that another program changed
// while it was rewritten is no longer the old one, so unchanged is not said.
void reportFailure(const RewriteOutcome& outcome, const std::string& target, const std::string& unchanged)
{
    std::string what = describeRewriteFailure(outcome.failure) + systemReason(outcome.systemError);
    if (outcome.failure != RewriteFailure::TargetChanged)
        what += "; " + unchanged;
    switch (outcome.failure) {
    case RewriteFailure::FileUnreadable:
    case RewriteFailure::FileChanged:
    case RewriteFailure::PackFailed:
        reportError(shownPath(outcome.file), "the data file " + what);
        return;
    default:
        reportError(shownPath(outcome.file.empty() ? target : outcome.file), what);
        return;
    }
}

} // namespace

void reportPlanProblem(const ArchivePlan& plan)
{
    std::string what = describePlanProblem(plan.problem);
    if (plan.problem == PlanProblem::SameName)
        what += " " + shownPath(plan.otherFile) + ": " + quotedName(plan.entryName.c_str());
    if (plan.systemError != 0)
        what += std::string(": ") + std::strerror(plan.systemError);
    reportError(shownPath(plan.file), what + "; nothing was written");
}

int writePlannedArchive(const ArchivePlan& plan, const ArchiveDirectory* source, const std::string& target,
                        bool quiet, const std::string& unchanged, RewriteOutcome& outcome)
{
    ProgressBar packBar("pack", quiet);
    ProgressBar writeBar("write", quiet);
    RewriteProgress told;
    told.phaseStarted = [&packBar](RewritePhase phase, ui32) {
        if (phase == RewritePhase::Write)
            packBar.clear();
    };
    // also asked once the new archive is synced, before it replaces the
    // old one: a signal that came during the sync still stops the command
    told.entryDone = [&packBar, &writeBar](RewritePhase phase, ui32 done, ui32 steps) {
        if (phase != RewritePhase::Finish)
            (phase == RewritePhase::Pack ? packBar : writeBar).show(done, steps);
        return !interrupted();
    };
    outcome = rewriteArchive(plan.entries, source, target.c_str(), told, [](std::uint64_t) { return !interrupted(); });
    packBar.clear();
    writeBar.clear();
    switch (outcome.status) {
    case RewriteOutcome::Status::Written:
        return ExitSuccess;
    case RewriteOutcome::Status::Stopped:
        return interruptExitCode();
    case RewriteOutcome::Status::Failed:
        break;
    }
    reportFailure(outcome, target, unchanged);
    return ExitFatal;
}

std::string entriesText(ui32 count)
{
    return std::to_string(count) + (count == 1 ? " entry" : " entries");
}
