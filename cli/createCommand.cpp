// qel-cli create: a new archive straight from files and folders.
#include "commands.h"
#include "console.h"
#include "rewriting.h"

#include <cstdio>

using namespace qel;

namespace {

// NAME=PATH at its first '='; false when there is none.
bool splitPointerArgument(const std::string& argument, PointerRequest& pointer)
{
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos)
        return false;
    pointer.name = argument.substr(0, equals);
    pointer.path = argument.substr(equals + 1);
    return true;
}

// Why a folder's item was not taken in, for standard error.
std::string skippedText(const SkippedItem& item)
{
    switch (item.reason) {
    case SkippedItem::Reason::NotAFile:
        break;
    case SkippedItem::Reason::PackedFile:
        return "skipped: a packed file (.h4d) is never taken in as an entry";
    case SkippedItem::Reason::LinkOutside:
        return "skipped: a symlink that leads out of the folder" +
               (item.target.empty() ? std::string() : ", to " + shownPath(item.target)) + "; --follow takes it in";
    }
    return "skipped: only the regular files directly in a folder are taken in";
}

} // namespace

// Subfolders, .h4d files and other items of the folders named that are not
// taken in are told on standard error; they do not change the exit status,
// as an archive holds no folders.
int runCreate(const CreateOptions& options)
{
    PlanSettings settings;
    settings.followLinks = options.follow;
    if (!chooseEntryDate(options.date, settings))
        return ExitUsage;
    std::vector<PointerRequest> pointers;
    for (const std::string& argument : options.pointers) {
        PointerRequest pointer;
        if (!splitPointerArgument(argument, pointer)) {
            reportError("--pointer " + shownPath(argument) + ": NAME=PATH expected");
            return ExitUsage;
        }
        pointers.push_back(pointer);
    }
    const ArchivePlan plan = planCreate(options.archive.c_str(), options.inputs, pointers, settings);
    if (plan.problem != PlanProblem::None) {
        reportPlanProblem(plan);
        return ExitFatal;
    }
    for (const SkippedItem& skipped : plan.skipped)
        reportError(shownPath(skipped.path), skippedText(skipped));
    reportCaseTwins(plan);

    RewriteOutcome outcome;
    const int code = writePlannedArchive(plan, nullptr, options.archive, options.quiet, options.jobs,
                                         "nothing was written", outcome);
    if (code == ExitSuccess && !options.quiet)
        printOut("%s: %s written\n", shownPath(options.archive).c_str(), entriesText(outcome.entries).c_str());
    return code;
}
