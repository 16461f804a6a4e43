// The progress bar of long commands on standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// A one-line progress bar on standard error, drawn only when standard error
// is a terminal and the user did not ask for quiet, at most ten times a
// second. Thread-compatible, not thread-safe: one thread draws.
class ProgressBar {
public:
    ProgressBar(const char* label, bool quiet);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void show(std::uint64_t done, std::uint64_t total);
    // Removes the bar from the terminal.
    void clear();

private:
    std::string label_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDrawn_{};
};
