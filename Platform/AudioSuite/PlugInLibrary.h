// The plug-in library an AudioSuite plug-in builds on: the process group, its effect types, the
// effect processes with their plug-in controls and saved-settings chunk, offline rendering
// through connections, and the bundle globals. Only what our plug-in overrides and calls is here.
//
// A plug-in derives from the library's classes and overrides its hooks. A host reaches the
// plug-in's objects through the group the bundle's entry made (CProcessGroupGetGroup) and calls
// only the operations marked "host", which are virtual so that they run in the plug-in's own copy
// of the library; they check what the host hands over and let no exception out.
//
// Operations that are this library's own names (the platform's are not known here), one line each:
//   CEffectGroup::SetMaker              the maker's name and four-character ID
//   CEffectGroup::SetProduct            the product's name and version
//   CEffectGroup::AddEffectType         adds a type, which the group then owns
//   CEffectGroup::RegisterCustomViewClass  a view type name and the factory of its views
//   CEffectGroup::HandlePendingEvents   lets the host handle its pending events
//   CEffectType::SetName                the type's name
//   CEffectType::SetNumericProperty     the answer to one numeric property query
//   CEffectType::AddCapability          appends a capability code
//   CEffectType::SetCreator             the function that makes a process of the type
//   CEffectType::SetIdentity            the group's maker and product, copied onto the type
//   CEffectTypeAS::DefineChannelFormats the input, output and third format numbers
//   CEffectProcess::AddControl          adds a control (indices from 1), which the process owns
//   CEffectProcess::SetMasterBypassControl  the control that is the master bypass
//   CEffectProcess::CheckControlValue   whether a control exists and takes a value, storing nothing
//   CEffectProcess::SetControlValue     records a control's value and reports it to view and host
//   CEffectProcess::BeginEdit, EndEdit  a user edit of a control, counted, told to the host at the
//                                       outer begin and end
//   CEffectProcess::GetNumChannels, GetSampleRate, GetHostValue, GetWindowPort  what the library holds
//   CEffectProcess::GetProcessLock      the process's lock, which the host's calls on controls, chunk
//                                       and settings hold; the render, its connections and the
//                                       host value do not take it
//   CEffectProcess::QueryPlugInInterface  an interface of the plug-in's own by four-character ID (host)
//   CEffectProcessAS::GetInputConnection, GetOutputConnection  a connection, or null
//   CPluginControl_LinearGain::ContinuousToValue  a value of the range as a control value
//   CCustomView::SetRect, GetRect       a view's frame in its parent (the root's from the host's origin)
//   CCustomView::CreateChild            a child from a description "!<type>[('<ID>')]" of a registered
//                                       view type, placed, with flags
//   CCustomView::SetActive, IsActive    the view's state flag: on while it is in a window
//   CProcessGroupSetBundleRef           takes over a retained bundle reference, releasing the last
//   CProcessGroupSetGroup               the process-group global, deleting the group it held
//   CProcessGroupGetGroup               the process-group global (exported, for the host)
//   VTASGetLiveObjectCount              live groups, types, processes and controls (exported)
// and the host's operations marked below.
#pragma once

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Carbon/CarbonTypes.h"  // Rect, Point, GrafPtr, EventRecord
#include "Platform/CoreFoundation/CoreFoundation.h"

#define VT_AS_EXPORT extern "C" __attribute__((visibility("default")))

// Results: 0 is success; the codes below are the library's own.
constexpr int32_t kASNoErr = 0;
constexpr int32_t kASErrBadIndex = -7050;        // no such control, type or connection
constexpr int32_t kASErrBadValue = -7051;        // a value the control does not take
constexpr int32_t kASErrBadSetting = -7052;      // a sample rate or channel count out of range
constexpr int32_t kASErrBadChunk = -7053;        // a settings chunk that cannot be read
constexpr int32_t kASErrNotInitialized = -7054;  // controls asked for before initialisation
constexpr int32_t kASErrSmallBuffer = -7055;     // a buffer too small for what is asked
constexpr int32_t kASErrUnexpected = -7401;      // an exception the library did not expect


class CCustomView;
typedef CCustomView* (*CCustomViewFactory)();

// An error the library and plug-ins throw; the code is a 16-bit error number.
class CDAEError
{
public:
    explicit CDAEError(int16_t code) : m_sCode(code) {}
    int16_t GetErrorCode() const { return m_sCode; }

private:
    int16_t m_sCode;
};

class CEffectProcess;
class CEffectProcessAS;
typedef CEffectProcess* (*CEffectProcessCreator)();

// A process's lock: recursive. What a change tells the view and the host waits in the process
// until the outermost holder lets the lock go; then it goes out, in the order of the changes, with
// the lock free, so a host may call back into the process from its notifier, on its thread or
// another, and a host thread waiting on the lock is never waiting on the host.
class CProcessLock
{
public:
    explicit CProcessLock(CEffectProcess& process) : m_Process(process) {}
    CProcessLock(const CProcessLock&) = delete;
    CProcessLock& operator=(const CProcessLock&) = delete;
    void lock()
    {
        m_Mutex.lock();
        ++m_lDepth;
    }
    void unlock();

private:
    friend class CEffectProcess;
    CEffectProcess& m_Process;
    std::recursive_mutex m_Mutex;
    int32_t m_lDepth = 0;  // under m_Mutex
};

// ---- plug-in controls ------------------------------------------------------------------------

// A control's value is a signed 32-bit number; continuous controls spread their range over all of it.
class CPluginControl
{
public:
    virtual ~CPluginControl();
    CPluginControl(const CPluginControl&) = delete;
    CPluginControl& operator=(const CPluginControl&) = delete;

    // host
    virtual OSType GetID() const { return m_ID; }
    virtual const char* GetName() const { return m_name.c_str(); }
    virtual int32_t GetDefaultValue() const { return m_lDefault; }
    virtual bool IsAutomatable() const { return m_bAutomatable; }
    // Minimum, maximum and step of a continuous control; false for an on/off control.
    virtual bool GetRange(double* pMin, double* pMax, double* pStep) const = 0;
    virtual bool IsValidValue(int32_t value) const = 0;

protected:
    CPluginControl(OSType id, const char* pszName, int32_t lDefault, bool bAutomatable);

private:
    const OSType m_ID;
    const std::string m_name;
    const int32_t m_lDefault;
    const bool m_bAutomatable;
};

// Off (0) or on (1), with the library's texts.
class CPluginControl_OnOff : public CPluginControl
{
public:
    CPluginControl_OnOff(OSType id, const char* pszName, bool bDefaultOn, bool bAutomatable);
    bool GetRange(double* pMin, double* pMax, double* pStep) const override;
    bool IsValidValue(int32_t value) const override { return value == 0 || value == 1; }
};

// A gain from minimum to maximum: continuous over the whole value range, shown in steps.
class CPluginControl_LinearGain : public CPluginControl
{
public:
    CPluginControl_LinearGain(OSType id, const char* pszName, double dMin, double dMax, double dStep, double dDefault,
                              bool bAutomatable);
    bool GetRange(double* pMin, double* pMax, double* pStep) const override;
    bool IsValidValue(int32_t) const override { return true; }

    // The library's spread of a continuous value over the control values; NaN counts as the
    // maximum. Inline, so that a host spreads values as the plug-in's library does.
    static int32_t ContinuousToValue(double d, double dMin, double dMax)
    {
        double f = dMax > dMin ? (d - dMin) / (dMax - dMin) : 0.0;
        if (std::isnan(f) || f > 1.0)
            f = 1.0;
        if (f < 0.0)
            f = 0.0;
        return static_cast<int32_t>(std::floor(f * 4294967295.0 - 2147483648.0 + 0.5));
    }

private:
    const double m_dMin;
    const double m_dMax;
    const double m_dStep;
};

// ---- custom views ----------------------------------------------------------------------------

// A plug-in's view inside the host's window: a frame in its parent, children it owns, and the hooks
// through which it draws and takes clicks.
class CCustomView
{
public:
    CCustomView();
    virtual ~CCustomView();
    CCustomView(const CCustomView&) = delete;
    CCustomView& operator=(const CCustomView&) = delete;

    // ---- hooks ----
    // Draws the view; the rectangle is the view's own, from (0, 0).
    virtual void DrawContents(Rect* pRect);
    // A mouse-down in the view; where is in the window's coordinates.
    virtual void MouseDown(EventRecord* pEvent);

    // ---- host ----
    // The view, then its children in order, each with its DrawContents.
    virtual void HostDraw();
    // The deepest view under the event's point gets its MouseDown; the root lies at origin in the
    // window. False when no view is there.
    virtual bool HostMouseDown(const EventRecord& event, Point origin);
    virtual Rect GetRect() const { return m_Rect; }
    virtual int32_t GetNumChildren() const { return static_cast<int32_t>(m_Children.size()); }
    virtual CCustomView* GetChild(int32_t i) const;
    virtual const char* GetTypeName() const { return m_type.c_str(); }
    virtual OSType GetID() const { return m_ID; }
    virtual int32_t GetFlags() const { return m_lFlags; }
    virtual bool IsActive() const { return m_bActive; }

    // ---- the library's operations for the plug-in ----
    void SetRect(const Rect& rect) { m_Rect = rect; }
    CCustomView* CreateChild(const char* pszDescription, int16_t x, int16_t y, int16_t width, int16_t height,
                             int32_t lFlags);
    void SetActive(bool bActive) { m_bActive = bActive; }

private:
    CCustomView* FindAt(int16_t h, int16_t v);

    Rect m_Rect = {0, 0, 0, 0};
    std::vector<std::unique_ptr<CCustomView>> m_Children;
    std::string m_type;
    OSType m_ID = 0;
    int32_t m_lFlags = 0;
    bool m_bActive = false;
};

// ---- effect processes ------------------------------------------------------------------------

// What a process tells its host.
enum ASHostNote : int32_t
{
    kASNoteControlChanged = 1,  // index, new value
    kASNoteBeginEdit = 2,       // index
    kASNoteEndEdit = 3,         // index
};
// Called with the process's lock free, on the thread of the change or of another host call.
typedef void (*ASHostNotifier)(void* pRefCon, ASHostNote note, int32_t index, int32_t value);

// The saved-settings chunk of a process's controls: its name, then a big-endian count and, per
// control but the master bypass, its ID (the four characters, first one first) and its value.
constexpr const char* kASControlsChunkName = "Complete Controls State";

class CEffectProcess
{
public:
    CEffectProcess();
    virtual ~CEffectProcess();
    CEffectProcess(const CEffectProcess&) = delete;
    CEffectProcess& operator=(const CEffectProcess&) = delete;

    // ---- hooks: the library calls them; a plug-in overrides them ----
    // The host sets a control: the library's own records the value.
    virtual int32_t ApplyControlValue(int32_t index, int32_t value);
    virtual int32_t GetControlValue(int32_t index, int32_t* pValue);
    // The library's own answers the control's default.
    virtual int32_t GetControlDefaultValue(int32_t index, int32_t* pValue);
    // Asked once, by Initialize, before the host uses any control.
    virtual void CreateControls() {}
    virtual void SetViewPort(GrafPtr port) { m_pPort = port; }
    virtual void GetViewRect(Rect* pRect);
    virtual void DoIdle() {}
    virtual int32_t UpdateControlView(int32_t index, int32_t value);
    virtual CCustomView* CreateCustomView() { return nullptr; }
    virtual int32_t SetControlViewState(int32_t index, int16_t a, int16_t b);
    virtual int32_t GetControlAtPoint(Point where, int32_t* pIndex);

    // ---- host ----
    // Every host operation of a process on its controls, settings and chunk holds the process's
    // lock (GetProcessLock) while it runs, its hooks included, so the host's threads meet one whole
    // call at a time. The notes to the host and the view updates (UpdateControlView) a call makes
    // go out once the lock is free, each with what it reports as it was under the lock. The view's
    // operations (view, port, rectangle, idle, control at a point) hold the view's own lock, which
    // is taken before the process's, never while it is held; idle holds only the view's. The
    // render, the connections and the host value take neither: the render takes only the
    // effect's own lock, where the plug-in has one.
    // Before Initialize; rates of 1 Hz to kVTMaxSampleRate (kASErrBadSetting for others), one or two
    // channels.
    virtual int32_t SetSampleRate(uint32_t dwRate);
    virtual int32_t SetNumChannels(uint32_t dwChannels);
    virtual void SetHostValue(int32_t value) { m_lHostValue = value; }
    // The process's AudioSuite side, or null for a process without one.
    virtual CEffectProcessAS* GetAudioSuiteProcess() { return nullptr; }
    // An interface the plug-in offers beside the library's, by a four-character ID of the
    // plug-in's own; the library knows none.
    virtual void* QueryPlugInInterface(OSType) { return nullptr; }
    // Once it returns, the notifier it replaced is called no more, unless it was called from inside
    // that notifier or while its caller held the process's lock.
    virtual void SetHostNotifier(ASHostNotifier pfn, void* pRefCon);
    // The view: the process's CreateCustomView, which the library then owns (in place of the one
    // it had, which goes after the new one is made); null when none was made.
    virtual CCustomView* HostCreateView();
    // The view into a window's port, or out of it (null). A port without a view is refused.
    virtual int32_t HostSetViewPort(GrafPtr port);
    virtual int32_t HostGetViewRect(Rect* pRect);
    virtual void HostIdle();
    virtual int32_t HostGetControlAtPoint(Point where, int32_t* pIndex);
    // Takes the view out of its window and deletes it.
    virtual void HostCloseView();
    virtual CCustomView* HostGetView() const;
    // Makes the controls (once); later calls change nothing.
    virtual int32_t Initialize();
    virtual int32_t GetNumControls() const;
    // Control index from 1; null for any other.
    virtual const CPluginControl* GetControl(int32_t index) const;
    virtual int32_t GetMasterBypassControl() const;
    virtual int32_t HostSetControlValue(int32_t index, int32_t value);
    virtual int32_t HostGetControlValue(int32_t index, int32_t* pValue);
    virtual int32_t HostGetControlDefaultValue(int32_t index, int32_t* pValue);
    // The controls chunk into data (size bytes there); *pSize gets the chunk's size. A null data
    // only asks for the size.
    virtual int32_t GetControlsChunk(void* pData, int32_t* pSize);
    // Restores every control the chunk names through ApplyControlValue; an unreadable chunk
    // changes nothing.
    virtual int32_t SetControlsChunk(const void* pData, int32_t size);

    // ---- the library's operations for the plug-in ----
    // Recursive. A plug-in holds it around a change of several controls that no host call may
    // see half done; it may take its effect's lock while holding this one, never the reverse.
    // The render never takes it.
    CProcessLock& GetProcessLock() const { return m_Lock; }
    int32_t AddControl(CPluginControl* pControl);
    void SetMasterBypassControl(int32_t index);
    int32_t CheckControlValue(int32_t index, int32_t value) const;
    int32_t SetControlValue(int32_t index, int32_t value);
    int32_t BeginEdit(int32_t index);
    int32_t EndEdit(int32_t index);
    uint32_t GetNumChannels() const { return m_dwChannels; }
    uint32_t GetSampleRate() const { return m_dwSampleRate; }
    int32_t GetHostValue() const { return m_lHostValue; }
    GrafPtr GetWindowPort() const { return m_pPort; }
    bool IsInitialized() const { return m_bInitialized; }

protected:
    // Whether the master bypass control is on; read by the render without a lock.
    bool IsMasterBypassOn() const { return m_bMasterBypassOn.load(std::memory_order_relaxed); }

private:
    bool IsControl(int32_t index) const { return index >= 1 && index <= GetNumControls(); }
    // What read gives for a control that exists, into a value that is there.
    template <class Read>
    int32_t ReadControl(int32_t index, int32_t* pValue, Read read) const
    {
        if (!IsControl(index))
            return kASErrBadIndex;
        if (!pValue)
            return kASErrBadValue;
        *pValue = read();
        return kASNoErr;
    }
    friend class CProcessLock;
    // What a change tells the view (bView) or the host, kept until the lock is let go.
    struct Outcall
    {
        bool bView;
        ASHostNote note;
        int32_t index;
        int32_t value;
    };
    void Notify(ASHostNote note, int32_t index, int32_t value);
    // With the lock held once: the kept outcalls go out with it free, in order, and one thread at
    // a time tells them; returns with the lock let go.
    void TellAndUnlock();

    mutable CProcessLock m_Lock{*this};
    mutable std::recursive_mutex m_ViewLock;
    std::vector<Outcall> m_Outcalls;
    bool m_bTelling = false;
    std::thread::id m_TellingThread;
    std::condition_variable_any m_Told;
    std::vector<std::unique_ptr<CPluginControl>> m_Controls;
    std::vector<int32_t> m_Values;
    std::vector<int32_t> m_EditNesting;
    int32_t m_lMasterBypass = 0;
    std::atomic<bool> m_bMasterBypassOn{false};
    std::atomic<uint32_t> m_dwSampleRate{44100};
    std::atomic<uint32_t> m_dwChannels{2};
    std::atomic<int32_t> m_lHostValue{0};
    std::atomic<GrafPtr> m_pPort{nullptr};
    std::atomic<bool> m_bInitialized{false};
    ASHostNotifier m_pfnNotify = nullptr;
    void* m_pNotifyRefCon = nullptr;
    std::unique_ptr<CCustomView> m_pView;
};

// One block of samples of a connection: the buffer, how many samples it holds, how many of them
// are meant (the host's count in an input; the plug-in writes it in an output) and their rate.
struct ASConnection
{
    float* pBuffer;
    int32_t lBufferSize;
    int32_t lSampleCount;
    float fSampleRate;
};

class CEffectProcessAS : public virtual CEffectProcess
{
public:
    static constexpr int32_t kMaxConnections = 48;

    CEffectProcessAS();
    ~CEffectProcessAS() override;

    // The render hook: samples written to each output, 0 when nothing was processed.
    virtual int32_t ProcessAudio(bool bypass) = 0;

    // ---- host ----
    CEffectProcessAS* GetAudioSuiteProcess() override { return this; }
    virtual int32_t ConnectInput(int32_t n, const ASConnection& connection);
    virtual int32_t ConnectOutput(int32_t n, const ASConnection& connection);
    virtual int32_t Disconnect(bool bInput, int32_t n);
    // What ProcessAudio returns, bypassed also while the master bypass control is on; 0 when it threw.
    // The library takes no lock around it. A plug-in whose effect guards its state with a lock of
    // its own (as ours do) renders under that lock, so a render waits while another thread sets a
    // parameter, chooses a preset, restores a state or reads a name or a text.
    virtual int32_t RenderAudio(bool bypass);

    // ---- host and plug-in: connection n, or null when there is none or it is not connected ----
    virtual ASConnection* GetInputConnection(int32_t n);
    virtual ASConnection* GetOutputConnection(int32_t n);

private:
    int32_t Connect(ASConnection (&side)[kMaxConnections], bool (&connected)[kMaxConnections], int32_t n,
                    const ASConnection& connection);

    ASConnection m_Inputs[kMaxConnections] = {};
    ASConnection m_Outputs[kMaxConnections] = {};
    bool m_bInputConnected[kMaxConnections] = {};
    bool m_bOutputConnected[kMaxConnections] = {};
};

// ---- effect types ----------------------------------------------------------------------------

class CEffectType
{
public:
    CEffectType(OSType typeID, OSType secondID, int32_t lProperty21);
    virtual ~CEffectType();
    CEffectType(const CEffectType&) = delete;
    CEffectType& operator=(const CEffectType&) = delete;

    void SetName(const char* pszName);
    void SetNumericProperty(int32_t lQuery, int32_t lValue);
    void AddCapability(int32_t lCode);
    void SetCreator(CEffectProcessCreator pfnCreate) { m_pfnCreate = pfnCreate; }
    // The group's identity, copied onto each type when the group completes its set-up.
    void SetIdentity(const char* pszMaker, OSType makerID, const char* pszProduct, int32_t lVersion);

    // ---- host ----
    virtual OSType GetTypeID() const { return m_TypeID; }
    virtual OSType GetSecondTypeID() const { return m_SecondID; }
    virtual const char* GetName() const { return m_name.c_str(); }
    // False for a query the type has no answer to.
    virtual bool GetNumericProperty(int32_t lQuery, int32_t* pValue) const;
    virtual int32_t GetNumCapabilities() const { return static_cast<int32_t>(m_Capabilities.size()); }
    virtual int32_t GetCapability(int32_t i) const;
    virtual const char* GetMakerName() const { return m_maker.c_str(); }
    virtual OSType GetMakerID() const { return m_MakerID; }
    virtual const char* GetProductName() const { return m_product.c_str(); }
    virtual int32_t GetProductVersion() const { return m_lVersion; }
    virtual bool HasCreator() const { return m_pfnCreate != nullptr; }
    // A new process of the type, which the host deletes; null when none was made.
    virtual CEffectProcess* CreateProcess() const;

private:
    const OSType m_TypeID;
    const OSType m_SecondID;
    std::string m_name;
    std::vector<std::pair<int32_t, int32_t>> m_Properties;
    std::vector<int32_t> m_Capabilities;
    CEffectProcessCreator m_pfnCreate = nullptr;
    std::string m_maker;
    OSType m_MakerID = 0;
    std::string m_product;
    int32_t m_lVersion = 0;
};

class CEffectTypeAS : public CEffectType
{
public:
    CEffectTypeAS(OSType typeID, OSType secondID, int32_t lProperty21);
    // Format 1 is two channels.
    void DefineChannelFormats(int32_t lInput, int32_t lOutput, int32_t lThird);

    // ---- host ----
    virtual void GetChannelFormats(int32_t* pInput, int32_t* pOutput, int32_t* pThird) const;

private:
    int32_t m_lInputFormat = 0;
    int32_t m_lOutputFormat = 0;
    int32_t m_lThirdFormat = 0;
};

// ---- the process group -----------------------------------------------------------------------

class CEffectGroup
{
public:
    CEffectGroup();
    // Deletes the group's types.
    virtual ~CEffectGroup();
    CEffectGroup(const CEffectGroup&) = delete;
    CEffectGroup& operator=(const CEffectGroup&) = delete;

    // Asks the group for its types (DefineEffectTypes), then gives each the group's identity.
    virtual int32_t Initialize();

    // ---- host ----
    virtual const char* GetMakerName() const { return m_maker.c_str(); }
    virtual OSType GetMakerID() const { return m_MakerID; }
    virtual const char* GetProductName() const { return m_product.c_str(); }
    virtual int32_t GetProductVersion() const { return m_lVersion; }
    virtual int32_t GetNumEffectTypes() const { return static_cast<int32_t>(m_Types.size()); }
    // Type index from 0; null for any other.
    virtual CEffectType* GetEffectType(int32_t i) const;
    // The factory registered under a view type name, or null.
    virtual CCustomViewFactory FindCustomViewClass(const char* pszName) const;
    // What HandlePendingEvents runs, with its reference; none by default.
    virtual void SetPendingEventsHandler(int32_t (*pfn)(void*), void* pRefCon);

    // ---- the library's operations for the plug-in ----
    void SetMaker(const char* pszName, OSType id);
    void SetProduct(const char* pszName, int32_t lVersion);
    void AddEffectType(CEffectType* pType);
    void RegisterCustomViewClass(const char* pszName, CCustomViewFactory pfnCreate);
    int32_t HandlePendingEvents();

protected:
    // The hook through which a group defines its types.
    virtual void DefineEffectTypes() {}

private:
    std::string m_maker;
    OSType m_MakerID = 0;
    std::string m_product;
    int32_t m_lVersion = 0;
    std::vector<std::unique_ptr<CEffectType>> m_Types;
    std::vector<std::pair<std::string, CCustomViewFactory>> m_ViewClasses;
    int32_t (*m_pfnPendingEvents)(void*) = nullptr;
    void* m_pPendingRefCon = nullptr;
};

// ---- bundle globals --------------------------------------------------------------------------

void CProcessGroupSetBundleRef(CFBundleRef bundle);
void CProcessGroupSetGroup(CEffectGroup* pGroup);
VT_AS_EXPORT CEffectGroup* CProcessGroupGetGroup();
// The bundle reference the library holds, or null.
VT_AS_EXPORT CFBundleRef CProcessGroupGetBundleRef();
// Makes the bundle's resource map the current resource file; returns the one current before.
VT_AS_EXPORT int16_t CProcessGroupUseResourceFile();
// Makes file the current resource file again.
VT_AS_EXPORT void CProcessGroupRestoreResourceFile(int16_t file);
// Deletes the group and releases the bundle reference.
VT_AS_EXPORT void CloseMachOPlugIn();
VT_AS_EXPORT int32_t VTASGetLiveObjectCount();
// Counts an object in (1) or out (-1); the library's constructors and destructors call it.
void VTASCountLiveObject(int32_t lDelta);

// The resource file number the bundle's resource map has while the library holds a bundle.
constexpr int16_t kASBundleResourceFile = 1;
