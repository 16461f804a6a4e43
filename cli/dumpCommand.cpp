// qel-cli dump: the text report of an archive's directory.
#include "commands.h"
#include "console.h"
#include "folders.h"

#include "format/openarchive.h"
#include "format/paths.h"
#include "platform/systemerrors.h"

#include <cstdio>

using namespace qel;

int runDump(const DumpOptions& options)
{
    ArchiveDirectory archive;
    if (!openArchiveOrReport(archive, options.archive))
        return ExitFatal;
    std::string prefix = folderPart(options.archive);
    if (!options.directory.empty()) {
        std::string error;
        if (!folderPrefix(options.directory, true, prefix, error)) {
            reportError(options.directory, error);
            return ExitFatal;
        }
    }
    const SystemResult dumped = archive.writeDump(prefix.c_str(), PathLimit::System);
    if (!dumped) {
        const int systemError = dumped.systemError();
        reportError(prefix.empty() ? std::string(".") : prefix,
                    "the dump report could not be written into this folder" +
                        (systemError == 0 ? std::string() : std::string(": ") + qel::systemErrorText(systemError)));
        return ExitFatal;
    }
    // the report is written whole or not at all; a stop asked for meanwhile
    // still ends the command as interrupted
    if (interrupted())
        return interruptExitCode();
    if (!options.quiet)
        printOut("The file was dumped into %s\n", withSystemSeparators(prefix.empty() ? "./" : prefix).c_str());
    return ExitSuccess;
}
