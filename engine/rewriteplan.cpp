// Making the plans of create, update and remove: which files become which
// entries, and which inputs cannot.
#include "rewriteplan.h"

#include "helpers.h"
#include "listfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace qel {

namespace {

const char* const ProblemTexts[] = {
    "",
    "cannot be read",
    "is not a regular file",
    "is a folder that cannot be read",
    "is a packed file (.h4d), which is never taken in as an entry",
    "is a list file (.h4l), which is never taken in as an entry",
    "is the archive being written",
    "cannot become an entry: its name holds '|', ends in .h4d, or is over 255 bytes once .h4d replaces its "
    "extension, or its path is over 255 bytes",
    "is not a pointer entry a list file could carry: its name holds '|', or the name or path is over 255 bytes "
    "once .h4d replaces its extension",
    "gives the same entry name as",
    "is not an archive name a list file can carry (it ends in .h4d or .h4l, holds a control byte, or is no file "
    "name)",
};

// The last component of path: what a list line beside the file names.
const char* fileNameOf(const std::string& path)
{
    const std::size_t separator = path.find_last_of("/\\");
    return path.c_str() + (separator == std::string::npos ? 0 : separator + 1);
}

enum class Found { File, Folder, Other, Missing };

Found whatIsAt(const std::string& path, int& systemError)
{
    if (isFolder(path.c_str(), systemError))
        return Found::Folder;
    if (systemError != ENOTDIR)
        return Found::Missing;
    systemError = 0;
    return isRegularFile(path.c_str()) ? Found::File : Found::Other;
}

// Collects the entries of a plan from data files, refusing what the build
// would refuse and two files of one entry name.
class PlanMaker {
public:
    PlanMaker(ArchivePlan& plan, const char* archivePath) : plan_(plan)
    {
        archiveExists_ = archivePath && fileKeyOf(archivePath, true, archiveKey_);
    }

    // True when file is no data file at all, but a file of the archive's
    // own making: a packed file, a list file or the archive itself.
    PlanProblem byProduct(const std::string& file) const
    {
        const char* name = fileNameOf(file);
        if (hasPackedExtension(name))
            return PlanProblem::PackedFile;
        if (hasListExtension(name))
            return PlanProblem::ListFile;
        FileKey key;
        if (archiveExists_ && fileKeyOf(file.c_str(), true, key) && key == archiveKey_)
            return PlanProblem::TheArchive;
        return PlanProblem::None;
    }

    // The entry name of the data file at file; false (the plan's problem
    // set) when it has none or an earlier input gave it already.
    bool nameFile(const std::string& file, std::string& entryName)
    {
        char name[PathBufferSize];
        if (!dataEntryName(file.c_str(), name))
            return refuse(PlanProblem::RefusedName, file);
        entryName = name;
        return claim(entryName, file);
    }

    // Records that input gives entryName; false, with the problem naming
    // both inputs, when another one gave it before.
    bool claim(const std::string& entryName, const std::string& input)
    {
        const auto taken = givenBy_.emplace(entryName, input);
        if (taken.second)
            return true;
        plan_.otherFile = taken.first->second;
        plan_.entryName = entryName;
        return refuse(PlanProblem::SameName, input);
    }

    bool refuse(PlanProblem problem, const std::string& file, int systemError = 0)
    {
        plan_.problem = problem;
        plan_.file = file;
        plan_.systemError = systemError;
        return false;
    }

    // A named input that must be a regular data file.
    bool checkFile(const std::string& file)
    {
        int systemError = 0;
        switch (whatIsAt(file, systemError)) {
        case Found::Missing:
            return refuse(PlanProblem::Missing, file, systemError);
        case Found::Folder:
        case Found::Other:
            return refuse(PlanProblem::NotRegular, file);
        case Found::File:
            break;
        }
        const PlanProblem problem = byProduct(file);
        return problem == PlanProblem::None || refuse(problem, file);
    }

private:
    ArchivePlan& plan_;
    bool archiveExists_ = false;
    FileKey archiveKey_;
    std::map<std::string, std::string> givenBy_; // entry name -> the input that gave it
};

void addFile(ArchivePlan& plan, const std::string& file)
{
    PlannedEntry entry;
    entry.kind = PlannedEntry::Kind::File;
    entry.file = file;
    plan.entries.push_back(std::move(entry));
}

// The regular files directly in folder, in byte order of their names, each
// taken in unless it is a by-product; subfolders and other items are noted
// as skipped.
bool addFolder(ArchivePlan& plan, PlanMaker& maker, const std::string& folder)
{
    std::vector<FolderItem> items;
    int systemError = 0;
    if (!listFolder(folder.c_str(), items, systemError))
        return maker.refuse(PlanProblem::FolderUnreadable, folder, systemError);
    std::sort(items.begin(), items.end(),
              [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
    const std::string prefix = isSeparator(folder.back()) ? folder : folder + "/";
    for (const FolderItem& item : items) {
        const std::string path = prefix + item.name;
        if (item.kind != FolderItem::Kind::File) {
            plan.skipped.push_back(path);
            continue;
        }
        if (maker.byProduct(path) != PlanProblem::None)
            continue;
        std::string entryName;
        if (!maker.nameFile(path, entryName))
            return false;
        addFile(plan, path);
    }
    return true;
}

} // namespace

const char* describePlanProblem(PlanProblem problem)
{
    return ProblemTexts[static_cast<int>(problem)];
}

ArchivePlan planCreate(const char* archivePath, const std::vector<std::string>& inputs,
                       const std::vector<PointerRequest>& pointers)
{
    ArchivePlan plan;
    PlanMaker maker(plan, archivePath);
    if (!pathFits(archivePath) || !isBuildableArchiveName(fileNameOf(archivePath))) {
        maker.refuse(PlanProblem::BadArchiveName, archivePath ? archivePath : "");
        return plan;
    }
    for (const std::string& input : inputs) {
        int systemError = 0;
        if (!input.empty() && whatIsAt(input, systemError) == Found::Folder) {
            if (!addFolder(plan, maker, input))
                return plan;
            continue;
        }
        std::string entryName;
        if (!maker.checkFile(input) || !maker.nameFile(input, entryName))
            return plan;
        addFile(plan, input);
    }
    for (const PointerRequest& pointer : pointers) {
        const std::string shown = pointer.name + "=" + pointer.path;
        char name[PathBufferSize];
        char path[PathBufferSize];
        if (!pointerEntryNames(pointer.name.c_str(), pointer.path.c_str(), name, path)) {
            maker.refuse(PlanProblem::BadPointer, shown);
            return plan;
        }
        if (!maker.claim(name, shown))
            return plan;
        PlannedEntry entry;
        entry.kind = PlannedEntry::Kind::Pointer;
        entry.name = pointer.name;
        entry.path = pointer.path;
        plan.entries.push_back(std::move(entry));
    }
    return plan;
}

ArchivePlan planUpdate(const ArchiveDirectory& archive, const std::vector<std::string>& files)
{
    ArchivePlan plan;
    PlanMaker maker(plan, archive.archivePath);
    for (ui32 i = 0; i < archive.entryCount; ++i) {
        PlannedEntry kept;
        kept.keptIndex = i;
        plan.entries.push_back(kept);
    }
    // the first entry of each name is the one a file replaces, as
    // extraction writes the file of the first entry of a name
    std::map<std::string, ui32> firstOfName;
    for (ui32 i = archive.entryCount; i > 0; --i)
        firstOfName[archive.names[i - 1].data()] = i - 1;

    for (const std::string& file : files) {
        std::string entryName;
        if (!maker.checkFile(file) || !maker.nameFile(file, entryName))
            return plan;
        PlanChange change;
        change.entryName = entryName;
        change.file = file;
        const auto existing = firstOfName.find(entryName);
        if (existing != firstOfName.end()) {
            change.kind = PlanChange::Kind::Replace;
            change.entry = existing->second;
            plan.entries[existing->second].kind = PlannedEntry::Kind::File;
            plan.entries[existing->second].file = file;
        } else {
            change.kind = PlanChange::Kind::Add;
            addFile(plan, file);
        }
        plan.changes.push_back(std::move(change));
    }
    return plan;
}

ArchivePlan planRemove(const ArchiveDirectory& archive)
{
    ArchivePlan plan;
    for (ui32 i = 0; i < archive.entryCount; ++i) {
        if (i < archive.selected.size() && archive.selected[i]) {
            PlanChange change;
            change.kind = PlanChange::Kind::Remove;
            change.entryName = archive.names[i].data();
            change.entry = i;
            plan.changes.push_back(std::move(change));
            continue;
        }
        PlannedEntry kept;
        kept.keptIndex = i;
        plan.entries.push_back(kept);
    }
    return plan;
}

} // namespace qel
