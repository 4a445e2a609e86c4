// "Compander": a compressor above one threshold and an expander below another, with input and output
// gain, attack and release, smoothing of the detected level and an optional look-ahead of up to 20 ms.
#pragma once

#include "Common/delayunit.h"
#include "Common/simplefilter.h"

class CCompander : public CSimpleFilter<CCompander>
{
public:
    static constexpr const char* kName = "Compander";
    static constexpr int32_t kID = VTFourCC("VTcp");
    static const CFxParams<10> kParams;

    CCompander();
    ~CCompander() override;

    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void StartProcess() override;
    void StopProcess() override;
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
