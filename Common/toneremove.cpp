/*
 * Removes a tone and its harmonics with a chain of peaking sections in double precision, one per
 * harmonic of the chosen frequency, each cutting a little less than the one before. ActivatePreset
 * works out the section count, the per-section gains (kept while the cut is unchanged) and the
 * taps. ProcessBlock takes the lock and sends both channels together through RunStereo, or each
 * running channel through RunChannel. Several sections in stereo go to VTRunTonePipeline;
 * otherwise samples pass through the sections in chunks of 64, converted to double and rounded
 * back to float on output.
 */
#include "Common/toneremove.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <numbers>

#include "Common/biquad.h"
#include "Common/sectionpipe.h"

namespace
{

// Half of ln 2, used to turn the width in octaves into the peaking section's bandwidth term.
constexpr double kHalfLn2 = 0.34657359027997264;

float WidthFromValue(float v)
{
    // Width is 2 v squared: the default 0.1 gives 0.02 octaves, and 1 gives 2.
    const float w = 1.4142135f * v;
    return w * w;
}

// The cascade works on chunks of the block, one section over the whole chunk after the other: the
// same arithmetic as sample by sample, but each section's recurrence overlaps the next one's.
constexpr uint32_t kChunk = 64;

}

const CFxParams<4> CToneRemove::kParams = {{
    {"Frequency", "Hz", 0.1f},  // 21.77 Hz
    {"Width", "", 0.1f},        // 0.02 octaves
    {"Cut", "dB", 0.5f},        // 0 dB
    {"Harmonics", "", 0.5f},    // 10 sections
}};

CToneRemove::CToneRemove() : m_Taps{}, m_State{}, m_dwSections(1), m_uGainsCut(0), m_dwGainsKnown(0), m_adGain{}
{
    CToneRemove::ActivatePreset();
}

CToneRemove::~CToneRemove() {}

void CToneRemove::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    if (!pszText)
        return;
    const float v = GetParameter(lParamID);
    switch (lParamID)
    {
    case kFrequency:
        VTFormatText(pszText, kVTMaxDisplayChars, "%.1f", VTDisplayFrequency(v));
        break;
    case kWidth:
        VTFormatText(pszText, kVTMaxDisplayChars, "%.3f", static_cast<double>(WidthFromValue(v)));
        break;
    case kCut:
        VTFormatText(pszText, kVTMaxDisplayChars, "%.1f", static_cast<double>(VTGainDBFromValue(v)));
        break;
    case kHarmonics:
        // Shows the asked count, trunc(19 v) + 1 (0.5 gives 10); ActivatePreset may run fewer
        // sections where the harmonics reach the limit.
        VTFormatText(pszText, kVTMaxDisplayChars, "%lld",
                     static_cast<long long>(VTTruncToInt(19.0f * v)) + 1);
        break;
    default:
        break;
    }
}

void CToneRemove::ActivatePreset()
{
    CFilterLock lock(this);
    const float r = m_fSampleRate;
    float fGain = VTGainDBFromValue(m_CurrentPreset.GetParameter(kCut));
    const float f = VTFrequencyFromValue(m_CurrentPreset.GetParameter(kFrequency), kBiquadSpan);
    const float bw = WidthFromValue(m_CurrentPreset.GetParameter(kWidth));
    // Whatever the value, the count stays within the sections there are.
    const int32_t lCount = VTTruncToInt(19.0f * m_CurrentPreset.GetParameter(kHarmonics) + 1.0f);
    m_dwSections = static_cast<uint32_t>(std::clamp<int32_t>(lCount, 1, kMaxSections));

    // A host moving the frequency leaves the cut as it was: the sections' gains are kept.
    const uint32_t uCut = std::bit_cast<uint32_t>(m_CurrentPreset.GetParameter(kCut));
    // Compared by bit pattern, so any change to the stored cut value drops every cached gain.
    if (uCut != m_uGainsCut)
    {
        m_uGainsCut = uCut;
        m_dwGainsKnown = 0;
    }
    // The highest usable centre, r (0.5 - bw / 12): at 44100 Hz and 0.02 octaves it is 21976.5 Hz.
    const float fLimit = r * bw / -12.0f + r * 0.5f;
    for (uint32_t k = 0; k < m_dwSections; ++k)
    {
        float h = static_cast<float>(k + 1) * f;
        // A later harmonic at or over the limit ends the chain there; the first section is kept
        // and moved down to the limit, so at least one section always runs.
        if (k > 0 && h >= fLimit)
        {
            m_dwSections = k;
            break;
        }
        if (k == 0 && h >= fLimit)
            h = fLimit;
        // Each section cuts 0.94 times as much as the previous one, starting from 0.94 of the cut:
        // a -20 dB cut gives -18.8 dB, then -17.672 dB.
        fGain = fGain * 0.94f;
        // A gain depends only on the cut and k, so known gains are reused and only sections added
        // since the last cut change are worked out.
        if (k >= m_dwGainsKnown)
        {
            // Amplitude from dB over 40: -18.8 dB gives about 0.339.
            m_adGain[k] = std::pow(10.0, static_cast<double>(fGain) / 40.0);
            m_dwGainsKnown = k + 1;
        }
        const double A = m_adGain[k];
        const double w0 = 2.0 * std::numbers::pi * static_cast<double>(h) / static_cast<double>(r);
        const double sn = std::sin(w0);
        const double alpha = sn * std::sinh(kHalfLn2 * static_cast<double>(bw) * w0 / sn);
        const double cs = std::cos(w0);
        const VTSectionCoefs c = VTCookbookDesign(kPeakingEQ, A, sn, cs, alpha, 0.0);
        m_Taps[k] = {c.b0, c.b1, c.b2, c.a1, c.a2};
    }
    // Sections out of use hold silence, so they start from it when they come back.
    for (uint32_t k = m_dwSections; k < kMaxSections; ++k)
        m_State[0][k] = m_State[1][k] = _ToneState{};
}

template <bool bAccumulate>
void CToneRemove::RunStereo(float* const apIn[2], float* const apOut[2], uint32_t dwSamples)
{
    // Several sections go as one pipeline, the sections side by side in vector lanes.
    if (m_dwSections > 1)
    {
        VTToneChain chain;
        chain.lSections = static_cast<int32_t>(m_dwSections);
        for (uint32_t k = 0; k < m_dwSections; ++k)
        {
            chain.apTaps[k] = &m_Taps[k];
            chain.apState[0][k] = &m_State[0][k];
            chain.apState[1][k] = &m_State[1][k];
        }
        VTRunTonePipeline(chain, apIn, apOut, dwSamples, bAccumulate);
        return;
    }
    // Reached with one section only. Both channels share the two lanes of one double value per
    // sample, in chunks of 64: a 150-sample block runs as 64, 64 and 22.
    VTDoubleLanes avChunk[kChunk];
    for (uint32_t dwDone = 0; dwDone < dwSamples; dwDone += kChunk)
    {
        const uint32_t n = std::min(kChunk, dwSamples - dwDone);
        for (uint32_t i = 0; i < n; ++i)
            avChunk[i] = VTDoubleLanes{apIn[0][dwDone + i], apIn[1][dwDone + i]};
        for (uint32_t k = 0; k < m_dwSections; ++k)
        {
            const _ToneTaps& r = m_Taps[k];
            // Each scalar tap ends up in both lanes.
            const VTStereoTaps<VTDoubleLanes> t = {r.b0 - VTDoubleLanes{}, r.b1 - VTDoubleLanes{}, r.b2 - VTDoubleLanes{},
                                                   r.a1 - VTDoubleLanes{}, r.a2 - VTDoubleLanes{}};
            _ToneState& s0 = m_State[0][k];
            _ToneState& s1 = m_State[1][k];
            // The history goes into lanes for the chunk and is written back after it, so the next
            // chunk and the next block continue from it.
            VTStereoState<VTDoubleLanes> s = {{s0.x1, s1.x1}, {s0.x2, s1.x2}, {s0.y1, s1.y1}, {s0.y2, s1.y2}};
            for (uint32_t i = 0; i < n; ++i)
                avChunk[i] = VTStereoSectionStep(t, s, avChunk[i], kToneBound);
            s0 = {s.x1[0], s.x2[0], s.y1[0], s.y2[0]};
            s1 = {s.x1[1], s.x2[1], s.y1[1], s.y2[1]};
        }
        for (int c = 0; c < 2; ++c)
        {
            float* pOut = apOut[c] + dwDone;
            for (uint32_t i = 0; i < n; ++i)
            {
                // Rounded to float only after every section has run, so the whole chain works in
                // double.
                const float y = static_cast<float>(avChunk[i][c]);
                pOut[i] = bAccumulate ? pOut[i] + y : y;
            }
        }
    }
}

template <bool bAccumulate>
void CToneRemove::RunChannel(int c, const float* pIn, float* pOut, uint32_t dwSamples)
{
    // The same chunked run for one channel, with scalar doubles and that channel's histories.
    double adChunk[kChunk];
    for (uint32_t dwDone = 0; dwDone < dwSamples; dwDone += kChunk)
    {
        const uint32_t n = std::min(kChunk, dwSamples - dwDone);
        for (uint32_t i = 0; i < n; ++i)
            adChunk[i] = static_cast<double>(pIn[dwDone + i]);
        for (uint32_t k = 0; k < m_dwSections; ++k)
        {
            const _ToneTaps t = m_Taps[k];
            _ToneState s = m_State[c][k];
            for (uint32_t i = 0; i < n; ++i)
                adChunk[i] = VTSectionStep<double>(t, s, adChunk[i], kToneBound);
            m_State[c][k] = s;
        }
        for (uint32_t i = 0; i < n; ++i)
        {
            const float y = static_cast<float>(adChunk[i]);
            pOut[dwDone + i] = bAccumulate ? pOut[dwDone + i] + y : y;
        }
    }
}

bool CToneRemove::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    // Together() picks the stereo path; otherwise each channel marked in bRun runs alone, in
    // channel order.
    const CBlockChannels ch(ppIn, ppOut, VTChannelRule::kEachChannel);
    CFilterLock lock(this);
    VTWithAccumulate(bAccumulate, [&](auto acc) {
        // Both channels together where they allow it, else in their order.
        if (ch.Together())
        {
            RunStereo<acc>(ch.in, ch.out, dwSamples);
            return;
        }
        for (int c = 0; c < 2; ++c)
            if (ch.bRun[c])
                RunChannel<acc>(c, ch.in[c], ch.out[c], dwSamples);
    });
    return true;
}

bool CToneRemove::Reset()
{
    // Zeroes every history, whether its section is in use or not; taps and cached gains stay.
    CFilterLock lock(this);
    for (auto& rChannel : m_State)
        for (_ToneState& rState : rChannel)
            rState = _ToneState{};
    return true;
}
