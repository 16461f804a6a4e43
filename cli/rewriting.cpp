// Reporting plans and writing planned archives for create, update and remove.
#include "rewriting.h"

#include "console.h"
#include "ops/failuretexts.h"
#include "platform/systemerrors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace qel;

namespace {

// The sentence for a failure: a data file's failure names the file, any
// other the archive concerned. An archive that another program changed
// while it was rewritten is no longer the old one, so unchanged is not said.
void reportFailure(const RewriteOutcome& outcome, const std::string& target, const std::string& unchanged)
{
    std::string what = outcome.packFailure == PackFailure::OutOfMemory
                           ? notEnoughMemoryText(outcome.unallocatedEntries)
                           : describeRewriteFailure(outcome) + systemReason(outcome.systemError);
    if (outcome.failure != RewriteFailure::TargetChanged)
        what += "; " + unchanged;
    switch (outcome.packFailure) {
    case PackFailure::SourceUnreadable:
    case PackFailure::SourceChanged:
    case PackFailure::PackFailed:
        reportError(shownPath(outcome.file), "the data file " + what);
        return;
    default:
        reportError(shownPath(outcome.file.empty() ? target : outcome.file), what);
        return;
    }
}

// text as a date: decimal digits alone, at most 4294967295.
bool readSeconds(const std::string& text, ui32& seconds)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    std::uint64_t value = 0;
    for (const char digit : text) {
        value = value * 10 + static_cast<unsigned>(digit - '0');
        if (value > 0xFFFFFFFFu)
            return false;
    }
    seconds = static_cast<ui32>(value);
    return true;
}

// Names every entry of source whose name or path was cut when it was read,
// which the plan would have had to copy.
void reportCutEntries(const ArchivePlan& plan, const ArchiveDirectory& source)
{
    for (const ui32 entry : plan.cutEntries) {
        const bool nameCut = nameWasCut(source, entry);
        const bool pathCut = pathWasCut(source, entry);
        const char* what = nameCut && pathCut ? "name and path are" : nameCut ? "name is" : "path is";
        reportError(shownPath(plan.file), "entry " + std::to_string(entry) + " " +
                                              quotedName(source.names[entry].data()) + ": its " + what +
                                              " longer than 255 bytes and was cut when the archive was read");
    }
}

} // namespace

bool chooseEntryDate(const std::vector<std::string>& date, PlanSettings& settings)
{
    const char* fromEnvironment = std::getenv("SOURCE_DATE_EPOCH");
    const bool given = !date.empty();
    if (!given && (!fromEnvironment || *fromEnvironment == '\0'))
        return true;
    const std::string text = given ? date.back() : fromEnvironment;
    ui32 seconds = 0;
    if (!readSeconds(text, seconds)) {
        reportError(given ? "--date" : "SOURCE_DATE_EPOCH",
                    quotedArgument(text) + " is no date: a whole number of seconds since 1970, from 0 to "
                    "4294967295, is expected");
        return false;
    }
    settings.date = seconds;
    return true;
}

void reportPlanProblem(const ArchivePlan& plan, const ArchiveDirectory* source)
{
    if (plan.problem == PlanProblem::CutEntries && source)
        reportCutEntries(plan, *source);
    std::string what = describePlanProblem(plan.problem);
    if (plan.problem == PlanProblem::SameName)
        what += " " + shownPath(plan.otherFile) + ": " + quotedName(plan.entryName.c_str());
    if (plan.problem == PlanProblem::RefusedName || plan.problem == PlanProblem::BadPointer)
        what += ": " + describeNameFault(plan.nameFault);
    if (plan.systemError != 0)
        what += std::string(": ") + qel::systemErrorText(plan.systemError);
    reportError(shownPath(plan.file), what + "; nothing was written");
}

int writePlannedArchive(const ArchivePlan& plan, const ArchiveDirectory* source, const std::string& target,
                        bool quiet, unsigned jobs, const std::string& unchanged, RewriteOutcome& outcome)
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
    outcome = rewriteArchive(plan.entries, source, target.c_str(), told, [](std::uint64_t) { return !interrupted(); },
                             jobs);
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
