// The LFO-swept multi filter, and the sweep it is built on.
#pragma once

#include <cstdint>

#include "Common/biquad.h"

// The multi filter's types are the biquad's; only their display texts are shorter.
using MFilterType = FilterType;

// Reusable by every LFO-swept filter: a table of 16 coefficient sets over one LFO cycle and the
// oscillator that walks it per sample (periodic shapes, or random glides between entries).
class CLFOSweep
{
public:
    static constexpr int32_t kEntries = 16;
    // The phase is rewound by whole cycles when it reaches this many positions (65536 cycles).
    static constexpr double kRewindAt = 1048576.0;

    // The shape a value selects: truncation of v * 5 (single) * 0.999 (double); the displays show
    // this, the table holds it within 0 to 4.
    static int32_t DecodeShape(float v);
    // 10^(3v) / 50 Hz.
    static float RateFromValue(float v);
    // The sweep centre, over 2398.8005.
    static float CentreFromValue(float v);
    // Truncation of v * 8: the coefficient type (8 and beyond compute a high shelf).
    static int32_t DecodeType(float v);

    // Phase advance per sample for a rate in Hz.
    void SetRate(float fRate, float fSampleRate);
    // Sweep offsets of the 16 entries for a shape value, times the magnitude; sets m_bRandom.
    void CalcLFO(float fShape, float fMagnitude);
    // Frequency and coefficients of every entry from its offset (Filter, Frequency, Q, Gain values).
    void CalcFilter(float fFilter, float fFrequency, float fQ, float fGain, float fSampleRate);
    // The same design, made for each entry only when the sweep first reaches it (or Complete asks):
    // a change of the filter then costs the few entries a block uses, not all sixteen.
    void PrepareFilter(float fFilter, float fFrequency, float fQ, float fGain, float fSampleRate);
    // Designs every entry that still waits.
    void Complete() { DesignEntries(m_uUndesigned); }
    // Designs, before a block of dwSamples, the entries that wait and that the block may reach: those
    // around the phases it passes, or every one when a random choice may fall in the block.
    void DesignReachable(uint32_t dwSamples)
    {
        if (m_uUndesigned)
            DesignReachableWaiting(dwSamples);
    }
    // Coefficients of one entry from its frequency.
    static void CalcTaps(_FilterTaps* pTaps, int32_t lType, float fQ, float fGainDB, float fSampleRate);

    // Phase and random state to the start; draws the first targets of both channels (channel 0's first).
    void Reset();
    // One sample: advances the phase; a random choice is made for channels 0 .. lChoosers - 1
    // (2 on a block's first sample, then the channels the block has).
    void Advance(int32_t lChoosers);
    // The working coefficients of channel c for the current sample.
    void Working(int32_t c, _FilterTaps& rCur) const;

    _FilterTaps m_Taps[kEntries] = {};
    double m_dPhaseInc = 0.0;
    double m_dPhase = 0.0;        // in table positions, 16 per cycle
    int32_t m_lStep = 0;          // integer part of the phase at the previous sample
    int32_t m_lPhaseOffset = 0;   // positions by which channel 1 runs ahead (periodic shapes)
    bool m_bRandom = false;
    int32_t m_lFrom[2] = {};      // per channel, the entries of the current random glide
    int32_t m_lTo[2] = {};
    int32_t m_lCountdown = 0;     // integer phase steps until the next random choice
    double m_dGlideStart = 0.0;

private:
    // What PrepareFilter captured: the entries' design waits with it.
    struct CDesign
    {
        float fLog;  // log10 of the centre
        VTGainTerms gain;
        int32_t lType;
        float fLimit;
        float fSampleRate;
    };
    // Designs the entries of the mask that still wait.
    void DesignEntries(uint32_t uMask);
    [[gnu::noinline]] void DesignReachableWaiting(uint32_t dwSamples);

    // Takes whole cycles off the phase (and with it the glide start and the step) once it is large,
    // so its integer part stays within int32_t; the table index, fraction and countdown do not change.
    void Rewind();

    int32_t m_lN = 0;   // integer part of the current phase
    float m_fT = 0.0f;  // fraction between the two entries
    CDesign m_Design = {};
    uint32_t m_uUndesigned = 0;  // bit i: entry i waits for its frequency and coefficients
};

class CMultiFilter : public CSimpleFilter<CMultiFilter>
{
public:
    // Parameter indices.
    enum : int32_t
    {
        kFilter = 0,
        kFrequency,
        kQ,
        kGain,
        kLFO,
        kRate,
        kMagnitude,
        kPhase,
        kMix,
    };
    static constexpr const char* kName = "Multi Filter";
    static constexpr int32_t kID = VTFourCC("VTmf");
    static const CFxParams<9> kParams;

    CMultiFilter();
    ~CMultiFilter() override;

    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void ActivatePreset() override;

    void GetFilterChoice(char* pszText);
    void GetLFOChoice(char* pszText);
    // The texts of the sweep's own parameters, Filter to Magnitude (indices 0 to 6), for a value;
    // false, and nothing written, for any other index. The steroid filter shows them alike.
    static bool SweepDisplay(int32_t lParamID, float v, char* pszText);
    static void FilterChoiceText(float v, char* pszText);
    static void LFOChoiceText(float v, char* pszText);
    static void MixText(float v, char* pszText);
    void CalcLFO();
    void CalcFilter();
    void CalcTaps(_FilterTaps* pTaps, MFilterType eType, float fQ, float fGainDB);
    static float Filter(_FilterTaps* pTaps, _FilterState* pState, float x) { return VTBiquadStep(*pTaps, *pState, x); }

    // The sweep with every entry designed.
    const CLFOSweep& GetSweep();

protected:
    template <bool bAccumulate, int32_t lActive>
    void Run(float* const apIn[2], float* const apOut[2], uint32_t dwSamples);

    CLFOSweep m_Sweep;
    _FilterTaps m_CurTaps[2];
    _FilterState m_State[2];
    float m_fRate;
    float m_fWet;
    float m_fDry;
};

// ---- the per-sample part of the sweep, inline for the processing loops -----------------------------

inline void CLFOSweep::Advance(int32_t lChoosers)
{
    m_dPhase += m_dPhaseInc;
    if (!(m_dPhase >= 0.0 && m_dPhase < kRewindAt))
        Rewind();
    m_lN = static_cast<int32_t>(m_dPhase);
    if (!m_bRandom)
    {
        m_fT = static_cast<float>(m_dPhase - m_lN);
        return;
    }
    if (m_lN != m_lStep)
    {
        if (--m_lCountdown <= 0)
        {
            for (int32_t c = 0; c < lChoosers; ++c)
            {
                m_lFrom[c] = m_lTo[c];
                m_lTo[c] = VTRand() % kEntries;
            }
            m_lCountdown = kEntries;
            m_dGlideStart = m_dPhase;
        }
        m_lStep = m_lN;
    }
    m_fT = static_cast<float>((m_dPhase - m_dGlideStart) * 0.0625);
}

inline void CLFOSweep::Working(int32_t c, _FilterTaps& rCur) const
{
    uint32_t a, b;
    if (m_bRandom)
    {
        a = static_cast<uint32_t>(m_lFrom[c]) & 15u;
        b = static_cast<uint32_t>(m_lTo[c]) & 15u;
    }
    else
    {
        a = (static_cast<uint32_t>(c) * static_cast<uint32_t>(m_lPhaseOffset) + static_cast<uint32_t>(m_lN)) & 15u;
        b = (a + 1u) & 15u;
    }
    const _FilterTaps& rA = m_Taps[a];
    const _FilterTaps& rB = m_Taps[b];
    if (rA.fOffset == rB.fOffset)
    {
        rCur = rA;
        return;
    }
    const float t = m_fT;
    rCur.b0 = rA.b0 + (rB.b0 - rA.b0) * t;
    rCur.b1 = rA.b1 + (rB.b1 - rA.b1) * t;
    rCur.b2 = rA.b2 + (rB.b2 - rA.b2) * t;
    rCur.a1 = rA.a1 + (rB.a1 - rA.a1) * t;
    rCur.a2 = rA.a2 + (rB.a2 - rA.a2) * t;
}
