// The sentences the engine gives for its failures and refusals, for
// messages: each names what went wrong, never the file concerned nor the
// system's reason, which the caller adds.
#pragma once

namespace qel {

enum class ExtractRefusal;
enum class ListHeaderRefusal;
enum class ListLineRefusal;
enum class PlanProblem;
struct BuildOutcome;
struct RewriteOutcome;

// A sentence on why an entry was not extracted, for messages.
const char* describeRefusal(ExtractRefusal refusal);

// Why readListHeader refused a list, in a sentence.
const char* describeListRefusal(ListHeaderRefusal refusal);

// Why the build refused a list line, in a sentence.
const char* describeListLineRefusal(ListLineRefusal refusal);

// A sentence on the failure of outcome, without the file or the system's
// reason; for a failure of a data file (isDataFileFailure) what follows
// "the data file <name>"; for a refused line, why it was refused.
const char* describeBuildFailure(const BuildOutcome& outcome);

// A sentence on the failure of outcome, without the file or the system's
// reason; for a failure of a data file (isDataFileFailure) what follows
// "the data file <name>".
const char* describeRewriteFailure(const RewriteOutcome& outcome);

// A sentence on a problem, without the files concerned.
const char* describePlanProblem(PlanProblem problem);

} // namespace qel
