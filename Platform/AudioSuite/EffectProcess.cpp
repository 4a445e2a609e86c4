// Effect processes: their controls, the controls chunk, and the connections of offline rendering.
#include <cstring>
#include <mutex>
#include <thread>

#include "Base/vtbase.h"
#include "Platform/AudioSuite/PlugInLibrary.h"

namespace
{

// sizeof counts the terminating NUL, so the name takes its length plus one byte in the chunk.
constexpr size_t kChunkNameBytes = sizeof("Complete Controls State");
// Each entry is a 32-bit control ID followed by a 32-bit value.
constexpr size_t kChunkEntryBytes = 8;

// Most significant byte first: 0x01020304 is written as 01 02 03 04.
void PutBig32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

uint32_t GetBig32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

// The host's calls reach the hooks; nothing the plug-in throws goes back to the host.
template <class Call>
int32_t Guarded(Call call)
{
    // A CDAEError gives its own code and anything else gives kASErrUnexpected, so the host always
    // receives a status.
    try
    {
        return call();
    }
    catch (const CDAEError& e)
    {
        return e.GetErrorCode();
    }
    catch (...)
    {
        return kASErrUnexpected;
    }
}

}

// ---- effect processes ------------------------------------------------------------------------

CEffectProcess::CEffectProcess() { VTASCountLiveObject(1); }

CEffectProcess::~CEffectProcess() { VTASCountLiveObject(-1); }

// Here it only passes the value on to SetControlValue, which checks and stores it.
int32_t CEffectProcess::ApplyControlValue(int32_t index, int32_t value) { return SetControlValue(index, value); }

int32_t CEffectProcess::GetControlValue(int32_t index, int32_t* pValue)
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    // Controls are numbered from 1, so control 1 sits in slot 0.
    return ReadControl(index, pValue, [&] { return m_Values[static_cast<size_t>(index - 1)]; });
}

int32_t CEffectProcess::GetControlDefaultValue(int32_t index, int32_t* pValue)
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    return ReadControl(index, pValue, [&] { return m_Controls[static_cast<size_t>(index - 1)]->GetDefaultValue(); });
}

void CEffectProcess::GetViewRect(Rect* pRect)
{
    if (pRect)
        *pRect = Rect{0, 0, 0, 0};
}

int32_t CEffectProcess::UpdateControlView(int32_t, int32_t) { return kASNoErr; }

int32_t CEffectProcess::SetControlViewState(int32_t, int16_t, int16_t) { return kASNoErr; }

int32_t CEffectProcess::GetControlAtPoint(Point, int32_t* pIndex)
{
    if (pIndex)
        *pIndex = 0;
    return kASNoErr;
}

int32_t CEffectProcess::SetSampleRate(uint32_t dwRate)
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    // VTHostSampleRate decides which rates are accepted. On refusal the old rate stays.
    if (!VTHostSampleRate(dwRate))
        return kASErrBadSetting;
    m_dwSampleRate = dwRate;
    return kASNoErr;
}

int32_t CEffectProcess::SetNumChannels(uint32_t dwChannels)
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    // Only mono and stereo are accepted. 0 or 3 gives kASErrBadSetting and leaves the count as it
    // was.
    if (dwChannels < 1 || dwChannels > 2)
        return kASErrBadSetting;
    m_dwChannels = dwChannels;
    return kASNoErr;
}

void CEffectProcess::SetHostNotifier(ASHostNotifier pfn, void* pRefCon)
{
    // Held as the mutex alone: this call tells nothing. It waits for another thread telling the
    // notifier it replaces, unless it runs inside a hold of the lock, which a wait cannot let go.
    std::unique_lock<std::recursive_mutex> lock(m_Lock.m_Mutex);
    // A teller on this same thread would never finish while this call waits, so it is let through
    // too.
    m_Told.wait(lock, [&] { return !m_bTelling || m_TellingThread == std::this_thread::get_id() || m_Lock.m_lDepth > 0; });
    // TellAndUnlock reads these under the mutex before each batch, so a new notifier takes effect
    // from the next batch.
    m_pfnNotify = pfn;
    m_pNotifyRefCon = pRefCon;
}

CCustomView* CEffectProcess::HostCreateView()
{
    // The view lock is taken first and then the process lock, the same order as in the other view
    // calls.
    const std::lock_guard<std::recursive_mutex> view(m_ViewLock);
    const std::lock_guard<CProcessLock> lock(m_Lock);
    CCustomView* pView = nullptr;
    // If CreateCustomView throws, pView stays null, so the old view is dropped and null is
    // returned.
    Guarded([&] {
        pView = CreateCustomView();
        return kASNoErr;
    });
    // The old view goes only now, so that the plug-in's pointers moved on to the new one first.
    m_pView.reset(pView);
    return pView;
}

int32_t CEffectProcess::HostSetViewPort(GrafPtr port)
{
    const std::lock_guard<std::recursive_mutex> view(m_ViewLock);
    const std::lock_guard<CProcessLock> lock(m_Lock);
    // Attaching a port needs a view. Detaching with null is allowed without one.
    if (port && !m_pView)
        return kASErrBadValue;
    return Guarded([&] {
        SetViewPort(port);
        return kASNoErr;
    });
}

int32_t CEffectProcess::HostGetViewRect(Rect* pRect)
{
    const std::lock_guard<std::recursive_mutex> view(m_ViewLock);
    const std::lock_guard<CProcessLock> lock(m_Lock);
    if (!pRect)
        return kASErrBadValue;
    return Guarded([&] {
        GetViewRect(pRect);
        return kASNoErr;
    });
}

void CEffectProcess::HostIdle()
{
    // The view's lock only: idle may wait on the host, which may wait on a call of another thread.
    const std::lock_guard<std::recursive_mutex> view(m_ViewLock);
    // Exceptions from DoIdle are dropped, since there is no status to return.
    Guarded([&] {
        DoIdle();
        return kASNoErr;
    });
}

int32_t CEffectProcess::HostGetControlAtPoint(Point where, int32_t* pIndex)
{
    const std::lock_guard<std::recursive_mutex> view(m_ViewLock);
    const std::lock_guard<CProcessLock> lock(m_Lock);
    if (!pIndex)
        return kASErrBadValue;
    return Guarded([&] { return GetControlAtPoint(where, pIndex); });
}

CCustomView* CEffectProcess::HostGetView() const
{
    const std::lock_guard<std::recursive_mutex> view(m_ViewLock);
    const std::lock_guard<CProcessLock> lock(m_Lock);
    return m_pView.get();
}

void CEffectProcess::HostCloseView()
{
    const std::lock_guard<std::recursive_mutex> view(m_ViewLock);
    const std::lock_guard<CProcessLock> lock(m_Lock);
    // The port is detached while the view still exists.
    if (m_pPort)
        HostSetViewPort(nullptr);
    m_pView.reset();
}

int32_t CEffectProcess::Initialize()
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    // A second call does nothing, so controls are created only once.
    if (m_bInitialized)
        return kASNoErr;
    const int32_t result = Guarded([this] {
        CreateControls();
        return kASNoErr;
    });
    if (result != kASNoErr)
    {
        // A later attempt starts from no controls.
        m_Controls.clear();
        m_Values.clear();
        m_EditNesting.clear();
        // The bypass index is reset along with the controls, so no stale index survives a failed
        // attempt.
        SetMasterBypassControl(0);
        return result;
    }
    m_bInitialized = true;
    return kASNoErr;
}

int32_t CEffectProcess::GetNumControls() const
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    return static_cast<int32_t>(m_Controls.size());
}

int32_t CEffectProcess::GetMasterBypassControl() const
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    return m_lMasterBypass;
}

const CPluginControl* CEffectProcess::GetControl(int32_t index) const
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    // The control stays owned by the process, and the lock covers only the lookup.
    return IsControl(index) ? m_Controls[static_cast<size_t>(index - 1)].get() : nullptr;
}

int32_t CEffectProcess::HostSetControlValue(int32_t index, int32_t value)
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    // Each host entry point takes the lock and catches, then calls ApplyControlValue.
    return Guarded([&] { return ApplyControlValue(index, value); });
}

int32_t CEffectProcess::HostGetControlValue(int32_t index, int32_t* pValue)
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    return Guarded([&] { return GetControlValue(index, pValue); });
}

int32_t CEffectProcess::HostGetControlDefaultValue(int32_t index, int32_t* pValue)
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    return Guarded([&] { return GetControlDefaultValue(index, pValue); });
}

int32_t CEffectProcess::GetControlsChunk(void* pData, int32_t* pSize)
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    if (!pSize)
        return kASErrBadValue;
    if (!m_bInitialized)
        return kASErrNotInitialized;
    uint32_t dwCount = 0;
    // The bypass control is left out of the chunk. With 5 controls and bypass at 1, dwCount is 4.
    for (int32_t i = 1; i <= GetNumControls(); ++i)
        if (i != m_lMasterBypass)
            ++dwCount;
    // Name bytes, a 4-byte count, then 8 bytes per entry: 4 entries take kChunkNameBytes + 36.
    const size_t cb = kChunkNameBytes + 4 + kChunkEntryBytes * dwCount;
    // A null buffer asks only for the size.
    if (!pData)
    {
        *pSize = static_cast<int32_t>(cb);
        return kASNoErr;
    }
    // A negative size counts as too small.
    if (*pSize < 0 || static_cast<size_t>(*pSize) < cb)
        return kASErrSmallBuffer;
    unsigned char* p = static_cast<unsigned char*>(pData);
    std::memcpy(p, kASControlsChunkName, kChunkNameBytes);
    p += kChunkNameBytes;
    PutBig32(p, dwCount);
    p += 4;
    for (int32_t i = 1; i <= GetNumControls(); ++i)
    {
        if (i == m_lMasterBypass)
            continue;
        PutBig32(p, m_Controls[static_cast<size_t>(i - 1)]->GetID());
        // The value's two's-complement bits are written, so -1 becomes FF FF FF FF.
        PutBig32(p + 4, static_cast<uint32_t>(m_Values[static_cast<size_t>(i - 1)]));
        p += kChunkEntryBytes;
    }
    *pSize = static_cast<int32_t>(cb);
    return kASNoErr;
}

int32_t CEffectProcess::SetControlsChunk(const void* pData, int32_t size)
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    if (!m_bInitialized)
        return kASErrNotInitialized;
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    if (!p || size < 0 || static_cast<size_t>(size) < kChunkNameBytes + 4 ||
        std::memcmp(p, kASControlsChunkName, kChunkNameBytes) != 0)
        return kASErrBadChunk;
    // Held in 64 bits so that 8 times the count cannot overflow before the size check.
    const uint64_t qwCount = GetBig32(p + kChunkNameBytes);
    // The chunk must be exactly as long as its count says. An extra or missing byte rejects it
    // before any value is applied.
    if (static_cast<uint64_t>(size) != kChunkNameBytes + 4 + kChunkEntryBytes * qwCount)
        return kASErrBadChunk;
    p += kChunkNameBytes + 4;
    int32_t result = kASNoErr;
    for (uint64_t n = 0; n < qwCount; ++n, p += kChunkEntryBytes)
    {
        const OSType id = GetBig32(p);
        const int32_t value = static_cast<int32_t>(GetBig32(p + 4));
        // Entries match controls by ID, not by position. An ID matching no control, or only the
        // bypass, is skipped, and only the first control with that ID is set.
        for (int32_t i = 1; i <= GetNumControls(); ++i)
        {
            if (i == m_lMasterBypass || m_Controls[static_cast<size_t>(i - 1)]->GetID() != id)
                continue;
            const int32_t r = Guarded([&] { return ApplyControlValue(i, value); });
            // The first failing status is kept, and later entries are still applied.
            if (result == kASNoErr)
                result = r;
            break;
        }
    }
    return result;
}

int32_t CEffectProcess::AddControl(CPluginControl* pControl)
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    // The process owns the control from here on.
    std::unique_ptr<CPluginControl> p(pControl);
    if (!p)
        return kASErrBadValue;
    // The three vectors grow together, so slot i-1 of each belongs to control i.
    m_Values.push_back(p->GetDefaultValue());
    m_EditNesting.push_back(0);
    m_Controls.push_back(std::move(p));
    return kASNoErr;
}

void CEffectProcess::SetMasterBypassControl(int32_t index)
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    m_lMasterBypass = index;
    // Recomputed from the stored value, so choosing a bypass control that is already on turns
    // bypass on.
    m_bMasterBypassOn = IsControl(index) && m_Values[static_cast<size_t>(index - 1)] != 0;
}

int32_t CEffectProcess::CheckControlValue(int32_t index, int32_t value) const
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    if (!IsControl(index))
        return kASErrBadIndex;
    return m_Controls[static_cast<size_t>(index - 1)]->IsValidValue(value) ? kASNoErr : kASErrBadValue;
}

int32_t CEffectProcess::SetControlValue(int32_t index, int32_t value)
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    // A rejected index or value changes nothing and queues nothing.
    const int32_t result = CheckControlValue(index, value);
    if (result != kASNoErr)
        return result;
    m_Values[static_cast<size_t>(index - 1)] = value;
    if (index == m_lMasterBypass)
        m_bMasterBypassOn = value != 0;
    // Two outcalls are queued. The one marked true updates the control's view, and the one queued
    // through Notify goes to the host's notifier. Both go out when the outermost hold of the lock
    // is released.
    m_Outcalls.push_back({true, kASNoteControlChanged, index, value});
    Notify(kASNoteControlChanged, index, value);
    return kASNoErr;
}

int32_t CEffectProcess::BeginEdit(int32_t index)
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    if (!IsControl(index))
        return kASErrBadIndex;
    // Nested begins on one control notify only once: begin, begin, end, end sends one begin and
    // one end.
    if (m_EditNesting[static_cast<size_t>(index - 1)]++ == 0)
        Notify(kASNoteBeginEdit, index, 0);
    return kASNoErr;
}

int32_t CEffectProcess::EndEdit(int32_t index)
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    if (!IsControl(index))
        return kASErrBadIndex;
    int32_t& nesting = m_EditNesting[static_cast<size_t>(index - 1)];
    // An end without a begin is no edit.
    if (nesting == 0)
        return kASErrBadValue;
    if (--nesting == 0)
        Notify(kASNoteEndEdit, index, 0);
    return kASNoErr;
}

void CEffectProcess::Notify(ASHostNote note, int32_t index, int32_t value)
{
    const std::lock_guard<CProcessLock> lock(m_Lock);
    // Nothing reaches the host here. The note waits in m_Outcalls until the outermost unlock.
    m_Outcalls.push_back({false, note, index, value});
}

void CProcessLock::unlock()
{
    // Only the release of the outermost hold sends the queued outcalls. Inner releases just drop
    // one recursion of the mutex.
    if (--m_lDepth > 0)
        m_Mutex.unlock();
    else
        m_Process.TellAndUnlock();
}

void CEffectProcess::TellAndUnlock()
{
    std::recursive_mutex& mutex = m_Lock.m_Mutex;
    // A thread telling already tells these after its own, so the host hears the changes in order.
    if (m_bTelling || m_Outcalls.empty())
    {
        mutex.unlock();
        return;
    }
    m_bTelling = true;
    // Lets SetHostNotifier, when called from this thread's notifier, pass its wait.
    m_TellingThread = std::this_thread::get_id();
    std::vector<Outcall> told;
    while (!m_Outcalls.empty())
    {
        // The swap takes the whole batch and leaves m_Outcalls empty for calls made while the
        // mutex is released.
        told.swap(m_Outcalls);
        // Read under the mutex, so each batch uses one notifier even if SetHostNotifier runs in
        // the meantime.
        const ASHostNotifier pfn = m_pfnNotify;
        void* const pRefCon = m_pNotifyRefCon;
        // Outcalls go out without the mutex, so a notifier or view may call back into the process.
        // Whatever they queue is sent in the next round of the loop.
        mutex.unlock();
        for (const Outcall& o : told)
        {
            if (o.bView)
            {
                // View updates take the view lock, so they don't run alongside the host's view
                // calls.
                const std::lock_guard<std::recursive_mutex> view(m_ViewLock);
                Guarded([&] { return UpdateControlView(o.index, o.value); });
            }
            else if (pfn)
                Guarded([&] { return pfn(pRefCon, o.note, o.index, o.value), kASNoErr; });
        }
        told.clear();
        // Relocked before m_Outcalls is tested again.
        mutex.lock();
    }
    m_bTelling = false;
    // Wakes SetHostNotifier calls waiting for this telling to end.
    m_Told.notify_all();
    mutex.unlock();
}

// ---- AudioSuite processes --------------------------------------------------------------------

CEffectProcessAS::CEffectProcessAS() = default;

CEffectProcessAS::~CEffectProcessAS() = default;

int32_t CEffectProcessAS::Connect(ASConnection (&side)[kMaxConnections], bool (&connected)[kMaxConnections], int32_t n,
                                  const ASConnection& connection)
{
    // Both checks run before anything is stored, so a rejected call leaves the slot as it was.
    if (n < 0 || n >= kMaxConnections)
        return kASErrBadIndex;
    if (connection.lBufferSize < 0)
        return kASErrBadValue;
    // A later connection to the same slot replaces the earlier one.
    side[n] = connection;
    connected[n] = true;
    return kASNoErr;
}

int32_t CEffectProcessAS::ConnectInput(int32_t n, const ASConnection& connection)
{
    return Connect(m_Inputs, m_bInputConnected, n, connection);
}

int32_t CEffectProcessAS::ConnectOutput(int32_t n, const ASConnection& connection)
{
    return Connect(m_Outputs, m_bOutputConnected, n, connection);
}

int32_t CEffectProcessAS::Disconnect(bool bInput, int32_t n)
{
    if (n < 0 || n >= kMaxConnections)
        return kASErrBadIndex;
    (bInput ? m_bInputConnected : m_bOutputConnected)[n] = false;
    return kASNoErr;
}

int32_t CEffectProcessAS::RenderAudio(bool bypass)
{
    try
    {
        // An active master bypass control also forces bypass.
        return ProcessAudio(bypass || IsMasterBypassOn());
    }
    catch (...)
    {
        // Any exception is caught here and 0 is returned.
        return 0;
    }
}

ASConnection* CEffectProcessAS::GetInputConnection(int32_t n)
{
    // Null for an index out of range or a slot not connected, including one disconnected after
    // connecting.
    return n >= 0 && n < kMaxConnections && m_bInputConnected[n] ? &m_Inputs[n] : nullptr;
}

ASConnection* CEffectProcessAS::GetOutputConnection(int32_t n)
{
    return n >= 0 && n < kMaxConnections && m_bOutputConnected[n] ? &m_Outputs[n] : nullptr;
}
