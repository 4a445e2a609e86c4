/*
 * Implements the common effect base: a reference-counted object with its own critical region, a
 * current preset of float values and a table of stored presets. A value change either activates at
 * once or is deferred. SetParameter, SetPreset and Copy each end in ActivatePreset, which derived
 * effects override to redesign. StoreParameter only marks a design pending, which DesignPending or
 * Redesign carries out later. Preset tables are changed by allocating a new array and copying into
 * it, so a failed allocation leaves the old table and its count untouched.
 */
#include "Common/filter.h"

#include <bit>
#include <cstring>
#include <new>

// ---- CFilterPreset ---------------------------------------------------------------------------

CFilterPreset::CFilterPreset() : m_pfParams(nullptr), m_lParamCount(0)
{
    SetName("Init");
}

CFilterPreset::~CFilterPreset()
{
    delete[] m_pfParams;
}

bool CFilterPreset::Init(int32_t n)
{
    delete[] m_pfParams;
    m_pfParams = nullptr;
    m_lParamCount = 0;
    if (n <= 0)
        return true;
    // The () zero-initialises the array, so every value starts at 0.0.
    m_pfParams = new (std::nothrow) float[n]();
    if (!m_pfParams)
        return false;
    m_lParamCount = n;
    return true;
}

float CFilterPreset::GetParameter(int32_t i) const
{
    // Out-of-range indices read 0.0 rather than failing, and SetParameter ignores them likewise.
    return (i >= 0 && i < m_lParamCount) ? m_pfParams[i] : 0.0f;
}

void CFilterPreset::SetParameter(int32_t i, float v)
{
    if (i >= 0 && i < m_lParamCount)
        m_pfParams[i] = v;
}

bool CFilterPreset::AddParameter()
{
    // The appended value is 0.0, and the others keep their places, copied from the old array
    // before it is freed.
    float* pfNew = new (std::nothrow) float[m_lParamCount + 1]();
    if (!pfNew)
        return false;
    if (m_lParamCount)
        std::memcpy(pfNew, m_pfParams, sizeof(float) * m_lParamCount);
    delete[] m_pfParams;
    m_pfParams = pfNew;
    ++m_lParamCount;
    return true;
}

bool CFilterPreset::RemoveParameter()
{
    // With one value or none, the record becomes empty. Otherwise the last value is dropped, and
    // the copy overwrites the whole new array.
    if (m_lParamCount <= 1)
        return Init(0);
    float* pfNew = new (std::nothrow) float[m_lParamCount - 1];
    if (!pfNew)
        return false;
    std::memcpy(pfNew, m_pfParams, sizeof(float) * (m_lParamCount - 1));
    delete[] m_pfParams;
    m_pfParams = pfNew;
    --m_lParamCount;
    return true;
}

bool CFilterPreset::CopyPreset(const CFilterPreset* pSource)
{
    // A null source fails, and copying a record onto itself succeeds without doing anything.
    if (!pSource || pSource == this)
        return pSource != nullptr;
    // The array is reallocated only when the counts differ, so copying between records of equal
    // size never allocates and cannot fail. If the reallocation fails, the name is left unchanged.
    if (m_lParamCount != pSource->GetParameterCount() && !Init(pSource->GetParameterCount()))
        return false;
    VT_ASSERT(m_lParamCount == pSource->GetParameterCount());
    if (m_lParamCount)
        std::memcpy(m_pfParams, pSource->m_pfParams, sizeof(float) * m_lParamCount);
    SetName(pSource->m_szName);
    return true;
}

void CFilterPreset::SetName(const char* pszName)
{
    VTCopyText(m_szName, pszName, kVTMaxPresetNameChars);
}

// ---- CFilter ----------------------------------------------------------------------------------

std::atomic<int32_t> CFilter::m_slAllocated{0};

CFilter::CFilter()
    : m_pTempo(nullptr),
      m_dwSampleRate(48000),
      m_fSampleRate(48000.0f),
      m_dwBlockSize(512),
      m_dwChannels(2),
      m_lPreset(0),
      m_pPresets(nullptr),
      m_lPresetCount(0),
      m_CriticalRegion(nullptr),
      m_lRefCount(1),
      m_bDesignPending(false)
{
    // An object without its region could not lock, so construction fails with bad_alloc instead.
    if (MPCreateCriticalRegion(&m_CriticalRegion) != noErr)
        throw std::bad_alloc();
    m_CurrentPreset.Init(0);
    ++m_slAllocated;
}

CFilter::~CFilter()
{
    --m_slAllocated;
    MPDeleteCriticalRegion(m_CriticalRegion);
    delete[] m_pPresets;
}

int32_t CFilter::QueryInterface(const _GUID& iid, void** ppv)
{
    if (!ppv)
        return VT_E_NOINTERFACE;
    // Each of the three identities hands out the same IAudioEffect pointer with one reference
    // added; any other identity clears *ppv.
    if (iid == IID_IUnknown || iid == IID_Object || iid == IID_AudioEffect)
    {
        *ppv = static_cast<IAudioEffect*>(this);
        AddRef();
        return VT_S_OK;
    }
    *ppv = nullptr;
    return VT_E_NOINTERFACE;
}

int32_t CFilter::AddRef()
{
    CFilterLock lock(this);
    return ++m_lRefCount;
}

int32_t CFilter::Release()
{
    // The count is kept in a local so that the return does not read the object after it has been
    // deleted.
    int32_t lCount;
    {
        CFilterLock lock(this);
        lCount = --m_lRefCount;
    }
    // Only the release that produced 0 destroys, and it does so outside the region it owns.
    if (lCount == 0)
        delete this;
    return lCount;
}

IObject* CFilter::Clone() { return nullptr; }
IObject* CFilter::Create() { return nullptr; }
const char* CFilter::GetName() { return "CFilter"; }
void CFilter::Walk(int32_t) {}

void CFilter::GetEffectName(char* pszName)
{
    VTCopyText(pszName, "Stinkin' no name filter", kVTMaxEffectNameChars);
}

int32_t CFilter::GetUniqueID() { return 0; }

int32_t CFilter::GetParameterCount() { return m_CurrentPreset.GetParameterCount(); }

void CFilter::GetParameterLabel(int32_t, char*) {}
void CFilter::GetParameterDisplay(int32_t, char*) {}
void CFilter::GetParameterName(int32_t, char*) {}

bool CFilter::ProcessBlock(float**, float**, uint32_t, bool) { return false; }
bool CFilter::Reset() { return false; }
void CFilter::StartProcess() {}
void CFilter::StopProcess() {}
// Delete ignores the reference count and destroys the object at once.
void CFilter::Delete() { delete this; }
void CFilter::ActivatePreset() {}

void CFilter::SetParameter(int32_t lParamID, float fValue)
{
    CFilterLock lock(this);
    m_CurrentPreset.SetParameter(lParamID, fValue);
    // Each set activates the whole preset. StoreParameter exists for callers that set many values
    // before a single design.
    ActivatePreset();
}

bool CFilter::StoreParameter(int32_t lParamID, float fValue)
{
    CFilterLock lock(this);
    // Values are compared by their bits, so 0.0 and -0.0 count as different, while a NaN stored
    // again with the same bits counts as equal.
    if (lParamID < 0 || lParamID >= m_CurrentPreset.GetParameterCount() ||
        std::bit_cast<uint32_t>(m_CurrentPreset.GetParameter(lParamID)) == std::bit_cast<uint32_t>(fValue))
        return false;
    m_CurrentPreset.SetParameter(lParamID, fValue);
    m_bDesignPending = true;
    return true;
}

void CFilter::DesignPending()
{
    CFilterLock lock(this);
    if (m_bDesignPending)
        Redesign();
}

void CFilter::Redesign()
{
    CFilterLock lock(this);
    // Redesign always designs and clears the pending flag, whether or not anything was stored.
    m_bDesignPending = false;
    ActivatePreset();
}

float CFilter::GetParameter(int32_t lParamID)
{
    CFilterLock lock(this);
    return m_CurrentPreset.GetParameter(lParamID);
}

bool CFilter::SetSampleRate(uint32_t dwSampleRate)
{
    // A rate of 0 would make every design divide by zero; the previous rate stays.
    if (dwSampleRate == 0)
        return false;
    // The rate is kept both as an integer and as a float. No design runs here, so an effect that
    // needs one does it in its own override.
    m_dwSampleRate = dwSampleRate;
    m_fSampleRate = static_cast<float>(dwSampleRate);
    return false;
}

bool CFilter::SetChannels(uint32_t dwChannels)
{
    m_dwChannels = dwChannels;
    return false;
}

bool CFilter::SetBlockSize(uint32_t dwBlockSize)
{
    m_dwBlockSize = dwBlockSize;
    return false;
}

bool CFilter::Copy(IAudioEffect* pSource)
{
    CFilter* pFilter = dynamic_cast<CFilter*>(pSource);
    // Only another CFilter can be copied; anything else fails.
    return pFilter ? Copy(pFilter) : false;
}

bool CFilter::Copy(CFilter* pSource)
{
    if (!pSource)
        return false;
    if (pSource == this)
        return true;
    // These calls go through the virtual setters before the lock, so a derived effect's own
    // handling of rate, channels and block size runs. Only the current preset is copied, not the
    // stored preset table.
    SetSampleRate(pSource->m_dwSampleRate);
    SetChannels(pSource->m_dwChannels);
    SetBlockSize(pSource->m_dwBlockSize);
    CFilterLock lock(this);
    if (!m_CurrentPreset.CopyPreset(&pSource->m_CurrentPreset))
        return false;
    // Activation happens only after the values were copied successfully.
    ActivatePreset();
    return true;
}

void CFilter::SetTempoReference(double* pTempo) { m_pTempo = pTempo; }

// ---- presets -----------------------------------------------------------------------------------

CFilterPreset* CFilter::NewPresetTable(int32_t n)
{
    // For n <= 0 this gives null, which callers use as the empty table.
    return n > 0 ? new (std::nothrow) CFilterPreset[n] : nullptr;
}

int32_t CFilter::AddPreset(const char* pszName)
{
    // A new table one record longer is filled by copies, so on any failure the old table stays as
    // it was and -1 is returned.
    CFilterPreset* pTable = NewPresetTable(m_lPresetCount + 1);
    if (!pTable)
        return -1;
    bool bOk = true;
    for (int32_t i = 0; i < m_lPresetCount && bOk; ++i)
        bOk = pTable[i].CopyPreset(&m_pPresets[i]);
    CFilterPreset& rNew = pTable[m_lPresetCount];
    // The new record gets one 0.0 value per current parameter. For example, three presets of 5
    // values become four, the fourth all zeros, and 3 is returned.
    bOk = bOk && rNew.Init(GetParameterCount());
    if (!bOk)
    {
        delete[] pTable;
        return -1;
    }
    rNew.SetName(pszName);
    delete[] m_pPresets;
    m_pPresets = pTable;
    return m_lPresetCount++;
}

void CFilter::SetPreset(int32_t lPreset)
{
    CFilterLock lock(this);
    if (!IsValidPreset(lPreset))
        return;
    // The index is taken even when the copy fails, but the effect is activated only when the copy
    // succeeded.
    m_lPreset = lPreset;
    if (m_CurrentPreset.CopyPreset(&m_pPresets[lPreset]))
        ActivatePreset();
}

void CFilter::RemovePreset(int32_t lPreset)
{
    if (!IsValidPreset(lPreset))
        return;
    CFilterPreset* pTable = nullptr;
    // Removing the only preset leaves a null table and a count of 0. Otherwise every record but
    // lPreset is copied, in order, into a table one shorter: removing 1 from [A, B, C] gives [A,
    // C].
    if (m_lPresetCount > 1)
    {
        pTable = NewPresetTable(m_lPresetCount - 1);
        if (!pTable)
            return;
        for (int32_t i = 0, j = 0; i < m_lPresetCount; ++i)
        {
            if (i == lPreset)
                continue;
            if (!pTable[j++].CopyPreset(&m_pPresets[i]))
            {
                delete[] pTable;
                return;
            }
        }
    }
    delete[] m_pPresets;
    m_pPresets = pTable;
    --m_lPresetCount;
}

bool CFilter::CreatePreset(int32_t n, const char* pszName, const float* pfValues)
{
    if (!IsValidPreset(n))
        return false;
    CFilterPreset& rPreset = m_pPresets[n];
    rPreset.SetName(pszName);
    // pfValues must hold GetParameterCount() values; indices beyond the record's own count are
    // ignored by SetParameter.
    if (pfValues)
        for (int32_t i = 0; i < GetParameterCount(); ++i)
            rPreset.SetParameter(i, pfValues[i]);
    return true;
}

void CFilter::SetPresetCount(int32_t n)
{
    // The table is replaced wholesale by n records named "Init", each holding GetParameterCount()
    // zeros. n <= 0 empties it, and any allocation failure keeps the old table.
    CFilterPreset* pTable = NewPresetTable(n);
    if (n > 0)
    {
        if (!pTable)
            return;
        for (int32_t i = 0; i < n; ++i)
            if (!pTable[i].Init(GetParameterCount()))
            {
                delete[] pTable;
                return;
            }
    }
    delete[] m_pPresets;
    m_pPresets = pTable;
    m_lPresetCount = n > 0 ? n : 0;
}

void CFilter::WritePreset(int32_t n)
{
    // Stores the current values and name into slot n, resizing that record when the counts differ.
    if (IsValidPreset(n))
        m_pPresets[n].CopyPreset(&m_CurrentPreset);
}

void CFilter::SetPresetName(const char* pszName) { m_CurrentPreset.SetName(pszName); }

bool CFilter::SetPresetName(int32_t n, const char* pszName)
{
    if (!IsValidPreset(n))
        return false;
    m_pPresets[n].SetName(pszName);
    return true;
}

void CFilter::GetPresetName(char* pszOut)
{
    VTCopyText(pszOut, m_CurrentPreset.GetName(), kVTMaxPresetNameChars);
}

bool CFilter::GetPresetNameIndexed(int32_t n, char* pszOut)
{
    if (!IsValidPreset(n))
        return false;
    VTCopyText(pszOut, m_pPresets[n].GetName(), kVTMaxPresetNameChars);
    return true;
}

bool CFilter::SetPresetParameter(int32_t p, int32_t i, float v)
{
    if (!IsValidPreset(p))
        return false;
    m_pPresets[p].SetParameter(i, v);
    return true;
}

float CFilter::GetPresetParameterIndexed(int32_t p, int32_t i)
{
    // An invalid preset index, or a parameter index outside that preset, reads 0.0.
    return IsValidPreset(p) ? m_pPresets[p].GetParameter(i) : 0.0f;
}
