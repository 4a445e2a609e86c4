/*
 * Builds a chorus of up to kMaxLayers layers, each a CChorusUnit pairing an LFO with per-channel
 * delay lines one second long. ActivatePreset maps the nine 0..1 parameters to rates, depths and
 * delays in samples, then re-initializes every active layer with the same settings. It scales each
 * layer's gain by the wet level over the square root of the layer count. ProcessBlock advances
 * every active layer once per frame, then adds their outputs for each channel to the dry part.
 * StartProcess and StopProcess keep m_bStarted, which ActivatePreset uses to start layers that
 * join while processing.
 */
#include "Common/chorus.h"

#include <algorithm>

// ---- CChorusUnit -----------------------------------------------------------------------------

CChorusUnit::CChorusUnit() : m_lChannels(0), m_dDelay(0.0), m_fGain(0.0f), m_fFeedback(0.0f) {}

void CChorusUnit::Init(int32_t lChannels, float fDelay, float fDepth, float fDepthRange, float fRate,
                       float fRateRange, float fPhase, float fSampleRate, float fGain, float fFeedback,
                       bool bResetPhase)
{
    // m_Delay is indexed by channel up to lChannels.
    VT_ASSERT(lChannels <= MAX_CHANNELS);
    m_lChannels = lChannels;
    m_LFO.Init(lChannels, fDepth, fDepthRange, fRate, fRateRange, fPhase, fSampleRate, bResetPhase);
    // One second of samples; a line is never shorter than one sample.
    const uint32_t dwLength = std::max<uint32_t>(VTDelaySamples(fSampleRate, fSampleRate), 1);
    for (int32_t c = 0; c < lChannels; ++c)
        m_Delay[c].SetDelayLength(dwLength);
    // CChorus passes the base delay in samples.
    m_dDelay = fDelay;
    m_fGain = fGain;
    m_fFeedback = fFeedback;
}

void CChorusUnit::StartProcess()
{
    for (int32_t c = 0; c < m_lChannels; ++c)
        m_Delay[c].StartProcess();
}

void CChorusUnit::StopProcess()
{
    // Every line in the array stops, also those beyond m_lChannels.
    for (CDelayUnit& rLine : m_Delay)
        rLine.StopProcess();
}

void CChorusUnit::Reset()
{
    for (int32_t c = 0; c < m_lChannels; ++c)
        m_Delay[c].Clear();
    m_LFO.Reset();
}

// ---- CChorus ---------------------------------------------------------------------------------

namespace
{
// The order matches the rows of kParams and the parameter IDs.
enum
{
    kLayers,
    kDelay,
    kFeedback,
    kLFORate,
    kLFODepth,
    kRateRand,
    kDepthRand,
    kPhaseDelay,
    kMix,
    kParamCount
};

}

// With the defaults, Layers 0.415 gives 2 layers, LFO Rate 0.48 gives 10^1.44 / 100 ≈ 0.275 Hz,
// and Feedback 0.585 gives a factor of 0.085 · 1.99 ≈ 0.169.
const CFxParams<kParamCount> CChorus::kParams = {{
    {"Layers", "", 0.415f},
    {"Delay", "ms", 0.455f},
    {"Feedback", "", 0.585f},
    {"LFO Rate", "hz", 0.48f},
    {"LFO Depth", "ms", 0.925f},
    {"Rate Rand", "", 0.82f},
    {"Depth Rand", "", 0.79f},
    {"Phase Delay", "degrees", 0.5f},
    {"Mix", "", 0.795f},
}};

namespace
{

int32_t LayerCount(float v)
{
    // v = 0 gives 1 layer and v = 1 gives 4.996, which is 4, before the clamp.
    int32_t l = VTTruncToInt(1.0f + v * 0.999f * 4.0f);
    return std::clamp<int32_t>(l, 1, CChorus::kMaxLayers);
}

// This maps 0 to 0.01 Hz and 1 to 10 Hz.
float LFORate(float v) { return static_cast<float>(std::pow(10.0, static_cast<double>(3.0f * v))) / 100.0f; }
}

// With no layers yet, ActivatePreset treats every layer as new. With m_bStarted false, it starts
// none of them.
CChorus::CChorus() : m_lLayers(0), m_fWet(0.0f), m_fDry(0.0f), m_bStarted(false)
{
    CChorus::ActivatePreset();
}

CChorus::~CChorus() {}

void CChorus::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    if (!kParams.Has(lParamID) || !pszText)
        return;
    float v = GetParameter(lParamID);
    double dv = v;
    switch (lParamID)
    {
    case kLayers:
        // This is the LayerCount formula without the clamp.
        VTFormatText(pszText, kVTMaxDisplayChars, "%d", VTTruncToInt(dv * 0.999 * 4.0) + 1);
        break;
    case kDelay:
        // Four characters: "45.5", "100.".
        VTFormatText(pszText, 4, "%.2f", dv * 100.0);
        break;
    case kFeedback:
        // Shown from -100 to 100. The factor actually used goes from -0.995 to 0.995.
        VTFormatText(pszText, kVTMaxDisplayChars, "%.1f", static_cast<double>(v - 0.5f) * 200.0);
        break;
    case kLFORate:
        VTFormatText(pszText, kVTMaxDisplayChars, "%.2f", static_cast<double>(LFORate(v)));
        break;
    case kLFODepth:
        VTFormatText(pszText, kVTMaxDisplayChars, "%.2f", dv * 10.0);
        break;
    case kRateRand:
    case kDepthRand:
        VTFormatText(pszText, kVTMaxDisplayChars, "%.2f", dv * 100.0);
        break;
    case kPhaseDelay:
        VTFormatText(pszText, kVTMaxDisplayChars, "%.1f", dv * 360.0);
        break;
    case kMix:
        // Shown from -100 to 100, while the wet level used is v itself, from 0 to 1.
        VTFormatText(pszText, kVTMaxDisplayChars, "%d", VTTruncToInt((v - 0.5f) * 200.0f));
        break;
    }
}

void CChorus::ActivatePreset()
{
    CFilterLock lock(this);
    const CFilterPreset& rP = m_CurrentPreset;
    const float fRate = LFORate(rP.GetParameter(kLFORate));
    // The depth is in samples, up to 10 ms at v = 1.
    const float fDepth = rP.GetParameter(kLFODepth) * m_fSampleRate / 100.0f;
    const float fRateRange = rP.GetParameter(kRateRand);
    const float fDepthRange = rP.GetParameter(kDepthRand);
    const float fFeedback = (rP.GetParameter(kFeedback) - 0.5f) * 1.99f;
    const float fPhase = rP.GetParameter(kPhaseDelay);
    const float fMix = rP.GetParameter(kMix);
    m_fWet = fMix;
    m_fDry = 1.0f - fMix;
    const int32_t lOldLayers = m_lLayers;
    m_lLayers = LayerCount(rP.GetParameter(kLayers));
    // The delay is in samples, up to 100 ms at v = 1. At 44100 Hz the default 0.455 gives about
    // 2007 samples, which is 45.5 ms.
    const float fDelaySetting = rP.GetParameter(kDelay) * m_fSampleRate / 10.0f;
    // Never below the depth, so the swing stays at or above no delay.
    const float fBase = std::max(fDepth, fDelaySetting);
    // Two layers at mix 0.795 give 0.795 / √2 ≈ 0.562 each.
    const float fGain = static_cast<float>(static_cast<double>(m_fWet) / std::sqrt(static_cast<double>(m_lLayers)));

    // Units beyond the layer count keep their old settings. Passing false does not reset the LFO
    // phase.
    for (int32_t k = 0; k < m_lLayers; ++k)
    {
        CChorusUnit& rUnit = m_Unit[k];
        rUnit.Init(2, fBase, fDepth, fDepthRange, fRate, fRateRange, fPhase, m_fSampleRate, fGain, fFeedback,
                   false);
        // A layer joining while processing sounds at once, and from silence.
        if (m_bStarted && k >= lOldLayers)
        {
            rUnit.StopProcess();
            rUnit.StartProcess();
        }
    }
}

bool CChorus::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    const CBlockChannels ch(ppIn, ppOut, VTChannelRule::kEachChannel);
    CFilterLock lock(this);
    // Read once under the lock for the whole block.
    const int32_t lLayers = m_lLayers;
    const float fDry = m_fDry;
    VTForEachFrame(
        ch, dwSamples, bAccumulate,
        [&](uint32_t) {
            for (int32_t k = 0; k < lLayers; ++k)
                m_Unit[k].Increment();
        },
        [&](int c, float x) {
            float e = 0.0f;
            for (int32_t k = 0; k < lLayers; ++k)
                e += m_Unit[k].ProcessSample(c, x);
            return x * fDry + e;
        });
    return true;
}

bool CChorus::Reset()
{
    CFilterLock lock(this);
    // All units clear, inactive ones too.
    for (CChorusUnit& rUnit : m_Unit)
        rUnit.Reset();
    return true;
}

void CChorus::StartProcess()
{
    CFilterLock lock(this);
    // ActivatePreset reads this to start layers that join later.
    m_bStarted = true;
    for (int32_t k = 0; k < m_lLayers; ++k)
        m_Unit[k].StartProcess();
}

void CChorus::StopProcess()
{
    CFilterLock lock(this);
    m_bStarted = false;
    // Also the layers that left while processing give their lines back.
    for (CChorusUnit& rUnit : m_Unit)
        rUnit.StopProcess();
}

