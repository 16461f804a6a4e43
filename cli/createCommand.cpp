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

} // namespace

// Subfolders and other items of the folders named are told on standard
// error; they do not change the exit status, as an archive holds no folders.
int runCreate(const CreateOptions& options)
{
    std::vector<PointerRequest> pointers;
    for (const std::string& argument : options.pointers) {
        PointerRequest pointer;
        if (!splitPointerArgument(argument, pointer)) {
            reportError("--pointer " + shownPath(argument) + ": NAME=PATH expected");
            return ExitUsage;
        }
        pointers.push_back(pointer);
    }
    const ArchivePlan plan = planCreate(options.archive.c_str(), options.inputs, pointers);
    if (plan.problem != PlanProblem::None) {
        reportPlanProblem(plan);
        return ExitFatal;
    }
    for (const std::string& skipped : plan.skipped)
        reportError(shownPath(skipped), "skipped: only the regular files directly in a folder are taken in");

    RewriteOutcome outcome;
    const int code = writePlannedArchive(plan, nullptr, options.archive, options.quiet, options.jobs,
                                         "nothing was written", outcome);
    if (code == ExitSuccess && !options.quiet)
        std::printf("%s: %s written\n", shownPath(options.archive).c_str(), entriesText(outcome.entries).c_str());
    return code;
}
