// The services object: one per module, behind GetLibProductServices. It knows the product name,
// the help folder and the module's own bundle (its resources), keeps the knob drag mode, stores
// preferences, opens help pages and shows the Info window (with the window-system stand-in). In builds
// without windows (VT_SERVICES_NO_WINDOWS, the library vt_services_headless) every window operation is
// empty.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "Platform/CoreFoundation/CoreFoundation.h"
#include "Platform/MP/Multiprocessing.h"
#include "Services/IProductServices.h"
#include "Services/ProductVersion.h"

typedef int32_t EffectLangItemType;

class CBaseProductServices;

// Handed to both event handlers of a shown Info window; the window's close handling deletes it.
struct EventHandlerParams
{
    CBaseProductServices* pServices;
    WindowRef window;
    ControlRef logo;
};

constexpr int32_t VT_E_FAIL = static_cast<int32_t>(0x80004005u);
constexpr size_t kVTServicesTextChars = 259;  // text fields hold at most this many characters

// Settings of the build.
constexpr const char* kVTProductDisplayName = "Vantrel Audio Tonevarium for Mac";
constexpr const char* kVTProductIdentifier = "com.vantrel.tonevarium";
constexpr const char* kVTMakerSite = "https://www.vantrel.com/";
constexpr const char* kVTHelpFolderVST = "Tonevarium/VST";
constexpr const char* kVTHelpFolderAudioUnits = "Tonevarium/AudioUnits";

class CBaseProductServices : public IProductServices
{
public:
    CBaseProductServices();
    ~CBaseProductServices() override;
    CBaseProductServices(const CBaseProductServices&) = delete;
    CBaseProductServices& operator=(const CBaseProductServices&) = delete;

    // IUnknown: nothing is counted and no interface is given out.
    int32_t QueryInterface(const _GUID& iid, void** ppv) override;
    int32_t AddRef() override;
    int32_t Release() override;

    // IProductServices
    int32_t Init(void* module, const char* helpFolder, const char* hostName, const char* productId) override;
    int32_t SetProductName(const char* pszName) override;
    int32_t InfoDialog(WindowRef parent, bool flag) override;
    void SetInfoDialogOptions(unsigned int mask, bool clear) override;
    bool KnobsDragVertical() override;
    bool OpenHelp(WindowRef window, unsigned int helpId) override;
    bool ReadKnobsDragVertical() override;
    bool OpenHelpTellingWhy(WindowRef window, unsigned int helpId, char* pszWhy, int size) override;

    virtual bool SetDragVertical(bool bVertical);
    virtual const char* GetProductName();
    virtual VTProductVersion* GetProductVersion();
    virtual bool GetResourcesBundlePath(char* pszOut, int size);
    virtual WindowRef CreateInfoDialog();
    virtual void ShowInfoDialog(WindowRef parent, bool flag);
    virtual void GoToSite();
    virtual void InitLogoControl(ControlRef logo);
    virtual void AttachDialogEvents(WindowRef window, EventHandlerUPP handler, EventHandlerParams* params);
    virtual void AttachLogoEvents(ControlRef logo, EventHandlerParams* params);
    virtual bool SetRegistryKey(const char* pszSection, const char* pszKey, const char* pszValue);
    virtual bool GetRegistryKey(const char* pszSection, const char* pszKey, char* pszOut, int size);
    virtual const char* TranslateCommon(EffectLangItemType kind, const char* pszKey, const char* pszDefault);
    virtual CFStringRef TranslateCommonCFString(EffectLangItemType kind, const char* pszKey, const char* pszDefault);

    void EnterCritical();
    void LeaveCritical();

    // A bundle for a folder path (not marked as a folder), owned by the caller; null for a null path.
    static CFBundleRef OpenBundle(const char* pszPath);
    // The URL of the bundle folder that holds this module's executable, owned by the caller, or null.
    static CFURLRef GetCurrentBundle();
    // The folder that holds that bundle.
    static CFURLRef GetCurrentBundlePath();
    static bool GetCurrentBundlePath(char* pszOut, int size);

    // The section's letters (lower case), digits, '.', '_' and '-', in order, into a buffer of cbOut
    // bytes. False, with an empty text, when that does not fit.
    static bool Normalize(char* pszOut, size_t cbOut, const char* pszIn);

    void FormatVersionString(char* pszOut, int size, VTProductVersion* pVersion);
    float GetVersion(VTProductVersion* pVersion);

    // Opens the page for helpId from the help book in helpFolder among the bundle's resources:
    // the page "ContextMap.xml" maps the ID to, else "index.html". True when a page was handed to the
    // help viewer. When there was a page but the help viewer did not take it, *pWhy (if given) gets
    // why, naming the viewer; it is left as it is otherwise.
    static bool OpenHelpBook(CFBundleRef bundle, const char* pszHelpFolder, unsigned int helpId,
                             std::string* pWhy = nullptr);
    // Why the opener program, called pszRole ("the help viewer"), took no URL, naming it: it could not
    // be started, or how it ended at once. bAsked: it was asked to open one (and so may have run).
    static std::string OpenerFailure(const char* pszRole, bool bAsked);

    // Why the knob drag mode that SetDragVertical could not make what every program reads is not:
    // where it went instead, or that it went nowhere and why, naming the files; empty when it is.
    std::string WhyDragVerticalIsNotInEffect(bool bVertical);

    static OSStatus InfoDialogHandler(EventHandlerCallRef call, EventRef event, void* pUserData);
    static OSStatus LogoControlHandler(EventHandlerCallRef call, EventRef event, void* pUserData);
    static void SendVTEvent(uint32_t kind);
    static void SetControlTitle(WindowRef window, const ControlID& id, const char* pszText);
    static void SetStaticControlText(WindowRef window, const ControlID& id, const char* pszText);
    CGImageRef LoadImageFromResourcesBundle(CFStringRef name, CFStringRef type);

protected:
    // Disposes of an open Info window (its close handling runs) and clears the field.
    void DisposeInfoWindow();
    // The page for helpId from the object's help book; *pWhy as for OpenHelpBook.
    bool OpenOwnHelp(unsigned int helpId, std::string* pWhy);

    std::atomic<bool> m_bDragVertical;
    CFBundleRef m_rResourcesBundle;
    uint32_t m_dwInfoOptions;
    char m_szProductName[kVTServicesTextChars + 1];
    char m_szHostName[kVTServicesTextChars + 1];
    char m_szHelpFolder[kVTServicesTextChars + 1];
    WindowRef m_pInfoWindow;
    MPCriticalRegionID m_Critical;
};
