// The effect base every effect and filter building block derives from, and its preset record.
#pragma once

#include <atomic>
#include <cstdint>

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

    int32_t GetPresetCount() const { return m_lPresetCount; }
    int32_t GetPreset() const { return m_lPreset; }
    uint32_t GetSampleRate() const { return m_dwSampleRate; }
    uint32_t GetChannels() const { return m_dwChannels; }
    uint32_t GetBlockSize() const { return m_dwBlockSize; }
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
};

// Holds an object's critical region for one scope.
class CFilterLock : public CMPRegionLock
{
public:
    explicit CFilterLock(const CFilter* pFilter) : CMPRegionLock(pFilter->GetCriticalRegion()) {}
};
