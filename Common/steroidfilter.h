// The LFO-swept multi filter made stronger: per channel a cascade of 1 to 8 identical sections
// and a share of the cascade's output fed back into its next input. The sweep is the multi
// filter's own (CLFOSweep); only stages, feedback, the phase range and the mix index differ.
#pragma once

#include "Common/multifilter.h"
#include "Common/simplefilter.h"

class CSteroidFilter : public CSimpleFilter<CSteroidFilter>
{
public:
    using SteroidFilterType = FilterType;

    static constexpr const char* kName = "Steroid Filter";
    static constexpr int32_t kID = VTFourCC("VTsf");
    static constexpr int32_t kMaxStages = 8;
    // Indices 0 to 7 are the multi filter's (CMultiFilter::kFilter to kPhase); Mix moves to 10.
    enum : int32_t
    {
        kStages = CMultiFilter::kPhase + 1,
        kFeedback,
        kMix,
    };
    static constexpr CFxParams<11> kParams = {{
        {"Filter", "", 0.0f},
        {"Frequency", "Hz", 0.6f},
        {"Q", "", 0.5f},
        {"Gain", "dB", 0.5f},
        {"LFO", "", 0.0f},
        {"Rate", "Hz", 0.5f},
        {"Magnitude", "dB", 0.0f},
        {"Phase", "Degrees", 0.5f},  // 4 positions
        {"Stages", "", 0.25f},       // 2 stages
        {"Feedback", "", 0.3f},      // factor 0.285
        {"Mix", "Wet / Dry", 1.0f},
    }};

    CSteroidFilter();

    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void ActivatePreset() override;

    void GetFilterChoice(char* pszText);
    void GetLFOChoice(char* pszText);
    void CalcLFO();
    void CalcFilter();
    void CalcTaps(_FilterTaps* pTaps, SteroidFilterType eType, float fQ, float fGainDB);
    static float Filter(_FilterTaps* pTaps, _FilterState* pState, float x)
    {
        return CMultiFilter::Filter(pTaps, pState, x);
    }

    // Truncation of v * 0.9999 * 8 + 1: 1 to 8 for v in 0..1.
    static int32_t StagesFromValue(float v);

    int32_t GetStages() const { return m_lStages; }
    float GetFeedback() const { return m_fFeedback; }
    const CLFOSweep& GetSweep() const { return m_Sweep; }

private:
    template <bool bAccumulate>
    void Run(float* const apIn[2], float* const apOut[2], uint32_t dwSamples, int32_t lActive);

    CLFOSweep m_Sweep;
    _FilterTaps m_CurTaps[2];
    _FilterState m_State[2][kMaxStages];
    float m_fFeedbackSample[2];
    float m_fRate;
    float m_fWet;
    float m_fDry;
    float m_fFeedback;
    int32_t m_lStages;
};
