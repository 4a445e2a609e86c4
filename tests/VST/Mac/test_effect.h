// A small effect for testing the VST shell before and apart from the suite's effects: a one-pole
// low pass whose coefficient depends on the sample rate it was activated at, then a gain stage.
#pragma once

#include <cmath>
#include <new>

#include "Common/filterwrap.h"
#include "Common/fxparams.h"
#include "Common/test_filters.h"

namespace vttest
{

// y = (1 - a) x + a y1, a = exp(-2 pi fc / rate), fc = 20 * 1000^p Hz.
class COnePoleFilter : public CFilter
{
public:
    COnePoleFilter()
    {
        // One parameter set to 1.0 gives a cutoff of 20 · 1000 = 20000 Hz, and ActivatePreset then
        // works out the coefficient for it.
        m_CurrentPreset.Init(1);
        m_CurrentPreset.SetParameter(0, 1.0f);
        ActivatePreset();
    }
    IObject* Clone() override { return VTCloneFilter(this); }
    // Returns null when the allocation fails instead of throwing.
    IObject* Create() override { return new (std::nothrow) COnePoleFilter; }
    // Index 0 gets the text; any other index gets an empty string.
    void GetParameterName(int32_t i, char* psz) override { VTCopyText(psz, i == 0 ? "Cutoff" : "", kVTMaxNameChars); }
    void GetParameterLabel(int32_t i, char* psz) override { VTCopyText(psz, i == 0 ? "Hz" : "", kVTMaxNameChars); }
    void GetParameterDisplay(int32_t i, char* psz) override
    {
        // Only index 0 is formatted; for other indices the buffer is left untouched.
        if (i == 0)
            VTFormatText(psz, kVTMaxDisplayChars, "%.0f", static_cast<double>(Cutoff()));
    }
    // Example: at 44100 Hz with a cutoff of 20000 Hz, a = exp(-2π·20000/44100) ≈ exp(-2.85) ≈
    // 0.058. The lock also taken by ProcessBlock keeps a block from running while the coefficient
    // changes.
    void ActivatePreset() override
    {
        CFilterLock lock(this);
        m_fA = static_cast<float>(std::exp(-2.0 * M_PI * Cutoff() / m_dwSampleRate));
    }
    // Filters the first two channels only and skips any channel whose input or output pointer is
    // null; m_afY carries each channel's last output into the next block.
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t n, bool bAccumulate) override
    {
        CFilterLock lock(this);
        for (int c = 0; c < 2; ++c)
        {
            if (!ppIn[c] || !ppOut[c])
                continue;
            for (uint32_t s = 0; s < n; ++s)
            {
                // Example with a = 0.5 and a steady input of 1 from rest: outputs 0.5, 0.75,
                // 0.875, closing in on 1; with bAccumulate the result is added to what is already
                // in ppOut.
                m_afY[c] = (1.0f - m_fA) * ppIn[c][s] + m_fA * m_afY[c];
                ppOut[c][s] = bAccumulate ? ppOut[c][s] + m_afY[c] : m_afY[c];
            }
        }
        return true;
    }
    bool Reset() override
    {
        // Clears only the per-channel history; the coefficient stays as ActivatePreset last set
        // it.
        m_afY[0] = m_afY[1] = 0.0f;
        return true;
    }

private:
    // Maps the 0 to 1 parameter onto 20 Hz to 20 kHz on a log scale: 0 gives 20 Hz, 0.5 gives 20 ·
    // √1000 ≈ 632 Hz, and 1 gives 20000 Hz.
    double Cutoff() { return 20.0 * std::pow(1000.0, static_cast<double>(m_CurrentPreset.GetParameter(0))); }
    float m_fA = 0.0f;
    float m_afY[2] = {0.0f, 0.0f};
};

class CTestEffect : public CFilterWrap
{
public:
    CTestEffect()
    {
        VTCopyText(m_szName, "Vantrel Test Tone", kVTMaxEffectNameChars);
        m_lUniqueID = VTFourCC("vttt");
        COnePoleFilter pole;
        // The gain stage starts at 0.25 and is installed after the pole.
        CScaleFilter scale(0.25f);
        InstallFilter(&pole, false, 0);
        InstallFilter(&scale, false, 0);
        // Cutoff drives the pole over its whole range, Level the gain from 0 to 2.
        *GetParamMap(0) = {0, 0, 0.0f, 1.0f, 1.0f, 0};
        *GetParamMap(1) = {1, 0, 0.0f, 0.5f, 0.25f, 1};
        const char* aszNames[2][2] = {{"Cutoff", "Hz"}, {"Level", "%"}};
        const float afInitial[2] = {1.0f, 0.5f};
        const int32_t alDisplay[2] = {0, -3};
        for (int32_t c = 0; c < 2; ++c)
        {
            // Every control is allocated before it is named and filled in; each control drives
            // exactly one map entry, the one with its own index, so Cutoff reaches map 0 and Level
            // map 1.
            AllocateParameter();
            SetControlName(c, aszNames[c][0], aszNames[c][1]);
            CControlParam* pControl = GetControlParam(c);
            pControl->m_fValue = afInitial[c];
            pControl->m_lDisplay = alDisplay[c];
            pControl->m_lMapCount = 1;
            pControl->m_lMaps[0] = c;
        }
        struct
        {
            const char* pszName;
            float afValues[2];
        } presets[] = {{"Open", {1.0f, 0.5f}}, {"Dark and Loud", {0.3f, 0.9f}}, {"Muffled", {0.1f, 0.4f}}};
        // AddPreset returns the new preset's index, and the index then receives a value for each
        // of the two controls; the three presets are added in the order listed.
        for (const auto& preset : presets)
        {
            int32_t p = AddPreset(preset.pszName);
            for (int32_t c = 0; c < 2; ++c)
                SetPresetParameter(p, c, preset.afValues[c]);
        }
    }
};

}

using CTestEffect = vttest::CTestEffect;
