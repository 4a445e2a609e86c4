/*
 * Makes bundle objects keyed by folder path. CFBundleCreate looks the path up in a process-wide
 * registry and returns the existing bundle retained, or makes a new one, whose constructor reads
 * Contents/Info.plist and builds its URL. The destructor takes the bundle back out of the
 * registry, but only when the entry still points at it. The executable named by CFBundleExecutable
 * is opened with dlopen on first need, under the bundle's own lock, and is never closed. The main
 * bundle is made once, as an immortal object, from /proc/self/exe.
 */
#include "Platform/CoreFoundation/CFInternal.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// m_info and m_url are owned references, released in the destructor; m_handle is read and written
// only under m_lock.
struct __CFBundle : __CFType
{
    __CFBundle(const std::string& path, bool bImmortal);
    ~__CFBundle() override;

    std::string m_path;
    CFURLRef m_url;
    CFDictionaryRef m_info;
    std::mutex m_lock;  // guards the loading of the executable
    void* m_handle = nullptr;
};

namespace
{
// Made before any other static object and let go after all of them, so that a bundle carrying this
// copy of the stand-in gives it back when it is unloaded; kept while a bundle is left in it, which
// may be released later still, by another module's finaliser at exit.
struct CRegistry
{
    // Both live on the heap, so the lock and the map can outlive this object whenever bundles are
    // still registered.
    CRegistry() : pLock(new std::mutex), pMap(new std::map<std::string, __CFBundle*>) {}
    ~CRegistry()
    {
        // While bundles remain registered, the lock and the map are left allocated, so a later
        // ~__CFBundle can still lock and erase its entry.
        if (!pMap->empty())
            return;
        delete pMap;
        delete pLock;
    }
    std::mutex* pLock;
    std::map<std::string, __CFBundle*>* pMap;
};
// Priority 102 runs after the booleans, which use 101, and before ordinary static objects.
__attribute__((init_priority(102))) CRegistry g_registry;

std::mutex& RegistryLock() { return *g_registry.pLock; }

std::map<std::string, __CFBundle*>& Registry() { return *g_registry.pMap; }

bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

__CFBundle* Bundle(CFBundleRef b, const char* pszFunction)
{
    return VTCFCast<__CFBundle>(b, kVTCFBundleTypeID, pszFunction);
}

// A string value of Info.plist, or null.
CFStringRef InfoString(__CFBundle* b, const char* key)
{
    CFStringRef k = VTCFStringCreate(key);
    CFTypeRef v = CFDictionaryGetValue(b->m_info, k);
    CFRelease(k);
    // Null when the key is missing or its value is not a string; the value stays owned by the
    // dictionary and is not retained.
    return v && CFGetTypeID(v) == kVTCFStringTypeID ? static_cast<CFStringRef>(v) : nullptr;
}

std::string ExecutablePath(__CFBundle* b)
{
    CFStringRef value = InfoString(b, "CFBundleExecutable");
    std::string name = value ? VTCFStringText(value, "") : std::string();
    // Rejects names that could leave Contents/MacOS, such as "../x" or "a/b", as well as "." and
    // ".."; callers treat the empty result as having no executable.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return std::string();
    return b->m_path + "/Contents/MacOS/" + name;
}

bool Load(__CFBundle* b)
{
    std::lock_guard<std::mutex> guard(b->m_lock);
    // Once loaded, the handle is reused, so dlopen runs at most once for each bundle.
    if (b->m_handle)
        return true;
    std::string exe = ExecutablePath(b);
    if (exe.empty() || !Exists(exe))
        return false;
    // RTLD_LOCAL keeps the bundle's symbols out of the global namespace, so they are reached only
    // through dlsym on this handle.
    b->m_handle = dlopen(exe.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!b->m_handle)
        std::fprintf(stderr, "CFBundle: cannot load %s: %s\n", exe.c_str(), dlerror());
    return b->m_handle != nullptr;
}

void* Symbol(CFBundleRef bundle, CFStringRef name, const char* pszFunction)
{
    __CFBundle* b = Bundle(bundle, pszFunction);
    const std::string& symbol = VTCFStringText(name, pszFunction);
    if (!Load(b))
        return nullptr;
    // dlsym gives null when the executable lacks the name.
    return dlsym(b->m_handle, symbol.c_str());
}
}  // namespace

__CFBundle::__CFBundle(const std::string& path, bool bImmortal)
    : __CFType(kVTCFBundleTypeID, bImmortal), m_path(path), m_url(VTCFURLCreateFile(path, true)),
      m_info(VTCFReadDictionaryFile(path + "/Contents/Info.plist"))
{
}

__CFBundle::~__CFBundle()
{
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        auto it = Registry().find(m_path);
        // After this bundle's count reached zero, a newer bundle for the same path may have taken
        // the slot, so the entry is erased only when it still points here.
        if (it != Registry().end() && it->second == this)
            Registry().erase(it);
    }
    // The executable stays loaded: code of it may still run, and the platform never unloads bundles.
    CFRelease(m_info);
    CFRelease(m_url);
}

CFTypeID CFBundleGetTypeID()
{
    return kVTCFBundleTypeID;
}

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL)
{
    const std::string& path = VTCFURLPath(bundleURL, "CFBundleCreate");
    std::lock_guard<std::mutex> guard(RegistryLock());
    // operator[] inserts a null slot for a new path; it is erased below when no folder exists, so
    // a failed lookup leaves nothing behind.
    auto& slot = Registry()[path];
    // TryRetain fails for a bundle whose last release is under way. A fresh bundle then replaces
    // it in the slot, and the old destructor sees a different pointer and leaves that entry alone.
    if (slot && slot->TryRetain())
        return slot;
    if (!IsFolder(path))
    {
        // A slot that still holds a dying bundle is kept, because that bundle's destructor erases
        // it.
        if (!slot)
            Registry().erase(path);
        return nullptr;
    }
    slot = new __CFBundle(path, false);
    return slot;
}

CFBundleRef CFBundleGetMainBundle()
{
    // A function-local static, so the lambda runs once, even when several threads call at once.
    static __CFBundle* s_main = [] {
        char exe[PATH_MAX];
        // readlink does not add a terminator, so n gives the length; on failure the path falls
        // back to "/".
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string path = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string("/");
        // Drops the file name: "/x/A.app/Contents/MacOS/a" gives "/x/A.app/Contents/MacOS", and
        // the suffix check below trims it to "/x/A.app".
        std::string folder = path.substr(0, path.rfind('/'));
        const std::string kMacOS = "/Contents/MacOS";
        if (folder.size() > kMacOS.size() && folder.compare(folder.size() - kMacOS.size(), kMacOS.size(), kMacOS) == 0)
            folder.resize(folder.size() - kMacOS.size());
        // A program at the root, such as "/a", leaves an empty folder, which becomes "/".
        if (folder.empty())
            folder.push_back('/');
        auto* b = new __CFBundle(folder, true);
        std::lock_guard<std::mutex> guard(RegistryLock());
        // Registered like any other bundle, so CFBundleCreate on the same folder returns this
        // immortal object, whose TryRetain always succeeds.
        Registry()[folder] = b;
        return b;
    }();
    return s_main;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle)
{
    // Returned retained, so the caller's release leaves the bundle's own reference intact.
    return static_cast<CFURLRef>(CFRetain(Bundle(bundle, "CFBundleCopyBundleURL")->m_url));
}

CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle)
{
    std::string exe = ExecutablePath(Bundle(bundle, "CFBundleCopyExecutableURL"));
    // Builds a new URL on each call, without checking that the file exists.
    return exe.empty() ? nullptr : VTCFURLCreateFile(exe, false);
}

CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle)
{
    return VTCFURLCreateFile(Bundle(bundle, "CFBundleCopyResourcesDirectoryURL")->m_path + "/Contents/Resources", true);
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName)
{
    __CFBundle* b = Bundle(bundle, "CFBundleCopyResourceURL");
    std::string name = VTCFStringText(resourceName, "CFBundleCopyResourceURL");
    // "png" and ".png" both append ".png", and an empty type appends nothing.
    if (resourceType)
    {
        const std::string& type = VTCFStringText(resourceType, "CFBundleCopyResourceURL");
        if (!type.empty())
            name += (type[0] == '.' ? "" : ".") + type;
    }
    std::string path = b->m_path + "/Contents/Resources/";
    if (subDirName)
    {
        const std::string& sub = VTCFStringText(subDirName, "CFBundleCopyResourceURL");
        if (!sub.empty())
            path += sub + "/";
    }
    path += name;
    // The URL is marked as a folder when the path is one.
    if (name.empty() || !Exists(path))
        return nullptr;
    return VTCFURLCreateFile(path, IsFolder(path));
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle)
{
    // Not retained: the caller must not release it.
    return Bundle(bundle, "CFBundleGetInfoDictionary")->m_info;
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle)
{
    return InfoString(Bundle(bundle, "CFBundleGetIdentifier"), "CFBundleIdentifier");
}

Boolean CFBundleLoadExecutable(CFBundleRef bundle)
{
    return Load(Bundle(bundle, "CFBundleLoadExecutable"));
}

Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle)
{
    __CFBundle* b = Bundle(bundle, "CFBundleIsExecutableLoaded");
    std::lock_guard<std::mutex> guard(b->m_lock);
    // Reads the handle under the same lock that Load holds while it sets the handle.
    return b->m_handle != nullptr;
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName)
{
    return Symbol(bundle, functionName, "CFBundleGetFunctionPointerForName");
}

void* CFBundleGetDataPointerForName(CFBundleRef bundle, CFStringRef symbolName)
{
    return Symbol(bundle, symbolName, "CFBundleGetDataPointerForName");
}
