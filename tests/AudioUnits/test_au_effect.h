// A small effect for the wrapper: one scaling child and one delaying child on a serial chain,
// two controls and three presets, with a stereo-only variant that records what it was handed.
#pragma once

#include <vector>

#include "Common/filterwrap.h"
#include "Common/test_filters.h"

namespace vttest
{

class CAUTestEffect : public CFilterWrap
{
public:
    CAUTestEffect()
    {
        VTCopyText(m_szName, "Vantrel Test Gain", kVTMaxEffectNameChars);
        m_lUniqueID = VTFourCC("vttg");
        CScaleFilter scale(0.25f);
        InstallFilter(&scale, false, 0);
        *GetParamMap(0) = CParamMap{0, 0, 0.0f, 1.0f, 0.25f, 0};
        CUnitDelayFilter delay;
        InstallFilter(&delay, false, 0);

        AllocateParameter();
        SetControlName(0, "Gain", "x");
        CControlParam* pGain = GetControlParam(0);
        pGain->m_fValue = 0.25f;
        pGain->m_lDisplay = 0;
        pGain->m_lMapCount = 1;
        pGain->m_lMaps[0] = 0;

        AllocateParameter();
        SetControlName(1, "Amount", "%");
        CControlParam* pAmount = GetControlParam(1);
        pAmount->m_fValue = 0.5f;
        pAmount->m_lDisplay = -3;

        const struct
        {
            const char* name;
            float gain, amount;
        } presets[] = {{"Unity", 0.25f, 0.5f}, {"Loud", 0.5f, 0.9f}, {"Quiet", 0.0625f, 0.1f}};
        for (const auto& p : presets)
        {
            int32_t n = AddPreset(p.name);
            SetPresetParameter(n, 0, p.gain);
            SetPresetParameter(n, 1, p.amount);
        }
    }
};

// Stereo only; keeps what the second channel of each block carried in.
class CAUStereoOnlyEffect : public CAUTestEffect
{
public:
    CAUStereoOnlyEffect() { SetOnlyStereo(true); }
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t n, bool bAccumulate) override
    {
        m_bSecondChannel = ppIn[1] && ppOut[1];
        m_bSecondOutputIsInput = ppOut[1] && (ppOut[1] == ppIn[0] || ppOut[1] == ppIn[1]);
        m_SecondInput.assign(ppIn[1] ? ppIn[1] : ppIn[0], (ppIn[1] ? ppIn[1] : ppIn[0]) + n);
        return CAUTestEffect::ProcessBlock(ppIn, ppOut, n, bAccumulate);
    }
    bool m_bSecondChannel = false;
    bool m_bSecondOutputIsInput = false;
    std::vector<float> m_SecondInput;
};

}
