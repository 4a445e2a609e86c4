/*
 * Each channel's output mixes its own input with a delay line fed by the other channel's input,
 * using the Mix weights. ActivatePreset sizes the two lines from the two delay parameters. The
 * lines hold samples only between StartProcess and StopProcess.
 */
#include "Common/delay.h"

namespace
{
enum
{
    kDelayLeft,
    kDelayRight,
    kMix,
    kParamCount
};

}

const CFxParams<kParamCount> CDelayFilter::kParams = {{
    {"Delay Left", "ms", 0.1f},
    {"Delay Right", "ms", 0.2f},
    {"Mix", "", 0.5f},
}};

CDelayFilter::CDelayFilter() : m_fWet(0.0f), m_fDry(0.0f)
{
    CDelayFilter::ActivatePreset();
}

CDelayFilter::~CDelayFilter() {}

void CDelayFilter::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    if (!kParams.Has(lParamID) || !pszText)
        return;
    float v = GetParameter(lParamID);
    // Mix reads -100 to 100, with 0 at the default of 0.5. A delay reads 0 to 100 ms, and 0 is
    // shown as Off.
    if (lParamID == kMix)
        VTFormatText(pszText, kVTMaxDisplayChars, "%d", VTTruncToInt((v - 0.5f) * 200.0f));
    else if (v == 0.0f)
        VTCopyText(pszText, "Off", kVTMaxDisplayChars);
    else
        VTFormatText(pszText, kVTMaxDisplayChars, "%d", VTTruncToInt(static_cast<double>(v) * 100.0));
}

void CDelayFilter::ActivatePreset()
{
    CFilterLock lock(this);
    float fMix = m_CurrentPreset.GetParameter(kMix);
    m_fWet = fMix;
    m_fDry = 1.0f - fMix;
    const float fMaxSamples = m_fSampleRate / 10.0f;
    for (int c = 0; c < 2; ++c)
    {
        // A value of 1 is a tenth of a second, so at 48000 Hz a value of 0.1 gives 480 samples.
        // The +1 keeps the length above zero.
        float fSamples = m_fSampleRate / 10.0f * m_CurrentPreset.GetParameter(kDelayLeft + c);
        m_Delay[c].SetDelayLength(VTDelaySamples(fSamples, fMaxSamples) + 1);
    }
}

bool CDelayFilter::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    const CBlockChannels ch(ppIn, ppOut, VTChannelRule::kEachChannel);
    CFilterLock lock(this);
    // Each side needs the other side's input; both are read before either output is stored, so
    // in-place processing feeds each line the input and not the other side's result.
    if (!ch.in[0] || !ch.in[1])
        return true;
    const float fWet = m_fWet, fDry = m_fDry;
    float afX[2] = {};
    VTForEachFrame(
        ch, dwSamples, bAccumulate,
        [&](uint32_t i) {
            afX[0] = ch.in[0][i];
            afX[1] = ch.in[1][i];
        },
        [&](int c, float x) {
            // The read comes before the write, so the sample put this frame is not heard in the
            // same frame.
            const float y = m_Delay[c].GetLastSample() * fWet;
            // Line c is fed the other side's input, so the left output carries the delayed right
            // input.
            m_Delay[c].PutSample(afX[1 - c]);
            return x * fDry + y;
        });
    return true;
}

bool CDelayFilter::Reset()
{
    CFilterLock lock(this);
    for (CDelayUnit& rLine : m_Delay)
        rLine.Clear();
    return true;
}

void CDelayFilter::StartProcess()
{
    CFilterLock lock(this);
    for (CDelayUnit& rLine : m_Delay)
        rLine.StartProcess();
}

void CDelayFilter::StopProcess()
{
    CFilterLock lock(this);
    for (CDelayUnit& rLine : m_Delay)
        rLine.StopProcess();
}

