// What qel-cli asks of the operating system beyond standard C++: signals,
// whether standard error is a terminal, the current folder and file-name
// patterns. One implementation per system (posix/system.cpp).
#pragma once

#include <atomic>
#include <string>

// Makes a write to a closed pipe fail with EPIPE instead of killing the
// program, so that finishOutput can tell it from other failures.
void ignoreBrokenPipe();
// Ends the program by SIGPIPE with its default action, as a filter ends
// whose reader went away. Returns only where there is no such signal.
void endByBrokenPipe();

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

// True when standard error is a terminal (not a file or a pipe).
bool standardErrorIsTerminal();

// The folder the program runs in; false when the system cannot tell.
bool currentFolder(std::string& folder);

// True when name matches the shell pattern glob: *, ? and [...], a
// backslash quoting the next character; a / or a leading . is matched like
// any other character.
bool globMatches(const std::string& glob, const char* name);
