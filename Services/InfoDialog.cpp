// The Info window. In builds without windows every window operation is empty, so an Info request
// shows nothing; the lock, the re-entry flag, the options, the site and the text hooks still work.
#include "Services/ProductServices.h"

#include "Platform/LaunchServices/LaunchServices.h"

#ifndef VT_SERVICES_NO_WINDOWS
#error "The Info window is built with the window-system stand-in; until then build with VT_SERVICES_NO_WINDOWS."
#endif

namespace
{
// Raised while InfoDialog builds a window, so a nested request is ignored. Read under the object's lock.
bool s_bInInfo = false;
}  // namespace

int32_t CBaseProductServices::InfoDialog(WindowRef parent, bool flag)
{
    CMPRegionLock lock(m_Critical);
    if (!s_bInInfo)
    {
        s_bInInfo = true;
        ShowInfoDialog(parent, flag);
        s_bInInfo = false;
    }
    return 0;
}

void CBaseProductServices::SetInfoDialogOptions(unsigned int mask, bool clear)
{
    CMPRegionLock lock(m_Critical);
    if (clear)
        m_dwInfoOptions &= ~mask;
    else
        m_dwInfoOptions |= mask;
}

void CBaseProductServices::GoToSite()
{
    CFStringRef text = CFStringCreateWithCString(nullptr, kVTMakerSite, kCFStringEncodingUTF8);
    CFURLRef url = text ? CFURLCreateWithString(nullptr, text, nullptr) : nullptr;
    if (url)
    {
        LSOpenCFURLRef(url, nullptr);
        CFRelease(url);
    }
    if (text)
        CFRelease(text);
}

const char* CBaseProductServices::TranslateCommon(EffectLangItemType, const char* pszKey, const char* pszDefault)
{
    return pszDefault ? pszDefault : pszKey;
}

CFStringRef CBaseProductServices::TranslateCommonCFString(EffectLangItemType kind, const char* pszKey,
                                                          const char* pszDefault)
{
    const char* text = TranslateCommon(kind, pszKey, pszDefault);
    return text ? CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8) : nullptr;
}

void CBaseProductServices::DisposeInfoWindow()
{
    m_pInfoWindow = nullptr;
}

WindowRef CBaseProductServices::CreateInfoDialog()
{
    return nullptr;
}

void CBaseProductServices::ShowInfoDialog(WindowRef, bool) {}
void CBaseProductServices::InitLogoControl(ControlRef) {}
void CBaseProductServices::AttachDialogEvents(WindowRef, EventHandlerUPP, EventHandlerParams*) {}
void CBaseProductServices::AttachLogoEvents(ControlRef, EventHandlerParams*) {}
void CBaseProductServices::SendVTEvent(uint32_t) {}
void CBaseProductServices::SetControlTitle(WindowRef, const ControlID&, const char*) {}
void CBaseProductServices::SetStaticControlText(WindowRef, const ControlID&, const char*) {}

OSStatus CBaseProductServices::InfoDialogHandler(EventHandlerCallRef, EventRef, void*)
{
    return kVTEventNotHandledErr;
}

OSStatus CBaseProductServices::LogoControlHandler(EventHandlerCallRef, EventRef, void*)
{
    return kVTEventNotHandledErr;
}

CGImageRef CBaseProductServices::LoadImageFromResourcesBundle(CFStringRef, CFStringRef)
{
    return nullptr;
}
