// Small child filters for exercising the framework.
#pragma once

#include <atomic>
#include <cstdio>
#include <new>

#include "Common/filter.h"
#include "Common/fxparams.h"

namespace vttest
{

// Multiplies by 4 x its one parameter ("Gain", shown as the factor) and remembers the sample
// rate its last activation saw. Follows the block contract: a channel runs only where both its
// input and its output exist; accumulate adds.
class CScaleFilter : public CFilter
{
public:
    explicit CScaleFilter(float fValue = 0.25f)
    {
        m_CurrentPreset.Init(1);
        m_CurrentPreset.SetParameter(0, fValue);
        ActivatePreset();
    }

    IObject* Clone() override { return VTCloneFilter(this); }
    IObject* Create() override { return new (std::nothrow) CScaleFilter; }

    void GetParameterName(int32_t i, char* psz) override { VTCopyText(psz, i == 0 ? "Gain" : "", kVTMaxNameChars); }
    void GetParameterLabel(int32_t i, char* psz) override { VTCopyText(psz, i == 0 ? "x" : "", kVTMaxNameChars); }
    void GetParameterDisplay(int32_t i, char* psz) override
    {
        if (i == 0)
            VTFormatText(psz, kVTMaxDisplayChars, "%.2f", static_cast<double>(m_fFactor));
    }

    void ActivatePreset() override
    {
        CFilterLock lock(this);
        m_fFactor = 4.0f * m_CurrentPreset.GetParameter(0);
        m_dwDesignRate = m_dwSampleRate;
        ++m_nActivations;
    }

    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t n, bool bAccumulate) override
    {
        CFilterLock lock(this);
        for (int c = 0; c < 2; ++c)
        {
            if (!ppIn[c] || !ppOut[c])
                continue;
            for (uint32_t s = 0; s < n; ++s)
            {
                float y = ppIn[c][s] * m_fFactor;
                ppOut[c][s] = bAccumulate ? ppOut[c][s] + y : y;
            }
        }
        ++m_nBlocks;
        return true;
    }

    bool SetBlockSize(uint32_t n) override
    {
        m_dwLastBlockSize = n;
        return CFilter::SetBlockSize(n);
    }
    void StartProcess() override { ++m_nStarts; }
    bool Reset() override
    {
        ++m_nResets;
        return true;
    }

    float m_fFactor = 0.0f;
    uint32_t m_dwDesignRate = 0;
    uint32_t m_dwLastBlockSize = 0;
    int m_nActivations = 0;
    int m_nBlocks = 0;
    int m_nStarts = 0;
    int m_nResets = 0;
};

// Delays each channel by one sample, so the order of a chain shows in the output.
class CUnitDelayFilter : public CFilter
{
public:
    IObject* Clone() override { return VTCloneFilter(this); }
    IObject* Create() override { return new (std::nothrow) CUnitDelayFilter; }
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t n, bool bAccumulate) override
    {
        for (int c = 0; c < 2; ++c)
        {
            if (!ppIn[c] || !ppOut[c])
                continue;
            for (uint32_t s = 0; s < n; ++s)
            {
                float x = ppIn[c][s];
                ppOut[c][s] = bAccumulate ? ppOut[c][s] + m_afLast[c] : m_afLast[c];
                m_afLast[c] = x;
            }
        }
        return true;
    }
    bool Reset() override
    {
        m_afLast[0] = m_afLast[1] = 0.0f;
        return true;
    }
    float m_afLast[2] = {0.0f, 0.0f};
};

// Cannot be copied.
class CNoCloneFilter : public CScaleFilter
{
public:
    IObject* Clone() override { return nullptr; }
};

// Counts its destructions.
class CCountedFilter : public CFilter
{
public:
    explicit CCountedFilter(std::atomic<int>* pDestroyed) : m_pDestroyed(pDestroyed) {}
    ~CCountedFilter() override { ++*m_pDestroyed; }
    std::atomic<int>* m_pDestroyed;
};

}
