/*
 * Implements CNoiseGate. ActivatePreset turns three normalised parameters into per-sample attack
 * and release steps and a linear threshold. ProcessBlock multiplies every running channel by one
 * shared gain. A three-state envelope (closed, attack, release) moves that gain once per frame,
 * and a sample at or beyond the threshold on either channel puts it into attack. Init sets the
 * sample rate and the three values together, then reapplies them.
 */
#include "Common/noisegate.h"

#include <cmath>
#include <new>

namespace
{
enum EParam
{
    kThreshold,
    kAttackTime,
    kReleaseTime
};
}

CNoiseGate::CNoiseGate()
    : m_fAttackStep(0.0f),
      m_fReleaseStep(0.0f),
      m_fThreshold(0.0f),
      m_fNegThreshold(0.0f),
      m_eState(kClosed),
      m_fGain(0.0f)
{
    CNoiseGate::ActivatePreset();
}

// The Attack and Release texts do not show the ramp durations; hosts and stored sessions know them so.
void CNoiseGate::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    if (!IsParam(lParamID))
        return;
    const float v = Value(lParamID);
    switch (lParamID)
    {
    case kThreshold:
        // -100 to 0 dB: 0.8 shows -20.
        VTFormatText(pszText, kVTMaxDisplayChars, "%d", VTTruncToInt(v * 100.0f - 100.0f));
        break;
    case kAttackTime:
        VTFormatText(pszText, kVTMaxDisplayChars, "%.2f", static_cast<double>(v * 100.0f));
        break;
    default:
        // Release shows v × 1000: 0.04 gives 40.
        VTFormatText(pszText, kVTMaxDisplayChars, "%d", VTTruncToInt(v * 1000.0f));
        break;
    }
}

void CNoiseGate::ActivatePreset()
{
    CFilterLock lock(this);
    const float fRate = m_fSampleRate;
    const float fAttack = Value(kAttackTime);
    const float fRelease = Value(kReleaseTime);
    const float fThreshold = Value(kThreshold);
    // The 0.001 keeps the divisor nonzero at 0. Attack 0.02 at 48000 Hz gives a step of about
    // 0.00099, about 1008 frames to reach 1.
    m_fAttackStep = 1.0f / ((fAttack + 0.001f) * fRate);
    // Ten times slower than the same attack value: 0.04 at 48000 Hz gives about 19680 frames from
    // 1 to 0.
    m_fReleaseStep = 1.0f / (10.0f * fRate * (fRelease + 0.001f));
    // Amplitude for 100 v - 100 dB: 0.8 gives 0.1.
    m_fThreshold = static_cast<float>(std::pow(10.0, (static_cast<double>(fThreshold) * 100.0 - 100.0) / 20.0));
    m_fNegThreshold = -m_fThreshold;
}

void CNoiseGate::Init(uint32_t dwSampleRate, float fAttack, float fRelease, float fThreshold)
{
    CFilterLock lock(this);
    CFilter::SetSampleRate(dwSampleRate);
    m_CurrentPreset.SetParameter(kAttackTime, fAttack);
    m_CurrentPreset.SetParameter(kReleaseTime, fRelease);
    m_CurrentPreset.SetParameter(kThreshold, fThreshold);
    ActivatePreset();
}

bool CNoiseGate::Reset()
{
    m_eState = kClosed;
    m_fGain = 0.0f;
    return true;
}

bool CNoiseGate::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    CFilterLock lock(this);
    const CBlockChannels ch(ppIn, ppOut, VTChannelRule::kEachChannel);

    for (uint32_t i = 0; i < dwSamples; ++i)
    {
        for (int c = 0; c < 2; ++c)
        {
            if (!ch.bRun[c])
                continue;
            const float x = ch.in[c][i];
            // Restarts attack from the current gain, even mid-release.
            if (x >= m_fThreshold || x <= m_fNegThreshold)
                m_eState = kAttack;
            const float y = x * m_fGain;
            ch.out[c][i] = bAccumulate ? ch.out[c][i] + y : y;
        }

        // The gain of a frame is the one the previous frame left.
        if (m_eState == kAttack)
        {
            m_fGain += m_fAttackStep;
            if (m_fGain >= 1.0f)
            {
                m_fGain = 1.0f;
                m_eState = kRelease;
            }
        }
        else if (m_eState == kRelease)
        {
            m_fGain -= m_fReleaseStep;
            // The negated test also closes the gate on a NaN gain.
            if (!(m_fGain > 0.0f))
            {
                m_fGain = 0.0f;
                m_eState = kClosed;
            }
        }
    }
    return true;
}
