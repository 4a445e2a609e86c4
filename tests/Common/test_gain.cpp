/*
 * Checks CGain, an effect with a single parameter. The tests cover its name, id and parameter
 * texts, and how the normalised value maps to a linear factor and to a decibel display. They also
 * cover block processing in replace and accumulate modes, null channel pointers, and cloning with
 * processing that allocates nothing. Each test builds its own CGain, so the tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Common/gain.h"
#include "support/alloc_counter.h"

namespace
{

TEST(Gain, IdentityAndTexts)
{
    CGain g;
    char sz[64];
    g.GetEffectName(sz);
    EXPECT_STREQ(sz, "Gain");
    EXPECT_EQ(g.GetUniqueID(), VTFourCC("VTgn"));
    EXPECT_EQ(g.GetParameterCount(), 1);
    EXPECT_EQ(g.GetParameter(0), 0.5f);
    g.GetParameterName(0, sz);
    EXPECT_STREQ(sz, "Gain");
    g.GetParameterLabel(0, sz);
    EXPECT_STREQ(sz, "dB");
    // Indices -1 and 1 fall outside the one parameter. The sentinel written before each round
    // proves that all three text getters leave the buffer as it was.
    for (int32_t i : {-1, 1})
    {
        std::strcpy(sz, "<untouched>");
        g.GetParameterName(i, sz);
        g.GetParameterLabel(i, sz);
        g.GetParameterDisplay(i, sz);
        EXPECT_STREQ(sz, "<untouched>");
    }
}

TEST(Gain, ValuesMapToFactorsAndDecibels)
{
    // Each case traces the level 40·v − 20 dB. For example v = 0.1826 gives -12.696 dB, a factor
    // of 10^(-12.696/20) ≈ 0.2318, and the text "-12.70". A v of 1.5, past the nominal range,
    // still maps, to 40 dB and a factor of 100.
    struct Case
    {
        float v;
        double factor;
        const char* psz;
    } cases[] = {
        {0.0f, 0.1, "-20.00"}, {0.5f, 1.0, "0.00"}, {1.0f, 10.0, "20.00"}, {0.1826f, 0.2318, "-12.70"},
        {0.723f, 2.7925, "8.92"}, {1.5f, 100.0, "40.00"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.v);
        CGain g;
        g.SetParameter(0, c.v);
        // The tolerance is relative to the factor, since the expected factors are rounded to about
        // four digits.
        EXPECT_NEAR(g.GetFactor(), c.factor, c.factor * 5e-4);
        // The display is the factor's level.
        EXPECT_NEAR(20.0 * std::log10(g.GetFactor()), 40.0 * c.v - 20.0, 1e-4);
        char sz[64];
        g.GetParameterDisplay(0, sz);
        EXPECT_STREQ(sz, c.psz);
    }
}

TEST(Gain, ReplacesAccumulatesAndSkipsMissingChannels)
{
    CGain g;
    g.SetParameter(0, 0.1826f);
    const float f = g.GetFactor();
    const uint32_t n = 37;
    std::vector<float> in0(n), in1(n);
    for (uint32_t i = 0; i < n; ++i)
        in0[i] = 0.01f * i, in1[i] = -0.02f * i;

    // The outputs are filled with 1 and 2 beforehand, so any value not replaced would break the
    // exact comparison below.
    std::vector<float> out0(n, 1.0f), out1(n, 2.0f);
    float* apIn[2] = {in0.data(), in1.data()};
    float* apOut[2] = {out0.data(), out1.data()};
    g.ProcessBlock(apIn, apOut, n, false);
    for (uint32_t i = 0; i < n; ++i)
    {
        EXPECT_EQ(out0[i], in0[i] * f);
        EXPECT_EQ(out1[i], in1[i] * f);
    }

    // In accumulate mode out0 already holds in0·f from the replacing call, so it must end at
    // exactly twice the scaled input.
    g.ProcessBlock(apIn, apOut, n, true);
    for (uint32_t i = 0; i < n; ++i)
        EXPECT_EQ(out0[i], in0[i] * f + in0[i] * f);

    // In place scales the buffers; a null input for channel 0 still lets channel 1 through.
    std::vector<float> io0 = in0, io1 = in1;
    float* apNoLeft[2] = {nullptr, io1.data()};
    float* apIo[2] = {io0.data(), io1.data()};
    g.ProcessBlock(apNoLeft, apIo, n, false);
    // With a null input for channel 0, its output buffer must keep the unscaled copy it started
    // with.
    EXPECT_EQ(io0, in0);
    for (uint32_t i = 0; i < n; ++i)
        EXPECT_EQ(io1[i], in1[i] * f);
    // A null input array as a whole still makes ProcessBlock report success.
    EXPECT_TRUE(g.ProcessBlock(nullptr, apIo, n, false));
}

TEST(Gain, CloneCarriesTheLevelAndProcessingAllocatesNothing)
{
    CGain g;
    g.SetSampleRate(44100);
    g.SetParameter(0, 0.8f);
    // Clone returns a base pointer. The static_cast relies on it being a CGain, and the unique_ptr
    // takes ownership.
    std::unique_ptr<CGain> clone(static_cast<CGain*>(g.Clone()));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetParameter(0), 0.8f);
    EXPECT_EQ(clone->GetFactor(), g.GetFactor());
    EXPECT_EQ(clone->GetSampleRate(), 44100u);
    EXPECT_TRUE(clone->Reset());

    std::vector<float> l(512, 0.5f), r(512, -0.5f);
    float* ap[2] = {l.data(), r.data()};
    // The scope counts heap allocations made while it lives. One in-place block of 512 samples on
    // the clone must make none.
    vttest::CAllocationScope scope;
    clone->ProcessBlock(ap, ap, 512, false);
    EXPECT_EQ(scope.Count(), 0u);
}

}
