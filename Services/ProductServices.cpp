/*
 * Owns the module's single services object and finds its bundle on disk. GetLibProductServices
 * hands out one static instance, and AddRef and Release count nothing, so no caller's Release
 * frees it. Init takes the object's critical region, reads the knob drag mode from the
 * preferences, opens the module's bundle from the path GetCurrentBundle derives, and copies the
 * help folder and host name. GetCurrentBundle climbs three components up from this image's
 * executable to the bundle folder, and GetCurrentBundlePath climbs one more. Up releases each
 * intermediate URL, so the chain leaks nothing. The destructor disposes of the Info window,
 * releases the bundle and deletes the region.
 */
#include "Services/ProductServices.h"

#include <climits>
#include <cstring>
#include <string>

#include "Base/vtbase.h"
#include "Platform/CoreFoundation/VTCFHold.h"
#include "Platform/Dyld/dyld.h"

namespace
{
// url minus its last component, releasing url; null in, null out.
CFURLRef Up(CFURLRef url)
{
    // Passing null through lets calls nest, so Up(Up(Up(null))) stays null with no checks in
    // between.
    if (!url)
        return nullptr;
    CFURLRef up = CFURLCreateCopyDeletingLastPathComponent(nullptr, url);
    // The input is released even when the copy fails, so the caller only ever holds the result.
    CFRelease(url);
    return up;
}

bool Representation(CFURLRef url, char* pszOut, int size)
{
    // True only when there is a URL and its path, with the terminating zero, fits in size bytes;
    // resolving against the base gives an absolute path.
    return url && pszOut && size > 0 &&
           CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(pszOut), size);
}
}  // namespace

IProductServices* GetLibProductServices()
{
    // Created on the first call and destroyed at exit; every caller gets this same object.
    static CBaseProductServices s_services;
    return &s_services;
}

CBaseProductServices::CBaseProductServices()
    : m_bDragVertical(false), m_rResourcesBundle(nullptr), m_dwInfoOptions(0), m_szProductName(),
      m_szHostName(), m_szHelpFolder(), m_pInfoWindow(nullptr), m_Critical(nullptr)
{
    MPCreateCriticalRegion(&m_Critical);
}

CBaseProductServices::~CBaseProductServices()
{
    DisposeInfoWindow();
    // The module's own bundle: letting it go unloads nothing, and a module unloaded and loaded
    // again makes it anew.
    if (m_rResourcesBundle)
        CFRelease(m_rResourcesBundle);
    m_rResourcesBundle = nullptr;
    MPDeleteCriticalRegion(m_Critical);
}

int32_t CBaseProductServices::QueryInterface(const _GUID&, void**)
{
    return VT_E_FAIL;
}

int32_t CBaseProductServices::AddRef()
{
    // The counts are fixed; the object is static and is never deleted through Release.
    return 2;
}

int32_t CBaseProductServices::Release()
{
    return 1;
}

int32_t CBaseProductServices::Init(void*, const char* helpFolder, const char* hostName, const char*)
{
    CMPRegionLock lock(m_Critical);
    // Read before the bundle look-up, so the knob mode is current even when no bundle is found.
    m_bDragVertical = ReadKnobsDragVertical();

    // A path buffer that holds any path the system allows; a failed look-up keeps the bundle we have.
    char szPath[PATH_MAX] = {};
    // One byte is held back from the zero-filled buffer, so its last byte always stays a
    // terminator.
    CFBundleRef bundle = GetResourcesBundlePath(szPath, sizeof szPath - 1) ? OpenBundle(szPath) : nullptr;
    if (bundle)
    {
        // The old bundle is released only once a new one has opened, so a second Init swaps it in
        // place.
        if (m_rResourcesBundle)
            CFRelease(m_rResourcesBundle);
        m_rResourcesBundle = bundle;
    }
    // A null argument keeps the earlier text; each field has room for kVTServicesTextChars
    // characters plus the zero.
    if (helpFolder)
        VTCopyText(m_szHelpFolder, helpFolder, kVTServicesTextChars);
    if (hostName)
        VTCopyText(m_szHostName, hostName, kVTServicesTextChars);
    return 1;
}

int32_t CBaseProductServices::SetProductName(const char* pszName)
{
    CMPRegionLock lock(m_Critical);
    VTCopyText(m_szProductName, pszName, kVTServicesTextChars);
    return 1;
}

const char* CBaseProductServices::GetProductName()
{
    // Read without the lock; the text is whatever the last SetProductName left in the member
    // buffer.
    return m_szProductName;
}

VTProductVersion* CBaseProductServices::GetProductVersion()
{
    // The shared record; its lBuild is filled in when the image loads.
    return &g_VersionInf;
}

bool CBaseProductServices::GetResourcesBundlePath(char* pszOut, int size)
{
    VTCFHold<CFURLRef> url{GetCurrentBundle()};
    return Representation(url.get(), pszOut, size);
}

void CBaseProductServices::EnterCritical()
{
    // Waits with no time limit; each call must be paired with LeaveCritical.
    MPEnterCriticalRegion(m_Critical, kDurationForever);
}

void CBaseProductServices::LeaveCritical()
{
    MPExitCriticalRegion(m_Critical);
}

CFBundleRef CBaseProductServices::OpenBundle(const char* pszPath)
{
    if (!pszPath)
        return nullptr;
    VTCFHold<CFURLRef> url{CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(pszPath), static_cast<CFIndex>(std::strlen(pszPath)), false)};
    return url ? CFBundleCreate(nullptr, url.get()) : nullptr;
}

CFURLRef CBaseProductServices::GetCurrentBundle()
{
    const char* name = VTDyldImageNameOf();
    if (!name)
        return nullptr;
    // For an executable at "/X/Foo.vst/Contents/MacOS/Foo", three Ups give "/X/Foo.vst/".
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(name),
                                                           static_cast<CFIndex>(std::strlen(name)), false);
    // The executable's name, "MacOS" and "Contents".
    return Up(Up(Up(url)));
}

CFURLRef CBaseProductServices::GetCurrentBundlePath()
{
    // With the example above, one more Up gives "/X/", the folder that holds the bundle.
    return Up(GetCurrentBundle());
}

bool CBaseProductServices::GetCurrentBundlePath(char* pszOut, int size)
{
    VTCFHold<CFURLRef> url{GetCurrentBundlePath()};
    return Representation(url.get(), pszOut, size);
}
