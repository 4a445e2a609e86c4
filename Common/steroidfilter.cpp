/*
 * Runs the sweep of CLFOSweep through a cascade of identical stages per channel, adds a share of
 * the cascade's output to the channel's next input, and mixes the result with the dry input.
 * ActivatePreset turns the parameters into rate, phase offset, mix, feedback factor and stage
 * count, and CalcLFO and CalcFilter hand the shared sweep values to m_Sweep. ProcessBlock takes
 * the lock and calls Run, which advances the sweep per sample, takes each channel's working taps
 * from it and passes the sample through the stages. Stage histories and feedback samples carry
 * over between blocks until Reset zeroes them.
 */
#include "Common/steroidfilter.h"

#include <algorithm>

namespace
{
// Parameters 0 to 7 and their texts are the multi filter's.
using MF = CMultiFilter;
}

CSteroidFilter::CSteroidFilter()
    : m_CurTaps{},
      m_State{},
      m_fFeedbackSample{0.0f, 0.0f},
      m_fRate(0.0f),
      m_fWet(0.0f),
      m_fDry(0.0f),
      m_fFeedback(0.0f),
      m_lStages(1)
{
    CSteroidFilter::ActivatePreset();
    CSteroidFilter::Reset();
}

int32_t CSteroidFilter::StagesFromValue(float v)
{
    // The 0.9999 keeps v = 1 at 8 stages (8.9992 truncates to 8) instead of 9; the default 0.25
    // gives 2.9998, so 2 stages.
    return VTTruncToInt(static_cast<double>(v) * 0.9999 * 8.0 + 1.0);
}

void CSteroidFilter::GetFilterChoice(char* pszText) { MF::FilterChoiceText(Value(MF::kFilter), pszText); }

void CSteroidFilter::GetLFOChoice(char* pszText) { MF::LFOChoiceText(Value(MF::kLFO), pszText); }

void CSteroidFilter::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    if (!pszText || !IsParam(lParamID))
        return;
    const float v = Value(lParamID);
    // Parameters the sweep displays itself are done here; the rest reach the switch, where any not
    // named there, Mix among them, is shown as a mix.
    if (MF::SweepDisplay(lParamID, v, pszText))
        return;
    switch (lParamID)
    {
    case MF::kPhase:
        // Phase shows as 180 times the value: the default 0.5 reads 90.00.
        VTFormatText(pszText, kVTMaxDisplayChars, "%.2f", static_cast<double>(180.0f * v));
        break;
    case kStages:
        VTFormatText(pszText, kVTMaxDisplayChars, "%d", StagesFromValue(v));
        break;
    case kFeedback:
        VTFormatText(pszText, kVTMaxDisplayChars, "%.2f", static_cast<double>(v));
        break;
    default:
        MF::MixText(v, pszText);
        break;
    }
}

void CSteroidFilter::ActivatePreset()
{
    CFilterLock lock(this);
    m_fRate = CLFOSweep::RateFromValue(Value(MF::kRate));
    m_Sweep.SetRate(m_fRate, m_fSampleRate);
    // The phase value times eight, truncated: 0.5 gives an offset of 4.
    m_Sweep.m_lPhaseOffset = VTTruncToInt(Value(MF::kPhase) * 8.0f);
    m_fWet = Value(kMix);
    m_fDry = 1.0f - m_fWet;
    // The feedback value scaled by 0.95: the default 0.3 gives 0.285, and 1 gives 0.95.
    m_fFeedback = static_cast<float>(static_cast<double>(Value(kFeedback)) * 0.95);
    // The stage histories hold eight; a value beyond 0..1 cannot ask for more.
    m_lStages = std::clamp(StagesFromValue(Value(kStages)), 1, kMaxStages);
    // CalcLFO also calls CalcFilter, so both the LFO and the filter values reach the sweep.
    CalcLFO();
}

void CSteroidFilter::CalcLFO()
{
    m_Sweep.CalcLFO(Value(MF::kLFO), Value(MF::kMagnitude));
    CalcFilter();
}

void CSteroidFilter::CalcFilter()
{
    m_Sweep.CalcFilter(Value(MF::kFilter), Value(MF::kFrequency), Value(MF::kQ), Value(MF::kGain),
                       m_fSampleRate);
}

void CSteroidFilter::CalcTaps(_FilterTaps* pTaps, SteroidFilterType eType, float fQ, float fGainDB)
{
    CLFOSweep::CalcTaps(pTaps, eType, fQ, fGainDB, m_fSampleRate);
}

bool CSteroidFilter::Reset()
{
    CFilterLock lock(this);
    for (auto& rChannel : m_State)
        std::fill(std::begin(rChannel), std::end(rChannel), _FilterState{});
    m_fFeedbackSample[0] = m_fFeedbackSample[1] = 0.0f;
    m_Sweep.Reset();
    return true;
}

bool CSteroidFilter::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    const CBlockChannels ch(ppIn, ppOut, VTChannelRule::kUpToFirstMissing);
    CFilterLock lock(this);
    // The runtime flag picks one of two instantiations of Run, so the accumulate test is a
    // constant inside the sample loop.
    VTWithAccumulate(bAccumulate, [&](auto acc) { Run<acc>(ch.in, ch.out, dwSamples, ch.lRunning); });
    return true;
}

template <bool bAccumulate>
void CSteroidFilter::Run(float* const apIn[2], float* const apOut[2], uint32_t dwSamples, int32_t lActive)
{
    const float fWet = m_fWet;
    const float fDry = m_fDry;
    const float fFeedback = m_fFeedback;
    const int32_t lStages = m_lStages;
    if (lActive == 2)
    {
        // Both channels in the lanes of one step, stage after stage.
        VTStereoState<VTFloatLanes> aState[kMaxStages];
        // Histories are loaded into lanes once per block and stored back after the last sample, so
        // m_State does not change during the loop.
        for (int32_t j = 0; j < lStages; ++j)
            aState[j] = VTStereoOf(m_State[0][j], m_State[1][j]);
        VTFloatLanes vFeedback = {m_fFeedbackSample[0], m_fFeedbackSample[1]};
        for (uint32_t i = 0; i < dwSamples; ++i)
        {
            m_Sweep.Advance(2);
            m_Sweep.Working(0, m_CurTaps[0]);
            m_Sweep.Working(1, m_CurTaps[1]);
            const VTStereoTaps<VTFloatLanes> taps = VTStereoOf(m_CurTaps[0], m_CurTaps[1]);
            const VTFloatLanes x = VTFiniteOrZero(VTFloatLanes{apIn[0][i], apIn[1][i]});
            // The fed-back share joins the input only after the input passes VTFiniteOrZero, and
            // the dry part of the mix uses x without it.
            VTFloatLanes s = x + vFeedback;
            for (int32_t j = 0; j < lStages; ++j)
                s = VTStereoSectionStep(taps, aState[j], s, kBiquadBound);
            vFeedback = s * fFeedback;
            const VTFloatLanes vMixed = fWet * s + fDry * x;
            apOut[0][i] = bAccumulate ? apOut[0][i] + vMixed[0] : vMixed[0];
            apOut[1][i] = bAccumulate ? apOut[1][i] + vMixed[1] : vMixed[1];
        }
        for (int32_t j = 0; j < lStages; ++j)
            VTStereoStore(aState[j], m_State[0][j], m_State[1][j]);
        m_fFeedbackSample[0] = vFeedback[0];
        m_fFeedbackSample[1] = vFeedback[1];
        return;
    }
    // Otherwise each running channel uses its own scalar histories; with one channel, the sweep
    // counts both channels on a block's first sample and one on the rest.
    for (uint32_t i = 0; i < dwSamples; ++i)
    {
        // Both channels take part in a block's first random choice, as in the multi filter.
        m_Sweep.Advance(i == 0 ? 2 : lActive);
        for (int32_t c = 0; c < lActive; ++c)
        {
            m_Sweep.Working(c, m_CurTaps[c]);
            const float x = VTFiniteOrZero(apIn[c][i]);
            float s = x + m_fFeedbackSample[c];
            for (int32_t j = 0; j < lStages; ++j)
                s = VTBiquadStep(m_CurTaps[c], m_State[c][j], s);
            m_fFeedbackSample[c] = s * fFeedback;
            const float fMixed = fWet * s + fDry * x;
            apOut[c][i] = bAccumulate ? apOut[c][i] + fMixed : fMixed;
        }
    }
}
