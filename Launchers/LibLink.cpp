/*
 * Finds the bundle that holds the product services, gets the services object through the bundle's
 * exported GetLibProductServices, and waits for the Info window's closing event. Each CLibLink
 * constructor builds a bundle URL from the main bundle and hands the bundle to Link, which looks
 * up the export. The destructor releases the services object first and then the bundle.
 * CInfoWindowWait installs InfoEventHandler on the application target for the closing event, and
 * Run blocks in the application event loop until that handler quits it.
 */
#include "Launchers/LibLink.h"

#include <cstdio>

#include "Platform/Carbon/Carbon.h"
#include "Services/ProductServices.h"

namespace
{
constexpr UInt32 kVTEventClass = VTCarbonCode("vtev");
constexpr UInt32 kInfoEnd = VTCarbonCode("iend");
constexpr const char* kHelperHostName = "VTInfoHelper";

// A release that accepts null, so a chain of creates can release whatever each step produced.
void Release(CFTypeRef p)
{
    if (p)
        CFRelease(p);
}

// url minus its last component; releases url; null in, null out.
CFURLRef Up(CFURLRef url)
{
    CFURLRef out = url ? CFURLCreateCopyDeletingLastPathComponent(nullptr, url) : nullptr;
    Release(url);
    return out;
}
}  // namespace

CLibLink::CLibLink(const char* pszName) : m_rBundle(nullptr), m_pServices(nullptr)
{
    CFStringRef name = CFStringCreateWithCString(nullptr, pszName, kCFStringEncodingUTF8);
    Link(name ? OpenModuleBundle(name) : nullptr);
    Release(name);
}

CLibLink::CLibLink(CFStringRef name) : m_rBundle(nullptr), m_pServices(nullptr)
{
    Link(OpenModuleBundle(name));
}

CLibLink::CLibLink() : m_rBundle(nullptr), m_pServices(nullptr)
{
    // Init and SetProductName run only when Link found a services object.
    Link(OpenContainingBundle());
    if (!m_pServices)
        return;
    m_pServices->Init(nullptr, kVTHelpFolderVST, kHelperHostName, kVTProductIdentifier);
    m_pServices->SetProductName(kVTProductDisplayName);
}

CLibLink::~CLibLink()
{
    if (m_pServices)
        m_pServices->Release();
    m_pServices = nullptr;
    Release(m_rBundle);
    m_rBundle = nullptr;
}

CFBundleRef CLibLink::OpenModuleBundle(CFStringRef name)
{
    // Every intermediate URL is released whether or not the next step succeeds, and a null at any
    // step gives a null bundle.
    CFURLRef folder = Up(CFBundleCopyExecutableURL(CFBundleGetMainBundle()));
    CFURLRef url = folder ? CFURLCreateCopyAppendingPathComponent(nullptr, folder, name, true) : nullptr;
    CFBundleRef bundle = url ? CFBundleCreate(nullptr, url) : nullptr;
    Release(url);
    Release(folder);
    return bundle;
}

CFBundleRef CLibLink::OpenContainingBundle()
{
    // <plug-in>/Contents/MacOS/VTInfoHelper.app goes up to <plug-in>/Contents/MacOS, then
    // <plug-in>/Contents, then <plug-in>.
    CFURLRef url = Up(Up(Up(CFBundleCopyBundleURL(CFBundleGetMainBundle()))));
    CFBundleRef bundle = url ? CFBundleCreate(nullptr, url) : nullptr;
    Release(url);
    return bundle;
}

void CLibLink::Link(CFBundleRef bundle)
{
    // The bundle is kept even when its export is missing, so the destructor releases it in every
    // case.
    m_rBundle = bundle;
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
    // The object returned is released once, in the destructor.
    m_pServices = get();
}

CInfoWindowWait::CInfoWindowWait(const char* pszOnClose)
    : m_pszOnClose(pszOnClose), m_handler(nullptr), m_bClosed(false)
{
    // The handler gets this object as its user data, so the object must outlive the event loop.
    // The destructor removes the handler.
    static const EventTypeSpec kInfoEndType = {kVTEventClass, kInfoEnd};
    InstallEventHandler(GetApplicationEventTarget(), NewEventHandlerUPP(InfoEventHandler), 1, &kInfoEndType, this,
                        &m_handler);
}

// The services may still send the event after the wait, from a window they dispose of at exit.
CInfoWindowWait::~CInfoWindowWait()
{
    if (m_handler)
        RemoveEventHandler(m_handler);
}

bool CInfoWindowWait::Run()
{
    RunApplicationEventLoop();
    return m_bClosed;
}

OSStatus CInfoWindowWait::InfoEventHandler(EventHandlerCallRef, EventRef event, void* pUserData)
{
    if (GetEventClass(event) == kVTEventClass && GetEventKind(event) == kInfoEnd)
    {
        auto* pWait = static_cast<CInfoWindowWait*>(pUserData);
        if (pWait->m_pszOnClose)
            std::printf("%s\n", pWait->m_pszOnClose);
        pWait->m_bClosed = true;
        QuitApplicationEventLoop();
    }
    // The closing event also goes on to other handlers.
    return eventNotHandledErr;
}
