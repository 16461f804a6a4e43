// Builds an archive from a list of about 200 MB of data files (text-like and
// random, every one of a packed type) and prints the build's throughput next
// to the command-line gzip -6 compressing the same files, and the peak
// memory before and after the build. The data are removed afterwards.
#include "ArchiveDirectory.h"
#include "ops/buildarchive.h"
#include "ScratchDir.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

using namespace qel;

namespace {

// One input file of the benchmark. The name serves both as the path inside the scratch folder and
// as the line in the file list, and megabytes counts blocks of 2^20 bytes.
struct DataFile {
    std::string name;
    std::size_t megabytes;
    bool textLike;
};

// ru_maxrss is a high-water mark that never falls, so a later reading exceeds an earlier one only
// when memory use passed the old peak. RUSAGE_SELF leaves out child processes such as gzip.
long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Writes the file one megabyte at a time, so making the data takes no more
// memory than the build is allowed.
bool writeData(const std::string& path, const DataFile& file, unsigned seed)
{
    static const char* const words[] = {"castle ", "hero ",   "dragon ", "gold ",  "the ",   "of ",
                                        "march\r\n", "sword ", "spell ",  "tower ", "river ", "a "};
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    std::vector<unsigned char> block(1 << 20);
    // The generator would stay at zero forever if it started there, so 1 is added to keep seed 0
    // usable. Each file index gives a different, repeatable stream.
    std::uint64_t state = 0x9E3779B97F4A7C15ull * (seed + 1);
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    bool ok = true;
    for (std::size_t m = 0; ok && m < file.megabytes; ++m) {
        if (file.textLike) {
            std::size_t at = 0;
            while (at < block.size()) {
                const char* word = words[next() % 12];
                // The last word is cut off where the block is full, so every block holds exactly
                // 2^20 bytes.
                while (*word && at < block.size())
                    block[at++] = static_cast<unsigned char>(*word++);
            }
        } else {
            // The block size is a multiple of 8, so the eight bytes written per step never run
            // past its end.
            for (std::size_t at = 0; at < block.size(); at += 8) {
                const std::uint64_t value = next();
                for (int k = 0; k < 8; ++k)
                    block[at + k] = static_cast<unsigned char>(value >> (8 * k));
            }
        }
        ok = std::fwrite(block.data(), 1, block.size(), out) == block.size();
    }
    // The file is closed first, even after a short write, and a failed close counts as well
    // because buffered bytes may reach the disk only then.
    return std::fclose(out) == 0 && ok;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The build as the Build command runs it, without its dialogs.
bool build(const std::string& listPath)
{
    return buildArchive(listPath.c_str(), BuildArchiveOptions()).status == BuildOutcome::Status::Built;
}

} // namespace

int main()
{
    const ScratchDir scratch("/tmp", "qel-bench-build");
    if (scratch.path().empty()) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string directory = scratch.prefix();

    // per kind, 10 files of 1 MB and 9 of 10 MB: 200 MB in all
    std::vector<DataFile> files;
    for (int i = 0; i < 10; ++i) {
        files.push_back({"strings.small" + std::to_string(i) + ".txt", 1, true});
        files.push_back({"sound.small" + std::to_string(i) + ".mp3", 1, false});
    }
    for (int i = 0; i < 8; ++i) {
        files.push_back({"strings.medium" + std::to_string(i) + ".txt", 10, true});
        files.push_back({"sound.medium" + std::to_string(i) + ".mp3", 10, false});
    }
    files.push_back({"strings.large.txt", 10, true});
    files.push_back({"sound.large.mp3", 10, false});

    std::size_t totalMegabytes = 0;
    // The third line gives the number of names that follow, here 38, so files has to be complete
    // before this point.
    std::string listText = "[H4R File List]\r\nbench.h4r\r\n" + std::to_string(files.size()) + "\r\n";
    std::string names;
    bool ok = true;
    for (std::size_t i = 0; ok && i < files.size(); ++i) {
        ok = writeData(directory + files[i].name, files[i], static_cast<unsigned>(i));
        totalMegabytes += files[i].megabytes;
        listText += files[i].name + "\r\n";
        names += " '" + files[i].name + "'";
    }
    listText += "[End]";
    const std::string listPath = directory + "bench.h4l";
    if (std::FILE* list = std::fopen(listPath.c_str(), "wb")) {
        ok = ok && std::fwrite(listText.data(), 1, listText.size(), list) == listText.size();
        ok = std::fclose(list) == 0 && ok;
    } else {
        ok = false;
    }

    // Read after the data are written, so whatever memory that took is already part of the
    // baseline.
    const long peakBefore = peakKilobytes();
    double buildSeconds = 0;
    double gzipSeconds = 0;
    std::uintmax_t archiveBytes = 0;
    if (ok) {
        const auto start = std::chrono::steady_clock::now();
        ok = build(listPath);
        buildSeconds = secondsSince(start);
        std::error_code error;
        // With an error code the call does not throw when the build left no archive; the value is
        // printed only if ok still holds.
        archiveBytes = std::filesystem::file_size(directory + "bench.h4r", error);
    }
    const long peakAfter = peakKilobytes();
    if (ok) {
        // One gzip process takes all the files, so its start-up is paid once. Its output is
        // discarded, while the build also has to write its archive.
        const std::string command = "cd '" + directory + "' && gzip -6 -c" + names + " > /dev/null";
        const auto start = std::chrono::steady_clock::now();
        ok = std::system(command.c_str()) == 0;
        gzipSeconds = secondsSince(start);
    }

    // Leaving here keeps the divisions below from using a time that was never measured and is
    // still 0.
    if (!ok) {
        std::fprintf(stderr, "build benchmark failed\n");
        return 1;
    }

    const double buildRate = static_cast<double>(totalMegabytes) / buildSeconds;
    const double gzipRate = static_cast<double>(totalMegabytes) / gzipSeconds;
    std::printf("data files:           %zu files, %zu MB (half text-like, half random)\n", files.size(),
                totalMegabytes);
    std::printf("archive:              %.1f MB\n", static_cast<double>(archiveBytes) / (1 << 20));
    std::printf("build:                %.2f s, %.1f MB/s\n", buildSeconds, buildRate);
    std::printf("gzip -6 (same files): %.2f s, %.1f MB/s\n", gzipSeconds, gzipRate);
    // The megabytes cancel out, so this equals gzip's time divided by the build's: 7.2 s against 8
    // s gives 0.90, and above 1 the build is the faster.
    std::printf("build / gzip -6:      %.2f (goal >= 0.90)\n", buildRate / gzipRate);
    std::printf("peak memory:          %ld KB before the build, %ld KB after it\n", peakBefore, peakAfter);
    return 0;
}
