// What making a new archive durable costs: a 200 MB archive is written
// through a ReplacingFile over an older one, as a build replaces it, once
// unsynced and once synced (the file flushed to the disk before the rename,
// the folder after it), alternating for a few rounds. Prints the median
// time of each and their ratio, and how long the disk still took to write
// back what the unsynced round left in memory. Before every round the whole
// system is synced, untimed, so no round pays for another's writeback. The
// data live in a temporary folder under /tmp or the folder given as the
// argument, removed at the end.
#include "BenchData.h"
#include "platform/fileio.h"
#include "platform/replacingfile.h"
#include "ScratchDir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

using namespace qel;

namespace {

constexpr std::size_t ArchiveMegabytes = 200;
constexpr std::size_t Block = 1 << 20;
constexpr int Rounds = 3;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes the archive bytes to target through a ReplacingFile in the
// engine's 1 MB blocks, cycling through the prepared blocks.
bool writeArchive(const std::string& target, const std::vector<std::vector<unsigned char>>& blocks,
                  Durability durability)
{
    ReplacingFile file;
    if (!file.open(target.c_str(), durability))
        return false;
    for (std::size_t m = 0; m < ArchiveMegabytes; ++m) {
        const std::vector<unsigned char>& block = blocks[m % blocks.size()];
        if (std::fwrite(block.data(), 1, block.size(), file.stream()) != block.size())
            return false;
    }
    return static_cast<bool>(file.commit());
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const std::string base = argc > 1 ? argv[1] : "/tmp";
    const ScratchDir scratch(base, "qel-bench-durable");
    if (scratch.path().empty()) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string target = scratch.file("bench.h4r");

    // 8 MB of packed-looking and text-like blocks, as an archive mixes them
    Rng rng;
    std::vector<std::vector<unsigned char>> blocks;
    for (int i = 0; i < 8; ++i)
        blocks.push_back(i % 2 == 0 ? randomBytes(rng, Block) : textLike(rng, Block));

    std::vector<double> unsynced;
    std::vector<double> synced;
    std::vector<double> writeback;
    bool ok = writeArchive(target, blocks, Durability::Unsynced);
    for (int round = 0; ok && round < Rounds; ++round) {
        sync();
        auto start = Clock::now();
        ok = writeArchive(target, blocks, Durability::Unsynced);
        unsynced.push_back(secondsSince(start));
        start = Clock::now();
        sync();
        writeback.push_back(secondsSince(start));
        start = Clock::now();
        ok = ok && writeArchive(target, blocks, Durability::Synced);
        synced.push_back(secondsSince(start));
    }

    if (!ok) {
        std::fprintf(stderr, "durability benchmark failed in %s\n", base.c_str());
        return 1;
    }
    const double plain = median(unsynced);
    const double durable = median(synced);
    std::printf("archive:                 %zu MB over an older one, in %s, median of %d rounds\n",
                ArchiveMegabytes, base.c_str(), Rounds);
    std::printf("unsynced:                %.2f s, %.0f MB/s\n", plain, ArchiveMegabytes / plain);
    std::printf("  its later writeback:   %.2f s\n", median(writeback));
    std::printf("synced (file, folder):   %.2f s, %.0f MB/s\n", durable, ArchiveMegabytes / durable);
    std::printf("synced / unsynced:       %.2f (%.2f s more)\n", durable / plain, durable - plain);
    return 0;
}
