// Extraction throughput: generates an archive of about 200 MB of data (half
// text-like data packed as gzip, half random data stored), extracts every
// entry with extractEntry, and sets the figures beside the command-line
// tools doing the same work: `gzip -dc` over the packed entries written as
// .gz files and `cat` over the stored ones. Each measurement is the best of
// a few runs, with the page cache warm for everyone. All generated files
// live in a temporary directory that is removed at the end.
#include "ArchiveBuilder.h"
#include "ArchiveDirectory.h"
#include "FileHandle.h"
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

namespace {

constexpr int PackedEntries = 25;
constexpr int StoredEntries = 25;
constexpr std::size_t EntryBytes = 4u << 20; // unpacked size of every entry
constexpr int Runs = 3;

using Clock = std::chrono::steady_clock;

struct Rng {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

// Words drawn from a small vocabulary with line breaks: packs about as well
// as the game's text tables do.
std::vector<unsigned char> textLike(Rng& rng, std::size_t size)
{
    static const char* const words[] = {"the", "castle", "hero", "army", "gold", "of", "and",
                                        "creature", "spell", "level", "map", "town", "attack",
                                        "defense", "mana", "turn", "player", "resource", "in", "a"};
    std::vector<unsigned char> out;
    out.reserve(size);
    while (out.size() < size) {
        const std::uint64_t r = rng.next();
        const char* word = words[r % 20];
        out.insert(out.end(), word, word + std::strlen(word));
        out.push_back((r >> 8) % 11 == 0 ? '\n' : ' ');
        if ((r >> 16) % 7 == 0) {
            const std::string number = std::to_string((r >> 24) % 10000);
            out.insert(out.end(), number.begin(), number.end());
            out.push_back(' ');
        }
    }
    out.resize(size);
    return out;
}

std::vector<unsigned char> randomBytes(Rng& rng, std::size_t size)
{
    std::vector<unsigned char> out(size);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t r = rng.next();
        std::memcpy(out.data() + i, &r, 8);
    }
    return out;
}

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
        FileHandle archive = openFile(archivePath.c_str(), "rb");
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

} // namespace

int main()
{
    char pattern[] = "/tmp/qel-bench-extract-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = pattern;
    const std::string archivePath = root + "/bench.h4r";
    const std::string gzDir = root + "/gz";
    const std::string rawDir = root + "/raw";
    const std::string out = root + "/out";
    std::filesystem::create_directory(gzDir);
    std::filesystem::create_directory(rawDir);

    // Archive: header, data, directory at the end; the same data also go
    // out as the tools' input files.
    Rng rng;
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
            ArchiveBuilder::writeFile(toolFile, data);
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
        return 1;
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

    std::filesystem::remove_all(root);
    return 0;
}
