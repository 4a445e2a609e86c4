// The biquad section every filter building block is made of: its coefficient and history records,
// the eight filter types with their coefficient designs, the guarded per-sample step, and the
// two-channel biquad building block itself.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Common/filter.h"
#include "Common/simplefilter.h"

// Coefficients of one section. The first two fields place an entry of a sweep table (multifilter.h);
// a plain biquad leaves them 0.
struct _FilterTaps
{
    float fOffset;  // position on the sweep, in units of three octaves
    float fFreq;    // frequency in Hz
    float b0, b1, b2;  // feed-forward, divided by a0
    float a1, a2;      // feedback, divided by a0; the step subtracts their products
};

// History of one section on one channel.
struct _FilterState
{
    float x1, x2;  // previous input, the one before
    float y1, y2;  // previous output, the one before
};

enum FilterType : int32_t
{
    kLowPass = 0,
    kHighPass = 1,
    kBandPass = 2,  // constant 0 dB peak gain
    kNotch = 3,
    kAllPass = 4,
    kPeakingEQ = 5,
    kLowShelf = 6,
    kHighShelf = 7,  // also every value outside 0 to 7
};

// ---- mappings of the 0..1 parameter values shared by the filter building blocks ----------------

// The frequency span of the biquad and the tone remover: 10 Hz times it at value 1.
constexpr double kBiquadSpan = 2394.0151;

// 10^(1 + v log10(dSpan)) Hz; the exponent product is rounded to float before 1 is added.
float VTFrequencyFromValue(float v, double dSpan);
// The frequency the displays show for v: the same curve over 2400.
double VTDisplayFrequency(float v);
// 4 / 2^((0.7 - v) 10): 0.03125 to 32, 1 at 0.5.
float VTQFromValue(float v);
// 80v - 40 dB.
float VTGainDBFromValue(float v);

// ---- coefficient design (double precision) -------------------------------------------------------

struct VTSectionCoefs
{
    double b0, b1, b2, a1, a2;  // divided by a0
};

// The Cookbook's formulas for a type from A, sin w0, cos w0, alpha and beta (= sqrt(A) / Q).
VTSectionCoefs VTCookbookDesign(int32_t lType, double A, double sn, double cs, double alpha, double beta);
// Designs a section of a type at fFreq with fQ and fGainDB for the rate; the first two fields of the
// record are left as they are.
void VTDesignTaps(_FilterTaps* pTaps, int32_t lType, float fFreq, float fQ, float fGainDB, float fRate);

// The part of a design that does not depend on the frequency, for designing several frequencies
// alike: A = 10^(G/40) and beta = sqrt(A) / Q.
struct VTGainTerms
{
    double A, beta;
    float fQ;
};
VTGainTerms VTGainTermsOf(float fQ, float fGainDB);
void VTDesignTaps(_FilterTaps* pTaps, int32_t lType, float fFreq, const VTGainTerms& rGain, float fRate);

// ---- the per-sample step ------------------------------------------------------------------------

// An infinite or not-a-number sample counts as 0.
inline float VTFiniteOrZero(float x) { return std::fabs(x) <= FLT_MAX ? x : 0.0f; }

// One sample through a section, in the precision of its records, the sum in the fixed order. An
// output that is zero, subnormal (as a float), infinite or not a number becomes 0; a finite output
// beyond +-fBound restarts the section from silence and gives 0. Written without branches: the
// comparisons turn into masks.
template <typename T, typename Taps, typename State>
inline T VTSectionStep(const Taps& t, State& s, T x, T tBound)
{
    T y = t.b0 * x + t.b1 * s.x1 + t.b2 * s.x2 - t.a1 * s.y1 - t.a2 * s.y2;
    const T a = std::fabs(y);
    // '&', not '&&': both comparisons run, and no branch is taken on the value.
    const bool bKeep = (a >= static_cast<T>(FLT_MIN)) & (a <= tBound);
    const bool bTrip = (a > tBound) & (a <= std::numeric_limits<T>::max());
    y = bKeep ? y : T(0);
    s.x2 = bTrip ? T(0) : s.x1;
    s.x1 = bTrip ? T(0) : x;
    s.y2 = bTrip ? T(0) : s.y1;
    s.y1 = y;
    return y;
}

// The output bound of the biquad building blocks' sections: beyond it a section restarts.
constexpr float kBiquadBound = 50.0f;

// The step of the biquad building blocks: input test, output guards, restart beyond the bound.
inline float VTBiquadStep(const _FilterTaps& t, _FilterState& s, float x)
{
    return VTSectionStep<float>(t, s, VTFiniteOrZero(x), kBiquadBound);
}

// ---- both channels of a frame in one step -----------------------------------------------------------

// The two channels sit in lanes 0 and 1 of one vector (for floats lanes 2 and 3 idle at 0). Each
// lane computes exactly what the scalar step computes, in the same order; the guards become lane
// masks, so nothing branches on a sample value.
typedef float VTFloatLanes __attribute__((vector_size(16)));
typedef double VTDoubleLanes __attribute__((vector_size(16)));

template <typename V>
struct VTStereoTaps
{
    V b0, b1, b2, a1, a2;
};

template <typename V>
struct VTStereoState
{
    V x1, x2, y1, y2;
};

// Lane masks as 32-bit integers for both lane types: with 64-bit masks GCC turns the ANDs of two
// comparisons into per-lane scalar code.
typedef int32_t VTLaneMask __attribute__((vector_size(16)));

// Which lanes keep their output (a normal float within the bound) and which trip (finite beyond
// it). For floats the magnitudes' bit patterns are compared as integers, which order alike and
// compare sooner; doubles compare as doubles (64-bit integer compares are not in every x86-64).
inline void VTGuardMasks(VTFloatLanes y, float fBound, VTLaneMask& keep, VTLaneMask& trip)
{
    using W = VTLaneMask;
    const W bits = (W)y & 0x7fffffff;
    const W boundBits = W{} + std::bit_cast<int32_t>(fBound);
    const W aboveSubnormal = bits > std::bit_cast<int32_t>(FLT_MIN) - 1;
    const W aboveBound = bits > boundBits;
    keep = aboveSubnormal & ~aboveBound;
    trip = aboveBound & ~(bits > std::bit_cast<int32_t>(FLT_MAX));
}

inline void VTGuardMasks(VTDoubleLanes y, double dBound, VTLaneMask& keep, VTLaneMask& trip)
{
    using W = VTLaneMask;
    const VTDoubleLanes a = (VTDoubleLanes)((W)y & ~(W)(-VTDoubleLanes{}));
    keep = (W)(a >= static_cast<double>(FLT_MIN)) & (W)(a <= dBound);
    trip = (W)(a > dBound) & (W)(a <= std::numeric_limits<double>::max());
}

template <typename V, typename T>
inline V VTStereoSectionStep(const VTStereoTaps<V>& t, VTStereoState<V>& s, V x, T tBound)
{
    using W = VTLaneMask;
    V y = t.b0 * x + t.b1 * s.x1 + t.b2 * s.x2 - t.a1 * s.y1 - t.a2 * s.y2;
    W keep, trip;
    VTGuardMasks(y, tBound, keep, trip);
    y = (V)((W)y & keep);
    s.x2 = (V)((W)s.x1 & ~trip);
    s.x1 = (V)((W)x & ~trip);
    s.y2 = (V)((W)s.y1 & ~trip);
    s.y1 = y;
    return y;
}

// The input test on both lanes: infinities and not-a-numbers become 0.
inline VTFloatLanes VTFiniteOrZero(VTFloatLanes x)
{
    using W = VTLaneMask;
    const VTFloatLanes a = (VTFloatLanes)((W)x & ~(W)(-VTFloatLanes{}));
    return (VTFloatLanes)((W)x & (W)(a <= FLT_MAX));
}

inline VTStereoTaps<VTFloatLanes> VTStereoOf(const _FilterTaps& t0, const _FilterTaps& t1)
{
    return {VTFloatLanes{t0.b0, t1.b0}, VTFloatLanes{t0.b1, t1.b1}, VTFloatLanes{t0.b2, t1.b2},
            VTFloatLanes{t0.a1, t1.a1}, VTFloatLanes{t0.a2, t1.a2}};
}

inline VTStereoState<VTFloatLanes> VTStereoOf(const _FilterState& s0, const _FilterState& s1)
{
    return {VTFloatLanes{s0.x1, s1.x1}, VTFloatLanes{s0.x2, s1.x2}, VTFloatLanes{s0.y1, s1.y1},
            VTFloatLanes{s0.y2, s1.y2}};
}

inline void VTStereoStore(const VTStereoState<VTFloatLanes>& v, _FilterState& s0, _FilterState& s1)
{
    s0 = {v.x1[0], v.x2[0], v.y1[0], v.y2[0]};
    s1 = {v.x1[1], v.x2[1], v.y1[1], v.y2[1]};
}

// ---- CBiQuadFilter ------------------------------------------------------------------------------

class CBiQuadFilter : public CSimpleFilter<CBiQuadFilter>
{
public:
    static constexpr const char* kName = "BiQuad Filter";
    static constexpr int32_t kID = VTFourCC("VTbq");
    static const CFxParams<4> kParams;

    CBiQuadFilter();
    ~CBiQuadFilter() override;

    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void ActivatePreset() override;
    bool SetBlockSize(uint32_t dwBlockSize) override;

    // Sets the Filter value to one that selects the type and the Frequency, Q and Gain values (0..1)
    // to the last three arguments; the first float is not used.
    void Init(FilterType eType, float fUnused, float fFrequency, float fQ, float fGain);
    void GetFilterChoice(char* pszText);
    static float Filter(_FilterTaps* pTaps, _FilterState* pState, float x) { return VTBiquadStep(*pTaps, *pState, x); }

    // The type a Filter value selects: truncation of v * 8 * 0.999 (single precision).
    static int32_t DecodeType(float v);

    const _FilterTaps& GetTaps() const { return m_Taps; }

    // Consecutive sections of one chain, each as its own ProcessBlock would run it, as one
    // pipeline (sectionpipe.h): from apIn to apOut, adding when bAccumulate, with apScratch for
    // what lies between when the sections go in groups. False, processing nothing, when the
    // channels do not allow one pass over both (a channel missing, or channel 1 reading what
    // channel 0 writes); the sections then run one by one.
    static bool ProcessSections(CBiQuadFilter* const* ppSections, int32_t lCount, float* const apIn[2],
                                float* const apOut[2], float* const apScratch[2], uint32_t dwSamples,
                                bool bAccumulate);

protected:
    _FilterTaps m_Taps;
    _FilterState m_State[2];

private:
    // The gain terms of the last design and the Q and Gain values (as bits) they came from.
    struct CGainCache
    {
        bool bValid;
        uint32_t uQ, uGain;
        VTGainTerms terms;
    };
    CGainCache m_Gain;
};
