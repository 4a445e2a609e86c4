// Runs a program as on a file system that refuses unnamed temporary files (O_TMPFILE), as some do,
// so that the tests see what vthost does there: without_tmpfile PROGRAM [ARGUMENT]...
// A seccomp filter answers every open that asks for one with EOPNOTSUPP; the program inherits it.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fputs("usage: without_tmpfile PROGRAM [ARGUMENT]...\n", stderr);
        return 2;
    }
    // The bit O_TMPFILE adds to O_DIRECTORY; the low word of the flags holds it.
    constexpr unsigned kTmpFile = O_TMPFILE & ~O_DIRECTORY;
    sock_filter filter[] = {
        /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 7),
        /* 2 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        /* 3 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 2),
        /* 4 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        /* 5 */ BPF_JUMP(BPF_JMP | BPF_JA, 2, 0, 0),
        /* 6 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 2),
        /* 7 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
        /* 8 */ BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpFile, 1, 0),
        /* 9 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        /* 10 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    {
        std::fprintf(stderr, "without_tmpfile: cannot install the filter: %s\n", std::strerror(errno));
        return 1;
    }
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "without_tmpfile: cannot run %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
