#include "Platform/CoreFoundation/CFInternal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Constant strings made before any other static object of the module, whose constructor may use them.
namespace
{
#define VT_CF_PREFERENCES_CONSTANT(name) \
    __attribute__((init_priority(101))) __CFString g_##name("kCFPreferences" #name, true)
VT_CF_PREFERENCES_CONSTANT(AnyApplication);
VT_CF_PREFERENCES_CONSTANT(CurrentApplication);
VT_CF_PREFERENCES_CONSTANT(AnyHost);
VT_CF_PREFERENCES_CONSTANT(CurrentHost);
VT_CF_PREFERENCES_CONSTANT(AnyUser);
VT_CF_PREFERENCES_CONSTANT(CurrentUser);
}  // namespace

const CFStringRef kCFPreferencesAnyApplication = &g_AnyApplication;
const CFStringRef kCFPreferencesCurrentApplication = &g_CurrentApplication;
const CFStringRef kCFPreferencesAnyHost = &g_AnyHost;
const CFStringRef kCFPreferencesCurrentHost = &g_CurrentHost;
const CFStringRef kCFPreferencesAnyUser = &g_AnyUser;
const CFStringRef kCFPreferencesCurrentUser = &g_CurrentUser;

namespace
{
// What this process knows of one preference file.
struct Domain
{
    bool bLoaded = false;
    CFDictionaryRef stored = nullptr;             // as last read from or written to the file
    std::map<std::string, CFTypeRef> pending;     // changes not yet written; null removes the key
};

// What this copy of the stand-in read, kept from before any other static object until after all of
// them: a bundle that carries the stand-in and is unloaded gives it back.
struct CDomains
{
    ~CDomains()
    {
        for (auto& entry : domains)
        {
            for (auto& change : entry.second.pending)
                if (change.second)
                    CFRelease(change.second);
            if (entry.second.stored)
                CFRelease(entry.second.stored);
        }
    }
    std::mutex lock;
    std::map<std::string, Domain> domains;
};
__attribute__((init_priority(102))) CDomains g_domains;

std::mutex& Lock() { return g_domains.lock; }

std::atomic<VTCFPreferencesWriteFilter> g_writeFilter{nullptr};

std::map<std::string, Domain>& Domains() { return g_domains.domains; }

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string UserRoot(CFStringRef userName, const char* pszFunction)
{
    if (CFEqual(userName, kCFPreferencesAnyUser))
    {
        std::string dir = Env("VANTREL_PREFS_ANY_USER_DIR");
        return dir.empty() ? std::string("/var/lib/vantrel/Preferences") : dir;
    }
    if (!CFEqual(userName, kCFPreferencesCurrentUser))
        VTCFRefuse(pszFunction, "only kCFPreferencesAnyUser and kCFPreferencesCurrentUser are supported");
    std::string dir = Env("VANTREL_PREFS_USER_DIR");
    if (!dir.empty())
        return dir;
    std::string config = Env("XDG_CONFIG_HOME");
    if (config.empty())
    {
        std::string home = Env("HOME");
        if (home.empty())
        {
            struct passwd pw;
            struct passwd* result = nullptr;
            char buf[4096];
            if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_dir)
                home = result->pw_dir;
        }
        if (home.empty())
            return std::string();
        config = home + "/.config";
    }
    return config + "/vantrel/Preferences";
}

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !name[0])
        return "localhost";
    std::string host = name;
    for (char& c : host)
        if (c == '/')
            c = '_';
    return host;
}

// The file of a domain: <root>/ByHost/<application>.<host>.plist; empty when there is none.
std::string DomainFile(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName, const char* pszFunction)
{
    if (!CFEqual(hostName, kCFPreferencesCurrentHost))
        VTCFRefuse(pszFunction, "only kCFPreferencesCurrentHost is supported");
    const std::string& app = VTCFStringText(applicationID, pszFunction);
    if (CFEqual(applicationID, kCFPreferencesAnyApplication) || CFEqual(applicationID, kCFPreferencesCurrentApplication))
        VTCFRefuse(pszFunction, "an application identifier is required");
    std::string root = UserRoot(userName, pszFunction);
    if (app.empty() || app[0] == '.' || app.find('/') != std::string::npos || root.empty())
        return std::string();
    return root + "/ByHost/" + app + "." + HostName() + ".plist";
}

bool WriteAll(int fd, const UInt8* p, size_t n)
{
    while (n > 0)
    {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Writes the whole file beside its place and renames it there, so a reader sees the old file or the new one.
bool WriteFileAtomically(const std::string& path, CFDictionaryRef dict, mode_t mode)
{
    VTCFPreferencesWriteFilter filter = g_writeFilter.load();
    if (filter && !filter(path.c_str()))
        return false;
    std::string folder = path.substr(0, path.rfind('/'));
    if (!VTCFMakeFolders(folder.c_str()))
        return false;
    CFDataRef data = CFPropertyListCreateXMLData(nullptr, dict);
    if (!data)
        return false;
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    bool bOK = fd >= 0;
    if (bOK)
    {
        bOK = fchmod(fd, mode) == 0 &&
              WriteAll(fd, CFDataGetBytePtr(data), static_cast<size_t>(CFDataGetLength(data))) && fsync(fd) == 0;
        bOK = close(fd) == 0 && bOK;
        bOK = bOK && rename(temp.c_str(), path.c_str()) == 0;
        if (!bOK)
            unlink(temp.c_str());
    }
    CFRelease(data);
    if (bOK)
    {
        int dirfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirfd >= 0)
        {
            fsync(dirfd);
            close(dirfd);
        }
    }
    return bOK;
}

// Moves a file that cannot be read out of the way of the one about to be written, to a free name
// beside it that says why, so nothing it held is lost. False, having said why, when it cannot.
bool KeepUnreadable(const std::string& path)
{
    std::string kept;
    int error = 0;
    for (int n = 1; n <= 100; ++n)
    {
        kept = path + ".unreadable";
        if (n > 1)
            kept.append(".").append(std::to_string(n));
        error = renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        if (error != EEXIST)
            break;
    }
    if (error)
        std::fprintf(stderr, "CoreFoundation stand-in: the preference file \"%s\" cannot be read and cannot be kept "
                             "aside (%s); it is left as it is and the change is not stored\n",
                     path.c_str(), std::strerror(error));
    else
        std::fprintf(stderr, "CoreFoundation stand-in: the preference file \"%s\" cannot be read; it is kept as "
                             "\"%s\" and a new one is written\n",
                     path.c_str(), kept.c_str());
    std::fflush(stderr);
    return !error;
}

void ClearPending(Domain& d)
{
    for (auto& e : d.pending)
        if (e.second)
            CFRelease(e.second);
    d.pending.clear();
}

void Replace(Domain& d, CFDictionaryRef stored)
{
    if (d.stored)
        CFRelease(d.stored);
    d.stored = stored;
    d.bLoaded = true;
}

Domain& Load(const std::string& path)
{
    Domain& d = Domains()[path];
    if (!d.bLoaded)
        Replace(d, VTCFReadDictionaryFile(path));
    return d;
}
}  // namespace

void CFPreferencesSetValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID, CFStringRef userName,
                           CFStringRef hostName)
{
    std::string path = DomainFile(applicationID, userName, hostName, "CFPreferencesSetValue");
    const std::string& k = VTCFStringText(key, "CFPreferencesSetValue");
    if (path.empty())
        return;
    std::lock_guard<std::mutex> guard(Lock());
    Domain& d = Load(path);
    auto it = d.pending.find(k);
    if (it != d.pending.end() && it->second)
        CFRelease(it->second);
    d.pending[k] = value ? CFRetain(value) : nullptr;
}

CFPropertyListRef CFPreferencesCopyValue(CFStringRef key, CFStringRef applicationID, CFStringRef userName,
                                         CFStringRef hostName)
{
    std::string path = DomainFile(applicationID, userName, hostName, "CFPreferencesCopyValue");
    const std::string& k = VTCFStringText(key, "CFPreferencesCopyValue");
    if (path.empty())
        return nullptr;
    std::lock_guard<std::mutex> guard(Lock());
    Domain& d = Load(path);
    auto it = d.pending.find(k);
    CFTypeRef v = it != d.pending.end() ? it->second : CFDictionaryGetValue(d.stored, key);
    return v ? CFRetain(v) : nullptr;
}

Boolean CFPreferencesSynchronize(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName)
{
    std::string path = DomainFile(applicationID, userName, hostName, "CFPreferencesSynchronize");
    if (path.empty())
        return false;
    bool bAnyUser = CFEqual(userName, kCFPreferencesAnyUser);
    std::lock_guard<std::mutex> guard(Lock());
    Domain& d = Domains()[path];
    bool bUnreadable = false;
    CFDictionaryRef onDisk = VTCFReadDictionaryFile(path, &bUnreadable);
    if (d.pending.empty())
    {
        Replace(d, onDisk);
        return true;
    }
    if (bUnreadable && !KeepUnreadable(path))
    {
        ClearPending(d);
        Replace(d, onDisk);
        return false;
    }
    CFMutableDictionaryRef merged = CFDictionaryCreateMutableCopy(nullptr, 0, onDisk);
    for (auto& e : d.pending)
    {
        CFStringRef k = VTCFStringCreate(e.first);
        if (e.second)
            CFDictionarySetValue(merged, k, e.second);
        else
            CFDictionaryRemoveValue(merged, k);
        CFRelease(k);
    }
    ClearPending(d);
    if (WriteFileAtomically(path, merged, bAnyUser ? 0644 : 0600))
    {
        CFRelease(onDisk);
        Replace(d, merged);
        return true;
    }
    CFRelease(merged);
    Replace(d, onDisk);
    return false;
}

void VTCFSetPreferencesWriteFilter(VTCFPreferencesWriteFilter filter)
{
    g_writeFilter.store(filter);
}
