/*
 * Turns the 0..1 parameter values into frequency, Q and gain, designs Cookbook coefficients in
 * double precision and stores them as float taps. CBiQuadFilter::ActivatePreset reads the current
 * preset, caps the frequency just under half the rate, reuses the gain terms while Q and Gain keep
 * their bits, and redesigns m_Taps. ProcessBlock runs those taps over each channel's history, both
 * channels in one vector pass where possible. ProcessSections locks a chain of filters in order,
 * runs them as one pipeline and unlocks them in reverse.
 */
#include "Common/biquad.h"

#include <bit>
#include <new>
#include <numbers>

#include "Common/sectionpipe.h"

namespace
{

// Indexed by the DecodeType result, in the order of FilterType.
const char* const kTypeNames[] = {"Low Pass", "High Pass", "Band Pass", "Notch",
                                  "All Pass", "EQ",        "Low Shelf", "High Shelf"};

}

// At 0.6 the Frequency value designs about 10^(1 + 0.6 · 3.379) ≈ 1065 Hz.
const CFxParams<4> CBiQuadFilter::kParams = {{
    {"Filter", "", 0.0f},  // low pass
    {"Frequency", "Hz", 0.6f},
    {"Q", "", 0.5f},       // Q 1
    {"Gain", "dB", 0.5f},  // 0 dB
}};

namespace
{

// Runs one channel's samples through a section.
// The coefficients come by value: the compiler then keeps them in registers, not knowing that the
// output stores cannot reach them.
template <bool bAccumulate>
void RunChannel(const _FilterTaps taps, _FilterState& rState, const float* pIn, float* pOut, uint32_t n)
{
    // The history is kept in a local for the loop and written back once, so the stores to pOut
    // cannot be taken to change it.
    _FilterState state = rState;
    for (uint32_t i = 0; i < n; ++i)
    {
        float y = VTBiquadStep(taps, state, pIn[i]);
        // bAccumulate is a template argument, so the choice between adding and overwriting is
        // fixed per instantiation and never tested per sample.
        pOut[i] = bAccumulate ? pOut[i] + y : y;
    }
    rState = state;
}

// Both channels of each frame in one pass.
template <bool bAccumulate>
void RunStereo(const _FilterTaps& taps, _FilterState (&state)[2], float* const pIn[2], float* const pOut[2], uint32_t n)
{
    // Both lanes get the same coefficients. Lanes 2 and 3 are zero-filled by the two-element
    // initializer.
    const VTStereoTaps<VTFloatLanes> t = VTStereoOf(taps, taps);
    VTStereoState<VTFloatLanes> s = VTStereoOf(state[0], state[1]);
    const float* pIn0 = pIn[0];
    const float* pIn1 = pIn[1];
    float* pOut0 = pOut[0];
    float* pOut1 = pOut[1];
    for (uint32_t i = 0; i < n; ++i)
    {
        // The input test and the step with bound 50 run on both lanes at once. Each lane gives
        // what VTBiquadStep gives for that channel.
        const VTFloatLanes y = VTStereoSectionStep(t, s, VTFiniteOrZero(VTFloatLanes{pIn0[i], pIn1[i]}), kBiquadBound);
        pOut0[i] = bAccumulate ? pOut0[i] + y[0] : y[0];
        pOut1[i] = bAccumulate ? pOut1[i] + y[1] : y[1];
    }
    // Only lanes 0 and 1 go back into the two channel histories.
    VTStereoStore(s, state[0], state[1]);
}

}

// ---- mappings ------------------------------------------------------------------------------------

float VTFrequencyFromValue(float v, double dSpan)
{
    // At v = 0 this gives 10^1 = 10 Hz. At v = 1 with kBiquadSpan it gives 10 · 2394.0151 ≈ 23940
    // Hz.
    float fExponent = static_cast<float>(static_cast<double>(v) * std::log10(dSpan));
    return static_cast<float>(std::pow(10.0, static_cast<double>(1.0f + fExponent)));
}

double VTDisplayFrequency(float v)
{
    // The span is 2400, not kBiquadSpan, so the shown number can differ slightly from the designed
    // one. At v = 1 it shows 24000 where the design uses 23940 before the cap.
    return static_cast<double>(VTFrequencyFromValue(v, 2400.0));
}

float VTQFromValue(float v)
{
    // At v = 0.5 this is 4 / 2^2 = 1. At 0 it is 4 / 2^7 = 0.03125, and at 1 it is 4 / 2^-3 = 32.
    return 4.0f / static_cast<float>(std::pow(2.0, static_cast<double>((0.7f - v) * 10.0f)));
}

// 0 gives -40 dB, 0.5 gives 0 dB and 1 gives +40 dB.
float VTGainDBFromValue(float v) { return 80.0f * v - 40.0f; }

// ---- design ---------------------------------------------------------------------------------------

VTSectionCoefs VTCookbookDesign(int32_t lType, double A, double sn, double cs, double alpha, double beta)
{
    // Any lType outside 0 to 6 falls to the default branch and gets the high-shelf design.
    double b0, b1, b2, a0, a1, a2;
    switch (lType)
    {
    case kLowPass:
        b0 = (1.0 - cs) / 2.0;
        b1 = 1.0 - cs;
        b2 = (1.0 - cs) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cs;
        a2 = 1.0 - alpha;
        break;
    case kHighPass:
        b0 = (1.0 + cs) / 2.0;
        b1 = -(1.0 + cs);
        b2 = (1.0 + cs) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cs;
        a2 = 1.0 - alpha;
        break;
    case kBandPass:
        b0 = alpha;
        b1 = 0.0;
        b2 = -alpha;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cs;
        a2 = 1.0 - alpha;
        break;
    case kNotch:
        b0 = 1.0;
        b1 = -2.0 * cs;
        b2 = 1.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cs;
        a2 = 1.0 - alpha;
        break;
    case kAllPass:
        b0 = 1.0 - alpha;
        b1 = -2.0 * cs;
        b2 = 1.0 + alpha;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cs;
        a2 = 1.0 - alpha;
        break;
    case kPeakingEQ:
        b0 = 1.0 + alpha * A;
        b1 = -2.0 * cs;
        b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A;
        a1 = -2.0 * cs;
        a2 = 1.0 - alpha / A;
        break;
    case kLowShelf:
        b0 = A * ((A + 1.0) - (A - 1.0) * cs + beta * sn);
        b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cs);
        b2 = A * ((A + 1.0) - (A - 1.0) * cs - beta * sn);
        a0 = (A + 1.0) + (A - 1.0) * cs + beta * sn;
        a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cs);
        a2 = (A + 1.0) + (A - 1.0) * cs - beta * sn;
        break;
    default:  // high shelf
        b0 = A * ((A + 1.0) + (A - 1.0) * cs + beta * sn);
        b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cs);
        b2 = A * ((A + 1.0) + (A - 1.0) * cs - beta * sn);
        a0 = (A + 1.0) - (A - 1.0) * cs + beta * sn;
        a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cs);
        a2 = (A + 1.0) - (A - 1.0) * cs - beta * sn;
        break;
    }
    // Dividing by a0 leaves a0 as an implied 1. The step then subtracts the a1 and a2 products.
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

VTGainTerms VTGainTermsOf(float fQ, float fGainDB)
{
    // At 0 dB A is 1, so the peaking EQ gets b0 = a0, b1 = a1 and b2 = a2, which is a flat
    // response.
    const double A = std::pow(10.0, static_cast<double>(fGainDB) / 40.0);
    // Only the shelf cases use beta. fQ is kept because alpha depends on sin w0 and must be worked
    // out per frequency.
    return {A, std::sqrt(A) / static_cast<double>(fQ), fQ};
}

void VTDesignTaps(_FilterTaps* pTaps, int32_t lType, float fFreq, const VTGainTerms& rGain, float fRate)
{
    // For example, 1000 Hz at 44100 Hz gives w0 ≈ 0.1425 rad. fOffset and fFreq of the record are
    // not written.
    const double w0 = 2.0 * std::numbers::pi * static_cast<double>(fFreq) / static_cast<double>(fRate);
    const double sn = std::sin(w0);
    const double cs = std::cos(w0);
    const double alpha = sn / (2.0 * static_cast<double>(rGain.fQ));
    const VTSectionCoefs c = VTCookbookDesign(lType, rGain.A, sn, cs, alpha, rGain.beta);
    pTaps->b0 = static_cast<float>(c.b0);
    pTaps->b1 = static_cast<float>(c.b1);
    pTaps->b2 = static_cast<float>(c.b2);
    pTaps->a1 = static_cast<float>(c.a1);
    pTaps->a2 = static_cast<float>(c.a2);
}

void VTDesignTaps(_FilterTaps* pTaps, int32_t lType, float fFreq, float fQ, float fGainDB, float fRate)
{
    // Works out the gain terms on every call. ActivatePreset instead caches them in m_Gain.
    VTDesignTaps(pTaps, lType, fFreq, VTGainTermsOf(fQ, fGainDB), fRate);
}

// ---- CBiQuadFilter ---------------------------------------------------------------------------------

CBiQuadFilter::CBiQuadFilter() : m_Taps{}, m_State{}, m_Gain{} { CBiQuadFilter::ActivatePreset(); }

CBiQuadFilter::~CBiQuadFilter() {}

// The 0.999 keeps v = 1 at type 7: 1 · 8 · 0.999 = 7.992 truncates to 7. A value of 0.5 gives
// 3.996, which is 3.
int32_t CBiQuadFilter::DecodeType(float v) { return VTTruncToInt(v * 8.0f * 0.999f); }

void CBiQuadFilter::GetFilterChoice(char* pszText)
{
    int32_t lType = DecodeType(GetParameter(0));
    VTCopyText(pszText, lType >= 0 && lType <= kHighShelf ? kTypeNames[lType] : "???", kVTMaxDisplayChars);
}

void CBiQuadFilter::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    if (!pszText)
        return;
    // Any other ID leaves pszText as it was.
    const float v = GetParameter(lParamID);
    switch (lParamID)
    {
    case 0:
        GetFilterChoice(pszText);
        break;
    case 1:
        // Truncated to whole Hz on the display curve, not the design curve.
        VTFormatText(pszText, kVTMaxDisplayChars, "%d", VTTruncToInt(VTDisplayFrequency(v)));
        break;
    case 2:
        VTFormatText(pszText, kVTMaxDisplayChars, "%.2f", static_cast<double>(VTQFromValue(v)));
        break;
    case 3:
        VTFormatText(pszText, kVTMaxDisplayChars, "%.1f", static_cast<double>(VTGainDBFromValue(v)));
        break;
    default:
        break;
    }
}

void CBiQuadFilter::ActivatePreset()
{
    // This is the same lock ProcessBlock takes, so a block never runs on half-written taps.
    CFilterLock lock(this);
    const int32_t lType = DecodeType(m_CurrentPreset.GetParameter(0));
    float fFreq = VTFrequencyFromValue(m_CurrentPreset.GetParameter(1), kBiquadSpan);
    // At 44100 Hz the cap is 44100 / 2.01 ≈ 21940 Hz. The mapping reaches 23940 Hz, so the top of
    // the range is capped.
    const float fLimit = m_fSampleRate / 2.01f;
    if (fFreq > fLimit)
        fFreq = fLimit;
    // A host moving the frequency leaves Q and gain as they were: their terms are kept.
    const uint32_t uQ = std::bit_cast<uint32_t>(m_CurrentPreset.GetParameter(2));
    // Comparing bits makes 0 and -0 count as a change. A repeated not-a-number with the same bits
    // counts as unchanged.
    const uint32_t uGain = std::bit_cast<uint32_t>(m_CurrentPreset.GetParameter(3));
    if (!m_Gain.bValid || m_Gain.uQ != uQ || m_Gain.uGain != uGain)
        m_Gain = {true, uQ, uGain,
                  VTGainTermsOf(VTQFromValue(std::bit_cast<float>(uQ)), VTGainDBFromValue(std::bit_cast<float>(uGain)))};
    // Only the taps change. The histories stay, so a parameter change does not restart the sound
    // from silence.
    VTDesignTaps(&m_Taps, lType, fFreq, m_Gain.terms, m_fSampleRate);
}

bool CBiQuadFilter::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    const CBlockChannels ch(ppIn, ppOut, VTChannelRule::kEachChannel);
    CFilterLock lock(this);
    // One pass over both channels where they allow it, else one after the other, in their order.
    if (ch.Together())
    {
        // VTWithAccumulate hands the lambda a compile-time value, so one of two instantiations
        // runs.
        VTWithAccumulate(bAccumulate, [&](auto acc) { RunStereo<acc>(m_Taps, m_State, ch.in, ch.out, dwSamples); });
        return true;
    }
    VTWithAccumulate(bAccumulate, [&](auto acc) {
        // Channels without bRun are neither read nor written.
        for (int c = 0; c < 2; ++c)
            if (ch.bRun[c])
                RunChannel<acc>(m_Taps, m_State[c], ch.in[c], ch.out[c], dwSamples);
    });
    return true;
}

bool CBiQuadFilter::ProcessSections(CBiQuadFilter* const* ppSections, int32_t lCount, float* const apIn[2],
                                    float* const apOut[2], float* const apScratch[2], uint32_t dwSamples,
                                    bool bAccumulate)
{
    // If channel 1's input were channel 0's output, channel 0 would overwrite samples before
    // channel 1 read them.
    const bool bBoth = apIn[0] && apOut[0] && apIn[1] && apOut[1] && apIn[1] != apOut[0];
    // The count must fit the chain's fixed arrays. Adding into apOut needs both scratch buffers.
    // On false no lock is taken and nothing is touched.
    if (!bBoth || lCount < 1 || lCount > kVTMaxPipelineSections || (bAccumulate && !(apScratch[0] && apScratch[1])))
        return false;
    VTSectionChain chain;
    chain.lSections = lCount;
    for (int32_t k = 0; k < lCount; ++k)
    {
        CBiQuadFilter* p = ppSections[k];
        // Every lock is held for the whole pipeline, so no section's taps or state change while it
        // runs. The locks are released in reverse order of taking.
        MPEnterCriticalRegion(p->GetCriticalRegion(), kDurationForever);
        // The pipeline works on the members themselves, so each section's history is updated in
        // place, as its own ProcessBlock would leave it.
        chain.apTaps[k] = &p->m_Taps;
        chain.apState[0][k] = &p->m_State[0];
        chain.apState[1][k] = &p->m_State[1];
    }
    VTRunSectionPipeline(chain, apIn, apOut, apScratch, dwSamples, bAccumulate);
    for (int32_t k = lCount - 1; k >= 0; --k)
        MPExitCriticalRegion(ppSections[k]->GetCriticalRegion());
    return true;
}

bool CBiQuadFilter::Reset()
{
    CFilterLock lock(this);
    // The taps stay, so output goes on with the same design, starting from silence.
    m_State[0] = _FilterState{};
    m_State[1] = _FilterState{};
    return true;
}

bool CBiQuadFilter::SetBlockSize(uint32_t dwBlockSize)
{
    // Returns true whatever the base call does.
    CFilter::SetBlockSize(dwBlockSize);
    return true;
}

void CBiQuadFilter::Init(FilterType eType, float, float fFrequency, float fQ, float fGain)
{
    CFilterLock lock(this);
    // The middle of the type's band of values.
    m_CurrentPreset.SetParameter(0, (static_cast<float>(eType) + 0.5f) / 8.0f);
    m_CurrentPreset.SetParameter(1, fFrequency);
    m_CurrentPreset.SetParameter(2, fQ);
    m_CurrentPreset.SetParameter(3, fGain);
    ActivatePreset();
}
