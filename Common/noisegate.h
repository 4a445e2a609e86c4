// Noise gate: one gain envelope shared by both channels. A sample at or beyond the threshold starts
// a linear rise to 1; from 1 the gain falls linearly to 0 until the threshold is reached again.
#pragma once

#include "Common/simplefilter.h"

class CNoiseGate : public CSimpleFilter<CNoiseGate>
{
public:
    static constexpr const char* kName = "Noise Gate";
    static constexpr int32_t kID = VTFourCC("VTng");
    static constexpr CFxParams<3> kParams = {{
        {"Threshold", "dB", 0.8f}, {"Attack", "ms", 0.02f}, {"Release", "ms", 0.04f}}, VTLabelOutside::kUntouched};

    enum EState : int32_t
    {
        kClosed = 0,
        kAttack = 1,
        kRelease = 2
    };

    CNoiseGate();

    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void ActivatePreset() override;

    void Init(uint32_t dwSampleRate, float fAttack, float fRelease, float fThreshold);

    float GetGain() const { return m_fGain; }
    EState GetState() const { return m_eState; }
    float GetThreshold() const { return m_fThreshold; }

private:
    float m_fAttackStep;
    float m_fReleaseStep;
    float m_fThreshold;
    float m_fNegThreshold;
    EState m_eState;
    float m_fGain;
};
