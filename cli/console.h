// What every command shares: exit codes, error messages on standard error,
// entry texts fit for a terminal, the interrupt flag and the progress bar.
#pragma once

#include "format/openarchive.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

enum ExitCode : int {
    ExitSuccess = 0,
    ExitProblems = 1,  // some entries not extracted, problems found, differences found
    ExitFatal = 2,     // an archive or list cannot be read, a build failed
    ExitUsage = 7,     // the command line is wrong
};

// "qel-cli: FILE: WHAT" on standard error.
void reportError(const std::string& file, const std::string& what);
// "qel-cli: WHAT" on standard error.
void reportError(const std::string& what);
// Why an archive could not be read, in plain words.
std::string describeArchiveStatus(qel::ArchiveStatus status, int systemError);
// Reads the archive at path into archive; when it cannot be read, says why
// on standard error and returns false.
bool openArchiveOrReport(qel::ArchiveDirectory& archive, const std::string& path);

// Standard output. SIGPIPE is ignored (ignoreBrokenPipe) so that a write
// to a closed pipe fails instead of killing the program half-way; every
// write to standard output goes through writeOut or printOut, which keep
// the first failure, and main ends with finishOutput.
void ignoreBrokenPipe();
bool writeOut(const void* data, std::size_t length);
bool printOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
// True once a write to standard output failed.
bool outputFailed();
// Flushes standard output. When a write failed because the reader closed
// the pipe (list | head), the program ends quietly by SIGPIPE, as filters
// do; any other failure (a full disk) is reported and gives ExitFatal.
// Otherwise returns code.
int finishOutput(int code);

// A command-line argument (a file or entry name) as UTF-8: as given when it
// is UTF-8, else read as Latin-1.
std::string argumentText(const std::string& argument);
// An argument as an entry's name is held: the Latin-1 bytes of a UTF-8
// argument whose every character is Latin-1, else the argument's bytes as
// given. So "caf\xC3\xA9" typed on a UTF-8 terminal names the entry that
// list shows as café.
std::string latin1Argument(const std::string& argument);
// argumentText in double quotes with control bytes as \xNN, to name an
// argument in a message.
std::string quotedArgument(const std::string& argument);
// A path from the command line or a folder listing, with control bytes as
// \xNN so that a file name cannot drive the terminal.
std::string shownPath(const std::string& path);
// argumentText as a JSON string literal.
std::string jsonArgument(const std::string& argument);

// A Latin-1 text (an entry's name or path) as UTF-8 for a terminal: control
// bytes, which a hostile archive could use to drive the terminal, are shown
// as \xNN.
std::string displayText(const char* latin1);
// A Latin-1 text as a JSON string literal in UTF-8, quotes included.
std::string jsonString(const char* latin1);
// displayText in double quotes, to name an entry in a message.
std::string quotedName(const char* latin1);

// Ctrl-C (SIGINT) and SIGTERM set a flag that long operations poll, so they
// can stop and clean up; the command then returns interruptExitCode(), 128 +
// the signal's number, and main ends the program with endByCaughtSignal().
void installInterruptHandler();
bool interrupted();
const std::atomic<bool>& interruptFlag();
int interruptExitCode();
// Flushes the output, restores the default action of the signal caught and
// raises it again, so that the program ends by that signal: a shell then
// knows it was stopped, and a loop around qel-cli stops with it. Returns
// only when no signal was caught.
void endByCaughtSignal();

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
