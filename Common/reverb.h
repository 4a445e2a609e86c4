// Stereo reverb effect over the reverb model; the model exists only while processing is started.
#pragma once

#include "Common/filter.h"

class revmodel;

class CReverb : public CFilter
{
public:
    CReverb();
    ~CReverb() override;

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

    bool IsStarted() const { return m_pModel != nullptr; }

private:
    // A null pOutL produces channel 1 only.
    void Run(float* pInL, float* pInR, float* pOutL, float* pOutR, uint32_t dwSamples, bool bAccumulate);

    revmodel* m_pModel;
};
