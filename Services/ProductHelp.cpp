/*
 * Opens help pages of the resources bundle in the help viewer. OpenHelp and OpenHelpTellingWhy
 * both go through OpenOwnHelp, which copies the help folder and retains the bundle under the lock
 * and then calls OpenHelpBook outside it. OpenHelpBook takes the folder's index.html, or instead
 * the page ContextMap.xml maps the help ID to when that path passes IsPagePathInsideFolder and
 * names a regular file. The page is handed to the application found by kVTHelpViewerBundleID, and
 * OpenerFailure builds the reason text when that fails.
 */
#include "Services/ProductServices.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "Base/vtbase.h"
#include "Platform/CoreFoundation/VTCFHold.h"
#include "Platform/LaunchServices/LaunchServices.h"

namespace
{
// A page named by the map stays inside the help folder: relative, no "..", no scheme.
bool IsPagePathInsideFolder(const std::string& page)
{
    // Rejects empty and absolute paths, any colon, so no scheme or drive gets through, and
    // backslashes.
    if (page.empty() || page[0] == '/' || page.find(':') != std::string::npos ||
        page.find('\\') != std::string::npos)
        return false;
    size_t start = 0;
    // Each '/'-separated segment is checked; "a/../b" fails at its second segment, while "a..b"
    // passes as a single four-character segment.
    while (start <= page.size())
    {
        size_t end = page.find('/', start);
        if (end == std::string::npos)
            end = page.size();
        if (page.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

bool IsFile(CFURLRef url)
{
    char path[4096];
    struct stat st;
    // False when the URL cannot be turned into a path of at most 4096 bytes, when stat fails, or
    // when it names something other than a regular file.
    return CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path) &&
           stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The page "ContextMap.xml" maps helpId to, or null.
CFURLRef MappedPage(CFBundleRef bundle, CFStringRef folder, unsigned int helpId)
{
    // The map is looked up in the help folder of the bundle; any missing step gives null.
    VTCFHold<CFURLRef> map(CFBundleCopyResourceURL(bundle, CFSTR("ContextMap"), CFSTR("xml"), folder));
    if (!map)
        return nullptr;
    CFDataRef data = nullptr;
    if (!CFURLCreateDataAndPropertiesFromResource(nullptr, map.get(), &data, nullptr, nullptr, nullptr) || !data)
        return nullptr;
    VTCFHold<CFDataRef> ownedData(data);
    VTCFHold<CFPropertyListRef> plist(CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr));
    if (!plist || CFGetTypeID(plist.get()) != CFDictionaryGetTypeID())
        return nullptr;
    // Keys are decimal help IDs, so help ID 300 looks up "300".
    VTCFHold<CFStringRef> key(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d"), static_cast<int>(helpId)));
    CFTypeRef value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(plist.get()), key.get());
    if (!value || CFGetTypeID(value) != CFStringGetTypeID() ||
        !IsPagePathInsideFolder(CFStringGetCStringPtr(static_cast<CFStringRef>(value), kCFStringEncodingUTF8)))
        return nullptr;
    // The mapped path is resolved against the folder holding the map, not the bundle's root.
    VTCFHold<CFURLRef> base(CFURLCreateCopyDeletingLastPathComponent(nullptr, map.get()));
    if (!base)
        return nullptr;
    CFURLRef page = CFURLCreateCopyAppendingPathComponent(nullptr, base.get(),
                                                          static_cast<CFStringRef>(value), false);
    // A mapped page that is not a regular file gives null, so the caller keeps index.html.
    if (page && !IsFile(page))
    {
        CFRelease(page);
        page = nullptr;
    }
    return page;
}
}  // namespace

bool CBaseProductServices::OpenHelpBook(CFBundleRef bundle, const char* pszHelpFolder, unsigned int helpId,
                                        std::string* pWhy)
{
    if (!bundle || !pszHelpFolder)
        return false;
    VTCFHold<CFStringRef> folder(CFStringCreateWithCString(nullptr, pszHelpFolder, kCFStringEncodingUTF8));
    if (!folder)
        return false;
    VTCFHold<CFURLRef> page(CFBundleCopyResourceURL(bundle, CFSTR("index"), CFSTR("html"), folder.get()));
    // A mapped page replaces index.html; without one the index is the page.
    if (CFURLRef mapped = MappedPage(bundle, folder.get(), helpId))
        page.reset(mapped);
    // No page at all returns without setting pWhy, so OpenHelpTellingWhy reports an empty reason.
    if (!page)
        return false;

    FSRef viewer;
    CFURLRef viewerURL = nullptr;
    bool bAsked = false, bOpened = false;
    if (LSFindApplicationForInfo(kLSUnknownCreator, CFSTR(kVTHelpViewerBundleID), nullptr, &viewer, &viewerURL) == 0)
    {
        VTCFHold<CFURLRef> ownedViewerURL(viewerURL);
        const void* pages[] = {page.get()};
        VTCFHold<CFArrayRef> urls(CFArrayCreate(nullptr, pages, 1, &kCFTypeArrayCallBacks));
        LSApplicationParameters params = {0, kLSLaunchDefaults, &viewer, nullptr, nullptr, nullptr, nullptr};
        // bAsked records that a viewer was found and asked, so OpenerFailure can report that
        // viewer's last failure.
        bAsked = true;
        bOpened = LSOpenURLsWithRole(urls.get(), kLSRolesViewer, nullptr, &params, nullptr, 0) == 0;
    }
    if (!bOpened && pWhy)
        *pWhy = OpenerFailure("the help viewer", bAsked);
    return bOpened;
}

std::string CBaseProductServices::OpenerFailure(const char* pszRole, bool bAsked)
{
    const std::string ended = bAsked ? VTLSLastFailure() : std::string();
    // For example, role "the help viewer" with bAsked false gives the role, the quoted opener
    // name, then "could not be started".
    return std::string(pszRole) + " " + VTQuoted(VTLSOpenerName()) + " " + (ended.empty() ? "could not be started" : ended);
}

bool CBaseProductServices::OpenOwnHelp(unsigned int helpId, std::string* pWhy)
{
    // Copied under the lock, so a concurrent Init cannot change them half-way.
    char szFolder[kVTServicesTextChars + 1];
    CFBundleRef bundle;
    {
        CMPRegionLock lock(m_Critical);
        VTCopyText(szFolder, m_szHelpFolder, kVTServicesTextChars);
        // Retained so the bundle stays alive while OpenHelpBook runs outside the lock; released
        // below.
        bundle = m_rResourcesBundle ? static_cast<CFBundleRef>(const_cast<void*>(CFRetain(m_rResourcesBundle)))
                                    : nullptr;
    }
    bool bOpened = OpenHelpBook(bundle, szFolder, helpId, pWhy);
    if (bundle)
        CFRelease(bundle);
    return bOpened;
}

bool CBaseProductServices::OpenHelp(WindowRef, unsigned int helpId)
{
    return OpenOwnHelp(helpId, nullptr);
}

bool CBaseProductServices::OpenHelpTellingWhy(WindowRef, unsigned int helpId, char* pszWhy, int size)
{
    std::string why;
    const bool bOpened = OpenOwnHelp(helpId, &why);
    if (pszWhy && size > 0)
        VTCopyText(pszWhy, why.c_str(), static_cast<size_t>(size) - 1);
    return bOpened;
}
