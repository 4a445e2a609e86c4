// Cosine low-frequency oscillator for up to two channels whose rate and depth may wander at random
// from cycle to cycle; the second channel lags the first by a fixed phase and follows its draws.
#pragma once

#include <cstdint>

#include "Common/audioeffect.h"

class CLFO : public CSource
{
public:
    static constexpr int32_t MAX_CHANNELS = 2;

    CLFO();

    // Phase offset in cycles, rate in Hz (one Increment is one sample at dSampleRate).
    void Init(int32_t lChannels, double dDepth, double dDepthRange, double dRate, double dRateRange,
              double dPhase, double dSampleRate, bool bResetPhase);
    void Increment();
    void Reset();
    double CalcRate();
    double CalcDepth();

    double m_dDepth;
    double m_dDepthRange;
    double m_dRate;
    double m_dRateRange;
    double m_dPhaseOffset;
    int32_t m_lChannels;
    double m_dPhase[MAX_CHANNELS];
    double m_dCurRate[MAX_CHANNELS];
    double m_dCurDepth[MAX_CHANNELS];
    bool m_bDepthPending[MAX_CHANNELS];
    float m_fValue[MAX_CHANNELS];
};
