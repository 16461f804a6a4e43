// Making the plans of create, update and remove: which files become which
// entries, and which inputs cannot.
#include "ops/rewriteplan.h"

#include "ops/folderlinks.h"

#include "content/filestreams.h"
#include "format/paths.h"
#include "format/listfile.h"
#include "format/listrules.h"
#include "format/windowsnames.h"
#include "base/systemerror.h"
#include "platform/fileio.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace qel {

namespace {

// The last component of path: what a list line beside the file names.
const char* fileNameOf(const std::string& path)
{
    const std::size_t separator = lastSeparator(path.data(), path.size());
    return path.c_str() + (separator == std::string::npos ? 0 : separator + 1);
}

enum class Found { File, Folder, Other, Missing };

// What path leads to; Missing carries the system's reason.
KindResult<Found> whatIsAt(const std::string& path)
{
    const SystemResult folder = isFolder(path.c_str());
    if (folder)
        return Found::Folder;
    if (folder.systemError() != errorNumber(std::errc::not_a_directory))
        return {Found::Missing, folder.systemError()};
    return isRegularFile(path.c_str()) ? Found::File : Found::Other;
}

// path's modification time in whole seconds, clamped to what a record's
// 32-bit date holds; 0 when it cannot be read.
ui32 modificationDate(const std::string& path)
{
    std::int64_t seconds = 0;
    if (!modifiedSecondsOf(path.c_str(), seconds) || seconds < 0)
        return 0;
    return static_cast<std::uint64_t>(seconds) > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ui32>(seconds);
}

// Collects the entries of a plan from data files, refusing what the build
// would refuse and two files of one entry name.
class PlanMaker {
public:
    PlanMaker(ArchivePlan& plan, const char* archivePath, const PlanSettings& settings)
        : plan_(plan), settings_(settings)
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

    // The names of the data file at file; false (the plan's problem set)
    // when it cannot be an entry or an earlier input gave its entry name.
    bool nameFile(const std::string& file, DataFileNames& names)
    {
        const NameFault fault = nameDataFile(file, names, settings_.windowsFileNames);
        if (fault.kind != NameFault::Kind::None)
            return refuseName(PlanProblem::RefusedName, file, fault);
        return claim(names.entryName, file) && claimFile(names.entryName, file);
    }

    // The names of the pointer request; false (the plan's problem set, the
    // input shown as name=path) when it cannot be an entry or an earlier
    // input gave its entry name.
    bool namePointerRequest(const PointerRequest& pointer, PointerNames& names)
    {
        const std::string shown = pointer.name + "=" + pointer.path;
        const NameFault fault = namePointer(pointer.name, pointer.path, names);
        if (fault.kind != NameFault::Kind::None)
            return refuseName(PlanProblem::BadPointer, shown, fault);
        return claim(names.entryName, shown);
    }

    // The entry of the data file at file, named names.
    PlannedEntry fileEntry(const std::string& file, const DataFileNames& names) const
    {
        PlannedEntry entry;
        entry.kind = PlannedEntry::Kind::File;
        entry.file = file;
        entry.name = names.line;
        entry.date = settings_.date ? *settings_.date : modificationDate(file);
        return entry;
    }

    // A pointer entry's date: a pointer has no file to take one from.
    ui32 pointerDate() const { return settings_.date.value_or(0); }

    bool followsLinks() const { return settings_.followLinks; }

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

    // Records the name of a kept entry, which a data file of the same name
    // replaces, for the case twins of entries made after it.
    void keep(const std::string& entryName)
    {
        if (!settings_.windowsFileNames)
            foldedBy_.emplace(windowsFoldedName(entryName.c_str()), Given{entryName, ""});
    }

    // Records that input gives the data entry entryName, as Windows tells
    // its file from others: with Windows' rules false, with the problem
    // naming both inputs, when an earlier input's entry differs from it
    // only in case; without them such a pair is noted as a case twin.
    // Pointer entries write no file and are not looked at.
    bool claimFile(const std::string& entryName, const std::string& input)
    {
        const auto twin = foldedBy_.emplace(windowsFoldedName(entryName.c_str()), Given{entryName, input});
        if (twin.second || twin.first->second.entryName == entryName)
            return true;
        if (!settings_.windowsFileNames) {
            plan_.caseTwins.push_back({input, entryName, twin.first->second.entryName});
            return true;
        }
        plan_.otherFile = twin.first->second.input;
        plan_.entryName = entryName;
        plan_.otherEntryName = twin.first->second.entryName;
        return refuse(PlanProblem::CaseTwin, input);
    }

    bool refuseName(PlanProblem problem, const std::string& input, const NameFault& fault)
    {
        plan_.nameFault = fault;
        return refuse(problem, input);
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
        const KindResult<Found> found = whatIsAt(file);
        switch (found.kind()) {
        case Found::Missing:
            return refuse(PlanProblem::Missing, file, found.systemError());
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
    const PlanSettings& settings_;
    bool archiveExists_ = false;
    FileKey archiveKey_;
    std::map<std::string, std::string> givenBy_; // entry name -> the input that gave it
    struct Given {
        std::string entryName;
        std::string input; // empty for a kept entry
    };
    std::map<std::string, Given> foldedBy_; // data entry name as Windows folds it -> the first to give it
};

void skip(ArchivePlan& plan, SkippedItem::Reason reason, const std::string& path, const std::string& target = "")
{
    SkippedItem item;
    item.reason = reason;
    item.path = path;
    item.target = target;
    plan.skipped.push_back(std::move(item));
}

// The regular files directly in folder, in byte order of their names, each
// taken in unless it is a by-product or, without followLinks, a symlink
// leading out of the folder. Subfolders, other items, .h4d files and such
// symlinks are noted as skipped; list files and the archive are passed
// over.
bool addFolder(ArchivePlan& plan, PlanMaker& maker, const std::string& folder)
{
    std::vector<FolderItem> items;
    const SystemResult listed = listFolder(folder.c_str(), items);
    if (!listed)
        return maker.refuse(PlanProblem::FolderUnreadable, folder, listed.systemError());
    std::sort(items.begin(), items.end(),
              [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
    const std::string prefix = isSeparator(folder.back()) ? folder : folder + "/";
    FolderLinks links(folder);
    for (const FolderItem& item : items) {
        const std::string path = prefix + item.name;
        if (item.kind != FolderItem::Kind::File) {
            skip(plan, SkippedItem::Reason::NotAFile, path);
            continue;
        }
        const PlanProblem byProduct = maker.byProduct(path);
        if (byProduct == PlanProblem::PackedFile)
            skip(plan, SkippedItem::Reason::PackedFile, path);
        if (byProduct != PlanProblem::None)
            continue;
        std::string target;
        if (!maker.followsLinks() && links.leadsOut(path, target)) {
            skip(plan, SkippedItem::Reason::LinkOutside, path, target);
            continue;
        }
        DataFileNames names;
        if (!maker.nameFile(path, names))
            return false;
        plan.entries.push_back(maker.fileEntry(path, names));
    }
    return true;
}

// A kept entry's record is copied as it is, which a name or path that
// load cut no longer is: the plan is refused, naming every such entry.
void refuseCutEntries(const EntryDirectory& archive, ArchivePlan& plan)
{
    for (const PlannedEntry& entry : plan.entries) {
        if (entry.kind == PlannedEntry::Kind::Kept &&
            (nameWasCut(archive, entry.keptIndex) || pathWasCut(archive, entry.keptIndex)))
            plan.cutEntries.push_back(entry.keptIndex);
    }
    if (plan.cutEntries.empty())
        return;
    plan.problem = PlanProblem::CutEntries;
    plan.file = archive.archivePath;
}

} // namespace

ArchivePlan planCreate(const char* archivePath, const std::vector<std::string>& inputs,
                       const std::vector<PointerRequest>& pointers, const PlanSettings& settings)
{
    ArchivePlan plan;
    PlanMaker maker(plan, archivePath, settings);
    if (!archivePath || !isBuildableArchiveName(fileNameOf(archivePath), settings.windowsFileNames)) {
        maker.refuse(PlanProblem::BadArchiveName, archivePath ? archivePath : "");
        return plan;
    }
    for (const std::string& input : inputs) {
        if (!input.empty() && whatIsAt(input).kind() == Found::Folder) {
            if (!addFolder(plan, maker, input))
                return plan;
            continue;
        }
        DataFileNames names;
        if (!maker.checkFile(input) || !maker.nameFile(input, names))
            return plan;
        plan.entries.push_back(maker.fileEntry(input, names));
    }
    for (const PointerRequest& pointer : pointers) {
        PointerNames names;
        if (!maker.namePointerRequest(pointer, names))
            return plan;
        PlannedEntry entry;
        entry.kind = PlannedEntry::Kind::Pointer;
        entry.name = names.name;
        entry.path = names.path;
        entry.date = maker.pointerDate();
        plan.entries.push_back(std::move(entry));
    }
    return plan;
}

ArchivePlan planUpdate(const EntryDirectory& archive, const std::vector<std::string>& files,
                       const PlanSettings& settings)
{
    ArchivePlan plan;
    PlanMaker maker(plan, archive.archivePath.c_str(), settings);
    for (ui32 i = 0; i < archive.entryCount; ++i) {
        PlannedEntry kept;
        kept.keptIndex = i;
        plan.entries.push_back(kept);
    }
    // the first entry of each name is the one a file replaces, as
    // extraction writes the file of the first entry of a name; with
    // Windows' rules a name that differs only in case is the same name, as
    // the two would be one file there
    const auto nameKey = [&settings](const char* name) {
        return settings.windowsFileNames ? windowsFoldedName(name) : std::string(name);
    };
    std::map<std::string, ui32> firstOfName;
    for (ui32 i = archive.entryCount; i > 0; --i)
        firstOfName[nameKey(archive.names[i - 1].data())] = i - 1;
    for (ui32 i = 0; i < archive.entryCount; ++i) {
        if (!isPointerEntry(archive, i))
            maker.keep(archive.names[i].data());
    }

    for (const std::string& file : files) {
        DataFileNames names;
        if (!maker.checkFile(file) || !maker.nameFile(file, names))
            return plan;
        PlanChange change;
        change.entryName = names.entryName;
        change.file = file;
        const auto existing = firstOfName.find(nameKey(names.entryName.c_str()));
        if (existing != firstOfName.end()) {
            change.kind = PlanChange::Kind::Replace;
            change.entry = existing->second;
            plan.entries[existing->second] = maker.fileEntry(file, names);
        } else {
            change.kind = PlanChange::Kind::Add;
            plan.entries.push_back(maker.fileEntry(file, names));
        }
        plan.changes.push_back(std::move(change));
    }
    refuseCutEntries(archive, plan);
    return plan;
}

ArchivePlan planRemove(const EntryDirectory& archive)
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
    refuseCutEntries(archive, plan);
    return plan;
}

} // namespace qel
