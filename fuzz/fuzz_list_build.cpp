// A build from a hostile list file, run twice in fresh folders: as the
// window builds (one line after the other, packed files left after a
// failure) and as the command line builds (packing in memory and working
// files on two threads, no packed file made).
//
// The list game.h4l lies in a folder with three data files, a FIFO posing as
// a data file, and three symlinks to files outside: one at the packed-file
// name of sound.b.mp3, one at the temporary name an archive data.h4r once
// had, and one posing as the data file strings.out.txt, which both builds
// must refuse.
// When line 2 names a file that does not exist, an older archive is planted
// under that name first.
//
// The contracts: nothing outside the folder is created, changed or removed;
// the data files are never changed; a failed build leaves the older archive
// as it was and creates nothing but packed files (the command line's
// nothing at all, and it replaces no file of a packed file's name); a
// successful build leaves exactly the new archive, which loads back with as
// many entries as were built, each with its data inside the file and none
// with the data of strings.out.txt's link; both builds succeed or fail
// alike, and succeed with the same archive.
#include "ArchiveDirectory.h"
#include "ops/buildarchive.h"
#include "platform/streams.h"
#include "FuzzSupport.h"

#include <set>

#include <sys/stat.h>

using namespace qel;

namespace {

const std::map<std::string, std::string>& dataFiles()
{
    static const std::map<std::string, std::string> files = {
        {"strings.a.txt", "name=first\r\ntext=a few words to pack\r\n"},
        {"sound.b.mp3", std::string(300, 'S') + "ID3 tail"},
        {"bink.c.bik", "BIK stored as it is, never packed"},
    };
    return files;
}

// Line 2 of the list as the reader takes it: up to the second line feed, a
// CR before it dropped. Empty when the list has no second line.
std::string archiveLine(const std::string& list)
{
    const std::size_t first = list.find('\n');
    if (first == std::string::npos)
        return std::string();
    std::size_t end = list.find('\n', first + 1);
    if (end == std::string::npos)
        end = list.size();
    std::string line = list.substr(first + 1, end - first - 1);
    if (!line.empty() && line.back() == '\r' && end < list.size())
        line.pop_back();
    // the engine holds the name as a C string
    return line.substr(0, line.find('\0'));
}

bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// The packed-file name the build may make for a file of the folder: its name
// cut at the last '.', with ".h4d".
std::string packedName(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".h4d";
}

// What one build gave: whether it succeeded, and the archive it wrote.
struct BuildRun {
    bool succeeded = false;
    Bytes archive;
};

// Builds listBytes with options in a fresh scratch folder and checks the
// contracts above.
BuildRun buildInScratch(const std::string& listBytes, const BuildArchiveOptions& options)
{
    ScratchFolder root;
    const std::string work = root.file("work");
    const std::string outside = root.file("outside");
    const std::string prefix = work + "/";
    require(mkdir(work.c_str(), 0777) == 0 && mkdir(outside.c_str(), 0777) == 0, "the scratch folders can be made");
    for (const auto& [name, content] : dataFiles())
        require(writeText(prefix + name, content), "a data file can be written");
    require(mkfifo((prefix + "sound.f.mp3").c_str(), 0666) == 0, "the FIFO can be made");
    require(writeText(outside + "/packed.bin", "outside packed") && writeText(outside + "/archive.bin", "outside archive"),
            "the outside files can be written");
    require(symlink("../outside/packed.bin", (prefix + "sound.b.h4d").c_str()) == 0 &&
                symlink("../outside/archive.bin", (prefix + "data.h4r.h4d").c_str()) == 0 &&
                symlink("../outside/archive.bin", (prefix + "strings.out.txt").c_str()) == 0,
            "the symlinks can be planted");
    require(writeText(prefix + "game.h4l", listBytes), "the list can be written");
    const std::string archiveName = archiveLine(listBytes);
    if (isPlainName(archiveName) && !pathExists(prefix + archiveName))
        writeText(prefix + archiveName, "an older archive");

    const TreeSnapshot outsideBefore = snapshotTree(root.path(), "work");
    const TreeSnapshot before = snapshotFolder(work);
    // files the build may replace with packed files, on success and failure
    std::set<std::string> packedNames;
    for (const auto& [name, kind] : before) {
        const bool file = kind.compare(0, 5, "file:") == 0 || kind.compare(0, 8, "symlink:") == 0;
        if (file && !options.packIntoWorkingFiles)
            packedNames.insert(packedName(name));
    }

    const BuildOutcome outcome = buildArchive((prefix + "game.h4l").c_str(), options);
    const bool succeeded = outcome.status == BuildOutcome::Status::Built;
    const ui32 built = succeeded ? outcome.entries : 0;

    const std::string outsideChange = snapshotDifference(outsideBefore, snapshotTree(root.path(), "work"));
    require(outsideChange.empty(), "nothing outside the list folder changes", printable(outsideChange));
    const TreeSnapshot after = snapshotFolder(work);
    const bool archiveNamed = isPlainName(archiveName);
    for (const auto& [name, content] : dataFiles()) {
        if (!(succeeded && name == archiveName))
            require(after.count(name) && after.at(name) == "file:" + content, "a data file stays as it was", name);
    }
    // the older archive survives a failed build even where a packed file
    // has its name
    for (const auto& [name, kind] : before) {
        const bool replaceable = name == archiveName ? succeeded : packedNames.count(name) != 0;
        if (!replaceable)
            require(after.count(name) && after.at(name) == kind, "a file the build does not write stays as it was",
                    printable(name));
    }
    for (const auto& [name, kind] : after) {
        if (before.count(name))
            continue;
        require(succeeded ? name == archiveName : packedNames.count(name) != 0,
                succeeded ? "a successful build leaves only its archive" : "a failed build leaves only packed files",
                printable(name));
    }
    if (!succeeded)
        return BuildRun();

    require(archiveNamed && isRegularFile(prefix + archiveName), "the built archive is a regular file", printable(archiveName));
    const std::string archivePath = prefix + archiveName;
    BuildRun run{true, readBytes(archivePath)};
    const std::uint64_t archiveSize = run.archive.size();
    ArchiveDirectory check;
    const ui32 loaded = check.load(archivePath.c_str());
    require(loaded == built, "the archive loads back with every entry");
    for (ui32 i = 0; i < loaded; ++i) {
        require(static_cast<std::uint64_t>(check.offsets[i]) + check.sizes[i] <= archiveSize,
                "every entry's data lie inside the archive");
        require(check.sizes[i] == 0 || std::string(check.names[i].data()) != "strings.out.h4d",
                "no file outside the folder is packed through a link");
    }
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string listBytes(reinterpret_cast<const char*>(data), size);
    const BuildRun window = buildInScratch(listBytes, BuildArchiveOptions());
    BuildArchiveOptions commandLine;
    commandLine.threads = 2;
    commandLine.packInMemory = true;
    commandLine.packIntoWorkingFiles = true;
    const BuildRun cli = buildInScratch(listBytes, commandLine);
    require(window.succeeded == cli.succeeded, "both builds succeed or both fail");
    require(window.archive == cli.archive, "both builds write the same archive");
    return 0;
}
