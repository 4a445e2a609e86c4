#include "Common/sectionpipe.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstring>

// Everything below is inlined into the entry of each width and compiled for its instructions
// there, so the calling convention of a wide vector without them never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{

template <int L>
struct CLanes
{
    typedef float F __attribute__((vector_size(4 * L)));
    typedef int32_t I __attribute__((vector_size(4 * L)));
};

// Lane 0 takes lane 0 of the second operand (the new sample), lane k lane k - 1 of the first.
template <int L>
struct CFeed;
template <>
struct CFeed<4>
{
    static constexpr CLanes<4>::I kShift = {4, 0, 1, 2};
};
template <>
struct CFeed<8>
{
    static constexpr CLanes<8>::I kShift = {8, 0, 1, 2, 3, 4, 5, 6};
};
template <>
struct CFeed<16>
{
    static constexpr CLanes<16>::I kShift = {16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
};

// -1 in the lanes where a > b, else 0: the sign of b - a, for values whose difference stays within
// int32_t. Vector comparisons proper would be lowered lane by lane wherever the mask is combined
// with others.
template <class I>
[[gnu::always_inline]] inline I Above(const I& a, int32_t b)
{
    return (b - a) >> 31;
}

template <int L>
struct CPipeTaps
{
    typename CLanes<L>::F b0, b1, b2, a1, a2;
};

template <int L>
struct CPipeState
{
    typename CLanes<L>::F x1, x2, y1, y2;
    typename CLanes<L>::F y;  // each lane's output of the last step: the next lane's input
};

// One step of every lane: the step of VTBiquadStep with its guards as lane masks (compared as the
// magnitudes' bit patterns, which order as the magnitudes do). Lanes in hold keep their history.
template <int L, bool bHold>
[[gnu::always_inline]] inline void Step(const CPipeTaps<L>& t, CPipeState<L>& s, float fIn,
                                        const typename CLanes<L>::I& hold)
{
    using F = typename CLanes<L>::F;
    using I = typename CLanes<L>::I;
    const F x = __builtin_shuffle(s.y, F{fIn}, CFeed<L>::kShift);
    F y = t.b0 * x + t.b1 * s.x1 + t.b2 * s.x2 - t.a1 * s.y1 - t.a2 * s.y2;
    const I bits = (I)y & 0x7fffffff;
    const I above = Above(bits, std::bit_cast<int32_t>(kBiquadBound));
    const I keep = Above(bits, std::bit_cast<int32_t>(FLT_MIN) - 1) & ~above;
    const I trip = above & ~Above(bits, std::bit_cast<int32_t>(FLT_MAX));
    y = (F)((I)y & keep);
    if constexpr (bHold)
    {
        const I clear = ~trip & ~hold;
        s.x2 = (F)(((I)s.x1 & clear) | ((I)s.x2 & hold));
        s.x1 = (F)(((I)x & clear) | ((I)s.x1 & hold));
        s.y2 = (F)(((I)s.y1 & clear) | ((I)s.y2 & hold));
        s.y1 = (F)(((I)y & ~hold) | ((I)s.y1 & hold));
    }
    else
    {
        s.x2 = (F)((I)s.x1 & ~trip);
        s.x1 = (F)((I)x & ~trip);
        s.y2 = (F)((I)s.y1 & ~trip);
        s.y1 = y;
    }
    s.y = y;
}

// Sections [lFirst, lFirst + lCount) of the chain, lCount <= L, on both channels.
template <int L, bool bAccumulate>
[[gnu::always_inline]] inline void RunGroup(const VTSectionChain& rChain, int32_t lFirst, int32_t lCount,
                                            const float* pIn0, const float* pIn1, float* pOut0, float* pOut1,
                                            uint32_t dwSamples)
{
    using F = typename CLanes<L>::F;
    using I = typename CLanes<L>::I;
    // Lanes past the sections have no taps: they compute zeros and are never stored.
    alignas(64) float afTaps[5][L] = {};
    alignas(64) float afState[2][4][L] = {};
    for (int32_t k = 0; k < lCount; ++k)
    {
        const _FilterTaps& r = *rChain.apTaps[lFirst + k];
        afTaps[0][k] = r.b0, afTaps[1][k] = r.b1, afTaps[2][k] = r.b2, afTaps[3][k] = r.a1, afTaps[4][k] = r.a2;
        for (int c = 0; c < 2; ++c)
        {
            const _FilterState& h = *rChain.apState[c][lFirst + k];
            afState[c][0][k] = h.x1, afState[c][1][k] = h.x2, afState[c][2][k] = h.y1, afState[c][3][k] = h.y2;
        }
    }
    CPipeTaps<L> t;
    std::memcpy(&t.b0, afTaps[0], sizeof(F));
    std::memcpy(&t.b1, afTaps[1], sizeof(F));
    std::memcpy(&t.b2, afTaps[2], sizeof(F));
    std::memcpy(&t.a1, afTaps[3], sizeof(F));
    std::memcpy(&t.a2, afTaps[4], sizeof(F));
    CPipeState<L> s[2];
    for (int c = 0; c < 2; ++c)
    {
        std::memcpy(&s[c].x1, afState[c][0], sizeof(F));
        std::memcpy(&s[c].x2, afState[c][1], sizeof(F));
        std::memcpy(&s[c].y1, afState[c][2], sizeof(F));
        std::memcpy(&s[c].y2, afState[c][3], sizeof(F));
        s[c].y = F{};
    }
    CPipeState<L> s0 = s[0], s1 = s[1];

    // Lane k works on sample step - k; outside the block the lane holds. The last lane's output
    // is the chain's, lCount - 1 samples behind the input.
    I lane;
    for (int k = 0; k < L; ++k)
        lane[k] = k;
    const int32_t lLast = lCount - 1;
    const size_t n = dwSamples;
    const size_t last = static_cast<size_t>(lLast);
    auto store = [&](size_t i, float y0, float y1) {
        pOut0[i] = bAccumulate ? pOut0[i] + y0 : y0;
        pOut1[i] = bAccumulate ? pOut1[i] + y1 : y1;
    };
    auto edge = [&](size_t step) __attribute__((always_inline)) {
        const bool bIn = step < n;
        const float x0 = bIn ? VTFiniteOrZero(pIn0[step]) : 0.0f;
        const float x1 = bIn ? VTFiniteOrZero(pIn1[step]) : 0.0f;
        // Both bounds are small here: step < lLast, or step - n < lLast.
        const int32_t lHigh = static_cast<int32_t>(std::min<size_t>(step, L));
        const int32_t lLow = bIn ? -1 : static_cast<int32_t>(step - n);
        const I hold = Above(lane, lHigh) | ~Above(lane, lLow);
        Step<L, true>(t, s0, x0, hold);
        Step<L, true>(t, s1, x1, hold);
        if (step >= last)
            store(step - last, s0.y[lLast], s1.y[lLast]);
    };
    const I none = {};
    size_t step = 0;
    for (; step < last; ++step)
        edge(step);
    for (; step < n; ++step)
    {
        Step<L, false>(t, s0, VTFiniteOrZero(pIn0[step]), none);
        Step<L, false>(t, s1, VTFiniteOrZero(pIn1[step]), none);
        store(step - last, s0.y[lLast], s1.y[lLast]);
    }
    for (; step < n + last; ++step)
        edge(step);

    s[0] = s0, s[1] = s1;
    for (int c = 0; c < 2; ++c)
    {
        std::memcpy(afState[c][0], &s[c].x1, sizeof(F));
        std::memcpy(afState[c][1], &s[c].x2, sizeof(F));
        std::memcpy(afState[c][2], &s[c].y1, sizeof(F));
        std::memcpy(afState[c][3], &s[c].y2, sizeof(F));
        for (int32_t k = 0; k < lCount; ++k)
            *rChain.apState[c][lFirst + k] = {afState[c][0][k], afState[c][1][k], afState[c][2][k], afState[c][3][k]};
    }
}

// The chain in groups of at most kMaxLanes sections, as even as they come.
template <int kMaxLanes>
[[gnu::always_inline]] inline void RunChain(const VTSectionChain& rChain, float* const apIn[2], float* const apOut[2],
                                            float* const apScratch[2], uint32_t dwSamples, bool bAccumulate)
{
    const int32_t lSections = rChain.lSections;
    const int32_t lGroups = (lSections + kMaxLanes - 1) / kMaxLanes;
    float* const* apBetween = bAccumulate ? apScratch : apOut;
    int32_t lFirst = 0;
    for (int32_t g = 0; g < lGroups; ++g)
    {
        const int32_t lCount = (lSections - lFirst) / (lGroups - g);
        const bool bLastGroup = g == lGroups - 1;
        float* const* apFrom = g == 0 ? apIn : apBetween;
        float* const* apTo = bLastGroup ? apOut : apBetween;
        const bool bAdd = bLastGroup && bAccumulate;
        auto run = [&](auto lanes, auto add) __attribute__((always_inline)) {
            RunGroup<decltype(lanes)::value, decltype(add)::value>(rChain, lFirst, lCount, apFrom[0], apFrom[1],
                                                                 apTo[0], apTo[1], dwSamples);
        };
        auto width = [&](auto add) __attribute__((always_inline)) {
            if (lCount <= 4)
                run(std::integral_constant<int, 4>{}, add);
            else if constexpr (kMaxLanes >= 8)
            {
                if (lCount <= 8)
                    run(std::integral_constant<int, 8>{}, add);
                else if constexpr (kMaxLanes >= 16)
                    run(std::integral_constant<int, 16>{}, add);
            }
        };
        if (bAdd)
            width(std::true_type{});
        else
            width(std::false_type{});
        lFirst += lCount;
    }
}

__attribute__((target("avx512f"))) void RunAVX512(const VTSectionChain& rChain, float* const apIn[2],
                                                  float* const apOut[2], float* const apScratch[2],
                                                  uint32_t dwSamples, bool bAccumulate)
{
    RunChain<16>(rChain, apIn, apOut, apScratch, dwSamples, bAccumulate);
}

// Eight lanes, one vector: sixteen lanes as two would not leave the histories of both channels
// their registers.
__attribute__((target("avx2"))) void RunAVX2(const VTSectionChain& rChain, float* const apIn[2],
                                             float* const apOut[2], float* const apScratch[2], uint32_t dwSamples,
                                             bool bAccumulate)
{
    RunChain<8>(rChain, apIn, apOut, apScratch, dwSamples, bAccumulate);
}

void RunBaseline(const VTSectionChain& rChain, float* const apIn[2], float* const apOut[2],
                 float* const apScratch[2], uint32_t dwSamples, bool bAccumulate)
{
    RunChain<4>(rChain, apIn, apOut, apScratch, dwSamples, bAccumulate);
}

VTVectorWidth Detect()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        return VTVectorWidth::kAVX512;
    if (__builtin_cpu_supports("avx2"))
        return VTVectorWidth::kAVX2;
    return VTVectorWidth::kBaseline;
}

constexpr int32_t kNotForced = -1;
std::atomic<int32_t> g_lForced{kNotForced};

}

VTVectorWidth VTMachineVectorWidth()
{
    static const VTVectorWidth s_eWidth = Detect();
    return s_eWidth;
}

VTVectorWidth VTPipelineWidth()
{
    const int32_t lForced = g_lForced.load(std::memory_order_relaxed);
    return lForced == kNotForced ? VTMachineVectorWidth() : static_cast<VTVectorWidth>(lForced);
}

bool VTForcePipelineWidth(VTVectorWidth eWidth)
{
    if (static_cast<int32_t>(eWidth) < 0 || eWidth > VTMachineVectorWidth())
        return false;
    g_lForced.store(static_cast<int32_t>(eWidth), std::memory_order_relaxed);
    return true;
}

void VTUnforcePipelineWidth() { g_lForced.store(kNotForced, std::memory_order_relaxed); }

void VTRunSectionPipeline(const VTSectionChain& rChain, float* const apIn[2], float* const apOut[2],
                          float* const apScratch[2], uint32_t dwSamples, bool bAccumulate)
{
    if (rChain.lSections <= 0 || rChain.lSections > kVTMaxPipelineSections || dwSamples == 0)
        return;
    switch (VTPipelineWidth())
    {
    case VTVectorWidth::kAVX512:
        RunAVX512(rChain, apIn, apOut, apScratch, dwSamples, bAccumulate);
        break;
    case VTVectorWidth::kAVX2:
        RunAVX2(rChain, apIn, apOut, apScratch, dwSamples, bAccumulate);
        break;
    default:
        RunBaseline(rChain, apIn, apOut, apScratch, dwSamples, bAccumulate);
        break;
    }
}
