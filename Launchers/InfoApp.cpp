// The Info application "Audio Tonevarium": shows the product's Info window through the services
// bundle beside its executable and runs until the window closes.
#include <cstdio>

#include "Platform/Carbon/Carbon.h"
#include "Platform/CoreFoundation/CoreFoundation.h"
#include "Services/IProductServices.h"

namespace
{
constexpr UInt32 kVTEventClass = VTCarbonCode("vtev");
constexpr UInt32 kInfoEnd = VTCarbonCode("iend");
constexpr const char* kServicesBundle = "AudioTonevariumServices.bundle";

void Release(CFTypeRef p)
{
    if (p)
        CFRelease(p);
}
}  // namespace

// The link to a bundle beside the executable and its services object.
class CLibLink
{
public:
    explicit CLibLink(const char* pszName) : m_rBundle(nullptr), m_pServices(nullptr)
    {
        CFStringRef name = CFStringCreateWithCString(nullptr, pszName, kCFStringEncodingUTF8);
        if (name)
            Init(name);
        Release(name);
    }
    explicit CLibLink(CFStringRef name) : m_rBundle(nullptr), m_pServices(nullptr) { Init(name); }
    ~CLibLink()
    {
        if (m_pServices)
            m_pServices->Release();
        m_pServices = nullptr;
        Release(m_rBundle);
        m_rBundle = nullptr;
    }
    CLibLink(const CLibLink&) = delete;
    CLibLink& operator=(const CLibLink&) = delete;

    IProductServices* GetProductServices() const { return m_pServices; }

    // The bundle name in the folder of this program's executable, or null.
    static CFBundleRef OpenModuleBundle(CFStringRef name)
    {
        CFURLRef exe = CFBundleCopyExecutableURL(CFBundleGetMainBundle());
        CFURLRef folder = exe ? CFURLCreateCopyDeletingLastPathComponent(nullptr, exe) : nullptr;
        CFURLRef url = folder ? CFURLCreateCopyAppendingPathComponent(nullptr, folder, name, true) : nullptr;
        CFBundleRef bundle = url ? CFBundleCreate(nullptr, url) : nullptr;
        Release(url);
        Release(folder);
        Release(exe);
        return bundle;
    }

private:
    void Init(CFStringRef name)
    {
        m_pServices = nullptr;
        m_rBundle = OpenModuleBundle(name);
        if (!m_rBundle)
        {
            std::printf("VTInfoHelper: can't open containing bundle\n");
            return;
        }
        using GetServices = IProductServices* (*)();
        auto get = reinterpret_cast<GetServices>(
            CFBundleGetFunctionPointerForName(m_rBundle, CFSTR("GetLibProductServices")));
        if (!get)
        {
            std::printf("VTInfoHelper: export not found\n");
            return;
        }
        m_pServices = get();
    }

    CFBundleRef m_rBundle;
    IProductServices* m_pServices;
};

OSStatus InfoEventHandler(EventHandlerCallRef, EventRef event, void*)
{
    if (GetEventClass(event) == kVTEventClass && GetEventKind(event) == kInfoEnd)
        QuitApplicationEventLoop();
    return eventNotHandledErr;
}

// Shows the first window and brings it to the front; false when there is none.
bool CheckWindows()
{
    WindowRef window = GetWindowList();
    if (!window)
    {
        std::printf("VTInfoHelper: no windows opened\n");
        return false;
    }
    ShowWindow(window);
    BringToFront(window);
    return true;
}

// The exit status: 0 once the Info window has shown and closed, 1 when it could not be shown.
int ShowInfo(WindowRef window, bool flag)
{
    CLibLink link(kServicesBundle);
    static const EventTypeSpec kInfoEndType = {kVTEventClass, kInfoEnd};
    InstallEventHandler(GetApplicationEventTarget(), NewEventHandlerUPP(InfoEventHandler), 1, &kInfoEndType,
                        nullptr, nullptr);
    IProductServices* services = link.GetProductServices();
    if (!services)
        return 1;
    services->InfoDialog(window, flag);
    bool bShown = CheckWindows();
    if (bShown)
        RunApplicationEventLoop();
    services->Release();
    return bShown ? 0 : 1;
}

int main()
{
    IBNibRef nib = nullptr;
    OSStatus err = CreateNibReference(CFSTR("main"), &nib);
    if (err != noErr)
    {
        std::printf("Audio Tonevarium: the nib \"main\" could not be opened (status %d)\n", static_cast<int>(err));
        return 1;
    }
    err = SetMenuBarFromNib(nib, CFSTR("MenuBar"));
    DisposeNibReference(nib);
    if (err != noErr)
    {
        std::printf("Audio Tonevarium: the menu bar \"MenuBar\" could not be set (status %d)\n", static_cast<int>(err));
        return 1;
    }
    return ShowInfo(nullptr, true);
}
