// "Delay": a stereo cross-feed delay of up to 100 ms per side. Each output is its own input mixed
// with the other side's input delayed.
#pragma once

#include "Common/delayunit.h"
#include "Common/simplefilter.h"

class CDelayFilter : public CSimpleFilter<CDelayFilter>
{
public:
    static constexpr const char* kName = "Delay";
    static constexpr int32_t kID = VTFourCC("VTdl");
    static const CFxParams<3> kParams;

    CDelayFilter();
    ~CDelayFilter() override;

    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void StartProcess() override;
    void StopProcess() override;
    void ActivatePreset() override;

    // Line 0 feeds the left output, line 1 the right.
    const CDelayUnit& GetDelayLine(int c) const { return m_Delay[c & 1]; }

private:
    CDelayUnit m_Delay[2];
    float m_fWet;
    float m_fDry;
};
