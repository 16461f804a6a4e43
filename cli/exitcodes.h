// The exit codes of qel-cli; a command stopped by a signal returns
// 128 + the signal's number instead (interruptExitCode).
#pragma once

enum ExitCode : int {
    ExitSuccess = 0,
    ExitProblems = 1,  // some entries not extracted, problems found, differences found
    ExitFatal = 2,     // an archive or list cannot be read, a build failed
    ExitUsage = 7,     // the command line is wrong
};
