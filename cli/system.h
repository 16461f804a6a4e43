// What qel-cli asks of the operating system beyond standard C++: its
// arguments, writing to standard output and standard error, signals,
// whether standard error is a terminal, the current folder and file-name
// patterns. One implementation per system (posix/system.cpp,
// windows/system.cpp).
#pragma once

#include "base/systemerror.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The program's arguments (argv[1] on) as UTF-8, the text every path and
// name of qel-cli is handled in: on POSIX argv's bytes as given; on
// Windows the UTF-16 command line the program was started with, converted,
// with a "/?" before any "--" taken for "--help".
std::vector<std::string> programArguments(int argc, char** argv);

// Readies standard output and standard error before anything is written:
// on Windows both become binary (a '\n' stays one byte, an entry's bytes
// pass unchanged) and a console draws the progress bar's escape codes.
// Nothing to do on POSIX.
void prepareStandardStreams();
// Writes length bytes to stream (stdout or stderr). Where stream is a
// Windows console, the bytes are read as UTF-8 and shown as its characters
// (a byte no UTF-8 holds shows as U+FFFD); elsewhere they are written as
// they are. A failed write carries the system's reason: EPIPE when the
// reader of a pipe went away. On Windows the bytes go out at once, nothing
// stays in the C library's buffer.
qel::SystemResult writeStream(std::FILE* stream, const void* data, std::size_t length);

// FILE arguments of create and update as the commands read them: on
// Windows, whose shells leave * and ? to the program, an argument with
// either in its last part stands for the names in that folder that match
// it, in name order ('.' starting a name only matched by a '.' as bash
// does); one that matches nothing stays as it was given. POSIX shells
// have expanded them already, so there they are returned unchanged.
std::vector<std::string> expandFileArguments(const std::vector<std::string>& arguments);

// Makes a write to a closed pipe fail with EPIPE instead of killing the
// program, so that finishOutput can tell it from other failures. Windows
// has no SIGPIPE: there writeStream gives EPIPE for such a write.
void ignoreBrokenPipe();
// Ends the program by SIGPIPE with its default action, as a filter ends
// whose reader went away. Windows has no such signal: the program exits
// quietly there with 128 + 13 (141), the status a POSIX shell reports for
// SIGPIPE, so that scripts test one number on both systems.
void endByBrokenPipe();

// Ctrl-C (SIGINT) and SIGTERM set a flag that long operations poll, so they
// can stop and clean up; the command then returns interruptExitCode(), 128 +
// the signal's number, and main ends the program with endByCaughtSignal().
// On Windows, Ctrl-C, Ctrl-Break and closing the console set the flag, and
// interruptExitCode() is 130 for each (what SIGINT gives on POSIX).
void installInterruptHandler();
bool interrupted();
const std::atomic<bool>& interruptFlag();
int interruptExitCode();
// Flushes the output, restores the default action of the signal caught and
// raises it again, so that the program ends by that signal: a shell then
// knows it was stopped, and a loop around qel-cli stops with it. Windows
// has no signal to raise again: there the program exits with
// interruptExitCode(). Returns only when nothing was caught.
void endByCaughtSignal();

// True when standard error is a terminal (not a file or a pipe).
bool standardErrorIsTerminal();

// The folder the program runs in; false when the system cannot tell.
bool currentFolder(std::string& folder);

// path spelt with the system's own separator, as a message shows a file:
// on Windows each '/' becomes '\', whose paths take either; unchanged on
// POSIX, where '\' is part of a name.
std::string withSystemSeparators(const std::string& path);

// True when name matches the shell pattern glob: *, ? and [...], a
// backslash quoting the next character; a / or a leading . is matched like
// any other character.
bool globMatches(const std::string& glob, const char* name);
