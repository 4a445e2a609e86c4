#include "Common/noisegate.h"

#include <cmath>
#include <new>

namespace
{
enum EParam
{
    kThreshold,
    kAttackTime,
    kReleaseTime,
    kParamCount
};

const char* const kNames[kParamCount] = {"Threshold", "Attack", "Release"};
const char* const kLabels[kParamCount] = {"dB", "ms", "ms"};

bool IsParam(int32_t lParamID) { return lParamID >= 0 && lParamID < kParamCount; }
}

CNoiseGate::CNoiseGate()
    : m_fAttackStep(0.0f),
      m_fReleaseStep(0.0f),
      m_fThreshold(0.0f),
      m_fNegThreshold(0.0f),
      m_eState(kClosed),
      m_fGain(0.0f)
{
    m_CurrentPreset.Init(kParamCount);
    m_CurrentPreset.SetParameter(kAttackTime, 0.02f);
    m_CurrentPreset.SetParameter(kReleaseTime, 0.04f);
    m_CurrentPreset.SetParameter(kThreshold, 0.8f);
    CNoiseGate::ActivatePreset();
}

CNoiseGate::~CNoiseGate() {}

IObject* CNoiseGate::Clone()
{
    CNoiseGate* p = new (std::nothrow) CNoiseGate;
    if (p)
        p->Copy(static_cast<CFilter*>(this));
    return p;
}

IObject* CNoiseGate::Create() { return new (std::nothrow) CNoiseGate; }

void CNoiseGate::GetEffectName(char* pszName) { VTCopyText(pszName, "Noise Gate", kVTMaxEffectNameChars); }

int32_t CNoiseGate::GetUniqueID() { return VTFourCC("VTng"); }

int32_t CNoiseGate::GetParameterCount() { return kParamCount; }

void CNoiseGate::GetParameterName(int32_t lParamID, char* pszName)
{
    if (IsParam(lParamID))
        VTCopyText(pszName, kNames[lParamID], kVTMaxNameChars);
}

void CNoiseGate::GetParameterLabel(int32_t lParamID, char* pszLabel)
{
    if (IsParam(lParamID))
        VTCopyText(pszLabel, kLabels[lParamID], kVTMaxNameChars);
}

// The Attack and Release texts do not show the ramp durations; hosts and stored sessions know them so.
void CNoiseGate::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    if (!IsParam(lParamID))
        return;
    const float v = m_CurrentPreset.GetParameter(lParamID);
    switch (lParamID)
    {
    case kThreshold:
        VTFormatText(pszText, kVTMaxDisplayChars, "%d", VTTruncToInt(v * 100.0f - 100.0f));
        break;
    case kAttackTime:
        VTFormatText(pszText, kVTMaxDisplayChars, "%.2f", static_cast<double>(v * 100.0f));
        break;
    default:
        VTFormatText(pszText, kVTMaxDisplayChars, "%d", VTTruncToInt(v * 1000.0f));
        break;
    }
}

void CNoiseGate::ActivatePreset()
{
    CFilterLock lock(this);
    const float fRate = m_fSampleRate;
    const float fAttack = m_CurrentPreset.GetParameter(kAttackTime);
    const float fRelease = m_CurrentPreset.GetParameter(kReleaseTime);
    const float fThreshold = m_CurrentPreset.GetParameter(kThreshold);
    m_fAttackStep = 1.0f / ((fAttack + 0.001f) * fRate);
    m_fReleaseStep = 1.0f / (10.0f * fRate * (fRelease + 0.001f));
    m_fThreshold = static_cast<float>(std::pow(10.0, (static_cast<double>(fThreshold) * 100.0 - 100.0) / 20.0));
    m_fNegThreshold = -m_fThreshold;
}

void CNoiseGate::Init(uint32_t dwSampleRate, float fAttack, float fRelease, float fThreshold)
{
    CFilter::SetSampleRate(dwSampleRate);
    m_CurrentPreset.SetParameter(kAttackTime, fAttack);
    m_CurrentPreset.SetParameter(kReleaseTime, fRelease);
    m_CurrentPreset.SetParameter(kThreshold, fThreshold);
    ActivatePreset();
}

bool CNoiseGate::Reset()
{
    m_eState = kClosed;
    m_fGain = 0.0f;
    return true;
}

void CNoiseGate::Delete() { delete this; }

bool CNoiseGate::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    CFilterLock lock(this);
    float* const apIn[2] = {ppIn ? ppIn[0] : nullptr, ppIn ? ppIn[1] : nullptr};
    float* const apOut[2] = {ppOut ? ppOut[0] : nullptr, ppOut ? ppOut[1] : nullptr};
    const bool abRun[2] = {apIn[0] && apOut[0], apIn[1] && apOut[1]};

    for (uint32_t i = 0; i < dwSamples; ++i)
    {
        for (int c = 0; c < 2; ++c)
        {
            if (!abRun[c])
                continue;
            const float x = apIn[c][i];
            if (x >= m_fThreshold || x <= m_fNegThreshold)
                m_eState = kAttack;
            const float y = x * m_fGain;
            apOut[c][i] = bAccumulate ? apOut[c][i] + y : y;
        }

        // The gain of a frame is the one the previous frame left.
        if (m_eState == kAttack)
        {
            m_fGain += m_fAttackStep;
            if (m_fGain >= 1.0f)
            {
                m_fGain = 1.0f;
                m_eState = kRelease;
            }
        }
        else if (m_eState == kRelease)
        {
            m_fGain -= m_fReleaseStep;
            if (!(m_fGain > 0.0f))
            {
                m_fGain = 0.0f;
                m_eState = kClosed;
            }
        }
    }
    return true;
}
