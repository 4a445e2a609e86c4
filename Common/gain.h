// The gain stage: both channels times one factor, +-20 dB.
#pragma once

#include <cstdint>

#include "Common/simplefilter.h"

class CGain : public CSimpleFilter<CGain>
{
public:
    static constexpr const char* kName = "Gain";
    static constexpr int32_t kID = VTFourCC("VTgn");
    // The default 0.5 gives a factor of 1, which is 0 dB; a label request for any index but 0
    // leaves the caller's buffer as it was.
    static constexpr CFxParams<1> kParams = {{{"Gain", "dB", 0.5f}}, VTLabelOutside::kUntouched};

    CGain();
    ~CGain() override;

    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void ActivatePreset() override;

    // The linear factor, not the dB value the display shows.
    float GetFactor() const { return m_fGain; }

protected:
    float m_fGain;
};
