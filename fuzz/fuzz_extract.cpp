// Extraction of every entry of a hostile archive into the folder that holds
// the archive, the way a user extracts beside the file. Whatever the archive
// says, extraction may only create or replace files of that folder that it
// reports (and its list file); it never changes the archive it reads, a file
// outside the folder, or a file it does not report, and every file it
// reports is there afterwards, a regular file holding the entry's data,
// written by that one entry. The list it writes then builds, untouched, into
// an archive of every entry it lists. What each file holds, and what the
// extraction says was wrong with its data, is zlib's reading of them,
// whether entries are streamed through zlib (as the window extracts:
// inputs of even length) or read whole (as qel-cli extract does: odd).
//
// The folder holds, besides the archive data.h4r, a list file game.h4l and a
// symlink strings.txt to a file outside, both bystanders: replacing them is
// fine only for an entry whose output has that name, writing through the
// symlink never is.
#include "ArchiveDirectory.h"
#include "BuildSequence.h"
#include "FuzzSupport.h"
#include "ops/parallelextract.h"
#include "platform/fileio.h"
#include "codec/rangereader.h"

#include <csignal>
#include <cstring>

#include <sys/resource.h>

using namespace qel;

namespace {

constexpr const char* ArchiveName = "data.h4r";
constexpr const char* ListName = "data.h4l";
// Extractions of more than this many bytes are not built again: packing
// them would take the fuzzer's time, and the file size cap could fail it.
constexpr std::uint64_t RoundTripBytes = 256u << 10;

bool fitsListLine(const char* text)
{
    for (const char* c = text; *c; ++c) {
        if (*c == '|' || static_cast<unsigned char>(*c) < 0x20)
            return false;
    }
    return true;
}

bool hasControlByte(const char* text)
{
    for (const char* c = text; *c; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20)
            return true;
    }
    return false;
}

// What the entry's file must hold: its bytes as they are (stored) or as
// zlib's streaming reader gives them; fault receives what is wrong with
// packed data that zlib's reader judges so.
std::string expectedContent(const std::string& archiveBytes, ui32 offset, ui32 size, bool stored,
                            ui32 unpackedSize, DataFault& fault)
{
    fault = DataFault::None;
    const std::string slice = archiveBytes.substr(offset, size);
    if (stored)
        return slice;
    std::string unpacked;
    std::FILE* in = fmemopen(const_cast<char*>(slice.data()), slice.size(), "rb");
    require(in != nullptr, "a memory stream can be opened");
    const UnpackResult result = unpackGzip(in, slice.size(), [&unpacked](const unsigned char* bytes, std::size_t length) {
        unpacked.append(reinterpret_cast<const char*>(bytes), length);
        return true;
    });
    std::fclose(in);
    require(result.ok, "the unpacker reads an entry that extraction read");
    if (!result.clean)
        fault = DataFault::Damaged;
    else if (result.bytes != unpackedSize)
        fault = result.bytes > unpackedSize ? DataFault::LongerThanRecord : DataFault::ShorterThanRecord;
    return unpacked;
}

} // namespace

// A gzip bomb may unpack to gigabytes; outputs are capped at 1 MiB, beyond
// which writes fail as on a full disk (extraction must then report failure).
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{1u << 20, 1u << 20};
    setrlimit(RLIMIT_FSIZE, &cap);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ScratchFolder root;
    const std::string work = root.file("work");
    const std::string outside = root.file("outside");
    const std::string prefix = work + "/";
    const std::string archivePath = prefix + ArchiveName;
    const std::string archiveBytes(reinterpret_cast<const char*>(data), size);
    require(mkdir(work.c_str(), 0777) == 0 && mkdir(outside.c_str(), 0777) == 0, "the scratch folders can be made");
    require(writeText(archivePath, archiveBytes), "the archive can be written");
    require(writeText(prefix + "game.h4l", "[H4R File List]\r\nother.h4r\r\n0\r\n[End]"), "the bystander can be written");
    require(writeText(outside + "/victim.txt", "outside data"), "the outside file can be written");
    require(symlink("../outside/victim.txt", (prefix + "strings.txt").c_str()) == 0, "the symlink can be planted");
    const TreeSnapshot outsideBefore = snapshotTree(root.path(), "work");
    const TreeSnapshot folderBefore = snapshotFolder(work);

    ArchiveDirectory archive;
    const ui32 count = archive.load(archivePath.c_str());
    for (ui32 i = 0; i < count; ++i)
        archive.selected[i] = 1;
    ExtractionOptions options;
    options.inflateWhole = size % 2 == 1;
    ExtractionOutcome outcome;
    const ExtractionStart start = count == 0 ? ExtractionStart::Started
                                             : extractSelected(archive, prefix.c_str(), options, outcome);
    require(start == ExtractionStart::Started, "a loaded archive can be extracted");
    std::map<std::string, ui32> writer; // output name -> the entry reported written there
    std::uint64_t extractedBytes = 0;
    for (ui32 i = 0; i < count; ++i) {
        if (!outcome.extractedEntries[i])
            continue;
        const char* name = archive.names[i].data();
        require(fitsListLine(name), "a reported entry's name survives the list file", printable(name));
        if (archive.sizes[i] == 0) {
            require(!hasControlByte(archive.paths[i].data()), "a reported pointer's path survives the list file",
                    printable(archive.paths[i].data()));
            continue;
        }
        char fileName[PathBufferSize];
        require(extractedFileName(archive, i, fileName), "a reported output's name fits");
        const std::string outputName = fileName;
        require(!outputName.empty() && outputName.find('/') == std::string::npos && outputName != "." &&
                    outputName != ".." && outputName != ListName && outputName != ArchiveName,
                "the output lies in the chosen folder under a name of its own", printable(outputName));
        require(fitsListLine(outputName.c_str()), "the output's name survives the list file", printable(outputName));
        require(static_cast<std::uint64_t>(archive.offsets[i]) + archive.sizes[i] <= size,
                "a reported entry's data lie inside the archive", printable(name));
        require(writer.emplace(outputName, i).second, "no two reported entries write one file", printable(outputName));
        extractedBytes += archive.unpackedSizes[i] + archive.sizes[i];
    }

    const std::string outsideChange = snapshotDifference(outsideBefore, snapshotTree(root.path(), "work"));
    require(outsideChange.empty(), "nothing outside the folder changes", printable(outsideChange));
    const TreeSnapshot folderAfter = snapshotFolder(work);
    require(folderAfter.count(ArchiveName) && folderAfter.at(ArchiveName) == folderBefore.at(ArchiveName),
            "the archive stays as it was");
    for (const auto& [name, written] : writer) {
        const std::string path = prefix + name;
        require(isRegularFile(path), "a reported output is a regular file", printable(name));
        const bool stored = archive.compressions[written] == CompressionStored;
        DataFault fault = DataFault::None;
        require(readText(path) == expectedContent(archiveBytes, archive.offsets[written], archive.sizes[written], stored,
                                                  archive.unpackedSizes[written], fault),
                "a reported output holds the entry's data", printable(name));
        require(outcome.dataFaults[written] == fault, "what is wrong with the entry's data is what zlib finds",
                printable(name));
    }
    for (const auto& [name, kind] : folderBefore) {
        if (writer.count(name) == 0)
            require(folderAfter.count(name) && folderAfter.at(name) == kind, "a file not reported stays as it was",
                    printable(name));
    }
    for (const auto& [name, kind] : folderAfter) {
        require(folderBefore.count(name) || writer.count(name) || (name == ListName && count > 0),
                "extraction leaves no file it does not report", printable(name));
    }

    if (count > 0 && outcome.listWritten && extractedBytes <= RoundTripBytes) {
        ui32 built = 0;
        require(buildFromList(prefix + ListName, &built), "the list extraction wrote builds");
        require(built == outcome.extracted, "the built archive holds every listed entry",
                std::to_string(built) + " of " + std::to_string(outcome.extracted));
    }
    return 0;
}
