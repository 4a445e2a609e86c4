// The effect base every effect and filter building block derives from, and its preset record.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "Common/audioeffect.h"
#include "Base/vtbase.h"
#include "Platform/MP/Multiprocessing.h"

class CFilterPreset
{
public:
    CFilterPreset();
    ~CFilterPreset();
    CFilterPreset(const CFilterPreset&) = delete;
    CFilterPreset& operator=(const CFilterPreset&) = delete;

    // Resizes to n values of 0.0 (none for n <= 0). False when the values cannot be allocated,
    // which leaves the record without values.
    bool Init(int32_t n);
    float GetParameter(int32_t i) const;
    void SetParameter(int32_t i, float v);
    // Both keep the previous values when the new array cannot be allocated.
    bool AddParameter();
    bool RemoveParameter();
    int32_t GetParameterCount() const { return m_lParamCount; }
    bool CopyPreset(const CFilterPreset* pSource);

    void SetName(const char* pszName);
    const char* GetName() const { return m_szName; }

    char m_szName[kVTMaxPresetNameChars + 1];
    float* m_pfParams;
    int32_t m_lParamCount;
};

class CFilter : public IAudioEffect, public CSource
{
public:
    CFilter();
    ~CFilter() override;

    // IUnknown
    int32_t QueryInterface(const _GUID& iid, void** ppv) override;
    int32_t AddRef() override;
    int32_t Release() override;

    // IObject
    IObject* Clone() override;
    IObject* Create() override;
    const char* GetName() override;
    void Walk(int32_t) override;

    // IAudioEffect
    void GetEffectName(char* pszName) override;
    int32_t GetUniqueID() override;
    int32_t GetParameterCount() override;
    void GetParameterLabel(int32_t lParamID, char* pszLabel) override;
    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    void GetParameterName(int32_t lParamID, char* pszName) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void StartProcess() override;
    void StopProcess() override;
    void Delete() override;
    void ActivatePreset() override;
    void SetParameter(int32_t lParamID, float fValue) override;
    float GetParameter(int32_t lParamID) override;
    bool SetSampleRate(uint32_t dwSampleRate) override;
    bool SetChannels(uint32_t dwChannels) override;
    bool SetBlockSize(uint32_t dwBlockSize) override;
    bool Copy(IAudioEffect* pSource) override;

    // Appended to the interface, in this order.
    virtual bool Copy(CFilter* pSource);
    virtual void SetTempoReference(double* pTempo);

    // Presets (not virtual). A valid index lies in 0 .. m_lPresetCount - 1.
    int32_t AddPreset(const char* pszName);
    void SetPreset(int32_t lPreset);
    void RemovePreset(int32_t lPreset);
    bool CreatePreset(int32_t n, const char* pszName, const float* pfValues);
    void SetPresetCount(int32_t n);
    void WritePreset(int32_t n);
    void SetPresetName(const char* pszName);
    bool SetPresetName(int32_t n, const char* pszName);
    void GetPresetName(char* pszOut);
    bool GetPresetNameIndexed(int32_t n, char* pszOut);
    bool SetPresetParameter(int32_t p, int32_t i, float v);
    float GetPresetParameterIndexed(int32_t p, int32_t i);

    // A composite sets its children's values without a design each: StoreParameter sets value i and
    // answers whether its bits changed (an equal value changes nothing), leaving a design pending;
    // DesignPending then designs once from all the values stored, and Redesign designs at once.
    bool StoreParameter(int32_t lParamID, float fValue);
    void DesignPending();
    void Redesign();

    int32_t GetPresetCount() const { return m_lPresetCount; }
    int32_t GetPreset() const { return m_lPreset; }
    uint32_t GetSampleRate() const { return m_dwSampleRate; }
    uint32_t GetChannels() const { return m_dwChannels; }
    uint32_t GetBlockSize() const { return m_dwBlockSize; }
    // The object's critical region, recursive and inheriting priority. A block holds it for its
    // whole length (a composite's, then each child's in turn), and so does every change of values: a
    // parameter set, a preset chosen, values copied or a state restored. Reads hold it for the copy
    // of what they read. So a render waits while another thread is inside, for as long as that is.
    MPCriticalRegionID GetCriticalRegion() const { return m_CriticalRegion; }

    // Live CFilter objects.
    static std::atomic<int32_t> m_slAllocated;

protected:
    bool IsValidPreset(int32_t lPreset) const { return lPreset >= 0 && lPreset < m_lPresetCount; }
    // A new table of n records, each "Init" with no values; null when it cannot be allocated.
    static CFilterPreset* NewPresetTable(int32_t n);

    double* m_pTempo;
    uint32_t m_dwSampleRate;
    float m_fSampleRate;
    uint32_t m_dwBlockSize;
    uint32_t m_dwChannels;
    int32_t m_lPreset;
    CFilterPreset* m_pPresets;
    CFilterPreset m_CurrentPreset;
    int32_t m_lPresetCount;
    MPCriticalRegionID m_CriticalRegion;
    int32_t m_lRefCount;
    bool m_bDesignPending;
};

// Holds an object's critical region for one scope.
class CFilterLock : public CMPRegionLock
{
public:
    explicit CFilterLock(const CFilter* pFilter) : CMPRegionLock(pFilter->GetCriticalRegion()) {}
};

// ---- the block contract of the building blocks ------------------------------------------------

// Which channels of a block run. A channel can run only where both its input and its output exist.
enum class VTChannelRule
{
    kEachChannel,         // each channel on its own: a missing one is skipped, the other still runs
    kUpToFirstMissing,    // the first channel without both ends the block's channels (the swept filters)
};

// The two channel pointers of a block (null where the array itself is missing) and which channels run.
struct CBlockChannels
{
    CBlockChannels(float** ppIn, float** ppOut, VTChannelRule eRule)
        : in{ppIn ? ppIn[0] : nullptr, ppIn ? ppIn[1] : nullptr},
          out{ppOut ? ppOut[0] : nullptr, ppOut ? ppOut[1] : nullptr}
    {
        const bool bHas0 = in[0] && out[0];
        const bool bHas1 = in[1] && out[1];
        bRun[0] = bHas0;
        bRun[1] = bHas1 && (bHas0 || eRule == VTChannelRule::kEachChannel);
        lRunning = bRun[1] ? (bRun[0] ? 2 : 1) : (bRun[0] ? 1 : 0);
    }
    // Both channels run and may share one pass over the frames: channel 1 does not read what
    // channel 0 writes, which would have to wait for channel 0's whole block.
    bool Together() const { return bRun[0] && bRun[1] && in[1] != out[0]; }

    float* in[2];
    float* out[2];
    bool bRun[2];
    int32_t lRunning;  // how many run; under kUpToFirstMissing they are channels 0 .. lRunning - 1
};

// For every frame: frame(i) first, then y = sample(c, x) for each channel that runs, written or
// added. Both inputs of a frame are read before its outputs are written, so outputs that are inputs
// (of either channel) do not feed the frame's other channel.
template <class FFrame, class FSample>
void VTForEachFrame(const CBlockChannels& ch, uint32_t dwSamples, bool bAccumulate, FFrame frame, FSample sample)
{
    for (uint32_t i = 0; i < dwSamples; ++i)
    {
        frame(i);
        float ay[2] = {0.0f, 0.0f};
        for (int c = 0; c < 2; ++c)
            if (ch.bRun[c])
                ay[c] = sample(c, ch.in[c][i]);
        for (int c = 0; c < 2; ++c)
            if (ch.bRun[c])
                ch.out[c][i] = bAccumulate ? ch.out[c][i] + ay[c] : ay[c];
    }
}

// The same for a block's channel arrays, each channel on its own.
template <class FFrame, class FSample>
void VTForEachFrame(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate, FFrame frame, FSample sample)
{
    VTForEachFrame(CBlockChannels(ppIn, ppOut, VTChannelRule::kEachChannel), dwSamples, bAccumulate, frame, sample);
}

inline void VTNoFrameStep(uint32_t) {}

// Calls f with std::true_type when the block adds to its outputs and std::false_type when it writes
// them, so that f's loops see the flag as a constant.
template <class F>
inline void VTWithAccumulate(bool bAccumulate, F&& f)
{
    if (bAccumulate)
        f(std::true_type{});
    else
        f(std::false_type{});
}
