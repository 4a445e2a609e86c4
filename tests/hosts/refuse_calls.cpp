// Runs a program on a system that refuses some calls, so that the tests see what vthost does there:
// refuse_calls WHAT PROGRAM [ARGUMENT]...
//   tmpfile  every open that asks for an unnamed temporary file (O_TMPFILE) fails with EOPNOTSUPP, as on
//            file systems that have none;
//   rename   rename and renameat fail with EPERM (renameat2, which can swap two names, still works).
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

std::vector<sock_filter> RefusingTmpfile()
{
    // The bit O_TMPFILE adds to O_DIRECTORY; the low word of the flags holds it.
    constexpr uint32_t kTmpFile = O_TMPFILE & ~O_DIRECTORY;
    return {
        Load(offsetof(seccomp_data, nr)),
        JumpIfEqual(__NR_openat, 0, 2),
        Load(offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JA, 2, 0, 0),
        JumpIfEqual(__NR_open, 0, 2),
        Load(offsetof(seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpFile, 1, 0),
        Return(SECCOMP_RET_ALLOW),
        Return(SECCOMP_RET_ERRNO | EOPNOTSUPP),
    };
}

std::vector<sock_filter> RefusingRename()
{
    return {
        Load(offsetof(seccomp_data, nr)),
        JumpIfEqual(__NR_rename, 2, 0),
        JumpIfEqual(__NR_renameat, 1, 0),
        Return(SECCOMP_RET_ALLOW),
        Return(SECCOMP_RET_ERRNO | EPERM),
    };
}

}

int main(int argc, char** argv)
{
    const std::string what = argc > 2 ? argv[1] : "";
    if (what != "tmpfile" && what != "rename")
    {
        std::fputs("usage: refuse_calls tmpfile|rename PROGRAM [ARGUMENT]...\n", stderr);
        return 2;
    }
    // Another architecture's calls are let through.
    std::vector<sock_filter> filter = {Load(offsetof(seccomp_data, arch)), JumpIfEqual(AUDIT_ARCH_X86_64, 1, 0),
                                       Return(SECCOMP_RET_ALLOW)};
    const std::vector<sock_filter> refusing = what == "tmpfile" ? RefusingTmpfile() : RefusingRename();
    filter.insert(filter.end(), refusing.begin(), refusing.end());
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
