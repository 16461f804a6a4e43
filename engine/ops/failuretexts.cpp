// The sentences the engine gives for its failures and refusals, gathered
// in one place. Each is a switch over its enum without a default, so the
// compiler names an enumerator that has no sentence; the return after a
// switch answers a value outside the enum.
#include "ops/failuretexts.h"

#include "format/archivedirectory.h"
#include "format/extractrules.h"
#include "format/listrules.h"
#include "format/packfailure.h"
#include "ops/buildarchive.h"
#include "ops/rewritearchive.h"
#include "ops/rewriteplan.h"
#include "platform/filenamerules.h"

namespace qel {

namespace {

// A failure of a data file, of a list line (lineRefusal saying why) or of
// the archive being grown, as a build says it.
const char* describeBuildPackFailure(PackFailure failure, ListLineRefusal lineRefusal)
{
    // Every text here is a string literal, so the pointer stays valid for the whole run and the
    // caller never frees it.
    switch (failure) {
    case PackFailure::None:
        return "";
    // The one case that reads lineRefusal: PackFailure only tells that a line was refused, and the
    // reason comes from the line's own enum. A lineRefusal of None would give an empty text here.
    case PackFailure::BadLine:
        return describeListLineRefusal(lineRefusal);
    // openDataFile sets this when the file cannot be opened and also when its size cannot be
    // measured, so the sentence names several causes.
    case PackFailure::SourceUnreadable:
        return "is missing, not a regular file, or cannot be read";
    case PackFailure::SourceChanged:
        return "grew or shrank while it was packed; build again once nothing writes to it";
    // What packInto reports when the source did not change and no write failed, which leaves a
    // failed read or encoding; the sentence therefore names no cause.
    case PackFailure::PackFailed:
        return "could not be packed";
    // openDataFile gives this for a single source larger than MaxArchiveBytes before packing
    // starts, even if the file would have packed to far less.
    case PackFailure::TooLarge:
        return "the archive would pass 4 GiB, the most its offsets can address";
    // Covers more than the write itself: packListEntryIntoWorkingFile also sets it when no working
    // file can be taken, and packInto when seeking to the file's end or flushing it fails.
    case PackFailure::WorkingFileFailed:
        return "writing the packed data into a working file failed";
    case PackFailure::OutOfMemory:
        return "there is not enough memory for the archive's entries";
    // FolderLinks::leadsOut counts a link whose target cannot be resolved as leading out, so such
    // a link is outside by the same rule.
    case PackFailure::LinkOutside:
        return "is a symlink that leads out of the folder";
    case PackFailure::CaseTwin:
        return "names a data file whose entry differs only in case from an earlier line's, and Windows takes their "
               "files for one";
    }
    return "";
}

// Shared by PackFailure::BadLine and RewriteFailure::BadEntry, so a rewrite words a bad entry the
// same way at either stage. The .h4d counts towards the limit: a stem of 251 bytes plus these 4
// just fits 255, and one of 252 does not. The '|' is barred because it parts name from path in a
// list line.
const char* const BadEntryText =
    ("an entry the archive does not hold or whose name or path was cut to 255 bytes when it was read, or a "
     "name, path or file name a list file could not carry (over 255 bytes with .h4d, ending in .h4d, or holding "
     "'|')");

// The same failures as a rewrite says them: it reads no list, so a name a
// list line could not carry is a bad entry.
const char* describeRewritePackFailure(PackFailure failure)
{
    // Only BadLine, SourceChanged, WorkingFileFailed and CaseTwin differ from
    // describeBuildPackFailure. The other sentences are the same in both switches, so a change to
    // one of them belongs in both.
    switch (failure) {
    case PackFailure::None:
        return "";
    case PackFailure::BadLine:
        return BadEntryText;
    case PackFailure::SourceUnreadable:
        return "is missing, not a regular file, or cannot be read";
    case PackFailure::SourceChanged:
        return "grew or shrank while it was packed; run the command again once nothing writes to it";
    case PackFailure::PackFailed:
        return "could not be packed";
    case PackFailure::TooLarge:
        return "the archive would pass 4 GiB, the most its offsets can address";
    case PackFailure::WorkingFileFailed:
        return "writing the packed data beside the new archive, or reading them back, failed";
    case PackFailure::OutOfMemory:
        return "there is not enough memory for the archive's entries";
    case PackFailure::LinkOutside:
        return "is a symlink that leads out of the folder";
    case PackFailure::CaseTwin:
        return "gives an entry whose name differs only in case from an earlier one's, and Windows takes their files "
               "for one";
    }
    return "";
}

} // namespace

const char* describeRefusal(ExtractRefusal refusal)
{
    switch (refusal) {
    // Unlike the None of the other switches, this gives a real sentence, so an empty result cannot
    // serve as the test for "no refusal"; compare the enum instead.
    case ExtractRefusal::None:
        return "it can be extracted";
    // In a list line '|' starts a pointer's path, so an entry named a|b would be read back as a
    // pointer entry a with the path b.
    case ExtractRefusal::UnsafeName:
        return "its name holds '|', a control byte or a path separator, which a list file cannot carry";
    // Line and parts have separate limits: a pointer entry with a name of 200 bytes and a path of
    // 60 keeps both under 255, but its line "name|path" takes 261 characters.
    case ExtractRefusal::WouldNotBuild:
        return "its list line would be over 254 characters, or its name or path over 255 bytes for the build";
    // The folder counts too: a prefix of 200 bytes and a file name of 60 make 260, though the name
    // alone would fit.
    case ExtractRefusal::PathTooLong:
        return "its file's path in the folder would be over 255 bytes";
    case ExtractRefusal::DataOutsideFile:
        return "its data lie past the end of the archive";
    // One of three refusals for two entries that reach one file. This one is for the same file
    // name, CaseCollision for names that differ only in case, and SameFileInFolder for names that
    // look distinct but lead to one file in the folder.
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
        // Still part of the SameFileInFolder case: the if above returns on Windows, and this
        // return keeps other systems from falling through into NameCut.
        return "its file name leads to the file an earlier entry wrote (this folder does not tell upper from "
               "lower case)";
    case ExtractRefusal::NameCut:
        return "its name is longer than 255 bytes and was cut when the archive was read";
    case ExtractRefusal::PathCut:
        return "its pointer path is longer than 255 bytes and was cut when the archive was read";
    // Only the part before the first '.' decides, so NUL.tar.gz is refused just as NUL is.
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
        return "";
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
    // The two barred endings belong to the build's other files: .h4d to packed files and .h4l to
    // lists.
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

const char* describeListLineRefusal(ListLineRefusal refusal)
{
    switch (refusal) {
    case ListLineRefusal::None:
        return "";
    // Too few lines are no failure if "[End]" follows: with a count of 10 and the marker after 4
    // lines, readListEntryLine sets entryCount to 4 and succeeds.
    case ListLineRefusal::ListEnds:
        return "the list ends before its end marker \"[End]\", with fewer entry lines than the count on line 3";
    case ListLineRefusal::ReadFailed:
        return "the line cannot be read";
    // The 254 is written out in the text and does not follow ListLineMax, so both have to change
    // together.
    case ListLineRefusal::TooLong:
        return "the line is longer than 254 characters, the most a list line holds";
    case ListLineRefusal::LineFeed:
        return "the line holds a line feed";
    // A name can fit its line and still fail here: 254 bytes ending in .c lose 2 and gain 4, which
    // makes 256.
    case ListLineRefusal::NameTooLong:
        return "the entry's name would be over 255 bytes once .h4d replaces its last extension";
    case ListLineRefusal::PointerPathTooLong:
        return "the pointer's path (after '|') would be over 255 bytes once .h4d replaces its last extension";
    case ListLineRefusal::EmptyName:
        return "the line is empty and names no data file";
    case ListLineRefusal::DotName:
        return "it names the folder itself or the one above it (\".\" or \"..\"), not a data file";
    case ListLineRefusal::FolderInName:
        return "it holds a '/' or '\\', but a data line names a file in the list's own folder, never one "
               "in another folder";
    // Packing such a file would write its output over the very file being read.
    case ListLineRefusal::PackedExtension:
        return "its name ends in .h4d, the extension of the build's packed files, so its packed file would be the "
               "data file itself";
    case ListLineRefusal::DeviceName:
        return "its name is a device name on Windows (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$ or CONOUT$, "
               "whatever follows its first '.'), not a file";
    case ListLineRefusal::ForbiddenCharacter:
        return "its name holds one of < > : \" | ? * or a control character, which Windows refuses in a file name "
               "(after ':' it would name a stream of another file)";
    // For example, Windows opens a.txt when asked for "a.txt.".
    case ListLineRefusal::TrailingDotOrSpace:
        return "its name ends in '.' or ' ', which Windows drops, so it would read another file";
    // Both paths count because the packed one may be longer: behind a folder of 251 bytes a.c
    // makes 254 and fits, but a.h4d makes 256.
    case ListLineRefusal::PathTooLong:
        return "the data file's or its packed file's path in the list's folder would be over 255 bytes";
    case ListLineRefusal::TheArchiveItself:
        return "it names the archive of line 2, which the build replaces";
    }
    return "";
}

const char* describeBuildFailure(const BuildOutcome& outcome)
{
    switch (outcome.failure) {
    case BuildFailure::None:
        return "";
    case BuildFailure::ListUnreadable:
        return "the list cannot be opened or read";
    case BuildFailure::NotAList:
        return "the list is not one the build can read";
    // Only here do packFailure and lineRefusal count. Pack with BadLine and EmptyName passes
    // through two more switches and ends as "the line is empty and names no data file".
    case BuildFailure::Pack:
        return describeBuildPackFailure(outcome.packFailure, outcome.lineRefusal);
    case BuildFailure::CannotCreate:
        return "the new archive could not be created in its folder";
    // For example, a.txt and a.c both pack to a.h4d, so the later one replaces the packed file the
    // earlier entry was measured by.
    case BuildFailure::AppendFailed:
        return "a packed file is missing or changed (two data lines that differ only after their last '.' share "
               "one), or the archive could not be written";
    case BuildFailure::CannotFinish:
        return "the new archive could not be completed";
    }
    return "";
}

const char* describeRewriteFailure(const RewriteOutcome& outcome)
{
    switch (outcome.failure) {
    case RewriteFailure::None:
        return "";
    case RewriteFailure::SourceUnreadable:
        return "the archive cannot be opened again";
    case RewriteFailure::SourceChanged:
        return "the archive changed on disk since it was read; run the command again";
    // SourceChanged is about the archive as it was read before; this is about a change during the
    // writing, when a finished replacement would overwrite someone else's file.
    case RewriteFailure::TargetChanged:
        return "the archive changed on disk, or another file took its name, while the new archive was written; the "
               "new archive was discarded and what is there now was kept";
    case RewriteFailure::SourceDamaged:
        return "an entry's data reach past the end of the archive, which is damaged";
    case RewriteFailure::BadEntry:
        return BadEntryText;
    case RewriteFailure::Pack:
        return describeRewritePackFailure(outcome.packFailure);
    case RewriteFailure::CannotCreate:
        return "the new archive could not be created in its folder";
    case RewriteFailure::WriteFailed:
        return "the new archive could not be written";
    case RewriteFailure::CannotFinish:
        return "the new archive could not be completed";
    // The archive did open, unlike SourceUnreadable, and its entries need not be damaged, unlike
    // SourceDamaged; reading it failed.
    case RewriteFailure::ReadFailed:
        return "the archive could not be read";
    }
    return "";
}

const char* describePlanProblem(PlanProblem problem)
{
    switch (problem) {
    case PlanProblem::None:
        return "";
    case PlanProblem::Missing:
        return "cannot be read";
    case PlanProblem::NotRegular:
        return "is not a regular file";
    case PlanProblem::FolderUnreadable:
        return "is a folder that cannot be read";
    case PlanProblem::PackedFile:
        return "is a packed file (.h4d), which is never taken in as an entry";
    case PlanProblem::ListFile:
        return "is a list file (.h4l), which is never taken in as an entry";
    case PlanProblem::TheArchive:
        return "is the archive being written";
    case PlanProblem::RefusedName:
        return "cannot become an entry";
    case PlanProblem::BadPointer:
        return "cannot become a pointer entry";
    // The sentence stops at "as" on purpose: the caller completes it with the other file
    // concerned. CaseTwin, ending in a colon, works the same way.
    case PlanProblem::SameName:
        return "gives the same entry name as";
    case PlanProblem::BadArchiveName:
        return "is not an archive name a list file can carry (it ends in .h4d or .h4l, holds a control byte, or is "
               "no file name; on Windows also a device name such as CON or NUL, a name holding one of < > : \" | ? "
               "*, or one ending in '.' or ' ')";
    case PlanProblem::CutEntries:
        return "holds entries whose name or path is longer than 255 bytes; they were cut when the archive was read "
               "and cannot be copied as they are";
    case PlanProblem::CaseTwin:
        return "gives an entry whose name differs only in case from that of an earlier one, and Windows takes their "
               "files for one:";
    }
    return "";
}

} // namespace qel
