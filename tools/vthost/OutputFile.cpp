#include "tools/vthost/OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <random>
#include <utility>
#include <vector>

#include "Base/vtbase.h"
#include "tools/vthost/Module.h"

namespace vthost
{

namespace
{

// The named temporary files a signal or an exit must remove, by their folder's descriptor and their
// name in it, so that a path of any length is removed; the handlers read them, so only lock-free
// atomics and fixed buffers.
struct Pending
{
    std::atomic<bool> bClaimed{false};
    std::atomic<bool> bArmed{false};
    std::atomic<int> dirfd{-1};
    char szName[NAME_MAX + 1];
};
constexpr int kPendingSlots = 8;
Pending g_pending[kPendingSlots];

int Arm(int dirfd, const std::string& name)
{
    if (name.size() > NAME_MAX)
        return -1;
    for (int i = 0; i < kPendingSlots; ++i)
    {
        bool bFree = false;
        if (g_pending[i].bClaimed.compare_exchange_strong(bFree, true))
        {
            std::memcpy(g_pending[i].szName, name.c_str(), name.size() + 1);
            g_pending[i].dirfd.store(dirfd);
            g_pending[i].bArmed.store(true);
            return i;
        }
    }
    return -1;
}

void Disarm(int slot)
{
    if (slot < 0)
        return;
    g_pending[slot].bArmed.store(false);
    g_pending[slot].bClaimed.store(false);
}

void RemovePending()
{
    for (Pending& p : g_pending)
        if (p.bArmed.load())
            unlinkat(p.dirfd.load(), p.szName, 0);
}

// How far the program is: the handlers of an untimely end read it.
enum State
{
    kIdle,
    kUnderWay,  // a CWork lives
    kDone,      // the outputs took their names
};
std::atomic<int> g_state{kIdle};
char g_szUndone[1024];

// Only what is safe in a signal handler.
void Say(const char* psz)
{
    for (size_t n = std::strlen(psz); n > 0;)
    {
        const ssize_t done = write(STDERR_FILENO, psz, n);
        if (done <= 0)
            return;
        psz += done;
        n -= static_cast<size_t>(done);
    }
}

// Signals whose default ends the program; SIGXFSZ is ignored instead, so that a write fails.
constexpr int kEnding[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS, SIGFPE,
                           SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM, SIGSTKFLT,
                           SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS};

// The signals of a crash, and what they mean.
const struct
{
    int signal;
    const char* pszName;
} kCrashes[] = {
    {SIGSEGV, "SIGSEGV (a bad memory access)"}, {SIGBUS, "SIGBUS (a bad memory access)"},
    {SIGILL, "SIGILL (an illegal instruction)"}, {SIGFPE, "SIGFPE (an arithmetic fault)"},
    {SIGABRT, "SIGABRT (an abort)"},             {SIGTRAP, "SIGTRAP (a trap)"},
    {SIGSYS, "SIGSYS (a bad system call)"},
};

const char* CrashName(int signal)
{
    for (const auto& c : kCrashes)
        if (c.signal == signal)
            return c.pszName;
    return nullptr;
}

void OnEndingSignal(int signal)
{
    RemovePending();
    // A crash of the work is its failure, said as every failure is; any other signal ends the
    // program as it would have without us (the handler was reset).
    const char* pszCrash = CrashName(signal);
    if (pszCrash && g_state.load() == kUnderWay)
    {
        Say("vthost: a crash, ");
        Say(pszCrash);
        Say(", ended vthost before it was done; ");
        Say(g_szUndone);
        Say("\n");
        _exit(1);
    }
    raise(signal);
}

template <class F>
void ForEachEndingSignal(F f)
{
    for (int signal : kEnding)
        f(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        f(signal);
}

// Holds back every signal while the files and their slots change together; Keep holds them for
// good.
class CSignalsHeld
{
public:
    CSignalsHeld()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &m_previous);
    }
    ~CSignalsHeld()
    {
        if (!m_bKeep)
            pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    CSignalsHeld(const CSignalsHeld&) = delete;
    CSignalsHeld& operator=(const CSignalsHeld&) = delete;
    void Keep() { m_bKeep = true; }

private:
    sigset_t m_previous;
    bool m_bKeep = false;
};

void AtExit()
{
    if (g_state.load() != kUnderWay)
        return;
    RemovePending();
    std::fflush(stdout);
    std::fprintf(stderr, "vthost: a call to exit ended vthost before it was done; %s\n", g_szUndone);
    std::fflush(stderr);
    _exit(1);
}

void OnTerminate()
{
    std::string what = "an exception nobody caught";
    if (std::exception_ptr p = std::current_exception())
    {
        try
        {
            std::rethrow_exception(p);
        }
        catch (const std::exception& e)
        {
            what += std::string(" (") + e.what() + ")";
        }
        catch (...)
        {
        }
    }
    RemovePending();
    const bool bDone = g_state.load() == kDone;
    std::fprintf(stderr, "vthost: %s ended vthost%s%s\n", what.c_str(), bDone ? "" : " before it was done; ",
                 bDone ? "" : g_szUndone);
    std::fflush(nullptr);
    _exit(bDone ? 0 : 1);
}

std::string Reason(int error) { return std::strerror(error); }

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A file /proc/self/maps shows mapped into this process.
struct Mapping
{
    dev_t device;
    ino_t inode;
    std::string path;  // empty where the mapping has none
};

std::vector<Mapping> Mappings()
{
    std::vector<Mapping> mappings;
    FILE* pMaps = std::fopen("/proc/self/maps", "re");
    if (!pMaps)
        return mappings;
    char szLine[PATH_MAX + 256];
    while (std::fgets(szLine, sizeof szLine, pMaps))
    {
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        int at = 0;
        if (std::sscanf(szLine, "%*s %*s %*s %x:%x %lu %n", &major, &minor, &inode, &at) < 3 || inode == 0)
            continue;
        std::string path(szLine + at);
        while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
            path.pop_back();
        if (path.empty() || path[0] != '/')
            path.clear();
        if (mappings.empty() || mappings.back().inode != inode || mappings.back().path != path)
            mappings.push_back({makedev(major, minor), static_cast<ino_t>(inode), path});
    }
    std::fclose(pMaps);
    return mappings;
}

// A file mapped into this process: every image loaded, and what else was mapped.
bool IsMappedFile(const struct stat& file)
{
    if (IsLoadedImage(file))
        return true;
    for (const Mapping& m : Mappings())
    {
        // Some file systems show other numbers here than stat gives: the path says it too.
        struct stat st;
        if ((m.device == file.st_dev && m.inode == file.st_ino) ||
            (!m.path.empty() && stat(m.path.c_str(), &st) == 0 && SameFile(st, file)))
            return true;
    }
    return false;
}

// The files this process has loaded or mapped. (What it merely holds open is no part of it: the
// input and the output's temporary file are.)
std::vector<std::string> FilesInUse()
{
    std::vector<std::string> files = LoadedImages();
    for (const Mapping& m : Mappings())
        if (!m.path.empty())
            files.push_back(m.path);
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

// What keeps a file from being replaced beyond its permissions: an immutable or append-only flag.
const char* FlagFault(int dirfd, const std::string& leaf)
{
    const int fd = openat(dirfd, leaf.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    int flags = 0;
    const bool bRead = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    close(fd);
    if (bRead && (flags & FS_IMMUTABLE_FL))
        return "it is immutable";
    if (bRead && (flags & FS_APPEND_FL))
        return "it is append-only";
    return nullptr;
}

bool IsLeftoverName(const std::string& name, const std::string& prefix)
{
    if (name.size() != prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

}

bool COutputFile::Create(const std::string& destination, std::string* pError,
                         const std::function<void(const std::string&)>& warning)
{
    Discard();
    m_name = VTPrintable(destination);
    std::string fault = Resolve(destination);
    if (fault.empty())
        fault = ReplaceFault();
    if (fault.empty())
        fault = MakeTemporary();
    if (!fault.empty())
    {
        *pError = "cannot write " + m_name + ": " + fault;
        Close();
        return false;
    }
    RemoveLeftovers(warning);
    return true;
}

bool COutputFile::CheckName(const std::string& destination, std::string* pFault)
{
    // Named as the program that says it: vthost and vtsignal both write through here.
    if (destination.empty())
        *pFault = "that is no file name";
    else if (destination == "-")
        *pFault = std::string(program_invocation_short_name) +
                  " writes its output to a file, never to standard output; name a file (./- for a file called \"-\")";
    return !destination.empty() && destination != "-";
}

std::string WorkingFolderFault(const std::string& path)
{
    // A removed folder can still be open as the working folder; it has no links left.
    struct stat st;
    if (path.empty() || path[0] == '/' || stat(".", &st) != 0 || st.st_nlink > 0)
        return std::string();
    return "the working folder no longer exists (it was removed while the program was in it); change to a folder "
           "that exists, or give the full path";
}

std::string COutputFile::Resolve(const std::string& destination)
{
    std::string fault;
    if (!CheckName(destination, &fault))
        return fault;
    fault = WorkingFolderFault(destination);
    if (!fault.empty())
        return fault;
    std::string path;
    if (const int error = VTFollowLinks(destination, &path))
        return error == ELOOP ? "it is a loop of symbolic links" : Reason(error);
    m_leaf = path.substr(path.rfind('/') + 1);
    m_folder = FolderOf(path);
    struct stat st;
    if (m_leaf.empty() || m_leaf == "." || m_leaf == "..")
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? "it is a folder" : "it names no file";
    m_dirfd = open(m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_dirfd < 0 || fstat(m_dirfd, &m_folderStat) != 0)
        return Reason(errno);
    char szFolder[PATH_MAX];
    if (realpath(m_folder.c_str(), szFolder))
        m_folder = szFolder;
    m_destination = Join(m_folder, m_leaf);
    m_bExisted = fstatat(m_dirfd, m_leaf.c_str(), &m_old, AT_SYMLINK_NOFOLLOW) == 0;
    return m_bExisted || errno == ENOENT ? std::string() : Reason(errno);
}

std::string COutputFile::ReplaceFault() const
{
    if (!m_bExisted)
        return std::string();
    if (S_ISDIR(m_old.st_mode))
        return "it is a folder";
    if (!S_ISREG(m_old.st_mode))
        return "it is not a regular file";
    char szMode[64];
    std::snprintf(szMode, sizeof szMode, "it is not writable (mode %04o)", static_cast<unsigned>(m_old.st_mode & 07777));
    // Root may write anything; a file nobody may write is still not for us to replace.
    if ((m_old.st_mode & 0222) == 0)
        return szMode;
    if (const char* pszFault = FlagFault(m_dirfd, m_leaf))
        return pszFault;
    if (faccessat(m_dirfd, m_leaf.c_str(), W_OK, AT_EACCESS) != 0)
        return errno == EACCES ? std::string(szMode) : "it is not writable: " + Reason(errno);
    struct stat folder;
    if (fstat(m_dirfd, &folder) == 0 && (folder.st_mode & S_ISVTX) && geteuid() != 0 && m_old.st_uid != geteuid() &&
        folder.st_uid != geteuid())
        return "it belongs to another user, in a folder that lets only a file's owner replace it";
    return std::string();
}

std::string COutputFile::MakeTemporary()
{
    CSignalsHeld held;
    m_fd = openat(m_dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    m_bUnnamed = m_fd >= 0;
    if (m_bUnnamed)
    {
        // Locked for as long as we live, so that a later run knows a name it gets is not left behind.
        flock(m_fd, LOCK_EX);
        return std::string();
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return Reason(errno);
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt)
    {
        m_temporary = TemporaryName();
        m_fd = openat(m_dirfd, m_temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
        {
            const int error = errno;
            m_temporary.clear();
            return Reason(error);
        }
        if (m_fd < 0)
            continue;
        m_slot = Arm(m_dirfd, m_temporary);
        // A run that took the name away before the lock was ours makes us take another.
        struct stat mine, named;
        flock(m_fd, LOCK_EX);
        if (m_slot < 0)
        {
            // No signal could remove it: no output of ours is made that way.
            unlinkat(m_dirfd, m_temporary.c_str(), 0);
            close(m_fd);
            m_fd = -1;
            m_temporary.clear();
            return "no temporary file could be made beside it that an interruption would remove";
        }
        if (fstat(m_fd, &mine) != 0 || fstatat(m_dirfd, m_temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !SameFile(mine, named))
        {
            close(m_fd);
            m_fd = -1;
            Disarm(m_slot);
            m_slot = -1;
            m_temporary.clear();
        }
    }
    return m_fd < 0 ? "no temporary file could be made beside it" : std::string();
}

// ".<leaf>.vthost-", the leaf cut where the whole name would be longer than a name may be.
std::string COutputFile::TemporaryPrefix() const
{
    constexpr char kSuffix[] = ".vthost-";
    std::string prefix(".");
    prefix.append(m_leaf, 0, NAME_MAX - 1 - (sizeof kSuffix - 1) - 8);
    return prefix.append(kSuffix);
}

std::string COutputFile::TemporaryName() const
{
    static std::random_device random;
    char szSuffix[16];
    std::snprintf(szSuffix, sizeof szSuffix, "%08x", static_cast<unsigned>(random()));
    return TemporaryPrefix() + szSuffix;
}

void COutputFile::RemoveLeftovers(const std::function<void(const std::string&)>& warning) const
{
    const int fd = openat(m_dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* pDir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!pDir)
    {
        if (fd >= 0)
            close(fd);
        return;
    }
    const std::string prefix = TemporaryPrefix();
    while (const dirent* pEntry = readdir(pDir))
    {
        const std::string name = pEntry->d_name;
        if (name == m_temporary || !IsLeftoverName(name, prefix))
            continue;
        const int left = openat(m_dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (left < 0)
            continue;
        // A run that still lives holds its lock.
        struct stat opened, named;
        if (fstat(left, &opened) == 0 && S_ISREG(opened.st_mode) && flock(left, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(m_dirfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(opened, named) &&
            unlinkat(m_dirfd, name.c_str(), 0) == 0 && warning)
            warning("removed " + VTPrintable(Join(m_folder, name)) + ", which an earlier run that was ended left behind");
        close(left);
    }
    closedir(pDir);
}

bool COutputFile::Is(const struct stat& file) const { return m_bExisted && SameFile(m_old, file); }

bool COutputFile::SameDestination(const COutputFile& other) const
{
    // The folder by identity: where its path cannot be made canonical, two paths may name it.
    return m_destination == other.m_destination || (m_leaf == other.m_leaf && SameFile(m_folderStat, other.m_folderStat)) ||
           (m_bExisted && other.Is(m_old));
}

bool COutputFile::CheckProgramFiles(std::string* pError) const
{
    // The folders OUT lies in, by identity: a bundle reached by another path is the same bundle.
    // Walked up from the folder open as a descriptor, so that a path of any length is walked; the
    // root is its own parent, and a folder seen before ends the walk wherever it is.
    std::vector<std::pair<dev_t, ino_t>> above;
    for (int fd = m_dirfd >= 0 ? fcntl(m_dirfd, F_DUPFD_CLOEXEC, 0) : -1; fd >= 0;)
    {
        struct stat st;
        const bool bNew = fstat(fd, &st) == 0 &&
                          std::find(above.begin(), above.end(), std::make_pair(st.st_dev, st.st_ino)) == above.end();
        const int parent = bNew ? openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
        if (bNew)
            above.emplace_back(st.st_dev, st.st_ino);
        close(fd);
        fd = parent;
    }
    std::vector<std::string> files = FilesInUse();
    if (!m_protected.empty())
        files.insert(files.begin(), m_protected);
    for (const std::string& file : files)
        for (const std::string& bundle : EnclosingBundles(file))
        {
            struct stat st;
            if (stat(bundle.c_str(), &st) == 0 &&
                std::find(above.begin(), above.end(), std::make_pair(st.st_dev, st.st_ino)) != above.end())
            {
                *pError = m_name + " lies inside the bundle " + VTPrintable(bundle) +
                          (file == m_protected ? ", which vthost hosts" : ", whose files vthost has loaded") +
                          "; vthost writes no file into a bundle in use";
                return false;
            }
        }
    struct stat st;
    if (m_dirfd >= 0 && fstatat(m_dirfd, m_leaf.c_str(), &st, 0) == 0 && IsMappedFile(st))
    {
        *pError = m_name + " is a program file vthost is running (its own program, a plug-in's executable, a library "
                           "either loaded or a file mapped into it); it is not written over";
        return false;
    }
    return true;
}

bool COutputFile::Finish(std::string* pError)
{
    auto fail = [&](const std::string& why) {
        *pError = "cannot write " + m_name + ": " + why;
        Discard();
        return false;
    };
    if (m_fd < 0)
        return fail("nothing was written");
    if (!CheckProgramFiles(pError))
    {
        Discard();
        return false;
    }
    if (m_bExisted)
    {
        // Where the process may: root rendering over a user's file leaves it the user's.
        if (fchown(m_fd, m_old.st_uid, m_old.st_gid) != 0 && fchown(m_fd, static_cast<uid_t>(-1), m_old.st_gid) != 0)
        {
        }
        if (fchmod(m_fd, m_old.st_mode & 07777) != 0)
            return fail("cannot keep its permissions: " + Reason(errno));
    }
    if (fsync(m_fd) != 0)
        return fail("cannot flush it: " + Reason(errno));
    return true;
}

bool COutputFile::LinkUnnamed(const std::string& name) const
{
    char szSelf[64];
    std::snprintf(szSelf, sizeof szSelf, "/proc/self/fd/%d", m_fd);
    if (linkat(AT_FDCWD, szSelf, m_dirfd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // Without /proc; this needs the right to open files by their descriptors.
    return linkat(m_fd, "", m_dirfd, name.c_str(), AT_EMPTY_PATH) == 0;
}

bool COutputFile::NameTemporary(std::string* pError)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string name = TemporaryName();
        if (LinkUnnamed(name))
        {
            m_temporary = name;
            m_slot = Arm(m_dirfd, name);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    *pError = "cannot write " + m_name + ": cannot name the finished file: " + Reason(errno);
    return false;
}

bool COutputFile::Place(bool bKeepOld, std::string* pError)
{
    struct stat now;
    bool bExists = fstatat(m_dirfd, m_leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (m_bUnnamed && !bExists)
    {
        if (LinkUnnamed(m_leaf))
        {
            m_placed = Placed::kNew;
            return true;
        }
        if (errno != EEXIST)
        {
            *pError = "cannot write " + m_name + ": cannot name the finished file: " + Reason(errno);
            return false;
        }
        bExists = true;
    }
    if (m_temporary.empty() && !NameTemporary(pError))
        return false;
    if (bKeepOld && bExists)
    {
        // The old file stays at the temporary name until DropOld or PutBack; where the file system
        // cannot swap two names, a second link keeps it.
        if (renameat2(m_dirfd, m_temporary.c_str(), m_dirfd, m_leaf.c_str(), RENAME_EXCHANGE) == 0)
        {
            m_placed = Placed::kExchanged;
            return true;
        }
        const std::string fresh = m_temporary;
        m_temporary = TemporaryName();
        if (linkat(m_dirfd, m_leaf.c_str(), m_dirfd, m_temporary.c_str(), 0) == 0)
        {
            if (renameat(m_dirfd, fresh.c_str(), m_dirfd, m_leaf.c_str()) == 0)
            {
                m_placed = Placed::kBackedUp;
                return true;
            }
            const int error = errno;
            unlinkat(m_dirfd, m_temporary.c_str(), 0);
            errno = error;
        }
        m_temporary = fresh;
    }
    else if (renameat(m_dirfd, m_temporary.c_str(), m_dirfd, m_leaf.c_str()) == 0)
    {
        m_placed = bExists ? Placed::kReplaced : Placed::kNew;
        m_temporary.clear();
        Disarm(m_slot);
        m_slot = -1;
        return true;
    }
    *pError = "cannot write " + m_name + ": cannot rename the finished file over it: " + Reason(errno);
    return false;
}

bool COutputFile::PutBack()
{
    // Swapped back, our file is at the temporary name again for Discard; the second name of a
    // backed-up old file takes the destination's name back. Where that fails, the old file keeps
    // the temporary name.
    struct stat mine, named;
    bool bBack = true;
    if (m_placed == Placed::kExchanged)
        bBack = renameat2(m_dirfd, m_temporary.c_str(), m_dirfd, m_leaf.c_str(), RENAME_EXCHANGE) == 0;
    else if (m_placed == Placed::kBackedUp)
        bBack = renameat(m_dirfd, m_temporary.c_str(), m_dirfd, m_leaf.c_str()) == 0;
    else if (m_placed == Placed::kNew && fstat(m_fd, &mine) == 0 &&
             fstatat(m_dirfd, m_leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(mine, named))
        unlinkat(m_dirfd, m_leaf.c_str(), 0);
    if (!bBack || m_placed == Placed::kBackedUp)
    {
        Disarm(m_slot);
        m_slot = -1;
        m_oldKeptAt = bBack ? std::string() : Join(m_folder, m_temporary);
        m_temporary.clear();
    }
    m_placed = Placed::kNothing;
    return bBack;
}

void COutputFile::DropOld()
{
    if ((m_placed == Placed::kExchanged || m_placed == Placed::kBackedUp) &&
        unlinkat(m_dirfd, m_temporary.c_str(), 0) == 0)
        m_temporary.clear();
}

bool COutputFile::Commit(std::string* pError)
{
    if (!Finish(pError))
        return false;
    CSignalsHeld held;
    if (!Place(false, pError))
    {
        Discard();
        return false;
    }
    held.Keep();
    g_state.store(kDone);
    Close();
    return true;
}

bool COutputFile::CommitBoth(COutputFile& first, COutputFile& second, std::string* pError)
{
    if (!first.Finish(pError) || !second.Finish(pError))
    {
        first.Discard();
        second.Discard();
        return false;
    }
    CSignalsHeld held;
    bool bOK = first.Place(true, pError);
    if (bOK && !second.Place(false, pError))
    {
        *pError += first.PutBack() ? "; " + first.m_name + " keeps what it held"
                                   : "; what " + first.m_name + " held could not be put back and is at " + VTPrintable(first.m_oldKeptAt);
        bOK = false;
    }
    if (!bOK)
    {
        first.Discard();
        second.Discard();
        return false;
    }
    first.DropOld();
    held.Keep();
    g_state.store(kDone);
    first.Close();
    second.Close();
    return true;
}

void COutputFile::Close()
{
    Disarm(m_slot);
    m_slot = -1;
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    if (m_dirfd >= 0)
    {
        // The new name lasts once the folder is flushed; the file is whole either way.
        const int dir = m_placed != Placed::kNothing ? openat(m_dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        if (dir >= 0)
        {
            fsync(dir);
            close(dir);
        }
        close(m_dirfd);
    }
    m_dirfd = -1;
    m_placed = Placed::kNothing;
}

void COutputFile::Discard()
{
    CSignalsHeld held;
    if (!m_temporary.empty() && m_dirfd >= 0)
        unlinkat(m_dirfd, m_temporary.c_str(), 0);
    m_temporary.clear();
    m_placed = Placed::kNothing;
    Close();
}

void CatchInterruptions()
{
    // A crash from overflowing the stack runs the handler on a stack of its own.
    static char s_altStack[1 << 16];
    stack_t current = {};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE))
    {
        stack_t alt = {};
        alt.ss_sp = s_altStack;
        alt.ss_size = sizeof s_altStack;
        sigaltstack(&alt, nullptr);
    }
    ForEachEndingSignal([](int signal) {
        struct sigaction previous = {};
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            return;
        struct sigaction action = {};
        action.sa_handler = &OnEndingSignal;
        action.sa_flags = SA_RESETHAND | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    });
    std::signal(SIGXFSZ, SIG_IGN);
    std::atexit(&AtExit);
    std::set_terminate(&OnTerminate);
}

CWork::CWork(const std::string& undone)
{
    const size_t n = std::min(undone.size(), sizeof g_szUndone - 1);
    std::memcpy(g_szUndone, undone.data(), n);
    g_szUndone[n] = '\0';
    g_state.store(kUnderWay);
}

CWork::~CWork()
{
    int underWay = kUnderWay;
    g_state.compare_exchange_strong(underWay, kIdle);
}

}
