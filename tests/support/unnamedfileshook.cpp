// Preloaded into qel-cli by tests and benchmarks that need a file system
// without unnamed files (vfat, exFAT): every open with O_TMPFILE fails with
// EOPNOTSUPP, as it does there; every other open goes on as usual.
#include <cerrno>
#include <cstdarg>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Whether flags ask for an unnamed file (O_TMPFILE holds O_DIRECTORY).
bool asksForUnnamedFile(int flags)
{
    return (flags & O_TMPFILE) == O_TMPFILE;
}

// The mode argument, given only when the flags create a file.
mode_t modeOf(int flags, va_list arguments)
{
    return (flags & O_CREAT) != 0 || asksForUnnamedFile(flags) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

int openIn(int folder, const char* path, int flags, mode_t mode)
{
    if (asksForUnnamedFile(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return static_cast<int>(syscall(SYS_openat, folder, path, flags, mode));
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openIn(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openIn(AT_FDCWD, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openIn(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openIn(folder, path, flags, mode);
}

} // extern "C"
