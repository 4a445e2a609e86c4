/*
 * CNoUIProcess holds the adaptor and the editor bridge. Its controls are the master bypass (index
 * 1) plus one linear control per effect parameter. A host change goes through ApplyControlValue,
 * which sets the effect's value and then the control, both under the process lock. A change that
 * reaches the adaptor from elsewhere comes back through FollowEffect into RecordControl, and
 * RecordControl skips values the control already holds. The bridge is made on demand by
 * GetViewRect or CreateCustomView and is opened or closed as SetViewPort gets or loses a port.
 * CNoUIProcessAS builds the adaptor and renders mono or stereo blocks in ProcessAudio.
 */
#include "AudioSuite/AudioSuiteHost/NoUIProcess.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "AudioSuite/AudioSuiteHost/CustomUI.h"
#include "Platform/Carbon/MacWindows.h"

namespace
{
// The step of every parameter control, each of which spans 0 to 1.
constexpr double kParameterStep = 0.01;
// The starting value of a parameter control when there is no adaptor to ask.
constexpr float kNoParameterDefault = 0.5f;
constexpr const char* kNoUIViewDescription = "!NoUIView[('NoID')]";
constexpr int32_t kNoUIViewFlags = 1;

// Index 0 and the bypass at index 1 are not effect parameters.
bool IsParameterControl(int32_t index) { return index >= kVTFirstParameterControl; }
}

// ---- CNoUIProcess ----------------------------------------------------------------------------

CNoUIProcess::CNoUIProcess()
    : m_pWindowPort(nullptr),
      m_pCustomUI(nullptr),
      m_ViewRect{0, 0, 0, 0},
      m_pView(nullptr),
      m_lReserved(0),
      m_pAdaptor(nullptr),
      m_pEffect(nullptr),
      m_fLastSampleRate(std::numeric_limits<float>::quiet_NaN())
{
}

CNoUIProcess::~CNoUIProcess()
{
    // The bridge is deleted before the adaptor: its destructor deletes the editor, and the
    // adaptor's destructor relies on that. The adaptor also deletes the effect, so m_pEffect is
    // not deleted here.
    if (m_pCustomUI)
    {
        delete m_pCustomUI;
        m_pCustomUI = nullptr;
        m_pView = nullptr;
    }
    if (m_pAdaptor)
    {
        delete m_pAdaptor;
        m_pAdaptor = nullptr;
    }
}

int32_t CNoUIProcess::ApplyControlValue(int32_t index, int32_t value)
{
    // The effect's value and the control's change as one: no save, restore or program choice
    // comes between them.
    const std::lock_guard<CProcessLock> lock(GetProcessLock());
    // What the library refuses never reaches the effect.
    const int32_t result = CheckControlValue(index, value);
    if (result != kASNoErr)
        return result;
    // SetEffectParameter bypasses the listener, so FollowEffect does not record this value a
    // second time. For example, value 0 on control 4 sets parameter 2 to 0.5.
    if (IsParameterControl(index) && m_pAdaptor)
        m_pAdaptor->SetEffectParameter(index - kVTFirstParameterControl, ControlValueToNormalized(value));
    return CEffectProcess::SetControlValue(index, value);
}

int32_t CNoUIProcess::GetControlValue(int32_t index, int32_t* pValue) { return CEffectProcess::GetControlValue(index, pValue); }

// The control's own default: where the effect is now is the control's value.
int32_t CNoUIProcess::GetControlDefaultValue(int32_t index, int32_t* pValue)
{
    return CEffectProcess::GetControlDefaultValue(index, pValue);
}

void CNoUIProcess::SetCustomUI(ICustomUI* pCustomUI)
{
    // Passing in the current bridge returns early; otherwise the bridge would be deleted and then
    // kept.
    if (pCustomUI == m_pCustomUI)
        return;
    delete m_pCustomUI;
    m_pCustomUI = pCustomUI;
}

int32_t CNoUIProcess::BeginControlEdit(int32_t index) { return BeginEdit(index); }

int32_t CNoUIProcess::EndControlEdit(int32_t index) { return EndEdit(index); }

int32_t CNoUIProcess::IdleNow()
{
    // This runs the override below, so the bridge gets its idle call as well.
    DoIdle();
    CEffectGroup* pGroup = CProcessGroupGetGroup();
    // Without a group there are no pending events, and kASNoErr is returned.
    return pGroup ? pGroup->HandlePendingEvents() : kASNoErr;
}

int32_t CNoUIProcess::GetReservedWord() { return m_lReserved; }

int16_t CNoUIProcess::UseResourceFile() { return CProcessGroupUseResourceFile(); }

int32_t CNoUIProcess::RestoreResourceFile(int16_t file)
{
    CProcessGroupRestoreResourceFile(file);
    return kASNoErr;
}

int32_t CNoUIProcess::SetControlValue(int32_t index, int32_t value) { return RecordControl(index, value); }

int32_t CNoUIProcess::RecordControl(int32_t index, int32_t value)
{
    // The editor's change reached the control already, with the effect's: it is told once.
    const std::lock_guard<CProcessLock> lock(GetProcessLock());
    int32_t old = 0;
    // If the control already holds the value, nothing is set and no one is told. If the value
    // cannot be read, the value is set anyway.
    if (CEffectProcess::GetControlValue(index, &old) == kASNoErr && old == value)
        return kASNoErr;
    return CEffectProcess::SetControlValue(index, value);
}

// ---- view hooks: the editor through its bridge ----------------------------------------------

void CNoUIProcess::SetViewPort(GrafPtr port)
{
    // The port is kept before the library is told about it, and a null port is kept as well.
    m_pWindowPort = port;
    CEffectProcess::SetViewPort(port);
    // The view may have gone with the library since it was made.
    CCustomView* pView = CNoUIView::IsLive(m_pView) ? m_pView : nullptr;
    if (port)
    {
        // Without a bridge there is nothing to open, and the view stays inactive.
        if (!m_pCustomUI)
            return;
        m_pCustomUI->Open(GetWindowFromPort(port), 0, 0);
        if (pView)
            pView->SetActive(true);
        return;
    }
    // A null port means the window is going away, so the bridge is closed and the view
    // deactivated.
    if (m_pCustomUI)
        m_pCustomUI->Close();
    if (pView)
        pView->SetActive(false);
}

void CNoUIProcess::ReadViewRect()
{
    // Requires m_pCustomUI; both callers create it first.
    m_pCustomUI->GetRect(&m_ViewRect.left, &m_ViewRect.top, &m_ViewRect.right, &m_ViewRect.bottom);
}

void CNoUIProcess::GetViewRect(Rect* pRect)
{
    // The library may ask for the size before any view exists, so the bridge is made here in that
    // case.
    if (!m_pCustomUI)
        m_pCustomUI = CreateCustomUI(this, m_pAdaptor);
    ReadViewRect();
    if (pRect)
        *pRect = m_ViewRect;
}

void CNoUIProcess::DoIdle()
{
    CEffectProcess::DoIdle();
    if (m_pCustomUI)
        m_pCustomUI->Idle();
}

int32_t CNoUIProcess::UpdateControlView(int32_t index, int32_t value)
{
    // Returns 0 when there is no bridge to show the value.
    return m_pCustomUI ? m_pCustomUI->SetControlValue(index, value) : 0;
}

CCustomView* CNoUIProcess::CreateCustomView()
{
    // m_pView only ever names a child of the newest container.
    m_pView = nullptr;
    bool bMadeBridge = false;
    CNoResourceView* pContainer = nullptr;
    try
    {
        if (!m_pCustomUI)
        {
            m_pCustomUI = CreateCustomUI(this, m_pAdaptor);
            bMadeBridge = true;
        }
        ReadViewRect();
        // For example, a rect of left 0, top 0, right 400, bottom 300 gives width 400 and height
        // 300, and the container gets {0, 0, 300, 400} in top, left, bottom, right order.
        const int16_t width = static_cast<int16_t>(m_ViewRect.right - m_ViewRect.left);
        const int16_t height = static_cast<int16_t>(m_ViewRect.bottom - m_ViewRect.top);
        pContainer = new CNoResourceView;
        pContainer->SetRect(Rect{0, 0, height, width});
        // The child is the view only when it is a CNoUIView; any other child leaves m_pView null,
        // and the container is still returned.
        CCustomView* pChild =
            pContainer->CreateChild(kNoUIViewDescription, m_ViewRect.left, m_ViewRect.top, width, height, kNoUIViewFlags);
        if (auto* pNoUIView = dynamic_cast<CNoUIView*>(pChild))
        {
            m_pView = pNoUIView;
            pNoUIView->SetCustomUI(m_pCustomUI);
        }
        return pContainer;
    }
    catch (...)
    {
        m_pView = nullptr;
        // pContainer is still null if the failure came before it was made, so this delete is
        // harmless then.
        delete pContainer;
        // A bridge made before this call stays, with the views that show it.
        if (bMadeBridge)
        {
            delete m_pCustomUI;
            m_pCustomUI = nullptr;
        }
        return nullptr;
    }
}

// View states are ignored, and 0 is always returned.
int32_t CNoUIProcess::SetControlViewState(int32_t, int16_t, int16_t) { return 0; }

int32_t CNoUIProcess::GetControlAtPoint(Point where, int32_t* pIndex)
{
    // A null out-pointer is the only error. Otherwise *pIndex starts at 0, meaning no control, and
    // keeps that value when there is no bridge.
    if (!pIndex)
        return kASErrBadValue;
    *pIndex = 0;
    if (m_pCustomUI)
        m_pCustomUI->GetControlAtPoint(where.h, where.v, pIndex);
    return 0;
}

// ---- controls --------------------------------------------------------------------------------

void CNoUIProcess::CreateControls()
{
    // Added first, so the bypass is index 1, one below kVTFirstParameterControl.
    AddControl(new CPluginControl_OnOff(kVTBypassControlID, kVTBypassControlName, false, true));
    SetMasterBypassControl(1);

    const int32_t n = m_pEffect ? m_pEffect->GetParameterCount() : 0;
    for (int32_t i = 0; i < n; ++i)
    {
        char szName[32] = {};
        // For example, parameter 0 is named "VT0002", after its control index.
        VTFormatText(szName, sizeof(szName) - 1, "VT%04d", i + kVTFirstParameterControl);
        // Each control starts at the adaptor's current value for its parameter.
        const double d = m_pAdaptor ? m_pAdaptor->getParameter(i) : kNoParameterDefault;
        AddControl(new CPluginControl_LinearGain(VTParameterControlID(i), szName, 0.0, 1.0, kParameterStep, d, true));
    }

    if (m_pAdaptor)
    {
        // The edge is told the channels, rate and 512-sample block size before Prepare is called.
        m_pAdaptor->Edge().SetChannels(GetNumChannels());
        m_pAdaptor->Edge().SetSampleRate(GetSampleRate());
        m_pAdaptor->Edge().SetBlockSize(kVTProcessBlockSize);
        m_pAdaptor->Edge().Prepare(kVTProcessBlockSize);
    }
}

void CNoUIProcess::FollowEffect(void* pRefCon, int32_t lParameter)
{
    auto* p = static_cast<CNoUIProcess*>(pRefCon);
    // -1 covers parameters 0 to getNumParams() - 1; 3 covers only parameter 3, which is control 5.
    // The adaptor is always there, because only the CNoUIProcessAS constructor registers this
    // function, and it does so after making the adaptor.
    const int32_t first = lParameter < 0 ? 0 : lParameter;
    const int32_t end = lParameter < 0 ? p->m_pAdaptor->getNumParams() : lParameter + 1;
    for (int32_t i = first; i < end; ++i)
        p->RecordControl(i + kVTFirstParameterControl, NormalizedToControlValue(p->m_pAdaptor->getParameter(i)));
}

void* CNoUIProcess::QueryPlugInInterface(OSType id)
{
    // Null for any other ID, and also when there is no adaptor.
    return id == kVTEffectRecordInterface && m_pAdaptor ? m_pAdaptor->getAeffect() : nullptr;
}

// ---- CNoUIProcessAS --------------------------------------------------------------------------

CNoUIProcessAS::CNoUIProcessAS(CFilterWrap* pEffect) : m_lLastHostValue(0), m_bHostValueSeen(false)
{
    VT_ASSERT(pEffect);
    m_pEffect = pEffect;
    m_pAdaptor = new CEffect(nullptr, pEffect);
    // The refcon is cast to CNoUIProcess* here because FollowEffect casts it back to that type.
    // With multiple inheritance, the pointer must have that exact base to match.
    m_pAdaptor->SetOwner(&CNoUIProcess::FollowEffect, static_cast<CNoUIProcess*>(this), &GetProcessLock());
}

namespace
{

// The connection's samples the count asks for, when the buffer is there and holds them.
bool Holds(const ASConnection& c, int32_t n) { return c.pBuffer && n <= c.lBufferSize; }

void CopyUnlessSame(float* pOut, const float* pIn, int32_t n)
{
    // memmove allows overlapping buffers, and the copy is skipped when they are the same buffer.
    if (pOut != pIn)
        std::memmove(pOut, pIn, sizeof(float) * static_cast<size_t>(n));
}

}

int32_t CNoUIProcessAS::ProcessAudio(bool bypass)
{
    ASConnection* in0 = GetInputConnection(0);
    ASConnection* in1 = GetInputConnection(1);
    ASConnection* out0 = GetOutputConnection(0);
    ASConnection* out1 = GetOutputConnection(1);

    // Everything is checked before anything changes: a render that cannot run touches nothing.
    const bool bStereo = in0 && in1 && out0 && out1;
    // At least one input and one output are needed. If only one channel of a pair exists, the
    // block is treated as mono.
    if (!bStereo && !(in0 && out0))
        return 0;
    // The first input sets the block length, and any stereo input must match it.
    const int32_t n = in0->lSampleCount;
    if (n <= 0 || !Holds(*in0, n) || !Holds(*out0, n))
        return 0;
    if (bStereo && (in1->lSampleCount != n || !Holds(*in1, n) || !Holds(*out1, n)))
        return 0;

    const int32_t h = GetHostValue();
    // The first call only records the host value. A later change resets the effect's state before
    // this block.
    if (!m_bHostValueSeen || h != m_lLastHostValue)
    {
        if (m_bHostValueSeen)
            m_pAdaptor->Edge().Reset();
        m_bHostValueSeen = true;
        m_lLastHostValue = h;
    }

    if (bypass)
    {
        CopyUnlessSame(out0->pBuffer, in0->pBuffer, n);
        if (bStereo)
            CopyUnlessSame(out1->pBuffer, in1->pBuffer, n);
    }
    else
    {
        const float r = in0->fSampleRate;
        // Written as !(==) so that the NaN starting value differs from every rate, and the first
        // render always sets the rate.
        if (!(r == m_fLastSampleRate))
        {
            m_fLastSampleRate = r;
            m_pAdaptor->setSampleRate(r);
        }
        // Replacing, so outputs that are the inputs carry the processed signal. A stereo-only
        // effect gets its second channel from the host edge.
        float* apIn[2] = {in0->pBuffer, bStereo ? in1->pBuffer : nullptr};
        float* apOut[2] = {out0->pBuffer, bStereo ? out1->pBuffer : nullptr};
        const int32_t lChannels = bStereo ? 2 : 1;
        m_pAdaptor->setNumInputs(lChannels);
        m_pAdaptor->setNumOutputs(lChannels);
        // The effect sees one or two channels to match the connections, processing replaces the
        // outputs, and a mono block passes null second buffers.
        m_pAdaptor->processReplacing(apIn, apOut, n);
    }

    // The input is marked used up and the output filled with n samples. The result is n, or 0 for
    // a block that was not rendered.
    out0->lSampleCount = n;
    in0->lSampleCount = 0;
    if (bStereo)
    {
        out1->lSampleCount = n;
        in1->lSampleCount = 0;
    }
    return n;
}
