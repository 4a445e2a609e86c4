/*
 * Applies one gain factor to each running channel: ActivatePreset turns preset parameter 0 into
 * the factor under the filter lock, and ProcessBlock reads it under the same lock, then overwrites
 * or adds to the outputs.
 */
#include "Common/gain.h"

#include <cmath>

CGain::CGain() : m_fGain(1.0f) { CGain::ActivatePreset(); }

CGain::~CGain() {}

void CGain::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    if (lParamID == 0)
        VTFormatText(pszText, kVTMaxDisplayChars, "%.2f", static_cast<double>(40.0f * GetParameter(0) - 20.0f));
}

void CGain::ActivatePreset()
{
    CFilterLock lock(this);
    // Parameter 0 in 0..1 gives an exponent of -1..1, so the factor spans 0.1..10; 0.75 gives
    // 10^0.5 ≈ 3.162, shown as 10.00 dB.
    const float fExponent = 2.0f * (m_CurrentPreset.GetParameter(0) - 0.5f);
    m_fGain = static_cast<float>(std::pow(10.0, static_cast<double>(fExponent)));
}

bool CGain::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    const CBlockChannels ch(ppIn, ppOut, VTChannelRule::kEachChannel);
    CFilterLock lock(this);
    const float fGain = m_fGain;
    VTWithAccumulate(bAccumulate, [&](auto acc) {
        // No recursion here: each channel's loop runs on whole vectors of samples.
        for (int c = 0; c < 2; ++c)
        {
            if (!ch.bRun[c])
                continue;
            const float* pIn = ch.in[c];
            float* pOut = ch.out[c];
            for (uint32_t i = 0; i < dwSamples; ++i)
                pOut[i] = acc ? pOut[i] + pIn[i] * fGain : pIn[i] * fGain;
        }
    });
    return true;
}

bool CGain::Reset() { return true; }
