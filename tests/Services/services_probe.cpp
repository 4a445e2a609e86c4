// A module that carries its own copy of the services, as the plug-in bundles do, for tests.
#include <cstring>

#include "Services/ProductServices.h"

VT_SERVICES_EXPORT IProductServices* ProbeServices()
{
    return GetLibProductServices();
}

VT_SERVICES_EXPORT bool ProbeCurrentBundle(char* pszOut, int size)
{
    CFURLRef url = CBaseProductServices::GetCurrentBundle();
    bool ok = url && CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(pszOut), size);
    if (url)
        CFRelease(url);
    return ok;
}

VT_SERVICES_EXPORT bool ProbeCurrentBundlePath(char* pszOut, int size)
{
    return CBaseProductServices::GetCurrentBundlePath(pszOut, size);
}

// How many references to the module's own bundle exist besides the one this call makes.
VT_SERVICES_EXPORT long ProbeBundleRetainCount()
{
    char path[4096];
    if (!ProbeCurrentBundle(path, sizeof path))
        return -1;
    CFBundleRef b = CBaseProductServices::OpenBundle(path);
    if (!b)
        return -1;
    long n = CFGetRetainCount(b) - 1;
    CFRelease(b);
    return n;
}
