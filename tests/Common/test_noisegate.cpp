/*
 * Checks the noise gate through its public effect interface. It covers the name, ID and parameter
 * texts, the gain ramps, the threshold test, the envelope shared by both channels, accumulate
 * mode, reset and rate changes. Each test builds a fresh CNoiseGate, runs a block through
 * ProcessBlock and reads back the output, GetGain or GetState. Gains divides output by input frame
 * by frame, so whole gain curves can be compared. Text, from the support header, reads a getter's
 * text; the tests expect kUntouched wherever the gate should answer nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Common/noisegate.h"
#include "support/effect_texts.h"
#include "support/stereo.h"

namespace
{

using vttest::kUntouched;
using vttest::Text;

TEST(NoiseGate, IdentityAndTexts)
{
    CNoiseGate g;
    char sz[40];
    g.GetEffectName(sz);
    EXPECT_STREQ(sz, "Noise Gate");
    EXPECT_EQ(g.GetUniqueID(), VTFourCC("VTng"));
    ASSERT_EQ(g.GetParameterCount(), 3);
    const char* const names[] = {"Threshold", "Attack", "Release"};
    const char* const labels[] = {"dB", "ms", "ms"};
    // Defaults in display form: threshold -20 dB, attack 2.00 ms, release 40 ms.
    const char* const defaults[] = {"-20", "2.00", "40"};
    for (int32_t i = 0; i < 3; ++i)
    {
        g.GetParameterName(i, sz);
        EXPECT_STREQ(sz, names[i]);
        g.GetParameterLabel(i, sz);
        EXPECT_STREQ(sz, labels[i]);
        EXPECT_EQ(Text(&IAudioEffect::GetParameterDisplay, g, i), defaults[i]);
    }
    // Indices just below and just past the three parameters must leave the "x" in the buffer.
    for (int32_t i : {-1, 3})
    {
        std::strcpy(sz, "x");
        g.GetParameterName(i, sz);
        g.GetParameterLabel(i, sz);
        EXPECT_STREQ(sz, "x");
        EXPECT_EQ(Text(&IAudioEffect::GetParameterDisplay, g, i), kUntouched);
    }

    struct Case
    {
        int32_t lParam;
        float v;
        const char* pszText;
    };
    // All cases run on one gate in order. The threshold shows 0..1 as -100..0 dB, so 0.5 gives
    // -50, and 0.999 gives -0.1, which still prints as 0. Attack shows 0.5 as 50.00 ms; release
    // shows 1.0 as 1000 ms.
    const Case cases[] = {{0, 0.0f, "-100"}, {0, 0.5f, "-50"}, {0, 0.999f, "0"}, {0, 1.0f, "0"},
                          {1, 0.5f, "50.00"}, {2, 1.0f, "1000"}, {2, 0.0f, "0"}};
    for (const Case& c : cases)
    {
        g.SetParameter(c.lParam, c.v);
        EXPECT_EQ(Text(&IAudioEffect::GetParameterDisplay, g, c.lParam), c.pszText) << c.lParam << " " << c.v;
    }
}

// Frame by frame through a gate, both channels fed the same signal; returns the gain that frame saw.
std::vector<float> Gains(CNoiseGate& g, const std::vector<float>& x)
{
    std::vector<float> in = x, out(x.size());
    // Both channel pointers share one buffer, so both channels see the same signal and write the
    // same output.
    float* apIn[2] = {in.data(), in.data()};
    float* apOut[2] = {out.data(), out.data()};
    g.ProcessBlock(apIn, apOut, static_cast<uint32_t>(x.size()), false);
    std::vector<float> gains(x.size());
    // The division needs every input sample to be nonzero; the callers feed only 1.0 and 0.05.
    for (size_t i = 0; i < x.size(); ++i)
        gains[i] = out[i] / x[i];
    return gains;
}

// The rise takes (attack + 0.001) x rate frames and the fall from 1 takes 10 x (release + 0.001)
// x rate frames; float accumulation may land a frame or so off either count.
TEST(NoiseGate, LinearRampsUpAndDown)
{
    struct Case
    {
        uint32_t dwRate;
        float fAttack, fRelease;
    };
    const Case cases[] = {{48000, 0.02f, 0.04f}, {44100, 0.1f, 0.01f}, {96000, 0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dwRate);
        // Worked numbers: at 48000 Hz with attack 0.02, the rise is 0.021 x 48000 = 1008 frames.
        // Release 0.04 gives a fall of 10 x 0.041 x 48000 = 19680 frames. At 96000 Hz with both at
        // 0, they are 96 and 960.
        const double dRise = (c.fAttack + 0.001) * c.dwRate;
        const double dFall = 10.0 * (c.fRelease + 0.001) * c.dwRate;
        CNoiseGate g;
        g.Init(c.dwRate, c.fAttack, c.fRelease, 0.8f);  // threshold 0.1
        // The extra 200 frames let the gain sit at 1 for a while before the input drops.
        const size_t nLoud = static_cast<size_t>(dRise) + 200;
        const size_t nQuiet = static_cast<size_t>(dFall) + 200;
        std::vector<float> x(nLoud, 1.0f);
        x.resize(nLoud + nQuiet, 0.05f);  // below the threshold: shows the fall
        std::vector<float> gain = Gains(g, x);

        // Frame 0 sees the closed gate's gain of exactly 0, before any ramp step.
        EXPECT_EQ(gain[0], 0.0f);
        size_t nTop = 0;
        while (nTop < nLoud && gain[nTop] < 1.0f)
            ++nTop;
        EXPECT_NEAR(static_cast<double>(nTop), dRise, 1.5);
        // The ramp is linear from 0; at 48000 Hz frame 504 sees about 0.5.
        for (size_t i = 1; i + 1 < nTop; ++i)
            ASSERT_NEAR(gain[i], i / dRise, 1e-4) << i;
        // Loud frames keep sending the gate back up: held at or just below 1.
        for (size_t i = nTop; i < nLoud; ++i)
            ASSERT_GE(gain[i], 1.0f - 1.5f / static_cast<float>(dFall)) << i;

        // The last loud frame leaves the gain at 1 (or one step below); then it falls.
        size_t nEnd = nLoud;
        // Scans from the first quiet frame to the first frame at gain 0.
        while (nEnd < x.size() && gain[nEnd] > 0.0f)
            ++nEnd;
        ASSERT_LT(nEnd, x.size());
        // The looser tolerance allows for the error built up over thousands of float steps.
        EXPECT_NEAR(static_cast<double>(nEnd - nLoud), dFall, 6.0);
        for (size_t i = nLoud + 1; i + 1 < nEnd; ++i)
            ASSERT_NEAR(gain[i - 1] - gain[i], 1.0 / dFall, 1e-4) << i;
        EXPECT_EQ(g.GetState(), CNoiseGate::kClosed);
    }
}

TEST(NoiseGate, ThresholdOpensAtOrBeyondEitherSign)
{
    struct Case
    {
        float fThreshold, x;
        bool bOpens;
    };
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Threshold 1.0 is 0 dB, i.e. linear 1, and the test uses the magnitude, so -1.0 opens too.
    // Threshold 0 is -100 dB, i.e. 1e-5: 1.1e-5 opens and 0.9e-5 does not. NaN never opens,
    // because every comparison with NaN is false.
    const Case cases[] = {{1.0f, 0.999f, false}, {1.0f, 1.0f, true},      {1.0f, -1.0f, true},
                          {0.0f, 1.1e-5f, true}, {0.0f, 0.9e-5f, false},  {0.0f, -1.1e-5f, true},
                          {0.8f, 0.1001f, true},  {0.8f, 0.0999f, false},  {0.0f, kNaN, false}};
    for (const Case& c : cases)
    {
        CNoiseGate g;
        g.SetParameter(0, c.fThreshold);
        std::vector<float> x = {c.x, 0.5f};
        // Only one frame is processed, so only channel 0 drives the gate and the 0.5 is never
        // read.
        float* apIn[2] = {x.data(), nullptr};
        float out[2] = {};
        float* apOut[2] = {out, nullptr};
        g.ProcessBlock(apIn, apOut, 1, false);
        EXPECT_EQ(g.GetState() == CNoiseGate::kAttack, c.bOpens) << c.fThreshold << " " << c.x;
    }
}

TEST(NoiseGate, ChannelsShareOneEnvelope)
{
    // A loud second channel opens the gate for the first; a missing second channel is left alone.
    const uint32_t n = 2000;
    // out1 starts at 9, so any write to it shows.
    std::vector<float> quiet(n, 0.01f), loud(n, 1.0f), out0(n), out1(n, 9.0f);
    {
        CNoiseGate g;
        float* apIn[2] = {quiet.data(), loud.data()};
        float* apOut[2] = {out0.data(), out1.data()};
        g.ProcessBlock(apIn, apOut, n, false);
        EXPECT_EQ(out0[0], 0.0f);
        // The quiet channel is scaled by the gain that the loud channel opened.
        EXPECT_FLOAT_EQ(out0[n - 1], 0.01f * g.GetGain());
        EXPECT_GT(g.GetGain(), 0.9f);
    }
    for (int k = 0; k < 2; ++k)
    {
        CNoiseGate g;
        std::fill(out1.begin(), out1.end(), 9.0f);
        // k == 0 gives a right output but no right input; k == 1 gives a right input but no right
        // output. Either way out1 must keep its 9s.
        float* apIn[2] = {loud.data(), k == 0 ? nullptr : loud.data()};
        float* apOut[2] = {out0.data(), k == 0 ? out1.data() : nullptr};
        g.ProcessBlock(apIn, apOut, n, false);
        EXPECT_EQ(out1, std::vector<float>(n, 9.0f));
        EXPECT_GT(out0[n - 1], 0.9f);
    }
}

TEST(NoiseGate, AccumulateResetAndRateChange)
{
    const uint32_t n = 100;
    // Outputs start at 0.25, so accumulate mode shows up as that offset added to the plain result.
    std::vector<float> in(n, 1.0f), outA(n, 0.25f), outR(n, 0.25f);
    CNoiseGate a, r;
    float* apIn[2] = {in.data(), in.data()};
    float* apA[2] = {outA.data(), nullptr};
    float* apR[2] = {outR.data(), nullptr};
    a.ProcessBlock(apIn, apA, n, true);
    r.ProcessBlock(apIn, apR, n, false);
    for (uint32_t i = 0; i < n; ++i)
        ASSERT_EQ(outA[i], 0.25f + outR[i]);

    EXPECT_TRUE(a.Reset());
    EXPECT_EQ(a.GetGain(), 0.0f);
    EXPECT_EQ(a.GetState(), CNoiseGate::kClosed);

    // A new rate reaches the ramps at the next activation only.
    CNoiseGate g;
    g.SetSampleRate(24000);
    std::vector<float> gain = Gains(g, std::vector<float>(3, 1.0f));
    // Frame 0 sees gain 0, so frame 2 is two steps in: 2/1008 means the ramp still counts 1008
    // frames. After Reset and a parameter change, the ramp counts 504 frames, half as many for the
    // halved rate.
    EXPECT_NEAR(gain[2], 2.0 / 1008.0, 1e-6);
    g.Reset();
    g.SetParameter(1, 0.02f);
    gain = Gains(g, std::vector<float>(3, 1.0f));
    EXPECT_NEAR(gain[2], 2.0 / 504.0, 1e-6);
}

}
