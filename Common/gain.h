// The gain stage: both channels times one factor, +-20 dB.
#pragma once

#include <cstdint>

#include "Common/filter.h"

class CGain : public CFilter
{
public:
    CGain();
    ~CGain() override;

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

    float GetFactor() const { return m_fGain; }

protected:
    float m_fGain;
};
