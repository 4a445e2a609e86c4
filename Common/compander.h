// "Compander": a compressor above one threshold and an expander below another, with input and output
// gain, attack and release, smoothing of the detected level and an optional look-ahead of up to 20 ms.
#pragma once

#include "Common/delayunit.h"
#include "Common/filter.h"

class CCompander : public CFilter
{
public:
    CCompander();
    ~CCompander() override;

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
    void StartProcess() override;
    void StopProcess() override;
    void Delete() override;
    void ActivatePreset() override;

    // The transfer curve: output level for a detected linear level (not negative).
    float Transform(float fLevel) const;
    // Attack, release, compress, expand, compress threshold, expand threshold and post gain (0 to 1).
    bool Init(float fAttack, float fRelease, float fCompress, float fExpand, float fCompressThreshold,
              float fExpandThreshold, float fPostGain);

    float GetAttackCoefficient() const { return m_fAttack; }
    float GetReleaseCoefficient() const { return m_fRelease; }
    float GetSmoothingNewWeight() const { return m_fSmoothNew; }
    float GetSmoothingOldWeight() const { return m_fSmoothOld; }
    const CDelayUnit& GetDelayLine(int c) const { return m_Delay[c & 1]; }

private:
    float m_fPreGain;
    float m_fCompressThreshold;
    float m_fExpandThreshold;
    float m_fPostGain;
    float m_fCompressSlope;
    float m_fExpandSlope;
    float m_fAttack;
    float m_fRelease;
    float m_fSmoothNew;
    float m_fSmoothOld;
    float m_fLevel[2];
    float m_fSmoothed[2];
    CDelayUnit m_Delay[2];
};
