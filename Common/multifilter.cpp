/*
 * Implements the swept multi filter. CLFOSweep holds sixteen biquad coefficient sets spread over
 * one LFO cycle and walks them per sample. CMultiFilter runs that sweep on up to two channels and
 * mixes wet and dry. ActivatePreset turns the current preset into the sweep's rate, channel 1's
 * phase offset, the mix, the entry offsets (CalcLFO) and a deferred design (PrepareFilter). Each
 * entry's design then waits as a bit in m_uUndesigned until ProcessBlock's DesignReachable, or a
 * Complete, needs it. In Run, each sample calls Advance once and then Working per channel, which
 * blends two entries before the biquad step. Phase, random glide, working coefficients and filter
 * history carry over between blocks.
 */
#include "Common/multifilter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <new>
#include <numbers>

namespace
{

// Read only by CentreFromValue, which hands it to VTFrequencyFromValue.
constexpr double kSweepSpan = 2398.8005;

// Eight names indexed by the decoded filter type; FilterChoiceText bounds the index by kHighShelf
// before reading.
const char* const kTypeNames[] = {"Low P", "High P", "Band P", "Notch", "All P", "EQ", "Low Sh", "High Sh"};
// Indexed by the Shape codes below, kSine to kRandom.
const char* const kShapeNames[] = {"Sine", "Triangle", "Saw", "Square", "Random"};

// The unit sine over the 16 entries, computed once.
const float* SineShape()
{
    // A function-local static, so the lambda runs once on first use. Entry i is sin(2 pi i / 16):
    // entry 4 is 1, entry 12 is -1.
    static const std::array<float, CLFOSweep::kEntries> s_afSine = [] {
        std::array<float, CLFOSweep::kEntries> a{};
        for (int32_t i = 0; i < CLFOSweep::kEntries; ++i)
            a[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * i / 16.0));
        return a;
    }();
    return s_afSine.data();
}

enum Shape : int32_t
{
    kSine = 0,
    kTriangle = 1,
    kSaw = 2,
    kSquare = 3,
    kRandom = 4,
};

}

// Defaults in the order of the index enum; the trailing comments give what each default decodes
// to.
const CFxParams<9> CMultiFilter::kParams = {{
    {"Filter", "", 0.0f},          // low pass
    {"Frequency", "Hz", 0.6f},
    {"Q", "", 0.5f},               // Q 1
    {"Gain", "dB", 0.5f},          // 0 dB
    {"LFO", "", 0.0f},             // sine
    {"Rate", "Hz", 0.5f},          // 0.632 Hz
    {"Magnitude", "dB", 0.0f},     // no sweep
    {"Phase", "Degrees", 0.5f},    // 8 positions
    {"Mix", "Wet / Dry", 1.0f},    // fully wet
}};

// ---- CLFOSweep -----------------------------------------------------------------------------------

int32_t CLFOSweep::DecodeShape(float v)
{
    // The 0.999 keeps the top value in range: v = 1 gives 4.995, so 4 (random). It also moves
    // edges: v = 0.2 gives 0.999, so sine, not triangle.
    return VTTruncToInt(static_cast<double>(v * 5.0f) * 0.999);
}

float CLFOSweep::RateFromValue(float v)
{
    // v = 0 gives 0.02 Hz, v = 0.5 gives 31.62 / 50, about 0.632 Hz, and v = 1 gives 20 Hz.
    return static_cast<float>(std::pow(10.0, static_cast<double>(3.0f * v)) / 50.0);
}

float CLFOSweep::CentreFromValue(float v) { return VTFrequencyFromValue(v, kSweepSpan); }

// v = 1 yields 8, which the design treats as a high shelf; v = 0.5 yields 4.
int32_t CLFOSweep::DecodeType(float v) { return VTTruncToInt(v * 8.0f); }

void CLFOSweep::SetRate(float fRate, float fSampleRate)
{
    // Computed in single precision, then widened. For example, 0.632 Hz at 48000 Hz advances about
    // 0.00021 positions per sample.
    m_dPhaseInc = static_cast<double>(fRate * 16.0f / fSampleRate);
}

void CLFOSweep::CalcLFO(float fShape, float fMagnitude)
{
    // A value beyond the shapes is held at the nearest one.
    const int32_t lShape = std::clamp(DecodeShape(fShape), static_cast<int32_t>(kSine), static_cast<int32_t>(kRandom));
    // Advance and Working branch on this flag between the random glide and the periodic walk.
    m_bRandom = lShape == kRandom;
    for (int32_t i = 0; i < kEntries; ++i)
    {
        float fOffset;
        switch (lShape)
        {
        case kSine:
            fOffset = SineShape()[i];
            break;
        case kTriangle:
            // 0 up to 1 at entry 4, down to -1 at entry 12, back towards 0.
            fOffset = i <= 4 ? i * 0.25f : i <= 12 ? 2.0f - i * 0.25f : i * 0.25f - 4.0f;
            break;
        case kSquare:
            // Entries 0 to 7 at +1, 8 to 15 at -1.
            fOffset = i < 8 ? 1.0f : -1.0f;
            break;
        default:  // saw, and the random glides between its entries
            // From -1 at entry 0 up to 0.875 at entry 15.
            fOffset = 2.0f * (static_cast<float>(i) / 16.0f) - 1.0f;
            break;
        }
        // With magnitude 0 every offset is 0. Every entry then has the centre frequency, and
        // Working copies one entry without blending.
        m_Taps[i].fOffset = fOffset * fMagnitude;
    }
}

void CLFOSweep::CalcFilter(float fFilter, float fFrequency, float fQ, float fGain, float fSampleRate)
{
    // Prepare then Complete: all sixteen entries are designed at once, not on demand.
    PrepareFilter(fFilter, fFrequency, fQ, fGain, fSampleRate);
    Complete();
}

void CLFOSweep::PrepareFilter(float fFilter, float fFrequency, float fQ, float fGain, float fSampleRate)
{
    const float f0 = CentreFromValue(fFrequency);
    m_Design.fLog = static_cast<float>(std::log10(static_cast<double>(f0)));
    m_Design.gain = VTGainTermsOf(VTQFromValue(fQ), VTGainDBFromValue(fGain));
    m_Design.lType = DecodeType(fFilter);
    // Kept just below half the rate: 48000 gives about 23880.6 Hz.
    m_Design.fLimit = fSampleRate / 2.01f;
    m_Design.fSampleRate = fSampleRate;
    // All sixteen bits set, so each entry waits; nothing is designed here.
    m_uUndesigned = (1u << kEntries) - 1;
}

void CLFOSweep::DesignEntries(uint32_t uMask)
{
    // Visits only the set bits that still wait, lowest first. u &= u - 1 clears the lowest bit,
    // and countr_zero gives its index: a mask of 0b1010 designs entries 1 then 3.
    for (uint32_t u = uMask & m_uUndesigned; u; u &= u - 1)
    {
        _FilterTaps& rTaps = m_Taps[std::countr_zero(u)];
        float f = static_cast<float>(
            std::pow(10.0, std::log10(8.0) * static_cast<double>(rTaps.fOffset) + static_cast<double>(m_Design.fLog)));
        // The negated test also clamps a NaN frequency to the limit.
        if (!(f < m_Design.fLimit))
            f = m_Design.fLimit;
        rTaps.fFreq = f;
        // Types beyond the eight compute a high shelf, as in the biquad's design.
        VTDesignTaps(&rTaps, m_Design.lType, f, m_Design.gain, m_Design.fSampleRate);
    }
    m_uUndesigned &= ~uMask;
}

void CLFOSweep::DesignReachableWaiting(uint32_t dwSamples)
{
    // The phase at the block's end, from above; a rewind on the way changes no entry.
    const double dEnd = m_dPhase + static_cast<double>(dwSamples) * m_dPhaseInc;
    // A block passing 14 positions or more, or a negative or NaN phase, designs every entry. The
    // negated tests also catch NaN.
    if (!(dEnd - m_dPhase < kEntries - 2.0) || !(m_dPhase >= 0.0))
    {
        Complete();
        return;
    }
    const int64_t llLow = static_cast<int64_t>(m_dPhase);
    // Working reads entries n and n + 1, so the range reaches one integer past the end phase.
    const int64_t llHigh = static_cast<int64_t>(dEnd) + 1;
    uint32_t uReached = 0;
    if (m_bRandom)
    {
        // Choices come with changes of the integer phase, at most llHigh - llLow of them here.
        if (llHigh - llLow >= m_lCountdown)
        {
            Complete();
            return;
        }
        for (int32_t c = 0; c < 2; ++c)
            uReached |= (1u << (static_cast<uint32_t>(m_lFrom[c]) & 15u)) | (1u << (static_cast<uint32_t>(m_lTo[c]) & 15u));
    }
    else
    {
        for (int64_t n = llLow; n <= llHigh; ++n)
            for (uint32_t c = 0; c < 2; ++c)
            {
                // Channel 1 is shifted by m_lPhaseOffset, and indices wrap mod 16 as in Working.
                const uint32_t a = (c * static_cast<uint32_t>(m_lPhaseOffset) + static_cast<uint32_t>(n)) & 15u;
                uReached |= (1u << a) | (1u << ((a + 1u) & 15u));
            }
    }
    DesignEntries(uReached);
}

void CLFOSweep::CalcTaps(_FilterTaps* pTaps, int32_t lType, float fQ, float fGainDB, float fSampleRate)
{
    // Types beyond the eight compute a high shelf, as in the biquad's design.
    VTDesignTaps(pTaps, lType, pTaps->fFreq, fQ, fGainDB, fSampleRate);
}

void CLFOSweep::Reset()
{
    m_dPhase = 0.0;
    m_lStep = 0;
    for (int32_t c = 0; c < 2; ++c)
    {
        m_lFrom[c] = 0;
        // From is entry 0 for both channels; channel 0 draws first.
        m_lTo[c] = VTRand() % kEntries;
    }
    m_dGlideStart = 0.0;
    // A countdown of 0 makes the first change of integer phase decrement to -1 and draw new
    // targets.
    m_lCountdown = 0;
    m_lN = 0;
    m_fT = 0.0f;
}

void CLFOSweep::Rewind()
{
    // A non-finite or negative phase restarts at 0 rather than being reduced.
    if (!std::isfinite(m_dPhase) || m_dPhase < 0.0)
    {
        m_dPhase = 0.0;
        m_dGlideStart = 0.0;
        m_lStep = 0;
        return;
    }
    // A multiple of 16 positions, so the table index is unchanged. Glide start and step move by
    // the same amount, so the glide fraction and the change test keep their values. Example: phase
    // 1048576.3 becomes 0.3.
    const double dCycles = std::floor(m_dPhase / 16.0) * 16.0;
    m_dPhase -= dCycles;
    m_dGlideStart -= dCycles;
    m_lStep = VTTruncToInt(static_cast<double>(m_lStep) - dCycles);
}

// ---- CMultiFilter --------------------------------------------------------------------------------

CMultiFilter::CMultiFilter() : m_CurTaps{}, m_State{}, m_fRate(0.0f), m_fWet(0.0f), m_fDry(0.0f)
{
    // The preset sets rate, table and design; Reset then zeroes history and draws the first random
    // targets.
    CMultiFilter::ActivatePreset();
    CMultiFilter::Reset();
}

CMultiFilter::~CMultiFilter() {}

void CMultiFilter::FilterChoiceText(float v, char* pszText)
{
    // The display decodes with the factor 0.999 the coefficients do without.
    const int32_t lType = CBiQuadFilter::DecodeType(v);
    VTCopyText(pszText, lType >= 0 && lType <= kHighShelf ? kTypeNames[lType] : "???", kVTMaxDisplayChars);
}

void CMultiFilter::LFOChoiceText(float v, char* pszText)
{
    const int32_t lShape = CLFOSweep::DecodeShape(v);
    VTCopyText(pszText, lShape >= kSine && lShape <= kRandom ? kShapeNames[lShape] : "???", kVTMaxDisplayChars);
}

bool CMultiFilter::SweepDisplay(int32_t lParamID, float v, char* pszText)
{
    auto Format = [pszText](const char* pszFormat, double d) { VTFormatText(pszText, kVTMaxDisplayChars, pszFormat, d); };
    switch (lParamID)
    {
    case kFilter:
        FilterChoiceText(v, pszText);
        return true;
    case kFrequency:
        // Shown as whole hertz, truncated.
        VTFormatText(pszText, kVTMaxDisplayChars, "%d", VTTruncToInt(VTDisplayFrequency(v)));
        return true;
    case kQ:
        Format("%.2f", static_cast<double>(VTQFromValue(v)));
        return true;
    case kGain:
        Format("%.2f", static_cast<double>(VTGainDBFromValue(v)));
        return true;
    case kLFO:
        LFOChoiceText(v, pszText);
        return true;
    case kRate:
        Format("%.2f", static_cast<double>(CLFOSweep::RateFromValue(v)));
        return true;
    case kMagnitude:
        // Shown as 100 v: 0.25 gives 25.00.
        Format("%.2f", static_cast<double>(100.0f * v));
        return true;
    default:
        // Phase, Mix and any other index return false with the text untouched.
        return false;
    }
}

void CMultiFilter::MixText(float v, char* pszText)
{
    // v = 1 gives 100, 0.5 gives 0, 0 gives -100.
    VTFormatText(pszText, kVTMaxDisplayChars, "%d", VTTruncToInt((v - 0.5f) * 200.0f));
}

void CMultiFilter::GetFilterChoice(char* pszText) { FilterChoiceText(GetParameter(kFilter), pszText); }

void CMultiFilter::GetLFOChoice(char* pszText) { LFOChoiceText(GetParameter(kLFO), pszText); }

void CMultiFilter::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    if (!pszText)
        return;
    const float v = GetParameter(lParamID);
    if (SweepDisplay(lParamID, v, pszText))
        return;
    if (lParamID == kPhase)
        VTFormatText(pszText, kVTMaxDisplayChars, "%.2f", static_cast<double>(360.0f * v));
    else if (lParamID == kMix)
        MixText(v, pszText);
}

void CMultiFilter::ActivatePreset()
{
    // ProcessBlock, Reset and GetSweep take the same lock, so none of them sees a half-rebuilt
    // sweep.
    CFilterLock lock(this);
    m_fRate = CLFOSweep::RateFromValue(m_CurrentPreset.GetParameter(kRate));
    m_Sweep.SetRate(m_fRate, m_fSampleRate);
    // In positions of 16 per cycle: 0.5 gives 8, half a cycle. 1.0 gives 16, which the & 15 in
    // Working maps to 0.
    m_Sweep.m_lPhaseOffset = VTTruncToInt(m_CurrentPreset.GetParameter(kPhase) * 16.0f);
    m_fWet = m_CurrentPreset.GetParameter(kMix);
    m_fDry = 1.0f - m_fWet;
    // The whole table's design, each entry made when it is first reached.
    m_Sweep.CalcLFO(m_CurrentPreset.GetParameter(kLFO), m_CurrentPreset.GetParameter(kMagnitude));
    // Marks all sixteen entries waiting, so the new offsets reach each entry before Working reads
    // it.
    m_Sweep.PrepareFilter(m_CurrentPreset.GetParameter(kFilter), m_CurrentPreset.GetParameter(kFrequency),
                          m_CurrentPreset.GetParameter(kQ), m_CurrentPreset.GetParameter(kGain), m_fSampleRate);
}

const CLFOSweep& CMultiFilter::GetSweep()
{
    CFilterLock lock(this);
    // Completed under the lock so the caller sees every entry's coefficients.
    m_Sweep.Complete();
    return m_Sweep;
}

void CMultiFilter::CalcLFO()
{
    m_Sweep.CalcLFO(m_CurrentPreset.GetParameter(kLFO), m_CurrentPreset.GetParameter(kMagnitude));
    // Unlike ActivatePreset, this designs all entries at once.
    CalcFilter();
}

void CMultiFilter::CalcFilter()
{
    m_Sweep.CalcFilter(m_CurrentPreset.GetParameter(kFilter), m_CurrentPreset.GetParameter(kFrequency),
                       m_CurrentPreset.GetParameter(kQ), m_CurrentPreset.GetParameter(kGain), m_fSampleRate);
}

void CMultiFilter::CalcTaps(_FilterTaps* pTaps, MFilterType eType, float fQ, float fGainDB)
{
    CLFOSweep::CalcTaps(pTaps, eType, fQ, fGainDB, m_fSampleRate);
}

template <bool bAccumulate, int32_t lActive>
void CMultiFilter::Run(float* const apIn[2], float* const apOut[2], uint32_t dwSamples)
{
    const float fWet = m_fWet;
    const float fDry = m_fDry;
    if constexpr (lActive == 2)
    {
        // Both channels in the lanes of one step; sweep, working coefficients and history stay in
        // locals for the block.
        CLFOSweep sweep = m_Sweep;
        _FilterTaps cur0 = m_CurTaps[0], cur1 = m_CurTaps[1];
        VTStereoState<VTFloatLanes> s = VTStereoOf(m_State[0], m_State[1]);
        for (uint32_t i = 0; i < dwSamples; ++i)
        {
            // Both channels draw on every sample in this path.
            sweep.Advance(2);
            sweep.Working(0, cur0);
            sweep.Working(1, cur1);
            // Non-finite input is replaced by zero before it reaches the filter history.
            const VTFloatLanes x = VTFiniteOrZero(VTFloatLanes{apIn[0][i], apIn[1][i]});
            const VTFloatLanes y = VTStereoSectionStep(VTStereoOf(cur0, cur1), s, x, kBiquadBound);
            const VTFloatLanes vMixed = fWet * y + fDry * x;
            // Accumulate adds to what the output holds; otherwise it overwrites.
            apOut[0][i] = bAccumulate ? apOut[0][i] + vMixed[0] : vMixed[0];
            apOut[1][i] = bAccumulate ? apOut[1][i] + vMixed[1] : vMixed[1];
        }
        m_Sweep = sweep;
        m_CurTaps[0] = cur0;
        m_CurTaps[1] = cur1;
        VTStereoStore(s, m_State[0], m_State[1]);
    }
    else
    {
        // With no active channel the loop still advances the sweep, so the phase keeps time with
        // the samples.
        for (uint32_t i = 0; i < dwSamples; ++i)
        {
            // Every channel takes part in the first sample's random choice: a missing channel ends
            // the block's active channels only when the channels are walked.
            m_Sweep.Advance(i == 0 ? 2 : lActive);
            for (int32_t c = 0; c < lActive; ++c)
            {
                // The working coefficients are stored back, so m_CurTaps holds the last sample's
                // blend.
                m_Sweep.Working(c, m_CurTaps[c]);
                const float x = VTFiniteOrZero(apIn[c][i]);
                const float y = VTBiquadStep(m_CurTaps[c], m_State[c], x);
                const float fMixed = fWet * y + fDry * x;
                apOut[c][i] = bAccumulate ? apOut[c][i] + fMixed : fMixed;
            }
        }
    }
}

bool CMultiFilter::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    const CBlockChannels ch(ppIn, ppOut, VTChannelRule::kUpToFirstMissing);
    CFilterLock lock(this);
    // Working reads m_Taps without checking m_uUndesigned, so every entry the block can reach is
    // designed first.
    m_Sweep.DesignReachable(dwSamples);
    VTWithAccumulate(bAccumulate, [&](auto acc) {
        switch (ch.lRunning)
        {
        case 0: Run<acc, 0>(ch.in, ch.out, dwSamples); break;
        case 1: Run<acc, 1>(ch.in, ch.out, dwSamples); break;
        // Any count above 1 takes the stereo path.
        default: Run<acc, 2>(ch.in, ch.out, dwSamples); break;
        }
    });
    return true;
}

bool CMultiFilter::Reset()
{
    CFilterLock lock(this);
    // History is cleared and the sweep restarts; m_CurTaps is rewritten by Working before its next
    // use.
    m_State[0] = _FilterState{};
    m_State[1] = _FilterState{};
    m_Sweep.Reset();
    return true;
}

