// Extraction throughput: generates an archive of about 200 MB of data (half
// text-like data packed as gzip, half random data stored), extracts every
// entry with extractEntry, and sets the figures beside the command-line
// tools doing the same work: `gzip -dc` over the packed entries written as
// .gz files and `cat` over the stored ones. Each measurement is the best of
// a few runs, with the page cache warm for everyone.
//
// A second archive holds 50,000 small entries of 1 to 4 KB (three in four
// packed), the shape of the game's text and table resources, where the cost
// per entry (opens, creates, renames) dominates. It is extracted into an
// empty folder and again over the files of an earlier extraction, which the
// file system makes more expensive than creating them.
//
// Every generated file lives in a temporary directory under /tmp (keep it on
// a real disk, not tmpfs, for the small-entry figures) that is removed at
// the end.
#include "ArchiveBuilder.h"
#include "BenchData.h"
#include "ArchiveDirectory.h"
#include "platform/streams.h"
#include "ScratchDir.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>
#include <zlib.h>

using namespace qel;

namespace {

constexpr int PackedEntries = 25;
constexpr int StoredEntries = 25;
constexpr std::size_t EntryBytes = 4u << 20; // unpacked size of every entry
constexpr int Runs = 3;

using Clock = std::chrono::steady_clock;

bool appendFile(std::FILE* file, const std::vector<unsigned char>& bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void emptyDirectory(const std::string& directory)
{
    std::filesystem::remove_all(directory);
    std::filesystem::create_directory(directory);
}

// Best time of Runs extractions of the entries whose flag pick selects.
double timeEngine(ArchiveDirectory& directory, const std::string& archivePath, const std::string& out,
                  bool packed, bool stored)
{
    for (ui32 i = 0; i < directory.entryCount; ++i) {
        const bool isStored = directory.compressions[i] == CompressionStored;
        directory.selected[i] = isStored ? stored : packed;
    }
    const std::string prefix = out + "/";
    double best = 1e9;
    for (int run = 0; run < Runs; ++run) {
        emptyDirectory(out);
        const auto start = Clock::now();
        FileHandle archive;
        static_cast<void>(openFile(archivePath.c_str(), "rb", archive));
        char outputPath[PathBufferSize];
        for (ui32 i = 0; i < directory.entryCount; ++i) {
            if (directory.selected[i] && !directory.extractEntry(archive.get(), i, prefix.c_str(), outputPath)) {
                std::fprintf(stderr, "entry %u failed\n", i);
                std::exit(1);
            }
        }
        archive.reset();
        const double elapsed = seconds(Clock::now() - start);
        best = elapsed < best ? elapsed : best;
    }
    return best;
}

double timeCommand(const std::string& command, const std::string& out)
{
    double best = 1e9;
    for (int run = 0; run < Runs; ++run) {
        emptyDirectory(out);
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "failed: %s\n", command.c_str());
            std::exit(1);
        }
        const double elapsed = seconds(Clock::now() - start);
        best = elapsed < best ? elapsed : best;
    }
    return best;
}

constexpr int SmallEntries = 50000;

struct SmallFigures {
    int packedEntries = 0;
    double unpackedMb = 0;
    double emptyFolder = 0;
    double overEarlier = 0;
    double gzip = 0;
    double cat = 0;
};

// One pass of extractEntry over every entry of the archive into out.
double extractEvery(ArchiveDirectory& directory, const std::string& archivePath, const std::string& out)
{
    const std::string prefix = out + "/";
    const auto start = Clock::now();
    FileHandle archive;
    static_cast<void>(openFile(archivePath.c_str(), "rb", archive));
    char outputPath[PathBufferSize];
    for (ui32 i = 0; i < directory.entryCount; ++i) {
        if (!directory.extractEntry(archive.get(), i, prefix.c_str(), outputPath)) {
            std::fprintf(stderr, "small entry %u failed\n", i);
            std::exit(1);
        }
    }
    return seconds(Clock::now() - start);
}

SmallFigures timeSmallEntries(const std::string& root, Rng& rng)
{
    SmallFigures figures;
    const std::string archivePath = root + "/small.h4r";
    const std::string gzList = root + "/small-gz.txt";
    const std::string rawList = root + "/small-raw.txt";
    const std::string toolDir = root + "/small-tools";
    const std::string out = root + "/small-out";
    std::filesystem::create_directory(toolDir);

    std::vector<FixtureEntry> entries;
    std::vector<unsigned char> area;
    std::string gzNames, rawNames;
    std::uint64_t unpacked = 0;
    for (int i = 0; i < SmallEntries; ++i) {
        const bool packed = i % 4 != 3;
        const std::size_t size = 1024 + rng.next() % 3072;
        const std::vector<unsigned char> content = packed ? textLike(rng, size) : randomBytes(rng, size);
        const std::vector<unsigned char> data = packed ? gzipBytes(content) : content;
        FixtureEntry e;
        e.name = (packed ? "strings.s" : "table.t") + std::to_string(i) + ".h4d";
        e.offset = static_cast<std::uint32_t>(8 + area.size());
        e.size = static_cast<std::uint32_t>(data.size());
        e.unpackedSize = static_cast<std::uint32_t>(content.size());
        e.compression = packed ? CompressionGzip : CompressionStored;
        entries.push_back(e);
        area.insert(area.end(), data.begin(), data.end());
        const std::string toolFile = toolDir + "/" + std::to_string(i) + (packed ? ".gz" : "");
        writeBytes(toolFile, data);
        (packed ? gzNames : rawNames) += toolFile + "\n";
        figures.packedEntries += packed;
        unpacked += content.size();
    }
    writeBytes(archivePath, ArchiveBuilder::directoryAtEnd(area, entries));
    writeBytes(gzList, std::vector<unsigned char>(gzNames.begin(), gzNames.end()));
    writeBytes(rawList, std::vector<unsigned char>(rawNames.begin(), rawNames.end()));
    figures.unpackedMb = static_cast<double>(unpacked) / (1024.0 * 1024.0);

    ArchiveDirectory directory;
    if (directory.load(archivePath.c_str()) != entries.size()) {
        std::fprintf(stderr, "small archive did not load\n");
        std::exit(1);
    }
    for (ui32 i = 0; i < directory.entryCount; ++i)
        directory.selected[i] = 1;
    figures.emptyFolder = 1e9;
    figures.overEarlier = 1e9;
    for (int run = 0; run < Runs; ++run) {
        emptyDirectory(out);
        sync();
        const double empty = extractEvery(directory, archivePath, out);
        sync();
        const double over = extractEvery(directory, archivePath, out);
        figures.emptyFolder = empty < figures.emptyFolder ? empty : figures.emptyFolder;
        figures.overEarlier = over < figures.overEarlier ? over : figures.overEarlier;
    }
    figures.gzip = timeCommand("xargs gzip -dc < " + gzList + " > " + out + "/all", out);
    figures.cat = timeCommand("xargs cat < " + rawList + " > " + out + "/all", out);
    return figures;
}

// The 50-entry archive of 4 MB entries beside gzip -dc and cat; false when
// the archive could not be made.
bool measureLargeEntries(const std::string& root, Rng& rng)
{
    const std::string archivePath = root + "/bench.h4r";
    const std::string gzDir = root + "/gz";
    const std::string rawDir = root + "/raw";
    const std::string out = root + "/out";
    std::filesystem::create_directory(gzDir);
    std::filesystem::create_directory(rawDir);

    // Archive: header, data, directory at the end; the same data also go
    // out as the tools' input files.
    std::vector<FixtureEntry> entries;
    std::string gzFiles, rawFiles;
    std::uint64_t packedBytes = 0, storedBytes = 0, archiveDataBytes = 0;
    {
        std::FILE* archive = std::fopen(archivePath.c_str(), "wb");
        std::vector<unsigned char> header;
        ArchiveBuilder::putU32(header, ArchiveMagic);
        ArchiveBuilder::putU32(header, 0);
        appendFile(archive, header);
        std::uint32_t offset = 8;
        for (int i = 0; i < PackedEntries + StoredEntries; ++i) {
            const bool packed = i % 2 == 0;
            const std::vector<unsigned char> content = packed ? textLike(rng, EntryBytes) : randomBytes(rng, EntryBytes);
            const std::vector<unsigned char> data = packed ? gzipBytes(content) : content;
            FixtureEntry e;
            e.name = (packed ? "strings.text" : "bink.video") + std::to_string(i) + ".h4d";
            e.offset = offset;
            e.size = static_cast<std::uint32_t>(data.size());
            e.unpackedSize = static_cast<std::uint32_t>(content.size());
            e.compression = packed ? CompressionGzip : CompressionStored;
            entries.push_back(e);
            appendFile(archive, data);
            offset += e.size;
            archiveDataBytes += data.size();
            const std::string toolFile = (packed ? gzDir : rawDir) + "/" + std::to_string(i) + (packed ? ".gz" : "");
            writeBytes(toolFile, data);
            (packed ? gzFiles : rawFiles) += " " + toolFile;
            (packed ? packedBytes : storedBytes) += content.size();
        }
        std::vector<unsigned char> tail;
        ArchiveBuilder::putU32(tail, static_cast<std::uint32_t>(entries.size()));
        for (const FixtureEntry& e : entries)
            ArchiveBuilder::putRecord(tail, e);
        appendFile(archive, tail);
        std::fseek(archive, 4, SEEK_SET);
        std::vector<unsigned char> directoryOffset;
        ArchiveBuilder::putU32(directoryOffset, offset);
        appendFile(archive, directoryOffset);
        std::fclose(archive);
    }

    ArchiveDirectory directory;
    if (directory.load(archivePath.c_str()) != entries.size()) {
        std::fprintf(stderr, "archive did not load\n");
        return false;
    }

    // The tools run one process each over all their files, so no process
    // start-up is counted against them; their output goes to one file.
    const double enginePacked = timeEngine(directory, archivePath, out, true, false);
    const double engineStored = timeEngine(directory, archivePath, out, false, true);
    const double engineAll = timeEngine(directory, archivePath, out, true, true);
    const double gzipTime = timeCommand("gzip -dc" + gzFiles + " > " + out + "/all", out);
    const double catTime = timeCommand("cat" + rawFiles + " > " + out + "/all", out);

    const double mb = 1024.0 * 1024.0;
    const double packedMb = static_cast<double>(packedBytes) / mb;
    const double storedMb = static_cast<double>(storedBytes) / mb;
    std::printf("archive: %d entries, %.1f MB of data in the archive, %.1f MB unpacked "
                "(%.1f MB packed text, %.1f MB stored random)\n",
                PackedEntries + StoredEntries, static_cast<double>(archiveDataBytes) / mb,
                packedMb + storedMb, packedMb, storedMb);
    std::printf("best of %d runs, warm page cache; throughput in MB of output per second\n", Runs);
    std::printf("packed half:  extractEntry %7.3f s %7.1f MB/s | gzip -dc %7.3f s %7.1f MB/s | ratio %.2f\n",
                enginePacked, packedMb / enginePacked, gzipTime, packedMb / gzipTime, gzipTime / enginePacked);
    std::printf("stored half:  extractEntry %7.3f s %7.1f MB/s | cat      %7.3f s %7.1f MB/s | ratio %.2f\n",
                engineStored, storedMb / engineStored, catTime, storedMb / catTime, catTime / engineStored);
    const double tools = gzipTime + catTime;
    std::printf("whole:        extractEntry %7.3f s %7.1f MB/s | gzip+cat %7.3f s %7.1f MB/s | ratio %.2f (goal >= 0.85)\n",
                engineAll, (packedMb + storedMb) / engineAll, tools, (packedMb + storedMb) / tools,
                tools / engineAll);
    return true;
}

} // namespace

// With the argument "small", only the small-entry archive is measured.
int main(int argc, char** argv)
{
    const bool smallOnly = argc > 1 && std::strcmp(argv[1], "small") == 0;
    const ScratchDir scratch("/tmp", "qel-bench-extract");
    if (scratch.path().empty()) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string& root = scratch.path();
    Rng rng;
    if (!smallOnly && !measureLargeEntries(root, rng))
        return 1;

    const SmallFigures small = timeSmallEntries(root, rng);
    std::printf("\n%d small entries (1-4 KB, %d packed), %.1f MB unpacked; best of %d runs\n", SmallEntries,
                small.packedEntries, small.unpackedMb, Runs);
    std::printf("into an empty folder:         extractEntry %7.3f s %6.1f us/entry\n", small.emptyFolder,
                small.emptyFolder * 1e6 / SmallEntries);
    std::printf("over an earlier extraction:   extractEntry %7.3f s %6.1f us/entry (%.2f x the empty folder)\n",
                small.overEarlier, small.overEarlier * 1e6 / SmallEntries, small.overEarlier / small.emptyFolder);
    std::printf("same data, one output file:   gzip -dc %7.3f s + cat %7.3f s = %7.3f s\n", small.gzip, small.cat,
                small.gzip + small.cat);

    return 0;
}
