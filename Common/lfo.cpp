/*
 * Produces one cosine LFO value per channel. Its rate is redrawn at random at each new cycle, and
 * its depth is redrawn a quarter cycle later. Channel 0 draws both values, and each later channel
 * copies its predecessor's. Init sets the parameters and takes one step. After that, each
 * Increment advances every channel once and leaves the outputs in m_fValue.
 */
#include "Common/lfo.h"

#include <cmath>

#include "Base/vtbase.h"

namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;

// The random lowering of a nominal value: range 0 keeps it, range 1 takes it down to 0.001 .. 1 x.
double Wander(double dNominal, double dRange)
{
    int r = VTRand() % 1000;
    // With range 0.5 and a draw of 400, the result is 0.8 x nominal.
    return (1.0 - (dRange * r) / 1000.0) * dNominal;
}
}

CLFO::CLFO()
    : m_dDepth(0.0),
      m_dDepthRange(0.0),
      m_dRate(0.0),
      m_dRateRange(0.0),
      m_dPhaseOffset(0.0),
      m_lChannels(0),
      m_dPhase{},
      m_dCurRate{},
      m_dCurDepth{},
      m_bDepthPending{},
      m_fValue{}
{
}

double CLFO::CalcRate() { return Wander(m_dRate, m_dRateRange); }

double CLFO::CalcDepth() { return Wander(m_dDepth, m_dDepthRange); }

void CLFO::Init(int32_t lChannels, double dDepth, double dDepthRange, double dRate, double dRateRange,
                double dPhase, double dSampleRate, bool bResetPhase)
{
    VT_ASSERT(lChannels <= MAX_CHANNELS);
    // Phases restart only when a reset is asked for and the channel count changes, so a change of
    // rate or depth alone keeps the running phases.
    const bool bRestart = bResetPhase && lChannels != m_lChannels;
    m_lChannels = lChannels;
    const double dOldOffset = m_dPhaseOffset;
    m_dPhaseOffset = dPhase * kTwoPi;
    // A phase step for each Increment call: 2 cycles at 44100 gives about 2.85e-4 radians.
    m_dRate = dRate * kTwoPi / dSampleRate;
    m_dDepth = dDepth;
    m_dRateRange = dRateRange;
    m_dDepthRange = dDepthRange;

    for (int32_t k = 0; k < lChannels; ++k)
    {
        if (bRestart)
            m_dPhase[k] = 0.0 - k * m_dPhaseOffset;
        if (k == 0)
        {
            // The depth takes the first draw.
            m_dCurDepth[0] = CalcDepth();
            m_dCurRate[0] = CalcRate();
            m_bDepthPending[0] = true;
        }
        else
        {
            if (m_dPhaseOffset != dOldOffset)
                m_dPhase[k] = m_dPhase[0] - k * m_dPhaseOffset;
            m_dCurDepth[k] = m_dCurDepth[0];
            m_dCurRate[k] = m_dCurRate[0];
            m_bDepthPending[k] = false;
        }
    }
    Increment();
}

void CLFO::Increment()
{
    for (int32_t k = 0; k < m_lChannels; ++k)
    {
        if (m_dPhase[k] >= kTwoPi)
        {
            // A new cycle takes a new rate.
            m_dPhase[k] -= kTwoPi;
            m_dCurRate[k] = k == 0 ? CalcRate() : m_dCurRate[k - 1];
            m_bDepthPending[k] = true;
        }
        else if (m_bDepthPending[k] && m_dPhase[k] > kHalfPi)
        {
            // A new depth where the cosine crosses zero, so the output does not jump.
            m_bDepthPending[k] = false;
            m_dCurDepth[k] = k == 0 ? CalcDepth() : m_dCurDepth[k - 1];
        }
        m_dPhase[k] += m_dCurRate[k];
        m_fValue[k] = static_cast<float>(std::cos(m_dPhase[k]) * m_dCurDepth[k]);
    }
}

void CLFO::Reset()
{
    for (int32_t k = 0; k < MAX_CHANNELS; ++k)
        m_dPhase[k] = 0.0 - k * m_dPhaseOffset;
}
