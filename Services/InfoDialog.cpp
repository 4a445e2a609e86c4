// The Info window. In builds without windows (VT_SERVICES_NO_WINDOWS) every window operation is empty,
// so an Info request shows nothing; the lock, the re-entry flag, the options, the site and the text
// hooks work in both.
#include "Services/ProductServices.h"

#include "Platform/LaunchServices/LaunchServices.h"

#include <cstdio>
#include <string>

#ifndef VT_SERVICES_NO_WINDOWS
#include "Platform/Carbon/Carbon.h"
#endif

namespace
{
// Raised while InfoDialog builds a window, so a nested request is ignored. Read under the object's lock.
bool s_bInInfo = false;

// Passed as the kind argument to TranslateCommon, which ignores it in this file; only the text key
// and default decide the result.
constexpr EffectLangItemType kTextKind = 5;
constexpr EffectLangItemType kButtonKind = 8;

// What the window could not do for its user, on standard error: there is no other place to say it.
void Say(const std::string& text)
{
    // Each message becomes one line with this prefix, written immediately with no buffering of its
    // own.
    std::fprintf(stderr, "Info window: %s\n", text.c_str());
}
}  // namespace

// The lock is held for the whole call, including ShowInfoDialog, which calls SetInfoDialogOptions
// and so locks m_Critical again on the same thread.
int32_t CBaseProductServices::InfoDialog(WindowRef parent, bool flag)
{
    CMPRegionLock lock(m_Critical);
    // A nested request changes nothing and answers 1, as if no window were shown.
    if (s_bInInfo)
        return 1;
    s_bInInfo = true;
    ShowInfoDialog(parent, flag);
    s_bInInfo = false;
#ifdef VT_SERVICES_NO_WINDOWS
    return 0;  // nothing is ever shown here, as the callers of this build expect
#else
    // 0 also covers a second request, where ShowInfoDialog only brought the open window to the
    // front; 1 when no resources bundle, nib or window could be had.
    return m_pInfoWindow && IsWindowVisible(m_pInfoWindow) ? 0 : 1;
#endif
}

// clear true removes the bits of mask and false adds them; for example, mask 1 with clear false
// sets bit 0, which makes CreateInfoDialog pick the "InfoKnob" nib.
void CBaseProductServices::SetInfoDialogOptions(unsigned int mask, bool clear)
{
    CMPRegionLock lock(m_Critical);
    if (clear)
        m_dwInfoOptions &= ~mask;
    else
        m_dwInfoOptions |= mask;
}

// When the text or the URL cannot be made, nothing is opened and nothing is said; only a failed
// open is reported, with bAsked true so the opener's last failure is included.
void CBaseProductServices::GoToSite()
{
    CFStringRef text = CFStringCreateWithCString(nullptr, kVTMakerSite, kCFStringEncodingUTF8);
    CFURLRef url = text ? CFURLCreateWithString(nullptr, text, nullptr) : nullptr;
    if (url)
    {
        if (LSOpenCFURLRef(url, nullptr) != 0)
            Say(std::string("the site \"") + kVTMakerSite + "\" is not shown: " + OpenerFailure("the opener", true));
        CFRelease(url);
    }
    if (text)
        CFRelease(text);
}

// The kind is ignored: the default wins, then the key, so TranslateCommon(kButtonKind, "OK",
// nullptr) gives "OK"; null only when both are null.
const char* CBaseProductServices::TranslateCommon(EffectLangItemType, const char* pszKey, const char* pszDefault)
{
    return pszDefault ? pszDefault : pszKey;
}

// The caller owns the string it gets and must release it; null when TranslateCommon gives null or
// the string cannot be made.
CFStringRef CBaseProductServices::TranslateCommonCFString(EffectLangItemType kind, const char* pszKey,
                                                          const char* pszDefault)
{
    const char* text = TranslateCommon(kind, pszKey, pszDefault);
    return text ? CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8) : nullptr;
}

#ifdef VT_SERVICES_NO_WINDOWS

// Only forgets the window: no window is ever made in this build.
void CBaseProductServices::DisposeInfoWindow()
{
    m_pInfoWindow = nullptr;
}

WindowRef CBaseProductServices::CreateInfoDialog()
{
    return nullptr;
}

// Empty, so InfoDialog in this build neither changes the Info options nor sets m_pInfoWindow.
void CBaseProductServices::ShowInfoDialog(WindowRef, bool) {}
void CBaseProductServices::InitLogoControl(ControlRef) {}
void CBaseProductServices::AttachDialogEvents(WindowRef, EventHandlerUPP, EventHandlerParams*) {}
void CBaseProductServices::AttachLogoEvents(ControlRef, EventHandlerParams*) {}
void CBaseProductServices::SendVTEvent(uint32_t) {}
void CBaseProductServices::SetControlTitle(WindowRef, const ControlID&, const char*) {}
void CBaseProductServices::SetStaticControlText(WindowRef, const ControlID&, const char*) {}

// Both handlers leave every event to others.
OSStatus CBaseProductServices::InfoDialogHandler(EventHandlerCallRef, EventRef, void*)
{
    return eventNotHandledErr;
}

OSStatus CBaseProductServices::LogoControlHandler(EventHandlerCallRef, EventRef, void*)
{
    return eventNotHandledErr;
}

// No image can be loaded without windows, so any caller sees the "not found" answer.
CGImageRef CBaseProductServices::LoadImageFromResourcesBundle(CFStringRef, CFStringRef)
{
    return nullptr;
}

#else

namespace
{
// kOK and kCancel share the signature "CLOS" and differ only by id, 0 and 1.
constexpr ControlID kName = {VTCarbonCode("NAME"), 0};
constexpr ControlID kVersion = {VTCarbonCode("VERS"), 0};
constexpr ControlID kCopyright = {VTCarbonCode("CPRT"), 0};
constexpr ControlID kLogo = {VTCarbonCode("LOGO"), 0};
constexpr ControlID kOptions = {VTCarbonCode("OPTS"), 0};
constexpr ControlID kKnob = {VTCarbonCode("KNOB"), 0};
constexpr ControlID kOK = {VTCarbonCode("CLOS"), 0};
constexpr ControlID kCancel = {VTCarbonCode("CLOS"), 1};
constexpr ControlID kHelp = {VTCarbonCode("HELP"), 0};

// kInfoEnd is sent to the application once an Info window has closed; kInfoHelpId is the help ID
// the window's Help button opens.
constexpr UInt32 kHelpCommand = VTCarbonCode("help");
constexpr UInt32 kSiteCommand = VTCarbonCode("site");
constexpr UInt32 kVTEventClass = VTCarbonCode("vtev");
constexpr UInt32 kInfoEnd = VTCarbonCode("iend");
constexpr unsigned int kInfoHelpId = 300;

// Null when the window has no control with that ID.
ControlRef Control(WindowRef window, const ControlID& id)
{
    ControlRef control = nullptr;
    return GetControlByID(window, &id, &control) == noErr ? control : nullptr;
}

// The command of a command event, or 0.
UInt32 Command(EventRef event)
{
    // 0 on failure matches none of the commands handled below, so such events fall through as not
    // handled.
    HICommand command;
    return GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                             &command) == noErr
               ? command.commandID
               : 0;
}

void ReleaseCF(CFTypeRef p)
{
    if (p)
        CFRelease(p);
}

// Hands the control of that ID and the text as a string to set, when there are both.
template <class F>
void WithControlText(WindowRef window, const ControlID& id, const char* pszText, F set)
{
    // A null text skips the lookup, so the control keeps its current text; the string is made only
    // for a found control and is released after set returns.
    ControlRef control = pszText ? Control(window, id) : nullptr;
    CFStringRef text = control ? CFStringCreateWithCString(nullptr, pszText, kCFStringEncodingUTF8) : nullptr;
    if (text)
        set(control, text);
    ReleaseCF(text);
}
}  // namespace

void CBaseProductServices::DisposeInfoWindow()
{
    // The close handling clears the field; a window system already torn down at exit still finds
    // the window, as its state is never destroyed.
    if (m_pInfoWindow)
        DisposeWindow(m_pInfoWindow);
    m_pInfoWindow = nullptr;
}

// Bit 0 of the options picks the nib; the nib reference is disposed whether or not a window named
// "InfoDialog" could be made from it, and any failure gives null.
WindowRef CBaseProductServices::CreateInfoDialog()
{
    if (!m_rResourcesBundle)
        return nullptr;
    IBNibRef nib = nullptr;
    CFStringRef name = (m_dwInfoOptions & 1) ? CFSTR("InfoKnob") : CFSTR("Info");
    if (CreateNibReferenceWithCFBundle(m_rResourcesBundle, name, &nib) != noErr)
        return nullptr;
    WindowRef window = nullptr;
    if (CreateWindowFromNib(nib, CFSTR("InfoDialog"), &window) != noErr)
        window = nullptr;
    DisposeNibReference(nib);
    return window;
}

void CBaseProductServices::ShowInfoDialog(WindowRef parent, bool flag)
{
    if (!m_rResourcesBundle)
        return;
    // One Info window per object: a second request brings the open one to the front.
    if (m_pInfoWindow)
    {
        SelectWindow(m_pInfoWindow);
        return;
    }
    // flag is passed as clear: true clears bit 0 and gives the "Info" nib, false sets it and gives
    // "InfoKnob".
    SetInfoDialogOptions(1, flag);
    WindowRef window = CreateInfoDialog();
    if (!window)
        return;
    // With a parent the window becomes window-modal to it; without one it stays modeless.
    if (parent)
        SetWindowModality(window, kWindowModalityWindowModal, parent);

    CFStringRef title = TranslateCommonCFString(kTextKind, "Title", GetProductName());
    if (title)
        SetWindowTitleWithCFString(window, title);
    ReleaseCF(title);

    VTProductVersion* version = GetProductVersion();
    // Zeroed, and only 99 characters are offered to the formatter, so the text stays terminated.
    char szVersion[100] = {};
    FormatVersionString(szVersion, 99, version);
    SetStaticControlText(window, kName, TranslateCommon(kTextKind, "ProductName", GetProductName()));
    SetStaticControlText(window, kVersion, szVersion);
    SetStaticControlText(window, kCopyright,
                         TranslateCommon(kTextKind, "Copyright", version ? version->pszCopyright : nullptr));

    // The logo may be missing from the nib; InitLogoControl and AttachLogoEvents both skip a null
    // control.
    ControlRef logo = Control(window, kLogo);
    InitLogoControl(logo);
    SetStaticControlText(window, kOptions, TranslateCommon(kTextKind, "Options", "Options"));
    // Only a nib with the knob option has this check box; it starts from the mode stored now.
    if (ControlRef knob = Control(window, kKnob))
    {
        SetControlTitle(window, kKnob,
                        TranslateCommon(kTextKind, "Up/Down Knobs Control", "Up / Down mouse control of circular knobs"));
        SetControl32BitValue(knob, KnobsDragVertical() ? 1 : 0);
    }
    // A null default means the key ("OK", "Cancel", "Help") is the text shown.
    SetControlTitle(window, kOK, TranslateCommon(kButtonKind, "OK", nullptr));
    SetControlTitle(window, kCancel, TranslateCommon(kButtonKind, "Cancel", nullptr));
    SetControlTitle(window, kHelp, TranslateCommon(kButtonKind, "Help", nullptr));

    // One record serves both handlers; only InfoDialogHandler deletes it, on the window's close
    // event.
    auto* params = new EventHandlerParams{this, window, logo};
    AttachLogoEvents(logo, params);
    AttachDialogEvents(window, InfoDialogHandler, params);

    // The field is set only once the window is fully built and its handlers are attached.
    m_pInfoWindow = window;
    ShowWindow(window);
    SelectWindow(window);
}

void CBaseProductServices::InitLogoControl(ControlRef logo)
{
    if (!logo)
        return;
    // The image comes from the resources bundle's "logo.pict" and is released here once the view
    // has been given it.
    if (CGImageRef image = LoadImageFromResourcesBundle(CFSTR("logo"), CFSTR("pict")))
    {
        HIImageViewSetImage(logo, image);
        CGImageRelease(image);
    }
    // The tracking area is what sends the enter and exit events that LogoControlHandler uses to
    // change the logo's alpha.
    HIViewNewTrackingArea(logo, nullptr, 0, nullptr);
}

void CBaseProductServices::AttachDialogEvents(WindowRef window, EventHandlerUPP handler, EventHandlerParams* params)
{
    static const EventTypeSpec kTypes[] = {{kEventClassWindow, kEventWindowClosed},
                                           {kEventClassCommand, kEventCommandProcess}};
    // The handler gets the close and command events with params as its user data; the handler
    // reference is not kept, so it lives as long as the window.
    InstallEventHandler(GetWindowEventTarget(window), handler, 2, kTypes, params, nullptr);
}

void CBaseProductServices::AttachLogoEvents(ControlRef logo, EventHandlerParams* params)
{
    static const EventTypeSpec kTypes[] = {{kEventClassCommand, kEventCommandProcess},
                                           {kEventClassControl, kEventControlTrackingAreaEntered},
                                           {kEventClassControl, kEventControlTrackingAreaExited}};
    // Without a logo no handler is installed, so site commands and hovering do nothing.
    if (logo)
        InstallEventHandler(GetControlEventTarget(logo), NewEventHandlerUPP(LogoControlHandler), 3, kTypes, params,
                            nullptr);
}

OSStatus CBaseProductServices::LogoControlHandler(EventHandlerCallRef, EventRef event, void* pUserData)
{
    auto* params = static_cast<EventHandlerParams*>(pUserData);
    if (!params || !params->pServices || !event)
        return eventNotHandledErr;
    UInt32 eventClass = GetEventClass(event), kind = GetEventKind(event);
    // Hovering makes the logo fully opaque and leaving dims it to 0.7; these events stay unhandled
    // so other handlers see them too.
    if (eventClass == kEventClassControl && (kind == kEventControlTrackingAreaEntered || kind == kEventControlTrackingAreaExited))
    {
        if (params->logo)
            HIImageViewSetAlpha(params->logo, kind == kEventControlTrackingAreaEntered ? 1.0 : 0.7);
        return eventNotHandledErr;
    }
    if (eventClass == kEventClassCommand && kind == kEventCommandProcess && Command(event) == kSiteCommand)
    {
        params->pServices->GoToSite();
        return noErr;
    }
    return eventNotHandledErr;
}

OSStatus CBaseProductServices::InfoDialogHandler(EventHandlerCallRef, EventRef event, void* pUserData)
{
    auto* params = static_cast<EventHandlerParams*>(pUserData);
    if (!params || !params->pServices || !event)
        return eventNotHandledErr;
    UInt32 eventClass = GetEventClass(event), kind = GetEventKind(event);
    if (eventClass == kEventClassWindow && kind == kEventWindowClosed)
    {
        CBaseProductServices* services = params->pServices;
        // The field is cleared only when it still names this window, so a window that replaced it
        // is not forgotten.
        if (services->m_pInfoWindow == params->window)
            services->m_pInfoWindow = nullptr;
        // The application hears of the end before the record is cleared and deleted.
        SendVTEvent(kInfoEnd);
        *params = EventHandlerParams{};
        delete params;
        return noErr;
    }
    if (eventClass != kEventClassCommand || kind != kEventCommandProcess)
        return eventNotHandledErr;

    // Disposing of the window delivers the close event, which deletes the record: copy what is
    // needed out of it first.
    CBaseProductServices* services = params->pServices;
    WindowRef window = params->window;
    switch (Command(event))
    {
    // OK applies the check box before closing; when the new mode cannot take effect, the reason,
    // if there is one, goes to standard error.
    case kHICommandOK:
        if (ControlRef knob = Control(window, kKnob))
        {
            const bool bVertical = GetControl32BitValue(knob) == 1;
            if (!services->SetDragVertical(bVertical))
            {
                const std::string why = services->WhyDragVerticalIsNotInEffect(bVertical);
                if (!why.empty())
                    Say(why);
            }
        }
        [[fallthrough]];
    case kHICommandCancel:
        // This delivers the close event, which deletes params, so only the copies taken above are
        // used from here.
        DisposeWindow(window);
        if (services->m_pInfoWindow == window)
            services->m_pInfoWindow = nullptr;
        return noErr;
    case kHelpCommand:
    {
        // An empty reason means no page was found at all, so the message names the ID instead, as
        // in "no help page for ID 300".
        char szWhy[1024] = {};
        if (!services->OpenHelpTellingWhy(window, kInfoHelpId, szWhy, sizeof szWhy))
            Say(szWhy[0] ? std::string(szWhy) : "no help page for ID " + std::to_string(kInfoHelpId));
        return noErr;
    }
    default:
        return eventNotHandledErr;
    }
}

void CBaseProductServices::SendVTEvent(uint32_t kind)
{
    EventRef event = nullptr;
    // Nothing is sent when the event cannot be created; otherwise it is delivered to the
    // application target and released here.
    if (CreateEvent(nullptr, kVTEventClass, kind, 0, kEventAttributeNone, &event) != noErr)
        return;
    SendEventToEventTarget(event, GetApplicationEventTarget());
    ReleaseEvent(event);
}

void CBaseProductServices::SetControlTitle(WindowRef window, const ControlID& id, const char* pszText)
{
    WithControlText(window, id, pszText, [](ControlRef control, CFStringRef text) {
        SetControlTitleWithCFString(control, text);
    });
}

void CBaseProductServices::SetStaticControlText(WindowRef window, const ControlID& id, const char* pszText)
{
    WithControlText(window, id, pszText, [](ControlRef control, CFStringRef text) {
        // The data handed over is the string reference itself, by address and with its size.
        SetControlData(control, kControlEntireControl, kControlStaticTextCFStringTag, sizeof text, &text);
    });
}

// Resolves the resource URL to an FSRef and then an FSSpec for the graphics importer; null at any
// failed step, otherwise an image the caller must release.
CGImageRef CBaseProductServices::LoadImageFromResourcesBundle(CFStringRef name, CFStringRef type)
{
    if (!m_rResourcesBundle || !name)
        return nullptr;
    CFURLRef url = CFBundleCopyResourceURL(m_rResourcesBundle, name, type, nullptr);
    if (!url)
        return nullptr;
    FSRef ref;
    FSSpec fsSpec;
    bool bFound = CFURLGetFSRef(url, &ref) && FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &fsSpec, nullptr) == noErr;
    CFRelease(url);
    GraphicsImportComponent importer = nullptr;
    if (!bFound || GetGraphicsImporterForFile(&fsSpec, &importer) != noErr || !importer)
        return nullptr;
    CGImageRef image = nullptr;
    if (GraphicsImportCreateCGImage(importer, &image, 0) != noErr)
        image = nullptr;
    CloseComponent(importer);
    return image;
}

#endif
