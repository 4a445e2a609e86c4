// Noise gate: one gain envelope shared by both channels. A sample at or beyond the threshold starts
// a linear rise to 1; from 1 the gain falls linearly to 0 until the threshold is reached again.
#pragma once

#include "Common/filter.h"

class CNoiseGate : public CFilter
{
public:
    enum EState : int32_t
    {
        kClosed = 0,
        kAttack = 1,
        kRelease = 2
    };

    CNoiseGate();
    ~CNoiseGate() override;

    using CFilter::Copy;

    IObject* Clone() override;
    IObject* Create() override;
    void GetEffectName(char* pszName) override;
    int32_t GetUniqueID() override;
    int32_t GetParameterCount() override;
    void GetParameterLabel(int32_t lParamID, char* pszLabel) override;
    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    void GetParameterName(int32_t lParamID, char* pszName) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void Delete() override;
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
