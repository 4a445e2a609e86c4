// The tone remover: a cascade of peaking sections on a frequency and its harmonics.
#pragma once

#include <cstdint>

#include "Common/simplefilter.h"

// Its sections run in double precision: in single precision the narrow notches lose most of their
// depth.
struct _ToneTaps
{
    double b0, b1, b2, a1, a2;
};

struct _ToneState
{
    double x1, x2, y1, y2;
};

// The output bound of the tone remover's sections: beyond it a section restarts.
constexpr double kToneBound = 100.0;

class CToneRemove : public CSimpleFilter<CToneRemove>
{
public:
    static constexpr uint32_t kMaxSections = 20;
    // Parameter indices.
    enum : int32_t
    {
        kFrequency = 0,
        kWidth,
        kCut,
        kHarmonics,
    };
    static constexpr const char* kName = "Tone Remover";
    static constexpr int32_t kID = VTFourCC("VTtr");
    static const CFxParams<4> kParams;

    CToneRemove();
    ~CToneRemove() override;

    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void ActivatePreset() override;

    uint32_t GetSectionCount() const { return m_dwSections; }
    const _ToneTaps& GetSection(uint32_t k) const { return m_Taps[k < kMaxSections ? k : 0]; }

protected:
    template <bool bAccumulate>
    void RunStereo(float* const apIn[2], float* const apOut[2], uint32_t dwSamples);
    template <bool bAccumulate>
    void RunChannel(int c, const float* pIn, float* pOut, uint32_t dwSamples);

    _ToneTaps m_Taps[kMaxSections];
    _ToneState m_State[2][kMaxSections];
    uint32_t m_dwSections;

private:
    // A = 10^(G/40) of the first m_dwGainsKnown sections, for the Cut value (as bits) they came from.
    uint32_t m_uGainsCut;
    uint32_t m_dwGainsKnown;
    double m_adGain[kMaxSections];
};
