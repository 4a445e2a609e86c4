/*
 * Checks CLFO, a cosine oscillator with up to two channels, against closed forms. The fixture
 * swaps the global random hook for Script, so randomised depth and rate draw a known sequence, and
 * it restores the earlier hook after each test. The tests read the public phase, value, current
 * rate and current depth fields after Init, Increment and Reset. This traces how steps, the second
 * channel's phase offset and random redraws move them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Common/lfo.h"
#include "Base/vtbase.h"

namespace
{

constexpr double kTwoPi = 6.283185307179586;

// Scripted draws: each call returns the next value of the script, counting the calls.
struct Script
{
    static inline std::vector<int> values;
    static inline size_t next = 0;
    // Draw cycles through values by taking the index modulo the size, so a script shorter than the
    // run repeats, and next counts every call made.
    static int Draw() { return values[next++ % values.size()]; }
};

class LFO : public testing::Test
{
protected:
    void SetUp() override
    {
        // A script of one zero answers any draw the same way for tests that set no randomness.
        Script::values = {0};
        Script::next = 0;
        // The previous hook is kept so TearDown can restore it. The death test below does not use
        // this fixture and so runs with whatever hook is installed.
        m_pfnOld = VTSetRandHook(&Script::Draw);
    }
    void TearDown() override { VTSetRandHook(m_pfnOld); }
    VTRandFunc m_pfnOld = nullptr;
};

TEST_F(LFO, WithoutRandomnessFollowsTheClosedForm)
{
    struct Case
    {
        double dDepth, dRate, dSampleRate;
    };
    // The cases include a high rate, where each step advances 3000/8000 = 0.375 of a cycle, so the
    // closed form must hold even for large steps.
    for (Case k : {Case{444.0, 0.2754, 48000.0}, Case{1.0, 1000.0, 44100.0}, Case{10.0, 3000.0, 8000.0}})
    {
        CLFO lfo;
        lfo.Init(1, k.dDepth, 0.0, k.dRate, 0.0, 0.0, k.dSampleRate, true);
        // Init itself takes step 1.
        for (int n = 1; n < 4000; ++n)
        {
            // Output at step n is depth·cos(n·2π·rate/rate of steps). The loop starts at n = 1
            // because Init has already taken the first step.
            double dExpected = k.dDepth * std::cos(n * kTwoPi * k.dRate / k.dSampleRate);
            // The tolerance grows with depth, since m_fValue is a float and its error scales with
            // the amplitude.
            ASSERT_NEAR(lfo.m_fValue[0], dExpected, 1e-6 * k.dDepth + 1e-6) << "step " << n;
            lfo.Increment();
        }
    }
}

TEST_F(LFO, SecondChannelLagsByThePhaseOffset)
{
    CLFO lfo;
    const double dDepth = 3.0, dRate = 50.0, dRateSr = 1000.0;
    // The sixth argument, 0.25, delays channel 1 by a quarter cycle, that is π/2 radians behind
    // channel 0.
    lfo.Init(2, dDepth, 0.0, dRate, 0.0, 0.25, dRateSr, true);
    for (int n = 1; n < 200; ++n)
    {
        double theta = n * kTwoPi * dRate / dRateSr;
        ASSERT_NEAR(lfo.m_fValue[0], dDepth * std::cos(theta), 1e-5);
        ASSERT_NEAR(lfo.m_fValue[1], dDepth * std::cos(theta - kTwoPi / 4.0), 1e-5);
        lfo.Increment();
    }
}

TEST_F(LFO, RepeatedInitContinuesUnlessTheChannelCountChangesWithReset)
{
    // Each step advances 2π·10/1000 ≈ 0.0628 radians.
    const double dStep = kTwoPi * 10.0 / 1000.0;
    CLFO lfo;
    lfo.Init(2, 1.0, 0.0, 10.0, 0.0, 0.5, 1000.0, true);
    lfo.Increment();
    EXPECT_NEAR(lfo.m_dPhase[0], 2 * dStep, 1e-12);
    lfo.Init(2, 1.0, 0.0, 10.0, 0.0, 0.5, 1000.0, true);
    // A second identical Init keeps the phase and only adds its own step: 2 steps become 3.
    EXPECT_NEAR(lfo.m_dPhase[0], 3 * dStep, 1e-12);
    // The offset of 0.5 puts channel 1 half a cycle, π radians, behind channel 0.
    EXPECT_NEAR(lfo.m_dPhase[1], 3 * dStep - kTwoPi / 2.0, 1e-12);

    // Same count with reset set: no restart. Other count with reset: restart before the step.
    lfo.Init(1, 1.0, 0.0, 10.0, 0.0, 0.5, 1000.0, false);
    // One channel with the flag false continues from 3 steps to 4.
    EXPECT_NEAR(lfo.m_dPhase[0], 4 * dStep, 1e-12);
    lfo.Init(2, 1.0, 0.0, 10.0, 0.0, 0.5, 1000.0, true);
    // Going from one channel back to two with the flag set restarts the phase at zero, and Init's
    // own step leaves it at one step.
    EXPECT_NEAR(lfo.m_dPhase[0], dStep, 1e-12);
    EXPECT_NEAR(lfo.m_dPhase[1], dStep - kTwoPi / 2.0, 1e-12);

    // A new offset re-aligns the second channel to the first.
    lfo.Init(2, 1.0, 0.0, 10.0, 0.0, 0.25, 1000.0, false);
    EXPECT_NEAR(lfo.m_dPhase[1], lfo.m_dPhase[0] - kTwoPi / 4.0, 1e-12);
}

TEST_F(LFO, ResetRealignsBothPhasesOnly)
{
    CLFO lfo;
    // An offset of 0.125 is an eighth of a cycle, which is why channel 1 sits at -2π/8 after
    // Reset.
    lfo.Init(1, 2.0, 0.0, 10.0, 0.0, 0.125, 1000.0, true);
    for (int i = 0; i < 37; ++i)
        lfo.Increment();
    float fValue = lfo.m_fValue[0];
    lfo.Reset();
    EXPECT_EQ(lfo.m_dPhase[0], 0.0);
    EXPECT_DOUBLE_EQ(lfo.m_dPhase[1], -kTwoPi / 8.0);
    // Reset moves only the phases; the output keeps its old value until the next Increment.
    EXPECT_EQ(lfo.m_fValue[0], fValue);
}

TEST_F(LFO, RandomRateChangesAtTheWrapAndDepthAfterAQuarter)
{
    // Draws are read per mille and only lower the nominal value. The first draw, 100, sets the
    // depth to 8·0.9 = 7.2. The second, 900, sets the step to 0.1 of nominal.
    Script::values = {100, 900, 250, 0, 999, 500, 730, 40};
    const double dRate = 100.0, dSr = 1000.0, dDepth = 8.0;
    const double dNominalStep = kTwoPi * dRate / dSr;
    CLFO lfo;
    lfo.Init(2, dDepth, 1.0, dRate, 1.0, 0.5, dSr, true);
    // used mirrors Script::next, counting the script entries the oscillator should have consumed
    // so far.
    size_t used = 2;  // depth, then rate
    EXPECT_DOUBLE_EQ(lfo.m_dCurDepth[0], dDepth * (1.0 - 100 / 1000.0));
    EXPECT_DOUBLE_EQ(lfo.m_dCurRate[0], dNominalStep * (1.0 - 900 / 1000.0));
    for (int n = 0; n < 2000; ++n)
    {
        double dPhaseBefore = lfo.m_dPhase[0], dPhase1Before = lfo.m_dPhase[1];
        bool bPending = lfo.m_bDepthPending[0];
        double dRateBefore = lfo.m_dCurRate[0], dDepthBefore = lfo.m_dCurDepth[0];
        lfo.Increment();
        // The phase is read before Increment. When channel 0 had reached 2π, this step wraps and
        // draws a new rate only, leaving the depth alone.
        if (dPhaseBefore >= kTwoPi)
        {
            int r = Script::values[used++ % Script::values.size()];
            ASSERT_DOUBLE_EQ(lfo.m_dCurRate[0], dNominalStep * (1.0 - r / 1000.0));
            ASSERT_EQ(lfo.m_dCurDepth[0], dDepthBefore);
        }
        else if (bPending && dPhaseBefore > kTwoPi / 4.0)
        {
            int r = Script::values[used++ % Script::values.size()];
            ASSERT_DOUBLE_EQ(lfo.m_dCurDepth[0], dDepth * (1.0 - r / 1000.0));
            ASSERT_EQ(lfo.m_dCurRate[0], dRateBefore);
        }
        else
        {
            ASSERT_EQ(lfo.m_dCurRate[0], dRateBefore);
            ASSERT_EQ(lfo.m_dCurDepth[0], dDepthBefore);
        }
        // The random part only ever lowers; the second channel takes the first's rate at its own wrap.
        ASSERT_GE(lfo.m_dCurRate[0], dNominalStep * 0.001 - 1e-15);
        ASSERT_LE(lfo.m_dCurRate[0], dNominalStep);
        if (dPhase1Before >= kTwoPi)
        {
            ASSERT_EQ(lfo.m_dCurRate[1], lfo.m_dCurRate[0]);
        }
        ASSERT_NEAR(lfo.m_fValue[0], std::cos(lfo.m_dPhase[0]) * lfo.m_dCurDepth[0], 1e-5);
    }
    // No draw goes unaccounted for, so channel 1 draws nothing of its own. More than six draws
    // shows that several wraps happened within the 2000 steps.
    EXPECT_EQ(Script::next, used);
    EXPECT_GT(used, 6u);
}

// Init with three channels must abort. The expected message is the channel-limit assertion text,
// with its quotes escaped for the regular expression.
TEST(LFODeathTest, ThreeChannelsAreFatal)
{
    CLFO lfo;
    EXPECT_DEATH(lfo.Init(3, 1.0, 0.0, 1.0, 0.0, 0.0, 48000.0, false), "\"lChannels <= MAX_CHANNELS\"");
}

}
