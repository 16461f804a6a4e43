// The archive reader on hostile bytes: whatever the file holds, load gives
// either nothing or a directory whose every field keeps the promises the rest
// of the program relies on, and the debug sizes of what loaded can be had.
#include "ArchiveDirectory.h"
#include "FuzzSupport.h"
#include "view/debugsize.h"

#include <cstring>

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ScratchFolder scratch;
    const std::string path = scratch.file("data.h4r");
    require(writeBytes(path, data, size), "the input can be written");

    ArchiveDirectory archive;
    const ui32 count = archive.load(path.c_str());
    require(count == archive.entryCount, "load returns the entry count");
    require(std::strcmp(archive.archivePath.c_str(), path.c_str()) == 0, "archivePath holds the loaded path");
    // every record takes at least its fixed bytes of the file
    require(static_cast<std::uint64_t>(count) * RecordFixedBytes <= size, "no more entries than the file can hold");

    const auto sized = [count](std::size_t elements) { return elements == count; };
    require(sized(archive.selected.size()) && sized(archive.offsets.size()) && sized(archive.sizes.size()) &&
                sized(archive.types.size()) && sized(archive.nameLengths.size()) &&
                sized(archive.names.size()) && sized(archive.pathLengths.size()) &&
                sized(archive.paths.size()) && sized(archive.unpackedSizes.size()) &&
                sized(archive.dates.size()) && sized(archive.extras.size()) &&
                sized(archive.compressions.size()),
            "every array has one element per entry");
    for (ui32 i = 0; i < count; ++i) {
        require(archive.types[i] < DataTypeCount, "the type indexes the type tables");
        require(archive.nameLengths[i] < PathBufferSize && archive.names[i][archive.nameLengths[i]] == '\0',
                "the name is terminated at its length");
        require(archive.pathLengths[i] < PathBufferSize && archive.paths[i][archive.pathLengths[i]] == '\0',
                "the path is terminated at its length");
        require(archive.selected[i] == 0, "nothing is selected after load");
    }

    std::vector<std::int32_t> debugSizes;
    require(computeDebugSizes(archive.offsets.data(), archive.sizes.data(), count, debugSizes),
            "the debug sizes can be computed");
    require(debugSizes.size() == count, "one debug size per entry");
    return 0;
}
