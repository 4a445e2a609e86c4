#include "tools/vthost/OutputFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>

namespace vthost
{

namespace
{

namespace fs = std::filesystem;

// The temporary files a signal must remove; the handler reads them, so only lock-free atomics
// and fixed buffers.
struct Pending
{
    std::atomic<bool> bClaimed{false};
    std::atomic<bool> bArmed{false};
    char szPath[PATH_MAX];
};
constexpr int kPendingSlots = 8;
Pending g_pending[kPendingSlots];

int Arm(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kPendingSlots; ++i)
    {
        bool bFree = false;
        if (g_pending[i].bClaimed.compare_exchange_strong(bFree, true))
        {
            std::memcpy(g_pending[i].szPath, path.c_str(), path.size() + 1);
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

void RemovePendingAndStop(int signal)
{
    for (Pending& p : g_pending)
        if (p.bArmed.load())
            unlink(p.szPath);
    // The handler was reset: the signal ends the program as it would have without us.
    raise(signal);
}

std::string Reason(int error) { return std::strerror(error); }

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

// Holds the interruptions back while a temporary file and its slot change together.
class CInterruptionsHeld
{
public:
    CInterruptionsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : kInterruptions)
            sigaddset(&set, signal);
        pthread_sigmask(SIG_BLOCK, &set, &m_previous);
    }
    ~CInterruptionsHeld() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    CInterruptionsHeld(const CInterruptionsHeld&) = delete;
    CInterruptionsHeld& operator=(const CInterruptionsHeld&) = delete;

private:
    sigset_t m_previous;
};

}

bool COutputFile::Create(const std::string& destination, std::string* pError)
{
    Discard();
    std::error_code ec;
    fs::path target(destination);
    if (fs::is_symlink(target, ec) && fs::exists(target, ec))
        target = fs::canonical(target, ec);
    struct stat st;
    m_bKeepMode = stat(target.c_str(), &st) == 0;
    if (m_bKeepMode && !S_ISREG(st.st_mode))
    {
        *pError = "cannot write " + destination + ": it is " + (S_ISDIR(st.st_mode) ? "a folder" : "not a regular file");
        return false;
    }
    m_mode = m_bKeepMode ? st.st_mode & 07777 : 0;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::random_device random;
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt)
    {
        // ".<name>.vthost-<8 hex digits>": hidden, and plainly ours.
        char szSuffix[24];
        std::snprintf(szSuffix, sizeof szSuffix, ".vthost-%08x", static_cast<unsigned>(random()));
        std::string name = target.filename().string();
        name.insert(0, 1, '.');
        name.append(szSuffix);
        m_temporary = (folder / name).string();
        CInterruptionsHeld held;
        m_fd = open(m_temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            m_slot = Arm(m_temporary);
        else
        {
            const int error = errno;
            if (error != EEXIST)
            {
                m_temporary.clear();
                *pError = "cannot write " + destination + ": " + Reason(error);
                return false;
            }
        }
    }
    if (m_fd < 0)
    {
        m_temporary.clear();
        *pError = "cannot write " + destination + ": no temporary file could be made beside it";
        return false;
    }
    m_destination = target.string();
    m_folder = folder.string();
    return true;
}

bool COutputFile::Commit(std::string* pError)
{
    auto fail = [&](const char* pszWhat) {
        *pError = "cannot write " + m_destination + ": " + pszWhat + ": " + Reason(errno);
        Discard();
        return false;
    };
    if (m_fd < 0)
    {
        *pError = "cannot write " + m_destination + ": nothing was written";
        return false;
    }
    if (m_bKeepMode && fchmod(m_fd, static_cast<mode_t>(m_mode)) != 0)
        return fail("cannot keep its permissions");
    if (fsync(m_fd) != 0)
        return fail("cannot flush it");
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0)
        return fail("cannot close it");
    {
        CInterruptionsHeld held;
        if (rename(m_temporary.c_str(), m_destination.c_str()) != 0)
            return fail("cannot rename the finished file over it");
        Disarm(m_slot);
        m_slot = -1;
        m_temporary.clear();
    }
    // The new name lasts once the folder is flushed; the file is whole either way.
    const int dir = open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0)
    {
        fsync(dir);
        close(dir);
    }
    return true;
}

void COutputFile::Discard()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    CInterruptionsHeld held;
    if (!m_temporary.empty())
        unlink(m_temporary.c_str());
    m_temporary.clear();
    Disarm(m_slot);
    m_slot = -1;
}

void CatchInterruptions()
{
    struct sigaction action = {};
    action.sa_handler = &RemovePendingAndStop;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kInterruptions)
        sigaction(signal, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

}
