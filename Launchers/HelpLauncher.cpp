// The help launchers: open a product's help book in the help viewer and end. One program, built once
// per deliverable with its three names (VT_LAUNCHER_APP, VT_LAUNCHER_SERVICES, VT_LAUNCHER_HELP_FOLDER):
// it finds the product's services bundle inside the Info application beside it and uses it only as
// the bundle that holds the help files.
#include <cstdio>
#include <string>

#include "Platform/Carbon/Carbon.h"
#include "Platform/CoreFoundation/CoreFoundation.h"
#include "Services/ProductServices.h"

namespace
{
constexpr int kLauncherHelpId = 1;

// url minus its last component, or with one appended as a folder; releases url; null in, null out.
CFURLRef Up(CFURLRef url)
{
    CFURLRef out = url ? CFURLCreateCopyDeletingLastPathComponent(nullptr, url) : nullptr;
    if (url)
        CFRelease(url);
    return out;
}

CFURLRef Down(CFURLRef url, CFStringRef component)
{
    CFURLRef out = url ? CFURLCreateCopyAppendingPathComponent(nullptr, url, component, true) : nullptr;
    if (url)
        CFRelease(url);
    return out;
}
}  // namespace

// The bundle bundleName inside the application appName that stands beside this launcher, or null.
CFBundleRef OpenModuleBundle(CFStringRef appName, CFStringRef bundleName)
{
    CFURLRef url = Down(Down(Down(Up(CFBundleCopyBundleURL(CFBundleGetMainBundle())), appName),
                             CFSTR("Contents/MacOS")),
                        bundleName);
    if (!url)
        return nullptr;
    CFBundleRef bundle = CFBundleCreate(nullptr, url);
    CFRelease(url);
    return bundle;
}

// The services' help procedure, with the bundle and the folder given. True when a page was opened;
// *pWhy says why the help viewer did not take it, when there was one.
bool OpenHelp(CFBundleRef bundle, CFStringRef helpFolder, int helpId, std::string* pWhy)
{
    char szFolder[kVTServicesTextChars + 1] = {};
    return CFStringGetCString(helpFolder, szFolder, sizeof szFolder, kCFStringEncodingUTF8) &&
           CBaseProductServices::OpenHelpBook(bundle, szFolder, static_cast<unsigned int>(helpId), pWhy);
}

bool ShowHelp(int helpId)
{
    CFBundleRef bundle = OpenModuleBundle(CFSTR(VT_LAUNCHER_APP), CFSTR(VT_LAUNCHER_SERVICES));
    if (!bundle)
    {
        std::printf("Couldn't find help bundle\n");
        return false;
    }
    std::string why;
    bool bOpened = OpenHelp(bundle, CFSTR(VT_LAUNCHER_HELP_FOLDER), helpId, &why);
    CFRelease(bundle);
    if (!bOpened && !why.empty())
        std::printf("%s: %s\n", VT_LAUNCHER_NAME, why.c_str());
    else if (!bOpened)
        std::printf("%s: no help page could be opened from %s\n", VT_LAUNCHER_NAME, VT_LAUNCHER_HELP_FOLDER);
    return bOpened;
}

int main()
{
    IBNibRef nib = nullptr;
    OSStatus err = CreateNibReference(CFSTR("main"), &nib);
    if (err != noErr)
    {
        std::printf("%s: the nib \"main\" could not be opened (status %d)\n", VT_LAUNCHER_NAME, static_cast<int>(err));
        return 1;
    }
    err = SetMenuBarFromNib(nib, CFSTR("MenuBar"));
    DisposeNibReference(nib);
    if (err != noErr)
    {
        std::printf("%s: the menu bar \"MenuBar\" could not be set (status %d)\n", VT_LAUNCHER_NAME,
                    static_cast<int>(err));
        return 1;
    }
    return ShowHelp(kLauncherHelpId) ? 0 : 1;
}
