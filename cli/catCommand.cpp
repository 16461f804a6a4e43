// qel-cli cat: one entry's content on standard output.
#include "commands.h"
#include "console.h"
#include "selection.h"

#include "content/entrycontent.h"
#include "format/openarchive.h"
#include "platform/systemerrors.h"


using namespace qel;

// Writes one entry's content to standard output and turns the outcome into an exit code. The
// archive is opened first, then the name is resolved to an index, and only then are data read; a
// failure in the first two steps returns before any output. Bytes leave through a sink during the
// read, so a damaged stream or wrong length is reported after content may already have been
// written.
int runCat(const CatOptions& options)
{
    ArchiveDirectory archive;
    if (!openArchiveOrReport(archive, options.archive))
        return ExitFatal;
    ui32 index = 0;
    if (!findNamedEntry(archive, options.entry, index)) {
        reportError(options.archive, "no entry is named " + quotedArgument(options.entry));
        return ExitProblems;
    }
    const std::string entry = "entry " + std::to_string(index) + " " + quotedName(archive.names[index].data());
    // The sink hands back writeOut's result, which is how the reader learns that output has
    // failed.
    const ByteSink toOutput = [](const unsigned char* data, std::size_t length) { return writeOut(data, length); };
    const EntryContentOutcome outcome = readEntryContent(archive, index, toOutput);
    // Stays empty when systemError is 0, so the read failure message then ends without a colon.
    const std::string reason =
        outcome.systemError != 0 ? std::string(": ") + qel::systemErrorText(outcome.systemError) : std::string();
    switch (outcome.status) {
    case EntryContentStatus::Complete:
        return ExitSuccess;
    case EntryContentStatus::Damaged:
        reportError(options.archive, entry + ": packed data that are not a gzip stream or are damaged; the " +
                                         std::to_string(outcome.bytes) +
                                         " bytes written are what extraction would write");
        return ExitProblems;
    // Both mismatches share one text: 120 bytes unpacked against a record of 100 reads "120 bytes,
    // more than the 100".
    case EntryContentStatus::LongerThanRecord:
    case EntryContentStatus::ShorterThanRecord:
        reportError(options.archive,
                    entry + ": packed data unpack to " + std::to_string(outcome.bytes) + " bytes, " +
                        (outcome.status == EntryContentStatus::LongerThanRecord ? "more" : "fewer") + " than the " +
                        std::to_string(archive.unpackedSizes[index]) + " its record gives; all " +
                        std::to_string(outcome.bytes) + " bytes were written, as extraction writes them");
        return ExitProblems;
    case EntryContentStatus::PointerEntry:
        reportError(options.archive, entry + " is a pointer entry: it has no data, only the path " +
                                         quotedName(archive.paths[index].data()));
        return ExitProblems;
    // The index was just found in this same archive, so this case has no message of its own and
    // ends in the fatal code below.
    case EntryContentStatus::NoSuchEntry:
        break;
    case EntryContentStatus::CannotOpen:
        reportError(options.archive, describeArchiveStatus(ArchiveStatus::CannotOpen, outcome.systemError));
        return ExitFatal;
    case EntryContentStatus::ArchiveChanged:
        reportError(options.archive, describeArchiveStatus(ArchiveStatus::Changed, 0));
        return ExitFatal;
    case EntryContentStatus::DataOutsideFile:
        reportError(options.archive, entry + ": its data lie past the end of the file");
        return ExitFatal;
    case EntryContentStatus::ReadFailed:
        reportError(options.archive, entry + ": its data could not be read" + reason);
        return ExitFatal;
    case EntryContentStatus::SinkFailed:
        // finishOutput tells why standard output took no more
        return ExitFatal;
    }
    return ExitFatal;
}
