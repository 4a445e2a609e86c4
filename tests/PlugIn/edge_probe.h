// An effect for the host edge's tests, the same in every format: a gain and a second control over
// three presets, and a third control whose display text is the effect's state (rate, block size and
// both values), so that each format's own text query reads it. The stereo-only variant records
// what its second channel was handed.
#pragma once

#include <vector>

#include "Common/filterwrap.h"
#include "Common/test_filters.h"

namespace vttest
{

class CEdgeProbe : public CFilterWrap
{
public:
    static constexpr int32_t kState = 2;

    CEdgeProbe()
    {
        VTCopyText(m_szName, "Vantrel Edge Probe", kVTMaxEffectNameChars);
        m_lUniqueID = VTFourCC("vtep");
        CScaleFilter scale(0.25f);
        InstallFilter(&scale, false, 0);
        *GetParamMap(0) = CParamMap{0, 0, 0.0f, 1.0f, 0.25f, 0};
        const char* const aszNames[] = {"Gain", "Amount", "State"};
        for (int32_t c = 0; c < 3; ++c)
        {
            AllocateParameter();
            SetControlName(c, aszNames[c], "");
        }
        GetControlParam(0)->m_lMapCount = 1;
        GetControlParam(0)->m_lMaps[0] = 0;
        const struct
        {
            const char* pszName;
            float fGain, fAmount;
        } presets[] = {{"Unity", 0.25f, 0.5f}, {"Loud", 0.5f, 0.9f}, {"Quiet", 0.0625f, 0.1f}};
        for (const auto& p : presets)
        {
            const int32_t n = AddPreset(p.pszName);
            SetPresetParameter(n, 0, p.fGain);
            SetPresetParameter(n, 1, p.fAmount);
            SetPresetParameter(n, kState, 0.0f);
        }
    }

    void GetParameterDisplay(int32_t lParamID, char* pszText) override
    {
        if (lParamID != kState)
            return CFilterWrap::GetParameterDisplay(lParamID, pszText);
        VTFormatText(pszText, kVTMaxDisplayChars, "%u Hz, %u frames, %.9g, %.9g", static_cast<unsigned>(GetSampleRate()),
                     static_cast<unsigned>(GetBlockSize()), static_cast<double>(GetParameter(0)),
                     static_cast<double>(GetParameter(1)));
    }
};

// Stereo only; keeps what the last block's second channel was.
class CEdgeStereoProbe : public CEdgeProbe
{
public:
    CEdgeStereoProbe() { SetOnlyStereo(true); }
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t n, bool bAccumulate) override
    {
        m_dwChannels = GetChannels();
        m_bSecondInputOfItsOwn = ppIn[1] && ppIn[1] != ppIn[0] && ppIn[1] != ppOut[0];
        m_bSecondOutputOfItsOwn = ppOut[1] && ppOut[1] != ppOut[0] && ppOut[1] != ppIn[0];
        m_SecondInput.assign(ppIn[1] ? ppIn[1] : ppIn[0], (ppIn[1] ? ppIn[1] : ppIn[0]) + n);
        return CEdgeProbe::ProcessBlock(ppIn, ppOut, n, bAccumulate);
    }
    uint32_t m_dwChannels = 0;
    bool m_bSecondInputOfItsOwn = false;
    bool m_bSecondOutputOfItsOwn = false;
    std::vector<float> m_SecondInput;
};

}

using CEdgeProbe = vttest::CEdgeProbe;
