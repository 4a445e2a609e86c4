#include "Common/sectionpipe.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

// Everything below is inlined into the entry of each width and compiled for its instructions
// there, so the calling convention of a wide vector without them never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{

// The lanes of one vector of L elements of T, and the integers of the same width that hold their
// masks and bit patterns.
template <class T, int L>
struct CLanes;
template <int L>
struct CLanes<float, L>
{
    typedef float F __attribute__((vector_size(4 * L)));
    typedef int32_t I __attribute__((vector_size(4 * L)));
    typedef int32_t Bits;
    // -1 in the lanes where a > b, else 0, for a and b whose difference stays within the integers:
    // the sign of b - a. Vector comparisons proper would be lowered lane by lane wherever their
    // masks are combined.
    [[gnu::always_inline]] static I Above(const I& a, Bits b) { return (b - a) >> 31; }
};
template <int L>
struct CLanes<double, L>
{
    typedef double F __attribute__((vector_size(8 * L)));
    typedef int64_t I __attribute__((vector_size(8 * L)));
    typedef uint64_t U __attribute__((vector_size(8 * L)));
    typedef int64_t Bits;
    // Through a logical shift: not every width shifts 64-bit integers arithmetically.
    [[gnu::always_inline]] static I Above(const I& a, Bits b) { return -(I)((U)(b - a) >> 63); }
};

// The feed of each step: lane 0 takes lane 0 of the second operand (the new sample), lane k lane
// k - 1 of the first.
template <class I, int L>
struct CFeed;
template <class I>
struct CFeed<I, 2>
{
    static constexpr I kShift = {2, 0};
};
template <class I>
struct CFeed<I, 4>
{
    static constexpr I kShift = {4, 0, 1, 2};
};
template <class I>
struct CFeed<I, 8>
{
    static constexpr I kShift = {8, 0, 1, 2, 3, 4, 5, 6};
};
template <class I>
struct CFeed<I, 16>
{
    static constexpr I kShift = {16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
};

template <class T, int L>
struct CPipeTaps
{
    typename CLanes<T, L>::F b0, b1, b2, a1, a2;
};

template <class T, int L>
struct CPipeState
{
    typename CLanes<T, L>::F x1, x2, y1, y2;
    typename CLanes<T, L>::F y;  // each lane's output of the last step: the next lane's input
};

// The guards of VTSectionStep for one element type, as bit patterns of magnitudes (which order as
// the magnitudes do): an output is kept when at least FLT_MIN and at most the bound, and restarts
// its section when finite beyond the bound.
template <class T>
struct CGuard
{
    typename CLanes<T, 2>::Bits normal, bound, finite;
    typename CLanes<T, 2>::Bits abs;  // the magnitude's bits
};
template <class T>
CGuard<T> GuardOf(T tBound)
{
    using B = typename CLanes<T, 2>::Bits;
    return {std::bit_cast<B>(static_cast<T>(FLT_MIN)) - 1, std::bit_cast<B>(tBound),
            std::bit_cast<B>(std::numeric_limits<T>::max()), std::numeric_limits<B>::max()};
}

// One step of every lane: the step of VTSectionStep with its guards as lane masks. Lanes in hold
// keep their history.
template <class T, int L, bool bHold>
[[gnu::always_inline]] inline void Step(const CPipeTaps<T, L>& t, CPipeState<T, L>& s, const CGuard<T>& g, T tIn,
                                        const typename CLanes<T, L>::I& hold)
{
    using Lanes = CLanes<T, L>;
    using F = typename Lanes::F;
    using I = typename Lanes::I;
    const F x = __builtin_shuffle(s.y, F{tIn}, CFeed<I, L>::kShift);
    F y = t.b0 * x + t.b1 * s.x1 + t.b2 * s.x2 - t.a1 * s.y1 - t.a2 * s.y2;
    const I bits = (I)y & g.abs;
    const I above = Lanes::Above(bits, g.bound);
    const I keep = Lanes::Above(bits, g.normal) & ~above;
    const I trip = above & ~Lanes::Above(bits, g.finite);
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

// Where a group's samples come from and go: the biquad's floats with their input test, written or
// added; the tone remover's doubles, in place.
template <bool bAccumulate>
struct CFloatIO
{
    const float* apIn[2];
    float* apOut[2];
    float In(int c, size_t i) const { return VTFiniteOrZero(apIn[c][i]); }
    void Out(int c, size_t i, float y) const { apOut[c][i] = bAccumulate ? apOut[c][i] + y : y; }
};

struct CDoubleIO
{
    double* apBuf[2];
    double In(int c, size_t i) const { return apBuf[c][i]; }
    void Out(int c, size_t i, double y) const { apBuf[c][i] = y; }
};

// Sections [lFirst, lFirst + lCount) of a chain, lCount <= L, on both channels.
template <class T, int L, class Chain, class IO>
[[gnu::always_inline]] inline void RunGroup(const Chain& rChain, T tBound, int32_t lFirst, int32_t lCount, const IO& io,
                                            uint32_t dwSamples)
{
    using F = typename CLanes<T, L>::F;
    using I = typename CLanes<T, L>::I;
    // Lanes past the sections have no taps: they compute zeros and are never stored.
    alignas(64) T aTaps[5][L] = {};
    alignas(64) T aState[2][4][L] = {};
    for (int32_t k = 0; k < lCount; ++k)
    {
        const auto& r = *rChain.apTaps[lFirst + k];
        aTaps[0][k] = r.b0, aTaps[1][k] = r.b1, aTaps[2][k] = r.b2, aTaps[3][k] = r.a1, aTaps[4][k] = r.a2;
        for (int c = 0; c < 2; ++c)
        {
            const auto& h = *rChain.apState[c][lFirst + k];
            aState[c][0][k] = h.x1, aState[c][1][k] = h.x2, aState[c][2][k] = h.y1, aState[c][3][k] = h.y2;
        }
    }
    CPipeTaps<T, L> t;
    F* const apTaps[5] = {&t.b0, &t.b1, &t.b2, &t.a1, &t.a2};
    for (int j = 0; j < 5; ++j)
        std::memcpy(apTaps[j], aTaps[j], sizeof(F));
    CPipeState<T, L> s[2];
    for (int c = 0; c < 2; ++c)
    {
        F* const apState[4] = {&s[c].x1, &s[c].x2, &s[c].y1, &s[c].y2};
        for (int j = 0; j < 4; ++j)
            std::memcpy(apState[j], aState[c][j], sizeof(F));
        s[c].y = F{};
    }
    CPipeState<T, L> s0 = s[0], s1 = s[1];
    const CGuard<T> g = GuardOf(tBound);

    // Lane k works on sample step - k; outside the block the lane holds. The last lane's output
    // is the group's, lCount - 1 samples behind its input.
    I lane;
    for (int k = 0; k < L; ++k)
        lane[k] = k;
    const int32_t lLast = lCount - 1;
    const size_t n = dwSamples;
    const size_t last = static_cast<size_t>(lLast);
    auto edge = [&](size_t step) __attribute__((always_inline)) {
        const bool bIn = step < n;
        const T x0 = bIn ? io.In(0, step) : T(0);
        const T x1 = bIn ? io.In(1, step) : T(0);
        // Both bounds are small here: step < lLast, or step - n < lLast.
        const int32_t lHigh = static_cast<int32_t>(std::min<size_t>(step, L));
        const int32_t lLow = bIn ? -1 : static_cast<int32_t>(step - n);
        const I hold = CLanes<T, L>::Above(lane, lHigh) | ~CLanes<T, L>::Above(lane, lLow);
        Step<T, L, true>(t, s0, g, x0, hold);
        Step<T, L, true>(t, s1, g, x1, hold);
        if (step >= last)
        {
            io.Out(0, step - last, s0.y[lLast]);
            io.Out(1, step - last, s1.y[lLast]);
        }
    };
    const I none = {};
    size_t step = 0;
    for (; step < last; ++step)
        edge(step);
    for (; step < n; ++step)
    {
        Step<T, L, false>(t, s0, g, io.In(0, step), none);
        Step<T, L, false>(t, s1, g, io.In(1, step), none);
        io.Out(0, step - last, s0.y[lLast]);
        io.Out(1, step - last, s1.y[lLast]);
    }
    for (; step < n + last; ++step)
        edge(step);

    s[0] = s0, s[1] = s1;
    for (int c = 0; c < 2; ++c)
    {
        const F* const apState[4] = {&s[c].x1, &s[c].x2, &s[c].y1, &s[c].y2};
        for (int j = 0; j < 4; ++j)
            std::memcpy(aState[c][j], apState[j], sizeof(F));
        for (int32_t k = 0; k < lCount; ++k)
        {
            auto& h = *rChain.apState[c][lFirst + k];
            h.x1 = aState[c][0][k], h.x2 = aState[c][1][k], h.y1 = aState[c][2][k], h.y2 = aState[c][3][k];
        }
    }
}

// Calls f with the lane count for lCount sections: the smallest of 2 (doubles only), 4, 8 and 16
// that holds them, up to kMaxLanes.
template <class T, int kMaxLanes, class F>
[[gnu::always_inline]] inline void WithLanes(int32_t lCount, F&& f)
{
    if constexpr (std::is_same_v<T, double>)
        if (lCount <= 2)
            return f(std::integral_constant<int, 2>{});
    if constexpr (kMaxLanes >= 4)
        if (lCount <= 4 || kMaxLanes == 4)
            return f(std::integral_constant<int, 4>{});
    if constexpr (kMaxLanes >= 8)
        if (lCount <= 8 || kMaxLanes == 8)
            return f(std::integral_constant<int, 8>{});
    if constexpr (kMaxLanes >= 16)
        return f(std::integral_constant<int, 16>{});
}

// The groups of at most kMaxLanes sections a chain goes in, as even as they come: group g has
// Group(g).second sections from Group(g).first on.
struct CGroups
{
    CGroups(int32_t lSections, int32_t lMaxLanes) : lSections(lSections), lCount((lSections + lMaxLanes - 1) / lMaxLanes) {}
    int32_t lSections, lCount;
    int32_t First(int32_t g) const { return g * lSections / lCount; }
    int32_t Size(int32_t g) const { return First(g + 1) - First(g); }
};

// The biquad sections: groups after the first in place in apOut, or in apScratch when accumulating.
template <int kMaxLanes>
[[gnu::always_inline]] inline void RunChain(const VTSectionChain& rChain, float* const apIn[2], float* const apOut[2],
                                            float* const apScratch[2], uint32_t dwSamples, bool bAccumulate)
{
    const CGroups groups(rChain.lSections, kMaxLanes);
    float* const* apBetween = bAccumulate ? apScratch : apOut;
    for (int32_t g = 0; g < groups.lCount; ++g)
    {
        const bool bLastGroup = g == groups.lCount - 1;
        float* const* apFrom = g == 0 ? apIn : apBetween;
        float* const* apTo = bLastGroup ? apOut : apBetween;
        WithLanes<float, kMaxLanes>(groups.Size(g), [&](auto lanes) __attribute__((always_inline)) {
            constexpr int L = decltype(lanes)::value;
            if (bLastGroup && bAccumulate)
                RunGroup<float, L>(rChain, kBiquadBound, groups.First(g), groups.Size(g),
                                   CFloatIO<true>{{apFrom[0], apFrom[1]}, {apTo[0], apTo[1]}}, dwSamples);
            else
                RunGroup<float, L>(rChain, kBiquadBound, groups.First(g), groups.Size(g),
                                   CFloatIO<false>{{apFrom[0], apFrom[1]}, {apTo[0], apTo[1]}}, dwSamples);
        });
    }
}

// The tone remover's sections: in chunks converted to double, every group in place in the chunk,
// the result converted back to float and written or added.
template <int kMaxLanes>
[[gnu::always_inline]] inline void RunToneChain(const VTToneChain& rChain, float* const apIn[2], float* const apOut[2],
                                                uint32_t dwSamples, bool bAccumulate)
{
    constexpr uint32_t kChunk = 256;
    const CGroups groups(rChain.lSections, kMaxLanes);
    alignas(64) double adChunk[2][kChunk];
    for (uint32_t dwDone = 0; dwDone < dwSamples; dwDone += kChunk)
    {
        const uint32_t n = std::min(kChunk, dwSamples - dwDone);
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < n; ++i)
                adChunk[c][i] = static_cast<double>(apIn[c][dwDone + i]);
        for (int32_t g = 0; g < groups.lCount; ++g)
            WithLanes<double, kMaxLanes>(groups.Size(g), [&](auto lanes) __attribute__((always_inline)) {
                RunGroup<double, decltype(lanes)::value>(rChain, kToneBound, groups.First(g), groups.Size(g),
                                                         CDoubleIO{{adChunk[0], adChunk[1]}}, n);
            });
        for (int c = 0; c < 2; ++c)
        {
            float* pOut = apOut[c] + dwDone;
            for (uint32_t i = 0; i < n; ++i)
            {
                const float y = static_cast<float>(adChunk[c][i]);
                pOut[i] = bAccumulate ? pOut[i] + y : y;
            }
        }
    }
}

// Per width: sixteen floats or eight doubles, one vector, on AVX-512; eight floats or four doubles
// on AVX2, whose sixteen registers would not hold both channels' histories in two vectors; four
// floats or two doubles on the baseline.
__attribute__((target("avx512f"))) void RunAVX512(const VTSectionChain& rChain, float* const apIn[2],
                                                  float* const apOut[2], float* const apScratch[2],
                                                  uint32_t dwSamples, bool bAccumulate)
{
    RunChain<16>(rChain, apIn, apOut, apScratch, dwSamples, bAccumulate);
}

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

__attribute__((target("avx512f"))) void RunToneAVX512(const VTToneChain& rChain, float* const apIn[2],
                                                      float* const apOut[2], uint32_t dwSamples, bool bAccumulate)
{
    RunToneChain<8>(rChain, apIn, apOut, dwSamples, bAccumulate);
}

__attribute__((target("avx2"))) void RunToneAVX2(const VTToneChain& rChain, float* const apIn[2],
                                                 float* const apOut[2], uint32_t dwSamples, bool bAccumulate)
{
    RunToneChain<4>(rChain, apIn, apOut, dwSamples, bAccumulate);
}

void RunToneBaseline(const VTToneChain& rChain, float* const apIn[2], float* const apOut[2], uint32_t dwSamples,
                     bool bAccumulate)
{
    RunToneChain<2>(rChain, apIn, apOut, dwSamples, bAccumulate);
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

void VTRunTonePipeline(const VTToneChain& rChain, float* const apIn[2], float* const apOut[2], uint32_t dwSamples,
                       bool bAccumulate)
{
    if (rChain.lSections <= 0 || rChain.lSections > static_cast<int32_t>(CToneRemove::kMaxSections) || dwSamples == 0)
        return;
    switch (VTPipelineWidth())
    {
    case VTVectorWidth::kAVX512:
        RunToneAVX512(rChain, apIn, apOut, dwSamples, bAccumulate);
        break;
    case VTVectorWidth::kAVX2:
        RunToneAVX2(rChain, apIn, apOut, dwSamples, bAccumulate);
        break;
    default:
        RunToneBaseline(rChain, apIn, apOut, dwSamples, bAccumulate);
        break;
    }
}
