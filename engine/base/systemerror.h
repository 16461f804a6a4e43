// How the engine carries the operating system's reason for a failure.
//
// A failure the system explains carries the system's reason as an int,
// named systemError wherever it travels, 0 when the system gave no reason
// or nothing failed; a call hands it back inside its result (SystemResult,
// or KindResult for a call with more endings, below). A reason with a
// meaning std::errc names is that error number on every system, so the
// floors above compare reasons alike everywhere; platform/systemerrors.h
// sorts reasons and gives the system's sentence for one. Only the platform floor asks
// the system for it, at the call that failed, and returns it as a value;
// every function above hands it on as a value too, so a reason never
// depends on what ran between the failure and the one who reports it.
// Where the engine finds a failure itself (a path too long, a file missing
// before it was opened), it gives the number std::errc names for it. How
// each system's own codes become a reason is the platform floor's
// business (platform/systemerrors.h).
#pragma once

#include <system_error>

namespace qel {

// The error number of a reason the engine names itself.
constexpr int errorNumber(std::errc reason)
{
    return static_cast<int>(reason);
}

// How a call that can fail ended: done, or failed with the system's reason
// (0 where the system gave none). True when done; a failure carries its
// reason from the call that failed up to whoever tells it.
class [[nodiscard]] SystemResult {
public:
    SystemResult() = default; // done

    static SystemResult failure(int systemError) { return SystemResult(systemError); }

    explicit operator bool() const { return !failed_; }
    int systemError() const { return systemError_; }

private:
    explicit SystemResult(int systemError) : failed_(true), systemError_(systemError) {}

    bool failed_ = false;
    int systemError_ = 0;
};

// How a call with more endings than done and failed ended: one of Kind's
// values, with the system's reason where that ending is a failure the
// system explains (0 otherwise).
template <typename Kind>
class [[nodiscard]] KindResult {
public:
    KindResult(Kind kind, int systemError = 0) : kind_(kind), systemError_(systemError) {}

    Kind kind() const { return kind_; }
    int systemError() const { return systemError_; }

private:
    Kind kind_;
    int systemError_;
};

} // namespace qel
