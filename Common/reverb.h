// Stereo reverb effect over the reverb model; the model exists only while processing is started.
#pragma once

#include "Common/simplefilter.h"

class revmodel;

// Wet and dry levels are linear gains, whatever their label says.
class CReverb : public CSimpleFilter<CReverb>
{
public:
    static constexpr const char* kName = "Reverb";
    static constexpr int32_t kID = VTFourCC("VTrv");
    static constexpr CFxParams<6> kParams = {{
        {"Mode", "mode", 0.0f},
        {"Room size", "size", 0.5f},
        {"Damping", "%", 0.5f},
        {"Width", "%", 1.0f},
        {"Wet level", "dB", 0.44f},
        {"Dry level", "dB", 0.95f},
    }, VTLabelOutside::kUntouched};

    CReverb();
    ~CReverb() override;

    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void StartProcess() override;
    void StopProcess() override;
    void ActivatePreset() override;

    bool IsStarted() const { return m_pModel != nullptr; }

private:
    // A null pOutL produces channel 1 only.
    void Run(float* pInL, float* pInR, float* pOutL, float* pOutR, uint32_t dwSamples, bool bAccumulate);

    revmodel* m_pModel;
};
