// Preloaded into qel-cli by tests that need something to happen while it
// syncs a complete file to the disk, the moment between its last look for
// a stop and the file taking its target's place, which no timing can hit.
// At every fsync of a regular file it raises the signal whose number
// QEL_TEST_FSYNC_SIGNAL holds, or appends one byte to the file that
// QEL_TEST_FSYNC_APPEND names (as another program writing to it would),
// and then syncs as fsync does.
#include <cstdio>
#include <cstdlib>

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int fsync(int fd)
{
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        if (const char* number = std::getenv("QEL_TEST_FSYNC_SIGNAL"))
            raise(std::atoi(number));
        if (const char* path = std::getenv("QEL_TEST_FSYNC_APPEND")) {
            if (std::FILE* file = std::fopen(path, "ab")) {
                std::fputc('x', file);
                std::fclose(file);
            }
        }
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}
