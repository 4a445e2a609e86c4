#include "VST/Mac/Loader.h"

#include <cstring>

#include "Platform/Dyld/dyld.h"

CFBundleRef rPakCentral = nullptr;
CreatePlugCentralProc fpRoutine = nullptr;
bool oome = false;

namespace
{

constexpr size_t kMaxComponentBytes = 1024;

// The last path component of a URL, or an empty text.
void LastComponent(CFURLRef url, char* pszOut)
{
    pszOut[0] = '\0';
    CFStringRef name = CFURLCopyLastPathComponent(url);
    if (!name)
        return;
    if (!CFStringGetCString(name, pszOut, kMaxComponentBytes, kCFStringEncodingUTF8))
        pszOut[0] = '\0';
    CFRelease(name);
}

// What each of the four removed components must be: the executable, "MacOS", "Contents" and
// the plug-in's ".vst" folder; anything else means this image is no plug-in bundle.
bool IsExpectedComponent(int nStep, const char* pszName)
{
    size_t n = std::strlen(pszName);
    switch (nStep)
    {
    case 0:
        return n > 0;
    case 1:
        return std::strcmp(pszName, "MacOS") == 0;
    case 2:
        return std::strcmp(pszName, "Contents") == 0;
    default:
        return n > 4 && std::strcmp(pszName + n - 4, ".vst") == 0;
    }
}

// The bundle at a path below a folder; takes over the folder's URL.
CFBundleRef CreateBundleBelow(CFURLRef folder, CFStringRef relative)
{
    CFURLRef url = CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, folder, relative, true);
    CFRelease(folder);
    if (!url)
        return nullptr;
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
    CFRelease(url);
    return bundle;
}

// Runs at image load and unload.
struct CImageLifetime
{
    CImageLifetime()
    {
        // An exception here would end the host.
        try
        {
            DllInitialize();
        }
        catch (...)
        {
        }
    }
    ~CImageLifetime() { DllFinilize(); }
} s_ImageLifetime;

}

CFBundleRef OpenPakCentralBundleSafe()
{
    const char* pszPath = VTDyldImageNameOf();
    if (!pszPath)
        return nullptr;
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(pszPath), static_cast<CFIndex>(std::strlen(pszPath)), false);
    for (int nStep = 0; nStep < 4 && url; ++nStep)
    {
        char szName[kMaxComponentBytes];
        LastComponent(url, szName);
        CFURLRef up = IsExpectedComponent(nStep, szName)
                          ? CFURLCreateCopyDeletingLastPathComponent(kCFAllocatorDefault, url)
                          : nullptr;
        CFRelease(url);
        url = up;
    }
    return url ? CreateBundleBelow(url, CFSTR("TVR.pkc")) : nullptr;
}

void DllInitialize()
{
    static bool bInitialized = false;
    if (bInitialized)
        return;
    bInitialized = true;
    rPakCentral = OpenPakCentralBundleSafe();
    if (rPakCentral)
        fpRoutine = reinterpret_cast<CreatePlugCentralProc>(
            CFBundleGetFunctionPointerForName(rPakCentral, CFSTR("CreatePlugCentral")));
}

void DllFinilize()
{
    static bool bFinilized = false;
    if (bFinilized)
        return;
    bFinilized = true;
    // The entry belongs to the bundle and goes with it.
    fpRoutine = nullptr;
    if (rPakCentral)
    {
        CFRelease(rPakCentral);
        rPakCentral = nullptr;
    }
}

CFBundleRef OpenPakCentralBundle()
{
    CFBundleRef main = CFBundleGetMainBundle();
    CFURLRef url = main ? CFBundleCopyBundleURL(main) : nullptr;
    return url ? CreateBundleBelow(url, CFSTR("Contents/PlugIns/VantrelFX/TVR.pkc")) : nullptr;
}

bool SetRegistryKey(char*, char*, char*) { return true; }

// Reads nothing, so it reports nothing read.
bool GetRegistryKey(char*, char*, char*) { return false; }
