#include "Platform/CoreFoundation/CFInternal.h"

#include "Base/vtbase.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <vector>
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
    std::string whyNotStored;                     // why the last change could not be written, if it could not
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
    // The files that were not read, once said so.
    std::set<std::string> refusedTold;
    // Per application, the files its last change could not go to, and why, and whether that was
    // said. The change is known by its values (retained, so that no other takes their addresses):
    // a caller that tries one domain after the other sets the same value in each.
    struct Failures
    {
        ~Failures()
        {
            for (CFTypeRef v : values)
                CFRelease(v);
        }
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<CFTypeRef> values;
        bool bTold = false;
    };
    std::map<std::string, Failures> failures;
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

// Writes the whole file beside its place and renames it there, so a reader sees the old file or the
// new one. Empty, or why it could not.
std::string WriteFileAtomically(const std::string& path, CFDataRef data, mode_t mode)
{
    VTCFPreferencesWriteFilter filter = g_writeFilter.load();
    if (filter && !filter(path.c_str()))
        return std::strerror(EACCES);
    std::string folder = path.substr(0, path.rfind('/'));
    if (!VTCFMakeFolders(folder.c_str()))
        return "its folder cannot be made (" + std::string(std::strerror(errno)) + ")";
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    int error = fd < 0 ? errno : 0;
    if (fd >= 0)
    {
        errno = 0;
        if (fchmod(fd, mode) != 0 ||
            !WriteAll(fd, CFDataGetBytePtr(data), static_cast<size_t>(CFDataGetLength(data))) || fsync(fd) != 0)
            error = errno ? errno : EIO;
        if (close(fd) != 0 && !error)
            error = errno;
        if (!error && rename(temp.c_str(), path.c_str()) != 0)
            error = errno;
        if (error)
            unlink(temp.c_str());
    }
    if (error)
        return std::strerror(error);
    int dirfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0)
    {
        fsync(dirfd);
        close(dirfd);
    }
    return std::string();
}

// The paths in a line come from the environment: printed escaped.
void Tell(const std::string& text)
{
    std::fprintf(stderr, "CoreFoundation stand-in: %s\n", VTPrintable(text).c_str());
    std::fflush(stderr);
}

// Moves a file that cannot be read out of the way of the one about to be written, to a free name
// beside it that says why, so nothing it held is lost, and says so. Empty, or why it cannot.
std::string KeepUnreadable(const std::string& path, const std::string& whyUnreadable)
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
        return "it cannot be read (" + whyUnreadable + ") and cannot be kept aside (" +
               (error == EEXIST ? std::string("every name it could be kept as is taken") : std::strerror(error)) + ")";
    Tell("the preference file \"" + path + "\" cannot be read; it is kept as \"" + kept + "\" and a new one is written");
    return std::string();
}

// "K", or "K" and "L", for the messages.
std::string KeysText(const Domain& d)
{
    std::string text;
    size_t i = 0;
    for (const auto& e : d.pending)
    {
        if (i++ > 0)
            text += i == d.pending.size() ? " and " : ", ";
        text += "\"" + e.first + "\"";
    }
    return text;
}

// What is known of the failures of the change pending in d; an earlier change's are forgotten.
CDomains::Failures& FailuresOf(const std::string& app, const Domain& d)
{
    auto it = g_domains.failures.find(app);
    const bool bSame = it != g_domains.failures.end() &&
                       std::any_of(d.pending.begin(), d.pending.end(), [&](const auto& e) {
                           return e.second && std::find(it->second.values.begin(), it->second.values.end(), e.second) !=
                                                  it->second.values.end();
                       });
    if (it != g_domains.failures.end() && !bSame)
        g_domains.failures.erase(it);
    return g_domains.failures[app];
}

// Where a change went, once something about it was said: a change that cannot be stored in one file
// may still be stored in another domain's, and the lines tell its whole way.
void Stored(const std::string& app, const std::string& path, const Domain& d)
{
    if (FailuresOf(app, d).bTold)
        Tell("the change of " + KeysText(d) + " is stored in \"" + path + "\"");
    g_domains.failures.erase(app);
}

void NotStored(const std::string& app, const std::string& path, const Domain& d, const std::string& why, bool bTell)
{
    CDomains::Failures& f = FailuresOf(app, d);
    if (bTell || f.bTold)
    {
        std::string text = "the change of " + KeysText(d) + " is not stored in \"" + path + "\"" +
                           (f.bTold ? " either: " : ": ") + why;
        if (!f.bTold)
            for (const auto& earlier : f.files)
                if (earlier.first != path)
                    text += "; nor in \"" + earlier.first + "\": " + earlier.second;
        Tell(text);
        f.bTold = true;
    }
    auto same = std::find_if(f.files.begin(), f.files.end(), [&](const auto& e) { return e.first == path; });
    if (same != f.files.end())
        same->second = why;
    else
        f.files.emplace_back(path, why);
    for (const auto& e : d.pending)
        if (e.second && std::find(f.values.begin(), f.values.end(), e.second) == f.values.end())
            f.values.push_back(CFRetain(e.second));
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

// What the file holds. One that is no regular file or too large is not read (a FIFO would hold the
// process, a device feed it without end): it holds nothing, is left as it is, and the first time
// says so.
CFDictionaryRef ReadDomain(const std::string& path, VTCFFileRead* pRead, std::string* pWhy)
{
    CFDictionaryRef dict = VTCFReadDictionaryFile(path, pRead, pWhy);
    if (*pRead == VTCFFileRead::kRefused && g_domains.refusedTold.insert(path).second)
        Tell("the preference file \"" + path + "\" is not read: " + *pWhy +
             "; it counts as holding no preferences and is left as it is");
    return dict;
}

Domain& Load(const std::string& path)
{
    Domain& d = Domains()[path];
    VTCFFileRead read;
    std::string why;
    if (!d.bLoaded)
        Replace(d, ReadDomain(path, &read, &why));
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
    const std::string& app = VTCFStringText(applicationID, "CFPreferencesSynchronize");
    bool bAnyUser = CFEqual(userName, kCFPreferencesAnyUser);
    std::lock_guard<std::mutex> guard(Lock());
    Domain& d = Domains()[path];
    VTCFFileRead read;
    std::string why;
    CFDictionaryRef onDisk = ReadDomain(path, &read, &why);
    if (d.pending.empty())
    {
        Replace(d, onDisk);
        return true;
    }
    // A file that is not read is never replaced; one that cannot be read is kept aside first.
    std::string fault = read == VTCFFileRead::kRefused ? why : std::string();
    if (read == VTCFFileRead::kFailed)
        fault = KeepUnreadable(path, why);
    // What was said of the file makes the rest of the change's way worth saying.
    bool bTell = read == VTCFFileRead::kRefused || read == VTCFFileRead::kFailed;
    if (fault.empty())
    {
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
        // Written indented, a file near the limit grows past it, and every reader would count it as
        // holding nothing: the change and every other key in it would be lost.
        CFDataRef data = CFPropertyListCreateXMLData(nullptr, merged);
        if (!data)
            fault = "the preferences cannot be written as a property list";
        else if (static_cast<size_t>(CFDataGetLength(data)) > kVTCFLongestFile)
        {
            fault = "with it the file would be larger than " + std::to_string(kVTCFLongestFile) +
                    " bytes and no longer be read";
            bTell = true;
        }
        else
            fault = WriteFileAtomically(path, data, bAnyUser ? 0644 : 0600);
        if (data)
            CFRelease(data);
        if (fault.empty())
        {
            Stored(app, path, d);
            ClearPending(d);
            d.whyNotStored.clear();
            CFRelease(onDisk);
            Replace(d, merged);
            return true;
        }
        CFRelease(merged);
    }
    // Said only when something out of the ordinary was: a folder this user may not write is not.
    NotStored(app, path, d, fault, bTell);
    ClearPending(d);
    d.whyNotStored = fault;
    Replace(d, onDisk);
    return false;
}

std::string VTCFPreferencesFile(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName,
                                std::string* pWhyNotStored)
{
    std::string path = DomainFile(applicationID, userName, hostName, "VTCFPreferencesFile");
    if (pWhyNotStored)
    {
        std::lock_guard<std::mutex> guard(Lock());
        auto it = Domains().find(path);
        *pWhyNotStored = it != Domains().end() ? it->second.whyNotStored : std::string();
    }
    return path;
}

void VTCFSetPreferencesWriteFilter(VTCFPreferencesWriteFilter filter)
{
    g_writeFilter.store(filter);
}
