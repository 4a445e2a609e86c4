// Small single-stage effects: hard clipper, fade, mono sum with pan, filtered noise, rectifier and
// ring modulator. Each keeps only what its parameters derive to and, where it has one, its signal
// state.
#pragma once

#include "Common/simplefilter.h"

class CClip : public CSimpleFilter<CClip>
{
public:
    static constexpr const char* kName = "Clip";
    static constexpr int32_t kID = VTFourCC("VTcl");
    static constexpr CFxParams<2> kParams = {{{"Clip", "dB", 0.0f}, {"Level", "dB", 0.0f}}, VTLabelOutside::kUntouched};

    CClip();
    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void ActivatePreset() override;

private:
    float m_fDrive;
    float m_fLevel;
};

class CFade : public CSimpleFilter<CFade>
{
public:
    static constexpr const char* kName = "Fade";
    static constexpr int32_t kID = VTFourCC("VTfd");
    static constexpr CFxParams<1> kParams = {{{"Fade", "dB", 1.0f}}, VTLabelOutside::kUntouched};

    CFade();
    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void ActivatePreset() override;

private:
    float m_fGain;
};

// Sums both inputs (not halved) and pans the sum with equal power. Keeps CFilter's Reset.
class CMonoFilter : public CSimpleFilter<CMonoFilter>
{
public:
    static constexpr const char* kName = "Mono";
    static constexpr int32_t kID = VTFourCC("VTmn");
    static constexpr CFxParams<1> kParams = {{{"Pan", "", 0.5f}}};

    // The label is the empty text for every index.
    CMonoFilter();
    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    void ActivatePreset() override;

private:
    float m_fLeftGain;
    float m_fRightGain;
};

// Low-pass filtered white noise; the inputs are not read.
class CNoise : public CSimpleFilter<CNoise>
{
public:
    static constexpr const char* kName = "Noise";
    static constexpr int32_t kID = VTFourCC("VTnz");
    static constexpr CFxParams<2> kParams = {{{"Signal", "dB", 0.5f}, {"Filter", nullptr, 0.1f}}, VTLabelOutside::kUntouched};

    CNoise();
    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void ActivatePreset() override;

private:
    float m_fLevel;
    float m_fInput;
    float m_fFeedback;
    float m_afMemory[2];
};

// Full-wave rectifier, doubled, with its mean over the last 200 samples removed, mixed with the input.
class CRectify : public CSimpleFilter<CRectify>
{
public:
    static constexpr const char* kName = "Rectifier";
    static constexpr int32_t kID = VTFourCC("VTrc");
    static constexpr CFxParams<1> kParams = {{{"Rectify", "%", 0.9f}}, VTLabelOutside::kUntouched};
    static constexpr int32_t kRingLength = 200;

    CRectify();
    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void ActivatePreset() override;

private:
    float m_fWet;
    float m_fDry;
    float m_afRing[2][kRingLength];
    float m_afSum[2];
    int32_t m_lPos;
};

// Multiplies the input by a sine that swings from 1 - depth to 1 + depth.
class CRingMod : public CSimpleFilter<CRingMod>
{
public:
    static constexpr const char* kName = "RingMod";
    static constexpr int32_t kID = VTFourCC("VTrm");
    static constexpr CFxParams<2> kParams = {{{"Frequency", "Hz", 0.2f}, {"Amount", "dB", 0.5f}}, VTLabelOutside::kUntouched};

    CRingMod();
    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void ActivatePreset() override;

    // Radians, held within one cycle.
    double GetPhase() const { return m_dPhase; }

private:
    float m_fDepth;
    double m_dPhase;
    double m_dPhaseStep;
};
