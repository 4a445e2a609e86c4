/*
 * Each sample's magnitude drives a per-channel level follower, using attack while rising and
 * release while falling. A second one-pole smooths that level. Transform maps the smoothed level
 * through the curve, compressing above one threshold and expanding below another, and the ratio of
 * target to level is the gain applied to the audio. ActivatePreset derives the slopes, thresholds,
 * coefficients and look-ahead length from the ten parameters, and Init writes seven of them and
 * then calls it. The audio comes out of per-channel delay lines, which hold nothing until
 * StartProcess.
 */
#include "Common/compander.h"

#include <algorithm>
#include <cmath>

namespace
{
enum
{
    kPreGain,
    kCompress,
    kCompressThreshold,
    kExpand,
    kExpandThreshold,
    kAttack,
    kRelease,
    kSmoothing,
    kPostGain,
    kDelay,
    kParamCount
};

// Gains span -24 to +24 dB and thresholds -100 to 0 dB, so a gain of 0.5 is 0 dB and a threshold
// of 0.8 is -20 dB.
float GainDB(float v) { return v * 48.0f - 24.0f; }
float ThresholdDB(float v) { return v * 100.0f - 100.0f; }
// The ratio reads 1 at 0, about 2 at 0.5 and 10000 at 1. The 0.9999 keeps the value finite at 1.
double RatioText(float v) { return 1.0 / (1.0 - 0.9999 * static_cast<double>(v)); }
}

// Nothing is written outside the table either.
const CFxParams<kParamCount> CCompander::kParams = {{
    {"Pre Gain", "dB", 0.5f},
    {"Compress", "Ratio", 0.0f},
    {"Threshold", "dB", 0.8f},
    {"Expand", "Ratio", 0.0f},
    {"Threshold", "dB", 0.4f},
    {"Attack", "ms", 0.02f},
    {"Release", "ms", 0.04f},
    {"Smoothing", nullptr, 0.5f},
    {"Post Gain", "dB", 0.5f},
    {"Delay", "ms", 0.0f},
}, VTLabelOutside::kUntouched};

CCompander::CCompander()
    : m_fPreGain(0.0f),
      m_fCompressThreshold(0.0f),
      m_fExpandThreshold(0.0f),
      m_fPostGain(0.0f),
      m_fCompressSlope(1.0f),
      m_fExpandSlope(1.0f),
      m_fAttack(0.0f),
      m_fRelease(0.0f),
      m_fSmoothNew(1.0f),
      m_fSmoothOld(0.0f),
      m_fLevel{},
      m_fSmoothed{}
{
    CCompander::ActivatePreset();
}

CCompander::~CCompander() {}

void CCompander::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    if (!kParams.Has(lParamID) || !pszText)
        return;
    float v = GetParameter(lParamID);
    switch (lParamID)
    {
    case kPreGain:
    case kPostGain:
        VTFormatText(pszText, kVTMaxDisplayChars, "%.1f", static_cast<double>(v * 48.0f) - 24.0);
        break;
    case kCompress:
        VTFormatText(pszText, kVTMaxDisplayChars, "%.2f:1", RatioText(v));
        break;
    case kExpand:
        VTFormatText(pszText, kVTMaxDisplayChars, "1:%.2f", RatioText(v));
        break;
    case kCompressThreshold:
    case kExpandThreshold:
        VTFormatText(pszText, kVTMaxDisplayChars, "%d", VTTruncToInt(ThresholdDB(v)));
        break;
    // Attack, release and delay read as 0 to 10, 0 to 100 and 0 to 20 ms.
    case kAttack:
        VTFormatText(pszText, kVTMaxDisplayChars, "%.2f", static_cast<double>(v * 10.0f));
        break;
    case kRelease:
        VTFormatText(pszText, kVTMaxDisplayChars, "%.2f", static_cast<double>(v * 100.0f));
        break;
    case kSmoothing:
        VTFormatText(pszText, kVTMaxDisplayChars, "%.2f", static_cast<double>(v));
        break;
    case kDelay:
        VTFormatText(pszText, kVTMaxDisplayChars, "%.1f", static_cast<double>(v * 20.0f));
        break;
    }
}

void CCompander::ActivatePreset()
{
    CFilterLock lock(this);
    CFilterPreset& rP = m_CurrentPreset;
    // A slope of 1 leaves levels above the threshold unchanged, and 0.5 halves their excess in dB,
    // the 2:1 that is shown.
    m_fCompressSlope = 1.0f - rP.GetParameter(kCompress);
    // The compress threshold never lies below the expand threshold; a host reads the raised value.
    if (rP.GetParameter(kExpandThreshold) > rP.GetParameter(kCompressThreshold))
        rP.SetParameter(kCompressThreshold, rP.GetParameter(kExpandThreshold));
    m_fCompressThreshold = ThresholdDB(rP.GetParameter(kCompressThreshold));
    // The slope is 1 at 0, about 2 at 0.5 and 1000 at 1.
    m_fExpandSlope = 1.0f / (1.0f - 0.999f * rP.GetParameter(kExpand));
    m_fExpandThreshold = ThresholdDB(rP.GetParameter(kExpandThreshold));
    // The floors stop a zero parameter from dividing by zero. At 44100 Hz the default attack of
    // 0.02 gives 10 / 882 ≈ 0.0113.
    m_fAttack = 10.0f / (std::max(rP.GetParameter(kAttack), 0.0001f) * m_fSampleRate);
    m_fRelease = 1.0f / (std::max(rP.GetParameter(kRelease), 0.001f) * m_fSampleRate);
    m_fPostGain = GainDB(rP.GetParameter(kPostGain));
    m_fPreGain = GainDB(rP.GetParameter(kPreGain));
    // The old weight stops at 0.99, so the new sample keeps a weight of at least 0.01 and the
    // smoothed level still moves.
    m_fSmoothOld = 0.99f * rP.GetParameter(kSmoothing);
    m_fSmoothNew = 1.0f - m_fSmoothOld;
    const float fMaxSamples = m_fSampleRate * 0.02f;
    // The +1 keeps the length above zero. A length of 1 hands back the sample just written, so a
    // delay of 0 adds no lag.
    const uint32_t dwLength = VTDelaySamples(rP.GetParameter(kDelay) * m_fSampleRate * 0.02f, fMaxSamples) + 1;
    for (CDelayUnit& rLine : m_Delay)
        rLine.SetDelayLength(dwLength);
}

bool CCompander::Init(float fAttack, float fRelease, float fCompress, float fExpand, float fCompressThreshold,
                      float fExpandThreshold, float fPostGain)
{
    {
        // The lock is released at the end of this block, before ActivatePreset takes it again. Pre
        // gain, smoothing and delay keep their values.
        CFilterLock lock(this);
        m_CurrentPreset.SetParameter(kAttack, fAttack);
        m_CurrentPreset.SetParameter(kRelease, fRelease);
        m_CurrentPreset.SetParameter(kCompress, fCompress);
        m_CurrentPreset.SetParameter(kExpand, fExpand);
        m_CurrentPreset.SetParameter(kCompressThreshold, fCompressThreshold);
        m_CurrentPreset.SetParameter(kExpandThreshold, fExpandThreshold);
        m_CurrentPreset.SetParameter(kPostGain, fPostGain);
    }
    ActivatePreset();
    return true;
}

float CCompander::Transform(float fLevel) const
{
    const float c = m_fCompressSlope, e = m_fExpandSlope;
    const float ct = m_fCompressThreshold, et = m_fExpandThreshold;
    float L = std::fabs(static_cast<double>(fLevel)) > 1e-5
                  ? static_cast<float>(20.0 * std::log10(static_cast<double>(fLevel)))
                  : -100.0f;
    float L1 = L + m_fPreGain;
    float L2;
    // With ct = -20 and a slope of 0.5, a level of -10 dB becomes -15 dB. Below the expand
    // threshold the shortfall grows by the expand slope in the same way.
    if (L1 > ct)
        L2 = L1 * c + (1.0f - c) * ct;
    else if (et > L1)
        L2 = L1 * e + et - et * e;
    else
        L2 = L1;
    // Make-up: 80 percent of what the compressor takes off a level of 0 dB.
    float fOut = L2 + ct * (1.0f - c) * -0.8f + m_fPostGain;
    // With those numbers the make-up is -20 × 0.5 × -0.8 = +8 dB, so a 0 dB level leaves at -2 dB
    // before post gain.
    return static_cast<float>(std::pow(10.0, static_cast<double>(fOut / 20.0f)));
}

bool CCompander::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    const CBlockChannels ch(ppIn, ppOut, VTChannelRule::kEachChannel);
    CFilterLock lock(this);
    // Runaway detector values from the last block start over.
    for (float& rLevel : m_fLevel)
        if (!std::isnormal(rLevel))
            rLevel = 0.0f;

    VTForEachFrame(ch, dwSamples, bAccumulate, VTNoFrameStep, [&](int c, float x) {
        float m = std::fabs(x);
        // The detector sees the sample now; the audio comes out of the look-ahead line.
        m_Delay[c].PutSample(x);
        float d = m_Delay[c].GetLastSample();
        float p = m_fLevel[c];
        float k = m >= p ? m_fAttack : m_fRelease;
        float q = p + (m - p) * k;
        float s = q * m_fSmoothNew + m_fSmoothed[c] * m_fSmoothOld;
        if (!std::isfinite(s))
            s = 0.0f;
        m_fSmoothed[c] = s;
        // The floor is applied after the smoothed state is stored, and it keeps Transform(s) / s
        // from dividing by zero.
        if (static_cast<double>(s) < 0.001)
            s = 0.001f;
        // The excess above 20 is cut to 90 percent, so 30 becomes 29.
        if (s > 20.0f)
            s = (s - 20.0f) * 0.9f + 20.0f;
        // The follower continues from this floored, limited value, not from the stored smoothed
        // one.
        m_fLevel[c] = s;
        // The gain is applied to the look-ahead sample d, not to x.
        return Transform(s) / s * d;
    });
    return true;
}

bool CCompander::Reset()
{
    CFilterLock lock(this);
    for (int c = 0; c < 2; ++c)
    {
        m_Delay[c].Clear();
        m_fLevel[c] = 0.0f;
        m_fSmoothed[c] = 0.0f;
    }
    return true;
}

void CCompander::StartProcess()
{
    CFilterLock lock(this);
    for (CDelayUnit& rLine : m_Delay)
        rLine.StartProcess();
}

void CCompander::StopProcess()
{
    CFilterLock lock(this);
    for (CDelayUnit& rLine : m_Delay)
        rLine.StopProcess();
}

