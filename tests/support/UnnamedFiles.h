// A process without unnamed files: what vfat and exFAT give, simulated on
// any Linux file system with a system call filter. For forked children
// only, as the filter lasts the process's life. Linux only.
#pragma once

#ifndef _WIN32
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The architecture whose system calls refuseUnnamedFiles filters; 0 where
// it filters none.
#if defined(__x86_64__)
constexpr unsigned UnnamedFilesFilteredArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned UnnamedFilesFilteredArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned UnnamedFilesFilteredArchitecture = 0;
#endif

// Makes every open of an unnamed file (O_TMPFILE) in this process fail as
// on a file system without them; false when system calls cannot be
// filtered here.
inline bool refuseUnnamedFiles()
{
    if (UnnamedFilesFilteredArchitecture == 0)
        return false;
    constexpr unsigned arch = UnnamedFilesFilteredArchitecture;
    constexpr unsigned unnamedBit = O_TMPFILE & ~O_DIRECTORY;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        // the low half of the flags, little-endian
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t)),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, unnamedBit, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Whether a forked child can refuse unnamed files in folder: its filter
// is in place, and an unnamed file there then fails as on vfat.
inline bool unnamedFilesCanBeRefused(const std::string& folder)
{
    const pid_t child = fork();
    if (child == 0) {
        if (!refuseUnnamedFiles())
            _exit(1);
        const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
        _exit(fd < 0 && errno == EOPNOTSUPP ? 0 : 2);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif
