// Plans for the commands that write an archive without a list file: a new
// archive from files and folders, an archive with files replaced or added,
// an archive with entries removed. A plan names what would change; nothing
// is written until rewriteArchive carries it out.
#pragma once

#include "format/archivedirectory.h"
#include "format/entrynaming.h"
#include "ops/rewritearchive.h"
#include "platform/filenamerules.h"

#include <optional>
#include <string>
#include <vector>

namespace qel {

// Why no plan could be made; the inputs concerned are named in the plan.
enum class PlanProblem {
    None,
    Missing,          // file names nothing there (systemError)
    NotRegular,       // file is a FIFO, device or socket, or, where a file is due, a folder
    FolderUnreadable, // file is a folder that cannot be read (systemError)
    PackedFile,       // file's name ends in .h4d: a packed file is never an entry
    ListFile,         // file's name ends in .h4l: a list file is never an entry
    TheArchive,       // file is the archive being written
    RefusedName,      // file's name cannot be an entry's (nameFault says why; see nameDataFile)
    BadPointer,       // the pointer name=path cannot be an entry (nameFault says why; see namePointer)
    SameName,         // file and otherFile (or a pointer) give the same entry, entryName
    BadArchiveName,   // the new archive's name is not one a list file can carry
    CutEntries,       // entries to keep whose name or path load cut (cutEntries): they cannot be copied as they are
    // With Windows' rules on file names: file's entry, entryName, differs
    // only in case from otherEntryName, which otherFile gives; Windows takes
    // their files for one, and extraction would refuse the second
    CaseTwin,
};

// Two data entries of a plan made without Windows' rules whose names
// differ only in case: Windows takes their files for one.
struct CaseTwin {
    std::string file;           // the input that gave the later entry
    std::string entryName;      // its name
    std::string otherEntryName; // the earlier entry's name, of an input or kept
};

// One change an update or removal makes to the archive.
struct PlanChange {
    enum class Kind { Replace, Add, Remove };
    Kind kind = Kind::Add;
    std::string entryName;
    std::string file; // Replace, Add: the data file
    ui32 entry = 0;   // Replace, Remove: the entry's number in the archive
};

// An item of a folder named to create that the archive does not take in.
struct SkippedItem {
    enum class Reason {
        NotAFile,    // a subfolder (entry names hold no separator), or no regular file
        PackedFile,  // a .h4d file, such as one a build left behind
        LinkOutside, // a symlink that leads out of the folder, to target
    };
    Reason reason = Reason::NotAFile;
    std::string path; // folder/name
    std::string target;
};

struct ArchivePlan {
    RewritePlan entries;             // the new archive, in directory order
    std::vector<PlanChange> changes; // update and removal: in the order they are made
    std::vector<SkippedItem> skipped; // create: what the named folders hold but the archive does not take in
    PlanProblem problem = PlanProblem::None;
    NameFault nameFault;   // RefusedName, BadPointer: the rule the name breaks
    std::string file;      // the input the problem concerns
    std::string otherFile; // SameName: the input that gave the name first
    std::string entryName; // SameName, CaseTwin: the entry name file gives
    std::string otherEntryName; // CaseTwin: the entry name otherFile gives
    // Without Windows' rules: each new data entry whose name differs only in
    // case from an earlier entry's, in the order made (a warning; the plan
    // holds them)
    std::vector<CaseTwin> caseTwins;
    std::vector<ui32> cutEntries; // CutEntries: the entries concerned, in directory order
    int systemError = 0;
};

// A pointer entry asked for by name and path, as a list line "name|path".
struct PointerRequest {
    std::string name;
    std::string path;
};

// How the entries a plan makes are dated, and what create follows.
struct PlanSettings {
    // When set, the date (seconds since 1970) of every entry made, so that
    // the same files give the same archive at any time. Otherwise an entry
    // made of a data file gets the file's modification time, in whole
    // seconds, clamped to 0 .. 0xFFFFFFFF, and a pointer entry 0.
    std::optional<ui32> date;
    // create: a symlink in a folder named that leads out of that folder is
    // taken in like a file; otherwise it is skipped (SkippedItem::LinkOutside).
    bool followLinks = false;
    // create, update: a data file's name, and create's archive name, must
    // be ones Windows can hold (nameDataFile, isBuildableArchiveName), as
    // extraction and the build demand there.
    bool windowsFileNames = qel::windowsFileNames;
};

// The plan of a new archive at archivePath: one entry for every file named
// and for every regular file directly in every folder named (these in byte
// order of their names), in the order given, then the pointer entries.
// Entries are named by nameDataFile and namePointer, then typed and packed
// as the build does from a list line naming each file. Inside folders,
// .h4l files and the archive itself are passed over without a word; .h4d
// files, subfolders, other items that are no regular files and, unless
// settings.followLinks, symlinks leading out of the folder are skipped and
// noted. Named as files, folders and by-products are a problem; a symlink
// named is followed. Two inputs that give the
// same entry name are a problem naming both. archivePath's name must be one
// a list file can carry (isBuildableArchiveName).
ArchivePlan planCreate(const char* archivePath, const std::vector<std::string>& inputs,
                       const std::vector<PointerRequest>& pointers, const PlanSettings& settings = {});

// The plan of archive with files put in: each file replaces the first
// entry of the name nameDataFile gives it, keeping its place, or, when
// there is none, is added behind the last entry, in the order given. Every
// other entry is kept as it is. A folder, a .h4d or .h4l file, the archive
// itself and two files of the same entry name are problems, and so are
// entries to keep whose name or path load cut (CutEntries). Only
// settings.date and settings.windowsFileNames are looked at.
ArchivePlan planUpdate(const EntryDirectory& archive, const std::vector<std::string>& files,
                       const PlanSettings& settings = {});

// The plan of archive without its selected entries; every other entry is
// kept as it is, in its order. Entries to keep whose name or path load
// cut are a problem (CutEntries); removing them is not.
ArchivePlan planRemove(const EntryDirectory& archive);

} // namespace qel
