// Filter Sweep and Swirl: the graph, seeded sweeps, and the sound with the sweep held still.
#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <vector>

#include "Common/filterwrap.h"
#include "Common/multifilter.h"
#include "Effects/catalogue.h"
#include "support/dsp_reference.h"
#include "support/stereo.h"

namespace
{

constexpr double kSweepSpan = 2398.8005;

// A generator behind the random hook: an LCG from a seed, or one constant value.
struct Rand
{
    static inline uint32_t s_seed = 0;
    static inline bool s_bConstant = false;
    static int Draw()
    {
        if (s_bConstant)
            return 5;
        s_seed = s_seed * 1103515245u + 12345u;
        return static_cast<int>((s_seed >> 8) & 0x7fff);
    }
    Rand(uint32_t seed, bool bConstant)
    {
        s_seed = seed;
        s_bConstant = bConstant;
        m_old = VTSetRandHook(&Draw);
    }
    ~Rand() { VTSetRandHook(m_old); }
    VTRandFunc m_old;
};

std::unique_ptr<CFilterWrap> Make(VTEffectIndex e, int32_t lPreset, uint32_t dwRate = 48000)
{
    std::unique_ptr<CFilterWrap> fx(VTCreateEffect(e));
    fx->SetPreset(0);
    fx->SetSampleRate(dwRate);
    if (lPreset != 0)
        fx->SetPreset(lPreset);
    return fx;
}

using vttest::Stereo;

// Noise of n frames through the effect in blocks, into separate outputs.
Stereo Play(CFilterWrap& fx, uint32_t n, uint32_t dwBlock = 512)
{
    return vttest::Run(fx, Stereo(vttest::Noise(n, 11), vttest::Noise(n, 12)), dwBlock);
}

CMultiFilter& Sweeper(CFilterWrap& fx, int32_t lNode) { return *static_cast<CMultiFilter*>(fx.GetFilterNode(lNode)->m_pFilter); }

TEST(Swirl, IsTheSumOfItsTwoChains)
{
    // With every random draw the same, each chain sounds alike whether the other runs or not.
    Rand r(0, true);
    const uint32_t n = 20000;
    auto whole = Make(kVTSwirl, 0);
    auto lowPass = Make(kVTSwirl, 0);
    lowPass->SetFilterChannel(1, -1);
    lowPass->SetFilterChannel(2, -1);
    auto highPass = Make(kVTSwirl, 0);
    highPass->SetFilterChannel(0, -1);
    highPass->SetFilterChannel(3, -1);
    const Stereo a = Play(*whole, n), b = Play(*lowPass, n), c = Play(*highPass, n);
    for (int ch = 0; ch < 2; ++ch)
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(a.ch[ch][i], b.ch[ch][i] + c.ch[ch][i]) << ch << " " << i;
    EXPECT_NE(b.ch[0], c.ch[0]);
}

TEST(Swirl, SeededSweepsRepeatAndDifferentSeedsDiffer)
{
    const uint32_t n = 48000;
    Stereo runs[3];
    const uint32_t seeds[3] = {7, 7, 8};
    for (int k = 0; k < 3; ++k)
    {
        Rand r(seeds[k], false);
        auto fx = Make(kVTSwirl, 0);
        runs[k] = Play(*fx, n);
    }
    EXPECT_EQ(runs[0].ch[0], runs[1].ch[0]);
    EXPECT_EQ(runs[0].ch[1], runs[1].ch[1]);
    EXPECT_NE(runs[0].ch[0], runs[2].ch[0]);
    // Each channel glides to its own targets.
    EXPECT_NE(runs[0].ch[0], runs[0].ch[1]);
}

// At higher rates the impulse rings for as many more samples.
uint32_t RingLength(uint32_t dwAt48k, uint32_t dwRate)
{
    return dwRate <= 48000 ? dwAt48k : static_cast<uint32_t>(uint64_t(dwAt48k) * dwRate / 48000);
}

TEST(Swirl, HeldStillItSoundsAsItsTwoResonantChains)
{
    for (const auto [dwRate, dTolerance] : vtref::kSoundRates)
        for (int32_t p = 0; p < 4; ++p)
        {
            SCOPED_TRACE(testing::Message() << "preset " << p << " at " << dwRate);
            auto fx = Make(kVTSwirl, p, dwRate);
            for (int32_t node : {0, 1})
            {
                Sweeper(*fx, node).SetParameter(CMultiFilter::kMagnitude, 0.0f);
                Sweeper(*fx, node).Reset();
            }
            // The children's values as the preset set them: the same frequency and Q on both filters.
            const double f0 = std::min(vtref::Frequency(Sweeper(*fx, 0).GetParameter(1), kSweepSpan), dwRate / 2.01);
            const double q = vtref::QOf(Sweeper(*fx, 0).GetParameter(2));
            auto gain = [&](int32_t node) {
                return std::pow(10.0, 2.0 * (fx->GetFilterNode(node)->m_pFilter->GetParameter(0) - 0.5));
            };
            const vtref::Biquad lp = vtref::Cookbook(vtref::LowPass, f0, q, 0.0, dwRate);
            const vtref::Biquad hp = vtref::Cookbook(vtref::HighPass, f0, q, 0.0, dwRate);
            std::vector<double> probes = {60.0, 200.0, f0 * 0.7, f0, f0 * 1.4, 3000.0, 12000.0};
            const vtref::Measured m = vtref::MeasureImpulse(*fx, probes, dwRate, RingLength(1 << 17, dwRate));
            for (size_t k = 0; k < probes.size(); ++k)
            {
                const std::complex<double> ref = gain(3) * vtref::Response(lp, probes[k], dwRate) +
                                                 gain(2) * vtref::Response(hp, probes[k], dwRate);
                // Where the chains cancel (Evil Critters at its centre) only the depth is held.
                const double dRef = vtref::DB(std::abs(ref));
                for (int ch = 0; ch < 2; ++ch)
                {
                    if (dRef > -60.0)
                        EXPECT_NEAR(vtref::DB(std::abs(m.ch[ch][k])), dRef, dTolerance) << "at " << probes[k];
                    else
                        EXPECT_LT(vtref::DB(std::abs(m.ch[ch][k])), -60.0) << "at " << probes[k];
                }
            }
        }
}

TEST(FilterSweep, WithoutRangeItStandsAtTheCentre)
{
    // Low Rising: low pass; Wet: high pass; Garbled: notch (0.888 maps to 0.428).
    struct Case
    {
        int32_t lPreset;
        vtref::Type type;
    } cases[] = {{0, vtref::LowPass}, {1, vtref::HighPass}, {2, vtref::LowPass}, {3, vtref::Notch}};
    for (const auto [dwRate, dTolerance] : vtref::kSoundRates)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "preset " << c.lPreset << " at " << dwRate);
            auto fx = Make(kVTFilterSweep, c.lPreset, dwRate);
            fx->SetParameter(5, 0.0f);  // Sweep Range
            const float vFreq = fx->GetParameter(1), vQ = fx->GetParameter(2);
            const double f0 = std::min(vtref::Frequency(vFreq, kSweepSpan), dwRate / 2.01);
            const vtref::Biquad ref = vtref::Cookbook(c.type, f0, vtref::QOf(vQ), 0.0, dwRate);
            std::vector<double> probes = {60.0, 300.0, f0 * 0.5, f0 * 0.97, f0 * 1.03, f0 * 2.0, 10000.0};
            const vtref::Measured m = vtref::MeasureImpulse(*fx, probes, dwRate, RingLength(1 << 16, dwRate));
            for (size_t k = 0; k < probes.size(); ++k)
            {
                const double dRef = vtref::DB(vtref::Magnitude(ref, probes[k], dwRate));
                EXPECT_NEAR(vtref::DB(std::abs(m.ch[0][k])), dRef, dRef > -60.0 ? dTolerance : 1.0) << "at " << probes[k];
                EXPECT_EQ(m.ch[0][k], m.ch[1][k]);
            }
        }
}

TEST(FilterSweep, RangeSpansUpToThreeOctavesAndBothChannelsSweepInStep)
{
    auto fx = Make(kVTFilterSweep, 0);
    fx->SetParameter(5, 1.0f);
    const CLFOSweep& s = Sweeper(*fx, 0).GetSweep();
    const double f0 = vtref::Frequency(fx->GetParameter(1), kSweepSpan);
    float fLow = s.m_Taps[0].fFreq, fHigh = fLow;
    for (const _FilterTaps& t : s.m_Taps)
        fLow = std::min(fLow, t.fFreq), fHigh = std::max(fHigh, t.fFreq);
    EXPECT_NEAR(fLow, f0 / 8.0, f0 * 1e-5);
    EXPECT_NEAR(fHigh, f0 * std::pow(8.0, 0.875), f0 * 1e-4);  // the saw's top entry is 7/8 of the way up
    // Phase 0: the same input on both channels gives the same output.
    Stereo in(vttest::Noise(10000, 3), vttest::Noise(10000, 3));
    float** ap = in.At();
    fx->ProcessBlock(ap, ap, 10000, false);
    EXPECT_EQ(in.ch[0], in.ch[1]);
    // And it moves: the sweep's output differs from the filter held still.
    auto still = Make(kVTFilterSweep, 0);
    still->SetParameter(5, 0.0f);
    auto moving = Make(kVTFilterSweep, 0);
    EXPECT_NE(Play(*still, 20000).ch[0], Play(*moving, 20000).ch[0]);
}

}
