// Extract everything from an archive, build a new one from the list file,
// and check that the new archive holds the same entries.
#include "InputFile.h"
#include "ArchiveBuilder.h"
#include "ArchiveDirectory.h"
#include "BuildSequence.h"
#include "Bytes.h"
#include "ScratchDir.h"
#include "helpers.h"
#include "format/listfile.h"
#include "platform/replacingfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qel;

namespace {

// One expected entry. The same list builds the first archive and checks the rebuilt one, where
// entry i is compared with list[i], so the order has to survive the round trip.
struct Source {
    std::string name;
    std::string path; // a pointer entry when not empty
    Bytes data;       // unpacked
    // Sets the form in the first archive only: raw with compression 1, or gzip with 3. The checks
    // on the rebuilt archive do not look at it.
    bool stored = false;
};

// Every data type, stored and packed, pointer entries, empty contents and
// files larger than one block; every name ends in ".h4d", as the build
// names its entries.
std::vector<Source> sources()
{
    std::vector<Source> list;
    for (ui32 type = 0; type < DataTypeCount; ++type) {
        const std::string stem = type == 0 ? "mystery" : DataTypeNames[type];
        Source s;
        s.name = stem + ".item.h4d";
        s.data = contentBytes(100 + type * 37, type, type % 2 == 0);
        // Deliberately unrelated to the form expected after the build: type 7 gives 7 % 3 == 1 and
        // starts packed, yet the test expects type 7 to come back stored.
        s.stored = type % 3 == 0;
        list.push_back(s);
    }
    // Not marked stored, so it goes through gzip, whose header and trailer give it a size above 0.
    // That keeps it apart from a pointer entry, which extractAll recognises by size 0.
    list.push_back({"strings.empty.h4d", "", {}, false});
    list.push_back({"bink.large.h4d", "", contentBytes(100000, 50, false), true});
    list.push_back({"table.large.h4d", "", contentBytes(70000, 51, true), false});
    list.push_back({"sound.large.h4d", "", contentBytes(32769, 52, false), false});
    list.push_back({"animation.ref.h4d", "animation.real.h4d", {}, false});
    list.push_back({"font.alias.h4d", "dir\\font.item.h4d", {}, false});
    return list;
}

// The archive of the sources, data back to back behind the directory at 8.
Bytes sourceArchive(const std::vector<Source>& list)
{
    std::vector<FixtureEntry> entries;
    std::vector<Bytes> stored;
    for (const Source& s : list) {
        FixtureEntry e;
        e.name = s.name;
        e.path = s.path;
        e.date = 1000000;
        e.extra = 5;
        if (s.path.empty()) {
            stored.push_back(s.stored ? s.data : gzipBytes(s.data));
            e.size = static_cast<std::uint32_t>(stored.back().size());
            e.unpackedSize = static_cast<std::uint32_t>(s.data.size());
            e.compression = s.stored ? 1 : 3;
        } else {
            // An empty placeholder keeps stored[i] in step with entries[i]; the offset loop skips
            // it.
            stored.push_back({});
            e.compression = 3;
        }
        entries.push_back(e);
    }
    // The directory is built once just to measure it. Its length must not depend on the offsets,
    // because they are filled in afterwards and the directory is then built again.
    std::uint32_t offset = static_cast<std::uint32_t>(ArchiveBuilder::directoryFirst(entries).size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!stored[i].empty()) {
            entries[i].offset = offset;
            offset += entries[i].size;
        }
    }
    Bytes bytes = ArchiveBuilder::directoryFirst(entries);
    for (const Bytes& data : stored)
        bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// What the Extract command does with every entry selected: each entry into
// prefix, a list line for each one extracted.
bool extractAll(ArchiveDirectory& archive, const std::string& prefix)
{
    for (ui32 i = 0; i < archive.entryCount; ++i)
        archive.selected[i] = 1;
    FileHandle archiveFile = openInput(archive.archivePath.c_str());
    ReplacingFile listFile;
    if (!archiveFile || !createListFile(listFile, (prefix + "data.h4l").c_str()))
        return false;
    std::FILE* file = archiveFile.get();
    std::FILE* list = listFile.stream();
    bool ok = writeListHeader(list, "data.h4r", archive.entryCount);
    for (ui32 i = 0; ok && i < archive.entryCount; ++i) {
        // Cleared for each entry, so no name is carried over from the one before.
        char output[PathBufferSize] = "";
        ok = archive.extractEntry(file, i, prefix.c_str(), output);
        // Size 0 marks a pointer entry: the list gets its name and path instead of the name of an
        // extracted file.
        if (ok && archive.sizes[i] == 0) {
            ok = writeListPointerLine(list, archive.names[i].data(), archive.paths[i].data());
        } else if (ok) {
            baseName(output);
            ok = writeListDataLine(list, output);
        }
    }
    // The commit comes last in the chain, so a failed extraction or list write leaves the list
    // file uncommitted.
    return ok && writeListEnd(list) && listFile.commit();
}

TEST(RoundTrip, ExtractThenBuildKeepsEveryEntry)
{
    ScratchDir dir;
    const std::vector<Source> list = sources();
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), sourceArchive(list)));
    ArchiveDirectory original;
    ASSERT_EQ(original.load(dir.file("data.h4r").c_str()), list.size());

    // The prefix is joined to file names as plain text, so it has to end in the slash.
    const std::string out = dir.file("out") + "/";
    ASSERT_TRUE(std::filesystem::create_directory(out));
    ASSERT_TRUE(extractAll(original, out));
    ASSERT_TRUE(buildFromList(out + "data.h4l"));
    // The extracted .h4d files must be gone once the build has succeeded.
    for (const std::string& name : listDirectory(out))
        EXPECT_FALSE(name.size() > 4 && name.substr(name.size() - 4) == ".h4d") << name;

    ArchiveDirectory rebuilt;
    // The count has to match before the loop below may index list with i.
    ASSERT_EQ(rebuilt.load((out + "data.h4r").c_str()), list.size());
    const std::string archiveBytes = readText(out + "data.h4r");
    // Computes where the directory ends and the data should begin: 12 bytes, plus 26 and both text
    // lengths per entry. A name length of 17 with no path adds 43.
    std::uint64_t dataEnd = 12;
    for (ui32 i = 0; i < rebuilt.entryCount; ++i)
        dataEnd += 26 + rebuilt.nameLengths[i] + rebuilt.pathLengths[i];
    for (ui32 i = 0; i < rebuilt.entryCount; ++i) {
        const Source& s = list[i];
        SCOPED_TRACE(s.name);
        EXPECT_STREQ(rebuilt.names[i].data(), s.name.c_str());
        EXPECT_EQ(rebuilt.types[i], original.types[i]);
        if (!s.path.empty()) {
            EXPECT_EQ(rebuilt.sizes[i], 0u);
            EXPECT_EQ(rebuilt.offsets[i], 0u);
            EXPECT_STREQ(rebuilt.paths[i].data(), s.path.c_str());
            // A pointer entry owns no data, so dataEnd stays where it is.
            continue;
        }
        EXPECT_EQ(rebuilt.unpackedSizes[i], s.data.size());
        // the data area is the entries' data back to back
        EXPECT_EQ(rebuilt.offsets[i], dataEnd);
        dataEnd += rebuilt.sizes[i];
        // Stops the test before a pointer range past the end of the archive is read.
        ASSERT_LE(dataEnd, archiveBytes.size());
        const auto* at = reinterpret_cast<const unsigned char*>(archiveBytes.data()) + rebuilt.offsets[i];
        // The form now follows from the type alone: 7 and 13 are raw, the others gzip.
        const bool stored = rebuilt.types[i] == 7 || rebuilt.types[i] == 13;
        EXPECT_EQ(rebuilt.compressions[i], stored ? 1u : 3u);
        const Bytes data(at, at + rebuilt.sizes[i]);
        // Starts true because a stored entry never reaches gunzipBytes, the only call that could
        // change it.
        bool complete = true;
        const Bytes unpacked = stored ? data : gunzipBytes(data, &complete);
        EXPECT_TRUE(complete);
        EXPECT_TRUE(unpacked == s.data);
    }
    // Nothing may follow the last entry's data.
    EXPECT_EQ(dataEnd, archiveBytes.size());
}

} // namespace
