// qel-cli diff on two archives of 20,000 small entries that all pair up:
//   "stored vs packed": the same contents, stored in one archive and packed
//   in the other, so every pair is read and compared block by block;
//   "same bytes": identical archives, where equal data settle each pair;
//   "all changed": every pair differs in its last byte.
// The comparison in the process (compareArchives) is timed beside the whole
// command. Each figure is the best of a few runs with a warm page cache.
// Usage: bench_engine_diff QEL_CLI [FOLDER]; the archives live in a
// temporary folder under FOLDER (default /tmp), removed at the end.
#include "InputFile.h"
#include "ArchiveBuilder.h"
#include "ArchiveDirectory.h"
#include "BenchData.h"
#include "ScratchDir.h"
#include "ops/compare.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace qel;

namespace {

constexpr unsigned EntryCount = 20000;
constexpr int Runs = 3;

// An archive of one entry per content, stored or packed, named in order.
Bytes archiveOf(const std::vector<Bytes>& contents, bool packed)
{
    std::vector<FixtureEntry> entries(contents.size());
    std::vector<Bytes> data(contents.size());
    for (std::size_t i = 0; i < contents.size(); ++i) {
        entries[i].name = "strings.e" + std::to_string(i);
        entries[i].unpackedSize = static_cast<std::uint32_t>(contents[i].size());
        entries[i].compression = packed ? CompressionGzip : CompressionStored;
        data[i] = packed ? gzipBytes(contents[i]) : contents[i];
    }
    return ArchiveBuilder::withData(entries, data);
}

// compareArchives on the two archives, loaded beforehand.
bool compareInProcess(const std::string& first, const std::string& second)
{
    ArchiveDirectory a;
    ArchiveDirectory b;
    if (a.load(first.c_str()) == 0 || b.load(second.c_str()) == 0)
        return false;
    FileHandle fileA = openInput(first.c_str());
    FileHandle fileB = openInput(second.c_str());
    ComparisonReport report;
    return fileA && fileB && compareArchives(a, fileA.get(), b, fileB.get(), report);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s QEL_CLI [FOLDER]\n", argv[0]);
        return 2;
    }
    const std::string cli = argv[1];
    const ScratchDir scratch(argc > 2 ? argv[2] : "/tmp", "qel-bench-diff");
    if (scratch.path().empty()) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string& folder = scratch.path();

    Rng rng;
    std::vector<Bytes> contents(EntryCount);
    std::vector<Bytes> changed(EntryCount);
    for (unsigned i = 0; i < EntryCount; ++i) {
        contents[i] = textLike(rng, 100 + rng.next() % 400);
        changed[i] = contents[i];
        changed[i].back() ^= 1;
    }
    const std::string stored = folder + "/stored.h4r";
    const std::string packed = folder + "/packed.h4r";
    const std::string copy = folder + "/copy.h4r";
    const std::string other = folder + "/other.h4r";
    bool ok = writeBytes(stored, archiveOf(contents, false)) &&
              writeBytes(packed, archiveOf(contents, true)) &&
              writeBytes(copy, archiveOf(contents, false)) &&
              writeBytes(other, archiveOf(changed, true));

    struct Pair {
        const char* what;
        const std::string& first;
        const std::string& second;
        int exitCode;
    };
    const Pair pairs[] = {
        {"stored vs packed", stored, packed, 0},
        {"same bytes", stored, copy, 0},
        {"all changed", stored, other, 1},
    };
    std::printf("qel-cli diff, %u pairs of entries of 100-500 bytes\n", EntryCount);
    for (const Pair& pair : pairs) {
        if (!ok)
            break;
        const std::string command = "'" + cli + "' diff -q '" + pair.first + "' '" + pair.second + "' > /dev/null";
        const double whole = bestSeconds(Runs, [&] {
            const int status = std::system(command.c_str());
            return WIFEXITED(status) && WEXITSTATUS(status) == pair.exitCode;
        });
        const double inProcess = bestSeconds(Runs, [&] { return compareInProcess(pair.first, pair.second); });
        std::printf("%-18s qel-cli diff %7.3f s   compareArchives %7.3f s\n", pair.what, whole, inProcess);
        ok = whole >= 0 && inProcess >= 0;
    }
    if (!ok)
        std::fprintf(stderr, "a diff failed\n");
    return ok ? 0 : 1;
}
