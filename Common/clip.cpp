/*
 * Six small effects share one pattern: ActivatePreset turns the 0-to-1 parameter values into the
 * gains, coefficients or phase step that ProcessBlock reads, and GetParameterDisplay formats the
 * same values for a host. The rectifier, noise and ring modulator also carry signal state between
 * blocks (a ring with a running sum, a filter memory per channel, an oscillator phase), which
 * their Reset clears. The clipper and fade keep none.
 */
#include "Common/clip.h"

#include <algorithm>
#include <cmath>

namespace
{
// One full cycle in radians, which CRingMod's phase step and wrap are measured against.
constexpr double kTwoPi = 6.283185307179586;

// A linear level in decibels; "-150" at or below 3.16e-8 (and for anything not positive).
void LevelText(char* pszText, float v)
{
    // The cutoff sits where 20·log10 gives about -150 dB, so the text does not jump at the switch,
    // and log10 never sees zero or a negative value.
    if (static_cast<double>(v) <= 3.16e-8)
        VTCopyText(pszText, "-150", kVTMaxDisplayChars);
    else
        VTFormatText(pszText, kVTMaxDisplayChars, "%.2f", 20.0 * std::log10(static_cast<double>(v)));
}

}

// ---- CClip ---------------------------------------------------------------------------------------

CClip::CClip() : m_fDrive(1.0f), m_fLevel(0.0f) { CClip::ActivatePreset(); }

void CClip::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    // A value of 0.5 reads as 30.00 dB of drive. Parameter 1 shows the raw value in dB.
    if (lParamID == 0)
        VTFormatText(pszText, kVTMaxDisplayChars, "%.2f", static_cast<double>(Value(0) * 60.0f));
    else if (lParamID == 1)
        LevelText(pszText, Value(1));
}

void CClip::ActivatePreset()
{
    // Drive is the displayed dB made linear: 0.5 is 30 dB, and 10^1.5 ≈ 31.6.
    m_fDrive = static_cast<float>(std::pow(10.0, static_cast<double>(Value(0) * 60.0f / 20.0f)));
    const float fLevel = Value(1);
    // The output level is the square of the value, so 0.5 gives 0.25.
    m_fLevel = fLevel * fLevel;
}

bool CClip::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    CFilterLock lock(this);
    // Each sample is driven, hard-limited to -1..1 and then scaled. With a drive of 31.6, an input
    // of 0.1 becomes 3.16, clips to 1 and leaves at the output level.
    VTForEachFrame(ppIn, ppOut, dwSamples, bAccumulate, VTNoFrameStep,
                 [this](int, float x) { return std::min(std::max(x * m_fDrive, -1.0f), 1.0f) * m_fLevel; });
    return true;
}

bool CClip::Reset() { return true; }

// ---- CFade ---------------------------------------------------------------------------------------

CFade::CFade() : m_fGain(1.0f) { CFade::ActivatePreset(); }

void CFade::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    if (lParamID == 0)
        LevelText(pszText, Value(0));
}

void CFade::ActivatePreset()
{
    CFilterLock lock(this);
    const float fFade = Value(0);
    m_fGain = fFade * fFade;
}

bool CFade::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    CFilterLock lock(this);
    VTForEachFrame(ppIn, ppOut, dwSamples, bAccumulate, VTNoFrameStep, [this](int, float x) { return x * m_fGain; });
    return true;
}

bool CFade::Reset() { return true; }

// ---- CMonoFilter -----------------------------------------------------------------------------------

CMonoFilter::CMonoFilter() : m_fLeftGain(0.0f), m_fRightGain(0.0f) { CMonoFilter::ActivatePreset(); }

void CMonoFilter::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    // Pan reads -90 to 90. A value of 0 gives -90, 0.5 gives trunc(90.45) - 90 = 0, and 1 gives
    // trunc(180.9) - 90 = 90.
    if (lParamID == 0)
        VTFormatText(pszText, kVTMaxDisplayChars, "%d", VTTruncToInt(static_cast<double>(Value(0)) * 180.9) - 90);
}

void CMonoFilter::ActivatePreset()
{
    // Equal power: the gain is the square root of the share, taken through its level in dB.
    auto EqualPower = [](float fShare) {
        // The dB round trip cancels and leaves sqrt(share). A share of 0 goes through log10(0) =
        // -infinity and comes back as 0.
        return static_cast<float>(std::pow(10.0, 20.0 * std::log10(std::sqrt(static_cast<double>(fShare))) / 20.0));
    };
    const float fPan = Value(0);
    // Centre pan gives about 0.707 on each side. The squared gains sum to 1 for any pan from 0 to
    // 1.
    m_fLeftGain = EqualPower(1.0f - fPan);
    m_fRightGain = EqualPower(fPan);
}

bool CMonoFilter::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    const CBlockChannels ch(ppIn, ppOut, VTChannelRule::kEachChannel);
    CFilterLock lock(this);
    // Both channels feed the mix and both take a share of it.
    if (!ch.bRun[0] || !ch.bRun[1])
        return true;
    float* const pInL = ch.in[0];
    float* const pInR = ch.in[1];
    float* const pOutL = ch.out[0];
    float* const pOutR = ch.out[1];
    for (uint32_t i = 0; i < dwSamples; ++i)
    {
        // Equal inputs of 1 sum to 2, so at centre pan each output is about 1.41.
        const float m = pInL[i] + pInR[i];
        const float yL = m * m_fLeftGain;
        const float yR = m * m_fRightGain;
        pOutL[i] = bAccumulate ? pOutL[i] + yL : yL;
        pOutR[i] = bAccumulate ? pOutR[i] + yR : yR;
    }
    return true;
}

// ---- CNoise ----------------------------------------------------------------------------------------

CNoise::CNoise() : m_fLevel(0.0f), m_fInput(0.0f), m_fFeedback(0.0f), m_afMemory{0.0f, 0.0f}
{
    CNoise::ActivatePreset();
}

void CNoise::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    if (lParamID == 0)
        LevelText(pszText, Value(0));
    else if (lParamID == 1)
        VTFormatText(pszText, kVTMaxDisplayChars, "%.1f", static_cast<double>(Value(1) * 100.0f));
}

void CNoise::ActivatePreset()
{
    const float fSignal = Value(0);
    // The filter value maps to a coefficient from 1 (value 0, no filtering) down to 0.01 (value
    // 1).
    const float a = Value(1) * -0.99f + 1.0f;
    // Dividing by a makes up level lost to heavier filtering. The defaults (signal 0.5, filter
    // 0.1) give a = 0.901 and a level of 0.25 / 0.901 ≈ 0.277.
    m_fLevel = fSignal * fSignal / a;
    m_fInput = a * a;
    // The input and feedback weights sum to 1, which makes a one-pole low-pass that passes a
    // constant unchanged. The defaults give about 0.812 and 0.188.
    m_fFeedback = 1.0f - a * a;
}

bool CNoise::ProcessBlock(float**, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    CFilterLock lock(this);
    // Channel by channel: the draws of channel 0's block come before channel 1's.
    for (int c = 0; c < 2; ++c)
    {
        float* const pOut = ppOut ? ppOut[c] : nullptr;
        if (!pOut)
            continue;
        float fMemory = m_afMemory[c];
        for (uint32_t i = 0; i < dwSamples; ++i)
        {
            // The low 12 bits give 0 to 4095, and the factor is close to 2/4095, so each draw
            // spans about -1 to 1.
            const float n = static_cast<float>(VTRand() & 0xFFF) * 0.0004884005f - 1.0f;
            fMemory = n * m_fInput + m_fFeedback * fMemory;
            const float y = fMemory * m_fLevel;
            pOut[i] = bAccumulate ? pOut[i] + y : y;
        }
        m_afMemory[c] = fMemory;
    }
    return true;
}

bool CNoise::Reset()
{
    m_afMemory[0] = m_afMemory[1] = 0.0f;
    return true;
}

// ---- CRectify --------------------------------------------------------------------------------------

CRectify::CRectify() : m_fWet(0.0f), m_fDry(0.0f)
{
    // The initializer list does not set the rings, sums or position, so Reset fills them before
    // the first block.
    CRectify::Reset();
    CRectify::ActivatePreset();
}

void CRectify::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    if (lParamID == 0)
        VTFormatText(pszText, kVTMaxDisplayChars, "%.1f", static_cast<double>(Value(0) * 100.0f));
}

void CRectify::ActivatePreset()
{
    CFilterLock lock(this);
    m_fWet = Value(0);
    m_fDry = 1.0f - Value(0);
}

bool CRectify::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    CFilterLock lock(this);
    VTForEachFrame(
        ppIn, ppOut, dwSamples, bAccumulate,
        [this](uint32_t) {
            // The position, shared by both channels, moves once per frame before either channel's
            // sample. For example, 199 advances to 200 and wraps to 0.
            if (++m_lPos > kRingLength - 1)
                m_lPos %= kRingLength;
        },
        [this](int c, float x) {
            // A non-finite sample would stay in the running sum for good; it enters the ring as 0.
            const float r = std::isfinite(x) ? 2.0f * std::fabs(x) : 0.0f;
            float& rSlot = m_afRing[c][m_lPos];
            // The sum adds the new value and drops the one it overwrites, so it stays the total of
            // the channel's last 200 values.
            m_afSum[c] = m_afSum[c] + r - rSlot;
            rSlot = r;
            // Removing the mean centres the doubled rectified wave on zero. A steady sine of
            // amplitude 1 averages about 1.27.
            return (r - m_afSum[c] / static_cast<float>(kRingLength)) * m_fWet + x * m_fDry;
        });
    return true;
}

bool CRectify::Reset()
{
    std::fill(&m_afRing[0][0], &m_afRing[0][0] + 2 * kRingLength, 0.0f);
    m_afSum[0] = m_afSum[1] = 0.0f;
    m_lPos = 0;
    return true;
}

// ---- CRingMod --------------------------------------------------------------------------------------

CRingMod::CRingMod() : m_fDepth(0.0f), m_dPhase(0.0), m_dPhaseStep(0.0) { CRingMod::ActivatePreset(); }

void CRingMod::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    if (lParamID == 0)
    {
        const double dRate = static_cast<double>(m_fSampleRate);
        // The frequency runs on a log scale, from 10 Hz at 0 to half the sample rate at 1. At
        // 44100 Hz, 0.5 gives 10 × sqrt(2205) ≈ 470 Hz.
        const double f = std::pow(10.0, 1.0 + static_cast<double>(Value(0)) * std::log10(dRate / 20.0));
        VTFormatText(pszText, kVTMaxDisplayChars, "%.2f", f);
    }
    else if (lParamID == 1)
    {
        LevelText(pszText, Value(1));
    }
}

void CRingMod::ActivatePreset()
{
    const float fAmount = Value(1);
    // The default amount of 0.5 gives a depth of 0.25, so the multiplier swings between 0.75 and
    // 1.25.
    m_fDepth = fAmount * fAmount;
    const double dRate = static_cast<double>(m_fSampleRate);
    const double f = std::pow(10.0, 1.0 + static_cast<double>(Value(0)) * std::log10(dRate / 20.01));
    m_dPhaseStep = f * kTwoPi / dRate;
}

bool CRingMod::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    CFilterLock lock(this);
    // The frame step sets one multiplier per frame, and both channels read it, so left and right
    // are modulated alike.
    float fMod = 1.0f;
    VTForEachFrame(
        ppIn, ppOut, dwSamples, bAccumulate,
        [this, &fMod](uint32_t) {
            // Held within one cycle, so the single-precision sine keeps its resolution.
            m_dPhase += m_dPhaseStep;
            if (m_dPhase >= kTwoPi)
            {
                m_dPhase -= kTwoPi;
                // A step longer than a whole cycle is not brought back by one subtraction, so fmod
                // finishes the wrap.
                if (m_dPhase >= kTwoPi)
                    m_dPhase = std::fmod(m_dPhase, kTwoPi);
            }
            fMod = std::sin(static_cast<float>(m_dPhase)) * m_fDepth + 1.0f;
        },
        [&fMod](int, float x) { return fMod * x; });
    return true;
}

bool CRingMod::Reset()
{
    // Only the phase starts over. The step keeps the value ActivatePreset last set.
    m_dPhase = 0.0;
    return true;
}
