// The sentences the engine gives for its failures and refusals, gathered
// in one place: each table is indexed by its enum, in the enum's order.
#include "ops/failuretexts.h"

#include "format/archivedirectory.h"
#include "format/extractrules.h"
#include "ops/buildarchive.h"
#include "ops/rewritearchive.h"
#include "ops/rewriteplan.h"
#include "platform/filenamerules.h"

namespace qel {

namespace {

// By BuildFailure; Pack's is in BuildPackFailureTexts.
const char* const BuildFailureTexts[] = {
    "",
    "the list cannot be opened or read",
    "the list is not one the build can read",
    "",
    "the new archive could not be created in its folder",
    "a packed file is missing or changed (two data lines that differ only after their last '.' share one), or the "
    "archive could not be written",
    "the new archive could not be completed",
};

// By PackFailure.
const char* const BuildPackFailureTexts[] = {
    "",
    "the list ends before its end marker, the line is longer than 254 characters, or it names a file the build "
    "refuses (a name ending in .h4d or holding a separator, the archive itself, or a path over 255 bytes; on "
    "Windows also a device name such as CON or NUL, a name holding one of < > : \" | ? *, or one ending in '.' "
    "or ' ')",
    "is missing, not a regular file, or cannot be read",
    "grew or shrank while it was packed; build again once nothing writes to it",
    "could not be packed",
    "the archive would pass 4 GiB, the most its offsets can address",
    "writing the packed data into a working file failed",
    "there is not enough memory for the archive's entries",
    "is a symlink that leads out of the folder",
    "names a data file whose entry differs only in case from an earlier line's, and Windows takes their files for "
    "one",
};

const char* const BadEntryText =
    ("an entry the archive does not hold or whose name or path was cut to 255 bytes when it was read, or a "
     "name, path or file name a list file could not carry (over 255 bytes with .h4d, ending in .h4d, or holding "
     "'|')");

// By RewriteFailure; Pack's is in RewritePackFailureTexts.
const char* const RewriteFailureTexts[] = {
    "",
    "the archive cannot be opened again",
    "the archive changed on disk since it was read; run the command again",
    ("the archive changed on disk, or another file took its name, while the new archive was written; the new "
     "archive was discarded and what is there now was kept"),
    "an entry's data reach past the end of the archive, which is damaged",
    BadEntryText,
    "",
    "the new archive could not be created in its folder",
    "the new archive could not be written",
    "the new archive could not be completed",
    "the archive could not be read",
};

// By PackFailure. A rewrite reads no list: a name a list line could not
// carry is a bad entry.
const char* const RewritePackFailureTexts[] = {
    "",
    BadEntryText,
    "is missing, not a regular file, or cannot be read",
    "grew or shrank while it was packed; run the command again once nothing writes to it",
    "could not be packed",
    "the archive would pass 4 GiB, the most its offsets can address",
    "writing the packed data beside the new archive, or reading them back, failed",
    "there is not enough memory for the archive's entries",
    "is a symlink that leads out of the folder",
    "gives an entry whose name differs only in case from an earlier one's, and Windows takes their files for one",
};

// By PlanProblem.
const char* const PlanProblemTexts[] = {
    "",
    "cannot be read",
    "is not a regular file",
    "is a folder that cannot be read",
    "is a packed file (.h4d), which is never taken in as an entry",
    "is a list file (.h4l), which is never taken in as an entry",
    "is the archive being written",
    "cannot become an entry",
    "cannot become a pointer entry",
    "gives the same entry name as",
    "is not an archive name a list file can carry (it ends in .h4d or .h4l, holds a control byte, or is no file "
    "name; on Windows also a device name such as CON or NUL, a name holding one of < > : \" | ? *, or one ending "
    "in '.' or ' ')",
    "holds entries whose name or path is longer than 255 bytes; they were cut when the archive was read and cannot "
    "be copied as they are",
    "gives an entry whose name differs only in case from that of an earlier one, and Windows takes their files for "
    "one:",
};

} // namespace

const char* describeRefusal(ExtractRefusal refusal)
{
    switch (refusal) {
    case ExtractRefusal::None:
        return "it can be extracted";
    case ExtractRefusal::UnsafeName:
        return "its name holds '|', a control byte or a path separator, which a list file cannot carry";
    case ExtractRefusal::WouldNotBuild:
        return "its list line would be over 254 characters, or its name or path over 255 bytes for the build";
    case ExtractRefusal::PathTooLong:
        return "its file's path in the folder would be over 255 bytes";
    case ExtractRefusal::DataOutsideFile:
        return "its data lie past the end of the archive";
    case ExtractRefusal::SharedFile:
        return "an earlier entry writes the same file";
    case ExtractRefusal::ReservedName:
        return "its file would take the name of the list file or of the archive";
    case ExtractRefusal::WriteFailed:
        return "its file could not be written";
    case ExtractRefusal::SameFileInFolder:
        // Names differing in case are refused before the files are written
        // on Windows; what is left there is a second name of one file, the
        // short name it gives a long one.
        if (windowsFileNames)
            return "its file name is the short 8.3 name (such as LONGNA~1.TXT) that Windows gave the file an "
                   "earlier entry wrote, so both name one file";
        return "its file name leads to the file an earlier entry wrote (this folder does not tell upper from "
               "lower case)";
    case ExtractRefusal::NameCut:
        return "its name is longer than 255 bytes and was cut when the archive was read";
    case ExtractRefusal::PathCut:
        return "its pointer path is longer than 255 bytes and was cut when the archive was read";
    case ExtractRefusal::WindowsDeviceName:
        return "its file name is a device name on Windows (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$ or CONOUT$, "
               "whatever follows its first '.')";
    case ExtractRefusal::WindowsForbiddenCharacter:
        return "its file name holds one of < > : \" | ? *, which Windows refuses in a file name";
    case ExtractRefusal::CaseCollision:
        return "an earlier entry writes a file whose name differs only in upper and lower case, which Windows takes "
               "for the same file";
    }
    return "";
}

const char* describeListRefusal(ListHeaderRefusal refusal)
{
    switch (refusal) {
    case ListHeaderRefusal::None:
        break;
    case ListHeaderRefusal::PathTooLong:
        return "its path is longer than 255 bytes";
    case ListHeaderRefusal::CannotOpen:
        return "cannot be opened";
    case ListHeaderRefusal::NotRegular:
        return "is not a regular file";
    case ListHeaderRefusal::ReadFailed:
        return "cannot be read";
    case ListHeaderRefusal::NoHeaderLine:
        return "is not a list file: its first line is not \"[H4R File List]\"";
    case ListHeaderRefusal::BadArchiveName:
        return "line 2 is not an archive name the build writes (a plain file name not ending in .h4d or .h4l, "
               "without control characters, that fits 255 bytes in the list's folder; on Windows also no device "
               "name such as CON or NUL, none of < > : \" | ? *, and no '.' or ' ' at its end)";
    case ListHeaderRefusal::BadCount:
        return "line 3 is not a count of entries";
    case ListHeaderRefusal::ArchiveIsAnInput:
        return "line 2 names the list itself or a data file it lists, which the new archive would replace";
    case ListHeaderRefusal::UncountedLines:
        return "line 3 counts no entries (it reads as 0), but entry lines follow";
    }
    return "";
}

const char* describeBuildFailure(const BuildOutcome& outcome)
{
    if (outcome.failure == BuildFailure::Pack)
        return BuildPackFailureTexts[static_cast<int>(outcome.packFailure)];
    return BuildFailureTexts[static_cast<int>(outcome.failure)];
}

const char* describeRewriteFailure(const RewriteOutcome& outcome)
{
    if (outcome.failure == RewriteFailure::Pack)
        return RewritePackFailureTexts[static_cast<int>(outcome.packFailure)];
    return RewriteFailureTexts[static_cast<int>(outcome.failure)];
}

const char* describePlanProblem(PlanProblem problem)
{
    return PlanProblemTexts[static_cast<int>(problem)];
}

} // namespace qel
