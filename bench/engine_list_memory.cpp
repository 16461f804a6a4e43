// Peak memory of the first phase of a build for small lists that claim many
// entries: a huge count on line 3 over lines that fail at once, lines that
// each name a small data file, and a few lines whose end marker is followed
// by millions of blank lines. Each case runs in a fresh process (this
// program started again), once along the window's path (readListEntry line
// after line) and once along the parallel packer on two threads, and the
// child's peak resident size is printed next to where the phase stopped and
// the child's peak address space (what a memory limit bounds).
#include "ArchiveDirectory.h"
#include "Bytes.h"
#include "ops/parallelpack.h"
#include "ScratchDir.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qel;

namespace {

// A list of lineCount copies of line under a count of 4294967295.
std::string hugeCountList(const std::string& line, std::size_t lineCount)
{
    std::string text = "[H4R File List]\r\nbench.h4r\r\n4294967295\r\n";
    text.reserve(text.size() + lineCount * line.size());
    for (std::size_t i = 0; i < lineCount; ++i)
        text += line;
    return text;
}

// The peak address space of this process, in MB, from /proc; 0 when unknown.
double peakAddressSpace()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    unsigned long kib = 0;
    while (std::fgets(line, sizeof line, status) && std::sscanf(line, "VmPeak: %lu kB", &kib) != 1) {
    }
    std::fclose(status);
    return kib / 1024.0;
}

// Child: runs the first phase on the list in folder and prints the entry
// where it stopped (or the entries read) and its peak address space on
// standard output.
int runPhase(const char* path, const char* folder, const char* list)
{
    ArchiveDirectory work;
    ui32 headerSize = 0;
    const std::string listPath = std::string(folder) + list;
    std::FILE* stream = work.readListHeader(listPath.c_str(), folder, headerSize);
    if (!stream) {
        std::printf("header refused");
        return 0;
    }
    if (std::strcmp(path, "window") == 0) {
        ui32 i = 0;
        bool read = true;
        for (; read && i < work.entryCount; ++i)
            read = work.readListEntry(stream, i, folder, headerSize);
        if (read) {
            std::printf("%u entries read", work.entryCount);
            removePackedFiles(work, folder, 0);
        } else {
            std::printf("stopped at entry %u", i - 1);
        }
    } else {
        std::atomic<bool> cancel{false};
        const PackListOutcome outcome = packListEntries(work, stream, folder, headerSize, 2, cancel);
        if (outcome.status == PackListOutcome::Status::Packed) {
            std::printf("%u entries read", work.entryCount);
            removePackedFiles(work, folder, 0);
        } else {
            std::printf("stopped at entry %u", outcome.failedEntry);
        }
    }
    std::fclose(stream);
    std::printf("; %.1f MB address space", peakAddressSpace());
    return 0;
}

// Runs one case in a child and prints its figures.
void measure(const char* self, const char* what, const char* path, const std::string& folder, const char* list)
{
    std::fflush(stdout);
    int output[2];
    if (pipe(output) != 0)
        return;
    const pid_t child = fork();
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        execl(self, self, path, folder.c_str(), list, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    char said[128] = "";
    const ssize_t got = read(output[0], said, sizeof said - 1);
    said[got > 0 ? got : 0] = '\0';
    close(output[0]);
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        std::printf("%-44s %-8s failed to run\n", what, path);
        return;
    }
    std::printf("%-44s %-8s %8.1f MB peak resident  (%s)\n", what, path, usage.ru_maxrss / 1024.0, said);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4)
        return runPhase(argv[1], argv[2], argv[3]);

    const ScratchDir scratch("/tmp", "qel-bench-list");
    if (scratch.path().empty()) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = scratch.prefix();
    constexpr std::size_t smallFiles = 5000;
    bool ok = writeText(folder + "empty.h4l", hugeCountList("\n", 4u << 20)) &&
              writeText(folder + "letters.h4l", hugeCountList("a\n", 4u << 20)) &&
              writeText(folder + "early.h4l",
                        hugeCountList("a|b\r\n", 20) + "[End]" + std::string(4u << 20, '\n'));
    std::string named = "[H4R File List]\r\nbench.h4r\r\n4294967295\r\n";
    for (std::size_t i = 0; ok && i < smallFiles; ++i) {
        const std::string name = "strings.s" + std::to_string(i) + ".txt";
        ok = writeText(folder + name, "text " + std::to_string(i));
        named += name + "\r\n";
    }
    ok = ok && writeText(folder + "named.h4l", named + "[End]");
    if (!ok) {
        std::fprintf(stderr, "the lists could not be written in %s\n", folder.c_str());
        return 1;
    }

    const char* self = "/proc/self/exe";
    char exe[4096];
    const ssize_t length = readlink(self, exe, sizeof exe - 1);
    if (length > 0) {
        exe[length] = '\0';
        self = exe;
    }
    for (const char* path : {"window", "parallel"}) {
        measure(self, "4 MB list of empty lines, count 4294967295", path, folder, "empty.h4l");
        measure(self, "8 MB list of one-letter lines", path, folder, "letters.h4l");
        measure(self, "5,000 small data files, count 4294967295", path, folder, "named.h4l");
        measure(self, "20 lines, [End], then 4M blank lines", path, folder, "early.h4l");
    }
    return 0;
}
