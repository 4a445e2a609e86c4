/*
 * Checks six small effects: clip, fade, mono, noise, rectifier and ring modulator. Table-driven
 * tests build each effect through a Factory and compare its name, ID and parameter texts, then
 * push single frames through Frame to check gains. The noise tests swap the random hook for a
 * seeded generator in SetUp and restore it in TearDown, so each expected block can be recomputed
 * from the same draws. The rectifier tests trace its 200-frame running mean, and the ring
 * modulator tests recompute its sine, including after five minutes of running.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Common/clip.h"
#include "support/effect_texts.h"
#include "support/stereo.h"

namespace
{

using vttest::kUntouched;
using vttest::Text;

using Factory = std::function<CFilter*()>;

// Returns a callable that allocates a fresh T on each call; the caller owns the result, which
// every test here wraps in a unique_ptr.
template <class T>
Factory Make()
{
    return [] { return new T; };
}

TEST(SimpleEffects, IdentityNamesLabelsAndInitialTexts)
{
    struct Param
    {
        const char *pszName, *pszLabel, *pszText;
    };
    struct Case
    {
        Factory make;
        const char* pszEffect;
        const char* pszID;
        std::vector<Param> params;
    };
        const char* kNone = kUntouched.c_str();
    const Case cases[] = {
        {Make<CClip>(), "Clip", "VTcl", {{"Clip", "dB", "0.00"}, {"Level", "dB", "-150"}}},
        {Make<CFade>(), "Fade", "VTfd", {{"Fade", "dB", "0.00"}}},
        {Make<CMonoFilter>(), "Mono", "VTmn", {{"Pan", "", "0"}}},
        {Make<CNoise>(), "Noise", "VTnz", {{"Signal", "dB", "-6.02"}, {"Filter", kNone, "10.0"}}},
        {Make<CRectify>(), "Rectifier", "VTrc", {{"Rectify", "%", "90.0"}}},
        {Make<CRingMod>(), "RingMod", "VTrm", {{"Frequency", "Hz", "47.43"}, {"Amount", "dB", "-6.02"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszEffect);
        std::unique_ptr<CFilter> f(c.make());
        char sz[40];
        f->GetEffectName(sz);
        EXPECT_STREQ(sz, c.pszEffect);
        // The cast turns the stored pointer into the array type a string literal would have, so
        // each pszID must be a four-letter literal with its terminator.
        EXPECT_EQ(f->GetUniqueID(), VTFourCC(*reinterpret_cast<const char(*)[5]>(c.pszID)));
        const int32_t n = static_cast<int32_t>(c.params.size());
        ASSERT_EQ(f->GetParameterCount(), n);
        for (int32_t i = 0; i < n; ++i)
        {
            EXPECT_EQ(Text(&IAudioEffect::GetParameterName, *f, i), c.params[i].pszName);
            EXPECT_EQ(Text(&IAudioEffect::GetParameterLabel, *f, i), c.params[i].pszLabel);
            EXPECT_EQ(Text(&IAudioEffect::GetParameterDisplay, *f, i), c.params[i].pszText);
        }
        // Indexes just outside the range, -1 and the count, must leave the name and display texts
        // as kUntouched.
        for (int32_t i : {-1, n})
        {
            EXPECT_EQ(Text(&IAudioEffect::GetParameterName, *f, i), kUntouched);
            EXPECT_EQ(Text(&IAudioEffect::GetParameterDisplay, *f, i), kUntouched);
        }
    }
    // The mono filter's label is empty for every index.
    CMonoFilter mono;
    EXPECT_EQ(Text(&IAudioEffect::GetParameterLabel, mono, 5), "");
}

TEST(SimpleEffects, DisplayTexts)
{
    struct Case
    {
        Factory make;
        int32_t lParam;
        float v;
        const char* pszText;
    };
    // Drive 1.0 reads 60 dB, the 10^(3 v) gain of 1000. Level 3.16e-8 reads 20 log10 of itself,
    // -150, which is also what a zero reads (Fade 0, Noise 0). Fade 0.1 reads -20. Pan maps 0..1
    // onto -90..90, so 0.25 reads -45.
    const Case cases[] = {
        {Make<CClip>(), 0, 1.0f, "60.00"},
        {Make<CClip>(), 1, 0.5f, "-6.02"},
        {Make<CClip>(), 1, 1.0f, "0.00"},
        {Make<CClip>(), 1, 3.16e-8f, "-150"},
        {Make<CFade>(), 0, 0.0f, "-150"},
        {Make<CFade>(), 0, 0.1f, "-20.00"},
        {Make<CMonoFilter>(), 0, 0.0f, "-90"},
        {Make<CMonoFilter>(), 0, 1.0f, "90"},
        {Make<CMonoFilter>(), 0, 0.25f, "-45"},
        {Make<CNoise>(), 0, 0.0f, "-150"},
        {Make<CNoise>(), 1, 1.0f, "100.0"},
        {Make<CRectify>(), 0, 0.0f, "0.0"},
        {Make<CRingMod>(), 0, 0.0f, "10.00"},
        {Make<CRingMod>(), 0, 1.0f, "24000.00"},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CFilter> f(c.make());
        f->SetParameter(c.lParam, c.v);
        EXPECT_EQ(Text(&IAudioEffect::GetParameterDisplay, *f, c.lParam), c.pszText) << c.pszText;
    }
}

// One frame through an effect: both channels get x (channel 1 the negated value).
std::pair<float, float> Frame(CFilter& f, float x0, float x1)
{
    // Outputs start at 99 so that any sample the effect did not write stays visible.
    float in[2] = {x0, x1}, out[2] = {99.0f, 99.0f};
    float* apIn[2] = {&in[0], &in[1]};
    float* apOut[2] = {&out[0], &out[1]};
    EXPECT_TRUE(f.ProcessBlock(apIn, apOut, 1, false));
    return {out[0], out[1]};
}

TEST(SimpleEffects, GainsOfClipFadeAndMono)
{
    struct Case
    {
        Factory make;
        std::vector<float> params;
        float x0, x1;
        float y0, y1;
    };
    const float kHalf = 0.70710678f;
    // With drive 1000, 0.0011 becomes 1.1 and is limited to 1, while 0.0005 stays 0.5. Level and
    // Fade scale by v squared: Level 0.5 turns 0.5 into 0.125 and the limited 2.0 into 0.25. Pan v
    // gives power 1 - v to the left and v to the right, so pan 0.25 on a sum of 1 gives sqrt(0.75)
    // and 0.5.
    const Case cases[] = {
        // Clip: drive 10^(3 v), limit to +-1, then Level^2.
        {Make<CClip>(), {1.0f, 1.0f}, 0.0011f, -0.0011f, 1.0f, -1.0f},
        {Make<CClip>(), {1.0f, 1.0f}, 0.0005f, -0.0002f, 0.5f, -0.2f},
        {Make<CClip>(), {0.0f, 1.0f}, 0.5f, -1.5f, 0.5f, -1.0f},
        {Make<CClip>(), {0.0f, 0.5f}, 0.5f, 2.0f, 0.125f, 0.25f},
        {Make<CClip>(), {0.0f, 0.0f}, 0.5f, 2.0f, 0.0f, 0.0f},
        {Make<CFade>(), {1.0f}, 0.3f, -0.7f, 0.3f, -0.7f},
        {Make<CFade>(), {0.5f}, 0.4f, -0.8f, 0.1f, -0.2f},
        {Make<CFade>(), {0.0f}, 0.4f, -0.8f, 0.0f, 0.0f},
        // Mono: the plain sum, panned with equal power.
        {Make<CMonoFilter>(), {0.0f}, 0.25f, 0.5f, 0.75f, 0.0f},
        {Make<CMonoFilter>(), {1.0f}, 0.25f, 0.5f, 0.0f, 0.75f},
        {Make<CMonoFilter>(), {0.5f}, 0.25f, 0.5f, 0.75f * kHalf, 0.75f * kHalf},
        {Make<CMonoFilter>(), {0.25f}, 1.0f, 0.0f, std::sqrt(0.75f), 0.5f},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CFilter> f(c.make());
        for (size_t i = 0; i < c.params.size(); ++i)
            f->SetParameter(static_cast<int32_t>(i), c.params[i]);
        auto [y0, y1] = Frame(*f, c.x0, c.x1);
        EXPECT_NEAR(y0, c.y0, 1e-6f) << c.x0;
        EXPECT_NEAR(y1, c.y1, 1e-6f) << c.x1;
    }
}

TEST(SimpleEffects, MonoNeedsBothInputsAndOutputs)
{
    CMonoFilter m;
    float in0 = 1.0f, out0 = 5.0f, out1 = 6.0f;
    // A null input or a null output makes the block do nothing and still return true; the final
    // checks cover both calls, since nothing writes the outputs in between.
    float* apIn[2] = {&in0, nullptr};
    float* apOut[2] = {&out0, &out1};
    EXPECT_TRUE(m.ProcessBlock(apIn, apOut, 1, false));
    apIn[1] = &in0;
    apOut[1] = nullptr;
    EXPECT_TRUE(m.ProcessBlock(apIn, apOut, 1, false));
    EXPECT_EQ(out0, 5.0f);
    EXPECT_EQ(out1, 6.0f);
}

// A deterministic generator behind the random hook, predicted independently in the tests.
uint32_t g_uSeed = 1;
// A linear congruential step over a global state that returns bits 16 to 30, so values lie in
// 0..32767.
int TestRand()
{
    g_uSeed = g_uSeed * 1103515245u + 12345u;
    return static_cast<int>((g_uSeed >> 16) & 0x7FFF);
}

class NoiseTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed seed per test makes the draws repeatable. The previous hook is kept so that
        // TearDown can put it back and later tests get the normal generator.
        g_uSeed = 77;
        m_pfnOld = VTSetRandHook(&TestRand);
    }
    void TearDown() override { VTSetRandHook(m_pfnOld); }
    VTRandFunc m_pfnOld = nullptr;
};

TEST_F(NoiseTest, FilteredNoiseFollowsTheDraws)
{
    struct Case
    {
        float fSignal, fFilter;
    };
    for (Case c : {Case{0.5f, 0.0f}, Case{1.0f, 1.0f}, Case{0.3f, 0.4f}, Case{0.0f, 0.2f}})
    {
        SCOPED_TRACE(testing::Message() << c.fSignal << " " << c.fFilter);
        CNoise noise;
        noise.SetParameter(0, c.fSignal);
        noise.SetParameter(1, c.fFilter);
        const uint32_t n = 300;
        std::vector<float> in(n, 0.75f), out0(n, 0.0f), out1(n, 0.0f);
        float* apIn[2] = {in.data(), nullptr};  // the inputs play no part
        float* apOut[2] = {out0.data(), out1.data()};

        // The seed before processing, kept so the same draws can be replayed below.
        uint32_t uSeed = g_uSeed;
        ASSERT_TRUE(noise.ProcessBlock(apIn, apOut, n, false));
        // Filter 0 gives a = 1 (no smoothing), while filter 1 gives a = 0.01, so each new draw
        // weighs only a² = 1e-4. The level is signal² / a; for example, signal 0.5 at filter 0
        // gives 0.25.
        const double a = 1.0 - 0.99 * c.fFilter;
        const double dLevel = static_cast<double>(c.fSignal) * c.fSignal / a;
        // Channel 0 consumes the first n draws and channel 1 the next n, each with its own filter
        // memory starting from zero.
        for (const std::vector<float>* pOut : {&out0, &out1})
        {
            double dMemory = 0.0;
            for (uint32_t i = 0; i < n; ++i)
            {
                uSeed = uSeed * 1103515245u + 12345u;
                // Only the low 12 of the 15 returned bits are used, mapped onto -1..1 in steps of
                // 2/4095.
                const double dWhite = ((uSeed >> 16) & 0xFFF) * (2.0 / 4095.0) - 1.0;
                dMemory = dWhite * a * a + (1.0 - a * a) * dMemory;
                ASSERT_NEAR((*pOut)[i], dMemory * dLevel, 1e-5) << i;
                // Unfiltered, every output is a draw in -1..1 times signal², so its size can never
                // exceed signal².
                if (c.fFilter == 0.0f)
                {
                    ASSERT_LE(std::fabs((*pOut)[i]), c.fSignal * c.fSignal * 1.0001f);
                }
            }
        }
    }
}

TEST_F(NoiseTest, AccumulateAddsAndResetClearsTheMemory)
{
    CNoise a, b;
    a.SetParameter(1, 0.9f);
    b.SetParameter(1, 0.9f);
    std::vector<float> outA(64, 0.5f), outB(64, 0.0f);
    float* apA[2] = {outA.data(), nullptr};
    float* apB[2] = {outB.data(), nullptr};
    const uint32_t uStart = g_uSeed;
    // Both objects see the same draws: a adds onto its 0.5-filled output while b overwrites zeros,
    // so each sample of a must be exactly 0.5 plus b's.
    a.ProcessBlock(nullptr, apA, 64, true);
    g_uSeed = uStart;
    b.ProcessBlock(nullptr, apB, 64, false);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(outA[i], 0.5f + outB[i]);

    // After Reset the filter starts from zero memory again: the same draws give the same block.
    EXPECT_TRUE(b.Reset());
    g_uSeed = uStart;
    std::vector<float> again(64);
    float* apAgain[2] = {again.data(), nullptr};
    b.ProcessBlock(nullptr, apAgain, 64, false);
    EXPECT_EQ(again, outB);
}

TEST(SimpleEffects, RectifierRemovesTheRunningMean)
{
    const float c = -0.3f;
    CRectify r;
    r.SetParameter(0, 1.0f);
    const uint32_t n = 450;
    std::vector<float> in(n, c), out(n);
    // Both input pointers share one buffer, and only the first output exists.
    float* apIn[2] = {in.data(), in.data()};
    float* apOut[2] = {out.data(), nullptr};
    r.ProcessBlock(apIn, apOut, n, false);
    // The output at frame k is 2|x| minus the mean of 2|x| over the last 200 frames, with frames
    // before the start counting as zero. Here that is 0.6 - 0.6 k / 200, which reaches zero at
    // frame 200 and stays there.
    for (uint32_t k = 1; k < 200; ++k)
        ASSERT_NEAR(out[k - 1], 2 * std::fabs(c) - 2 * std::fabs(c) * k / 200.0, 1e-5) << k;
    for (uint32_t k = 200; k <= n; ++k)
        ASSERT_NEAR(out[k - 1], 0.0f, 1e-5) << k;

    // Rectify 0 is the dry signal; a mix in between adds the shares.
    for (float fMix : {0.0f, 0.25f})
    {
        CRectify m;
        m.SetParameter(0, fMix);
        auto [y0, y1] = Frame(m, 0.4f, -0.2f);
        // First frame with mix m: dry × (1 - m) plus m × (2|x| - 2|x| / 200). For an input of 0.4
        // the wet part is 0.8 - 0.004.
        EXPECT_FLOAT_EQ(y0, 0.4f * (1.0f - fMix) + fMix * (0.8f - 0.8f / 200.0f));
        EXPECT_FLOAT_EQ(y1, -0.2f * (1.0f - fMix) + fMix * (0.4f - 0.4f / 200.0f));
    }
}

// A non-finite sample would otherwise stay in the running sum until a reset.
TEST(SimpleEffects, RectifierRecoversFromANonFiniteSample)
{
    for (float fBad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    {
        CRectify r;
        const uint32_t n = 600;
        std::vector<float> in(n, 0.5f), out(n);
        // A single infinity or NaN sits at frame 10, and the default Rectify of 0.9 applies.
        in[10] = fBad;
        float* apIn[2] = {in.data(), nullptr};
        float* apOut[2] = {out.data(), nullptr};
        r.ProcessBlock(apIn, apOut, n, false);
        for (uint32_t i = 11; i < n; ++i)
            ASSERT_TRUE(std::isfinite(out[i])) << i;
        // Once the window has passed, the wet part (2 × 0.5 minus its mean of 1) is zero, leaving
        // the dry share 0.1 of 0.5.
        EXPECT_NEAR(out[n - 1], 0.5f * 0.1f, 1e-6f);
    }
}

TEST(SimpleEffects, RingModulatorFollowsItsSine)
{
    struct Case
    {
        uint32_t dwRate;
        float fFrequency, fAmount;
    };
    for (Case c : {Case{48000, 0.0f, 1.0f}, Case{44100, 0.0f, 1.0f}, Case{48000, 0.6f, 0.5f}, Case{96000, 1.0f, 0.8f}})
    {
        SCOPED_TRACE(testing::Message() << c.dwRate << " " << c.fFrequency);
        CRingMod m;
        m.SetSampleRate(c.dwRate);
        m.SetParameter(0, c.fFrequency);
        m.SetParameter(1, c.fAmount);
        // Frequency is 10^(1 + v log10(rate / 20.01)): 0 gives 10 Hz at any rate, and 1 gives ten
        // times rate / 20.01.
        const double f = std::pow(10.0, 1.0 + c.fFrequency * std::log10(c.dwRate / 20.01));
        const double dDepth = static_cast<double>(c.fAmount) * c.fAmount;
        const uint32_t n = 5000;
        std::vector<float> in(n), out(n);
        for (uint32_t i = 0; i < n; ++i)
            in[i] = 0.5f + 0.25f * std::sin(0.001f * i);
        float* apIn[2] = {in.data(), nullptr};
        float* apOut[2] = {out.data(), nullptr};
        m.ProcessBlock(apIn, apOut, n, false);
        for (uint32_t i = 0; i < n; ++i)
        {
            // The sine advances before the first sample, so frame i uses phase step i + 1. The
            // input is multiplied by 1 + amount² × sin.
            const double dMod = 1.0 + dDepth * std::sin(2.0 * 3.14159265358979323846 * f * (i + 1) / c.dwRate);
            ASSERT_NEAR(out[i], in[i] * dMod, 2e-6) << i;
        }
    }
    // Amount 0 passes the input unchanged.
    CRingMod flat;
    flat.SetParameter(1, 0.0f);
    auto [y0, y1] = Frame(flat, 0.3f, -0.6f);
    EXPECT_EQ(y0, 0.3f);
    EXPECT_EQ(y1, -0.6f);
}

// Hours of running leave the phase within one cycle and the sine as clean as at the start.
TEST(SimpleEffects, RingModulatorPhaseStaysWithinOneCycle)
{
    CRingMod m;
    m.SetParameter(0, 0.7f);
    m.SetParameter(1, 1.0f);
    const double f = std::pow(10.0, 1.0 + static_cast<double>(0.7f) * std::log10(48000 / 20.01));
    const uint32_t n = 4096;
    std::vector<float> in(n, 1.0f), out(n);
    float* apIn[2] = {in.data(), nullptr};
    float* apOut[2] = {out.data(), nullptr};
    uint64_t ullDone = 0;
    // 14,400,000 frames in blocks of 4096; after each block the stored phase must lie in [0, 2π).
    const uint64_t ullTotal = 48000ull * 60 * 5;  // five minutes
    while (ullDone + n < ullTotal)
    {
        m.ProcessBlock(apIn, apOut, n, false);
        ullDone += n;
        ASSERT_GE(m.GetPhase(), 0.0);
        ASSERT_LT(m.GetPhase(), 2.0 * 3.14159265358979323846);
    }
    // This last block starts at frame ullDone, and the reference counts its phase from the very
    // first frame.
    m.ProcessBlock(apIn, apOut, n, false);
    for (uint32_t i = 0; i < n; ++i)
    {
        // The phase in cycles, reduced exactly in long double.
        const long double ldCycles = static_cast<long double>(f) * (ullDone + i + 1) / 48000.0L;
        const double dFrac = static_cast<double>(ldCycles - std::floor(ldCycles));
        ASSERT_NEAR(out[i], 1.0 + std::sin(2.0 * 3.14159265358979323846 * dFrac), 2e-4) << i;
    }
}

}
