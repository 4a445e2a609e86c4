// Runs a program on a system that refuses some calls, so that the tests see what vthost does there:
// refuse_calls WHAT[,WHAT]... PROGRAM [ARGUMENT]...
//   tmpfile  every open that asks for an unnamed temporary file (O_TMPFILE) fails with EOPNOTSUPP, as on
//            file systems that have none;
//   rename   rename and renameat fail with EPERM (renameat2, which can swap two names, still works);
//   fsync    every flush of a file to its disk (fsync, fdatasync, sync_file_range, syncfs) fails with
//            EIO, as on a disk that fails.
// A seccomp filter does it; the program inherits it.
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
#include <string>
#include <vector>

namespace
{

constexpr sock_filter Load(uint32_t offset) { return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset); }
constexpr sock_filter Return(uint32_t action) { return BPF_STMT(BPF_RET | BPF_K, action); }
constexpr sock_filter JumpIfEqual(uint32_t value, uint8_t ifTrue, uint8_t ifFalse)
{
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, ifTrue, ifFalse);
}

// Each of these falls through its end to the next for the calls it lets pass.
std::vector<sock_filter> RefusingTmpfile()
{
    // The bit O_TMPFILE adds to O_DIRECTORY; the low word of the flags holds it.
    constexpr uint32_t kTmpFile = O_TMPFILE & ~O_DIRECTORY;
    return {
        Load(offsetof(seccomp_data, nr)),
        JumpIfEqual(__NR_openat, 0, 2),
        Load(offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JA, 2, 0, 0),
        JumpIfEqual(__NR_open, 0, 3),
        Load(offsetof(seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpFile, 0, 1),
        Return(SECCOMP_RET_ERRNO | EOPNOTSUPP),
    };
}

std::vector<sock_filter> RefusingRename()
{
    return {
        Load(offsetof(seccomp_data, nr)),
        JumpIfEqual(__NR_rename, 1, 0),
        JumpIfEqual(__NR_renameat, 0, 1),
        Return(SECCOMP_RET_ERRNO | EPERM),
    };
}

std::vector<sock_filter> RefusingFsync()
{
    return {
        Load(offsetof(seccomp_data, nr)),
        JumpIfEqual(__NR_fsync, 3, 0),
        JumpIfEqual(__NR_fdatasync, 2, 0),
        JumpIfEqual(__NR_sync_file_range, 1, 0),
        JumpIfEqual(__NR_syncfs, 0, 1),
        Return(SECCOMP_RET_ERRNO | EIO),
    };
}

}

int main(int argc, char** argv)
{
    // Another architecture's calls are let through.
    std::vector<sock_filter> filter = {Load(offsetof(seccomp_data, arch)), JumpIfEqual(AUDIT_ARCH_X86_64, 1, 0),
                                       Return(SECCOMP_RET_ALLOW)};
    bool bKnown = argc > 2;
    for (size_t at = 0; bKnown && at != std::string::npos;)
    {
        const std::string what = argv[1];
        const size_t comma = what.find(',', at);
        const std::string one = what.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? comma : comma + 1;
        const std::vector<sock_filter> refusing = one == "tmpfile" ? RefusingTmpfile()
                                                  : one == "rename" ? RefusingRename()
                                                  : one == "fsync"  ? RefusingFsync()
                                                                    : std::vector<sock_filter>();
        bKnown = !refusing.empty();
        filter.insert(filter.end(), refusing.begin(), refusing.end());
    }
    if (!bKnown)
    {
        std::fputs("usage: refuse_calls tmpfile|rename|fsync[,...] PROGRAM [ARGUMENT]...\n", stderr);
        return 2;
    }
    filter.push_back(Return(SECCOMP_RET_ALLOW));
    sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    {
        std::fprintf(stderr, "refuse_calls: cannot install the filter: %s\n", std::strerror(errno));
        return 1;
    }
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "refuse_calls: cannot run %s: %s\n", argv[2], std::strerror(errno));
    return 127;
}
