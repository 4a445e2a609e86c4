// What the Info application and VTInfoHelper share: the link to the bundle whose product services
// they use, and the wait for the services' Info window to close.
#pragma once

#include "Platform/Carbon/CarbonTypes.h"
#include "Platform/CoreFoundation/CoreFoundation.h"
#include "Services/IProductServices.h"

// A bundle and the services object its export GetLibProductServices gives.
class CLibLink
{
public:
    // The bundle of that name in the folder of this program's executable (the Info application).
    explicit CLibLink(const char* pszName);
    explicit CLibLink(CFStringRef name);
    // The plug-in bundle that contains this program's application bundle (VTInfoHelper), with its
    // services set up for the product and the VST help book.
    CLibLink();
    // The one release of the services object, then of the bundle.
    ~CLibLink();
    CLibLink(const CLibLink&) = delete;
    CLibLink& operator=(const CLibLink&) = delete;

    // Null when the bundle, its export or the object is missing.
    IProductServices* GetProductServices() const { return m_pServices; }

    static CFBundleRef OpenModuleBundle(CFStringRef name);
    // Three folders above this program's application bundle: <bundle>/Contents/MacOS/<program>.app.
    static CFBundleRef OpenContainingBundle();

private:
    // Takes the bundle (owned, may be null) and looks up its services, saying what is missing.
    void Link(CFBundleRef bundle);

    CFBundleRef m_rBundle;
    IProductServices* m_pServices;
};

// Listens on the application target for the Info window's closing event ('vtev'/'iend') while it
// lives.
class CInfoWindowWait
{
public:
    // pszOnClose, when not null, is the line printed when the event comes.
    explicit CInfoWindowWait(const char* pszOnClose);
    ~CInfoWindowWait();
    CInfoWindowWait(const CInfoWindowWait&) = delete;
    CInfoWindowWait& operator=(const CInfoWindowWait&) = delete;

    // Runs the application event loop until the event comes; false when the loop ended without it
    // (the time limit ran out, or the window went without its services).
    bool Run();

    // Quits the event loop on the closing event; passes every event on.
    static OSStatus InfoEventHandler(EventHandlerCallRef call, EventRef event, void* pUserData);

private:
    const char* m_pszOnClose;
    EventHandlerRef m_handler;
    bool m_bClosed;
};
