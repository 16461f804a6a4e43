// The engine work behind qel-cli's build, create, verify and extract, on
// about 200 MB of mixed data files (2,000 files: text-like, random,
// repetitive binary), set beside the command-line gzip doing the same work:
//   build -j 1 and -j 2 (packListEntries and the writer, as qel-cli build
//   runs them) against gzip -6 on the same files;
//   create -j 1 and -j 2 (rewriteArchive, as qel-cli create runs it) on
//   the same files;
//   verify (verifyArchive) against gzip -t on the packed entries as .gz files;
//   extract -j 1 and -j 2 (extractSelected), streamed through zlib as the
//   window extracts and whole-entry as qel-cli extract does, against
//   gzip -dc on those files.
// Each figure is the best of a few runs with a warm page cache. Everything
// lives in a temporary folder that is removed at the end, under /tmp or the
// folder given as the argument (a tmpfs such as /dev/shm shows the figures
// without the disk).
#include "ArchiveDirectory.h"
#include "BenchData.h"
#include "Bytes.h"
#include "ops/parallelextract.h"
#include "ops/buildarchive.h"
#include "ops/rewritearchive.h"
#include "ops/rewriteplan.h"
#include "ops/verify.h"
#include "ScratchDir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

using namespace qel;

namespace {

constexpr int FileCount = 2000;
constexpr int Runs = 2;

// 64-byte records: a counter, fixed fields and one small varying field, as
// in tables of game objects or raw bitmaps with flat areas.
void repetitiveBinary(Rng& rng, std::vector<unsigned char>& out, std::size_t size)
{
    out.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t record = i / 64;
        const std::size_t field = i % 64;
        if (field < 4)
            out[i] = static_cast<unsigned char>(record >> (8 * field));
        else if (field < 8)
            out[i] = static_cast<unsigned char>(rng.next() % 4);
        else
            out[i] = static_cast<unsigned char>(field * 3 + (record / 97) % 5);
    }
}

// qel-cli build without its messages.
bool build(const std::string& listPath, unsigned threads)
{
    BuildArchiveOptions options;
    options.threads = threads;
    options.packInMemory = true;
    options.packIntoWorkingFiles = true;
    options.refuseUncountedLines = true;
    return buildArchive(listPath.c_str(), options).status == BuildOutcome::Status::Built;
}

// qel-cli create without its messages.
bool create(const std::string& archivePath, const std::vector<std::string>& files, unsigned threads)
{
    const ArchivePlan plan = planCreate(archivePath.c_str(), files, {});
    return plan.problem == PlanProblem::None &&
           rewriteArchive(plan.entries, nullptr, archivePath.c_str(), {}, {}, threads).status ==
               RewriteOutcome::Status::Written;
}

bool extract(const std::string& archivePath, const std::string& folder, unsigned threads, bool inflateWhole)
{
    ArchiveDirectory archive;
    if (archive.load(archivePath.c_str()) == 0)
        return false;
    for (ui32 i = 0; i < archive.entryCount; ++i)
        archive.selected[i] = 1;
    ExtractionOptions options;
    options.threads = threads;
    options.inflateWhole = inflateWhole;
    ExtractionOutcome outcome;
    return extractSelected(archive, folder.c_str(), options, outcome) == ExtractionStart::Started &&
           outcome.listWritten && outcome.extracted == archive.entryCount;
}

// Writes every entry's packed data as <number>.gz for the gzip runs.
bool writePackedEntries(const std::string& archivePath, const std::string& folder, std::string& names)
{
    ArchiveDirectory archive;
    if (archive.load(archivePath.c_str()) == 0)
        return false;
    std::FILE* file = std::fopen(archivePath.c_str(), "rb");
    if (!file)
        return false;
    bool ok = true;
    std::vector<unsigned char> bytes;
    for (ui32 i = 0; ok && i < archive.entryCount; ++i) {
        bytes.resize(archive.sizes[i]);
        ok = fseeko(file, archive.offsets[i], SEEK_SET) == 0 &&
             std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
        const std::string name = std::to_string(i) + ".gz";
        ok = ok && writeBytes(folder + name, bytes);
        names += " " + name;
    }
    std::fclose(file);
    return ok;
}

bool shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

void report(const char* what, double seconds, double megabytes, double reference)
{
    if (seconds < 0) {
        std::printf("%-34s failed\n", what);
        return;
    }
    std::printf("%-34s %6.2f s  %6.1f MB/s", what, seconds, megabytes / seconds);
    if (reference > 0)
        std::printf("  %.2fx the gzip figure", reference / seconds);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    const std::string base = argc > 1 ? argv[1] : "/tmp";
    const ScratchDir scratch(base, "qel-bench-cli");
    if (scratch.path().empty()) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = scratch.prefix();
    const std::string data = folder + "data/";
    const std::string packedFolder = folder + "packed/";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(packedFolder);

    Rng rng;
    std::vector<unsigned char> bytes;
    std::uint64_t totalBytes = 0;
    std::string list = "[H4R File List]\r\nbench.h4r\r\n" + std::to_string(FileCount) + "\r\n";
    std::string names;
    std::vector<std::string> files;
    bool ok = true;
    for (int i = 0; ok && i < FileCount; ++i) {
        const std::size_t size = 10000 + rng.next() % 180000;
        std::string name;
        switch (i % 10) {
        case 0: case 1: case 2: case 3:
            bytes = textLike(rng, size);
            name = "strings.f" + std::to_string(i) + ".txt";
            break;
        case 4: case 5: case 6:
            bytes = randomBytes(rng, size);
            name = "sound.f" + std::to_string(i) + ".mp3";
            break;
        default:
            repetitiveBinary(rng, bytes, size);
            name = "bitmap_raw.f" + std::to_string(i) + ".raw";
            break;
        }
        ok = writeBytes(data + name, bytes);
        totalBytes += size;
        list += name + "\r\n";
        names += " " + name;
        files.push_back(data + name);
    }
    list += "[End]";
    ok = ok && writeText(data + "bench.h4l", list);
    const double megabytes = static_cast<double>(totalBytes) / 1e6;
    const std::string archivePath = data + "bench.h4r";

    // warm the page cache, and make the archive the other runs read
    ok = ok && shell("cat '" + data + "'* > /dev/null") && build(data + "bench.h4l", 2);

    double gzip6 = -1, build1 = -1, build2 = -1, create1 = -1, create2 = -1, gzipTest = -1, verify = -1, gzipDecompress = -1, extract1 = -1,
           extract2 = -1, extractWhole1 = -1, extractWhole2 = -1;
    double packedMegabytes = 0;
    if (ok) {
        gzip6 = bestSeconds(Runs, [&] { return shell("cd '" + data + "' && gzip -6 -c" + names + " > /dev/null"); });
        build1 = bestSeconds(Runs, [&] { return build(data + "bench.h4l", 1); });
        build2 = bestSeconds(Runs, [&] { return build(data + "bench.h4l", 2); });
        create1 = bestSeconds(Runs, [&] { return create(folder + "created.h4r", files, 1); });
        create2 = bestSeconds(Runs, [&] { return create(folder + "created.h4r", files, 2); });

        std::string packedNames;
        ok = writePackedEntries(archivePath, packedFolder, packedNames);
        std::error_code error;
        packedMegabytes = static_cast<double>(std::filesystem::file_size(archivePath, error)) / 1e6;
        gzipTest = bestSeconds(Runs, [&] { return ok && shell("cd '" + packedFolder + "' && gzip -t" + packedNames); });
        verify = bestSeconds(Runs, [&] {
            ArchiveDirectory archive;
            VerifyReport report;
            ArchiveStatus status;
            return verifyArchive(archive, archivePath.c_str(), report, status).kind() == VerifyEnd::Checked &&
                   report.problems.empty();
        });
        gzipDecompress =
            bestSeconds(Runs, [&] { return ok && shell("cd '" + packedFolder + "' && gzip -dc" + packedNames + " > /dev/null"); });
        const std::string out = folder + "out/";
        const auto emptyOut = [&] {
            std::filesystem::remove_all(out, error);
            std::filesystem::create_directories(out, error);
        };
        extract1 = bestSeconds(Runs, [&] { return extract(archivePath, out, 1, false); }, emptyOut);
        extract2 = bestSeconds(Runs, [&] { return extract(archivePath, out, 2, false); }, emptyOut);
        extractWhole1 = bestSeconds(Runs, [&] { return extract(archivePath, out, 1, true); }, emptyOut);
        extractWhole2 = bestSeconds(Runs, [&] { return extract(archivePath, out, 2, true); }, emptyOut);
    }

    if (!ok) {
        std::fprintf(stderr, "benchmark failed\n");
        return 1;
    }
    std::printf("folder: %s\n", base.c_str());
    std::printf("data: %d files, %.1f MB (40%% text-like, 30%% random, 30%% repetitive binary); archive %.1f MB\n",
                FileCount, megabytes, packedMegabytes);
    std::printf("cores: %ld online; load average at the end: ", sysconf(_SC_NPROCESSORS_ONLN));
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("%.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("\nunpacked data per second:\n");
    report("gzip -6 -c (same files)", gzip6, megabytes, 0);
    report("build -j 1", build1, megabytes, gzip6);
    report("build -j 2", build2, megabytes, gzip6);
    std::printf("build -j 2 / build -j 1: %.2f\n", build1 / build2);
    report("create -j 1", create1, megabytes, gzip6);
    report("create -j 2", create2, megabytes, gzip6);
    std::printf("create -j 2 / create -j 1: %.2f\n", create1 / create2);
    std::printf("\npacked data per second:\n");
    report("gzip -t (packed entries as .gz)", gzipTest, packedMegabytes, 0);
    report("verify", verify, packedMegabytes, gzipTest);
    report("gzip -dc (same .gz files)", gzipDecompress, packedMegabytes, 0);
    report("extract -j 1", extract1, packedMegabytes, gzipDecompress);
    report("extract -j 2", extract2, packedMegabytes, gzipDecompress);
    report("extract -j 1, whole entries", extractWhole1, packedMegabytes, gzipDecompress);
    report("extract -j 2, whole entries", extractWhole2, packedMegabytes, gzipDecompress);
    return 0;
}
