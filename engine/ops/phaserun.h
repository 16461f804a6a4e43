// The shape the build and the rewrite share: an operation in phases over
// the entries of an archive, told to the caller entry after entry, that
// ends built, stopped or failed with one outcome. What each phase does is
// the operation's own.
#pragma once

#include "base/types.h"
#include "format/packfailure.h"
#include "platform/fileio.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace qel {

// phaseStarted is told when a phase over the entries begins, with its
// number of steps; entryDone after entries of it, with the entries done and
// the steps; returning false stops the operation there. Either may be
// empty. The operation says which phases it tells and how often.
template <typename Phase>
struct PhaseProgress {
    std::function<void(Phase phase, ui32 steps)> phaseStarted;
    std::function<bool(Phase phase, ui32 done, ui32 steps)> entryDone;
};

// How an operation in phases ended. StatusType has the operation's word for
// success first, then Stopped and Failed; FailureType has None and Pack,
// the failure packing an entry met, which packFailure then names.
template <typename PhaseType, typename FailureType, typename StatusType>
struct PhaseOutcome {
    using Phase = PhaseType;
    using Failure = FailureType;
    using Status = StatusType;

    Status status = Status::Failed;
    Phase phase = Phase(); // the phase it ended in
    Failure failure = Failure::None;
    PackFailure packFailure = PackFailure::None; // with failure Pack, else None
    ui32 entry = 0;      // the entry it stopped or failed at
    std::string file;    // the file concerned
    int systemError = 0; // the system's reason where it gave one, else 0
    // With packFailure OutOfMemory: the entries the memory was asked for.
    ui32 unallocatedEntries = 0;
};

// The run of one operation whose outcome is Outcome (a PhaseOutcome): it
// records how the run stopped or failed and tells the caller's progress.
// An operation's run derives from it and adds its phases.
template <typename Outcome>
class PhaseRun {
public:
    using Phase = typename Outcome::Phase;
    using Failure = typename Outcome::Failure;
    using Progress = PhaseProgress<Phase>;

protected:
    PhaseRun(const Progress& progress, const BlockProgress& block) : progress_(progress), block_(block) {}
    PhaseRun(const PhaseRun&) = delete;
    PhaseRun& operator=(const PhaseRun&) = delete;

    // The block callback for the run's work: the caller's, whose false
    // answer, on whichever thread, stops the entry under way; the failure
    // that follows is then recorded as a stop.
    BlockProgress stoppingBlock()
    {
        return [this](std::uint64_t bytes) {
            if (block_ && !block_(bytes))
                blockStopped_ = true;
            return !blockStopped_;
        };
    }

    // Ends the outcome as failed at entry in phase (or stopped, when the
    // caller's block callback asked); false, to be returned.
    bool fail(Phase phase, Failure failure, ui32 entry, const std::string& file, int systemError)
    {
        if (blockStopped_)
            return stop(phase, entry);
        outcome_.status = Outcome::Status::Failed;
        outcome_.phase = phase;
        outcome_.failure = failure;
        outcome_.entry = entry;
        outcome_.file = file;
        outcome_.systemError = systemError;
        return false;
    }

    // The same for a failure that packing an entry met.
    bool failPacking(Phase phase, PackFailure failure, ui32 entry, const std::string& file, int systemError)
    {
        fail(phase, Failure::Pack, entry, file, systemError);
        if (outcome_.status == Outcome::Status::Failed)
            outcome_.packFailure = failure;
        return false;
    }

    // Ends the outcome as stopped at entry in phase; false, to be returned.
    bool stop(Phase phase, ui32 entry)
    {
        outcome_.status = Outcome::Status::Stopped;
        outcome_.phase = phase;
        outcome_.failure = Failure::None;
        outcome_.packFailure = PackFailure::None;
        outcome_.entry = entry;
        return false;
    }

    void phaseStarted(Phase phase, ui32 steps)
    {
        if (progress_.phaseStarted)
            progress_.phaseStarted(phase, steps);
    }

    // Tells progress that done of steps entries of phase are done; false
    // when the caller asks to stop.
    bool entryDone(Phase phase, ui32 done, ui32 steps)
    {
        return !progress_.entryDone || progress_.entryDone(phase, done, steps);
    }

    // entryDone, and when the caller asks to stop, the run stopped at done:
    // false, to be returned.
    bool carryOn(Phase phase, ui32 done, ui32 steps)
    {
        return entryDone(phase, done, steps) || stop(phase, done);
    }

    const Progress& progress_;
    const BlockProgress& block_;
    std::atomic<bool> blockStopped_{false};
    Outcome outcome_;
};

} // namespace qel
