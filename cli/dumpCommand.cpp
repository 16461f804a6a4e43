// qel-cli dump: the text report of an archive's directory.
#include "commands.h"
#include "console.h"
#include "folders.h"

#include "openarchive.h"

#include <cstdio>

int runDump(const DumpOptions& options)
{
    ArchiveDirectory archive;
    if (!openArchiveOrReport(archive, options.archive))
        return ExitFatal;
    std::string prefix = folderOf(options.archive);
    if (!options.directory.empty()) {
        std::string error;
        if (!folderPrefix(options.directory, true, prefix, error)) {
            reportError(options.directory, error);
            return ExitFatal;
        }
    }
    if (!archive.writeDump(prefix.c_str())) {
        reportError(prefix.empty() ? std::string(".") : prefix,
                    "the dump report could not be written into this folder (not writable, full, or the "
                    "report's path is longer than 255 bytes)");
        return ExitFatal;
    }
    // the report is written whole or not at all; a stop asked for meanwhile
    // still ends the command as interrupted
    if (interrupted())
        return interruptExitCode();
    if (!options.quiet)
        std::printf("The file was dumped into %s\n", prefix.empty() ? "./" : prefix.c_str());
    return ExitSuccess;
}
