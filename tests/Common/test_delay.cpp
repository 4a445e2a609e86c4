/*
 * Tests the cross-feeding delay, in which each side's output mixes its own dry input with the
 * other side's input delayed by that side's Delay setting. Line lengths follow rate / 10 × v plus
 * one, and the mix runs from fully dry to fully delayed. The tests check texts, line lengths and
 * their clamping, agreement with a reference queue, the exact ends of the mix, in-place
 * processing, missing channels, and behaviour before StartProcess.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Common/delay.h"
#include "support/effect_texts.h"
#include "support/stereo.h"

namespace
{

using vttest::Stereo;
using vttest::kUntouched;

TEST(DelayFilter, IdentityAndTexts)
{
    CDelayFilter f;
    char sz[40];
    f.GetEffectName(sz);
    EXPECT_STREQ(sz, "Delay");
    EXPECT_EQ(f.GetUniqueID(), VTFourCC("VTdl"));
    EXPECT_EQ(f.GetParameterCount(), 3);
    EXPECT_EQ(f.GetPresetCount(), 0);
    vttest::ExpectTexts(f, {
                               {-1, kUntouched, "", kUntouched},
                               {0, "Delay Left", "ms", "10"},
                               {1, "Delay Right", "ms", "20"},
                               {2, "Mix", "", "0"},
                               {3, kUntouched, "", kUntouched},
                           });
}

TEST(DelayFilter, Displays)
{
    struct Case
    {
        int32_t i;
        float v;
        const char* psz;
    };
    // Delay 0 reads "Off", and other values truncate to whole milliseconds (0.999 reads 99). Mix v
    // reads 200 v - 100, so 0.75 shows 50.
    for (Case k : {Case{0, 0.0f, "Off"}, Case{1, 0.0f, "Off"}, Case{0, 1.0f, "100"}, Case{1, 0.123f, "12"},
                   Case{0, 0.999f, "99"}, Case{2, 0.0f, "-100"}, Case{2, 1.0f, "100"}, Case{2, 0.75f, "50"}})
    {
        CDelayFilter f;
        f.SetParameter(k.i, k.v);
        EXPECT_EQ(vttest::Display(f, k.i), k.psz) << k.i << " " << k.v;
    }
}

TEST(DelayFilter, LineLengthsFollowTimeAndRate)
{
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        uint32_t dwRate;
        float v;
        uint32_t dwLength;
    };
    // Length is trunc(rate / 10 × v) + 1. For example, 48000 × 0.1 / 10 = 480 gives 481, and 44100
    // × 0.1 / 10 = 441 gives 442.
    for (Case k : {Case{48000, 0.1f, 481}, Case{48000, 0.2f, 961}, Case{48000, 0.0f, 1}, Case{48000, 1.0f, 4801},
                   Case{44100, 0.1f, 442}, Case{96000, 0.5f, 4801},
                   // Values outside 0 .. 1 are held to the control's range.
                   Case{48000, 7.0f, 4801}, Case{48000, -1.0f, 1}, Case{48000, fNaN, 1}})
    {
        CDelayFilter f;
        f.SetSampleRate(k.dwRate);
        f.SetParameter(0, k.v);
        f.SetParameter(1, k.v);
        EXPECT_EQ(f.GetDelayLine(0).GetLength(), k.dwLength) << k.dwRate << " " << k.v;
        EXPECT_EQ(f.GetDelayLine(1).GetLength(), k.dwLength) << k.dwRate << " " << k.v;
    }
}

TEST(DelayFilter, CrossFeedMatchesAReferenceQueue)
{
    struct Case
    {
        float fLeft, fRight, fMix;
    };
    for (Case k : {Case{0.1f, 0.2f, 0.5f}, Case{0.0f, 0.003f, 0.3f}, Case{0.05f, 0.05f, 1.0f},
                   Case{0.02f, 0.0f, 0.0f}})
    {
        SCOPED_TRACE(testing::Message() << k.fLeft << " " << k.fRight << " " << k.fMix);
        CDelayFilter f;
        f.SetParameter(0, k.fLeft);
        f.SetParameter(1, k.fRight);
        f.SetParameter(2, k.fMix);
        f.StartProcess();
        Stereo in = Stereo::Signal(12000);
        Stereo out = vttest::Run(f, in, 100);
        // Side c hears the other side's input trunc(rate / 10 * v) frames late, at least one.
        int D[2];
        // The 1e-6 keeps a product landing a hair under a whole number from truncating one frame
        // short. A zero setting still delays by one frame.
        for (int c = 0; c < 2; ++c)
            D[c] = std::max(1, static_cast<int>(std::floor(4800.0 * (c ? k.fRight : k.fLeft) + 1e-6)));
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < static_cast<int>(in.Size()); ++t)
            {
                double dDelayed = t >= D[c] ? in.ch[1 - c][t - D[c]] : 0.0;
                double dExpected = in.ch[c][t] * (1.0 - k.fMix) + dDelayed * k.fMix;
                ASSERT_NEAR(out.ch[c][t], dExpected, 1e-6) << "channel " << c << " frame " << t;
            }
    }
}

TEST(DelayFilter, MixEndsAreExact)
{
    Stereo in = Stereo::Signal(3000);
    CDelayFilter dry;
    dry.SetParameter(2, 0.0f);
    dry.StartProcess();
    Stereo out = vttest::Run(dry, in);
    EXPECT_EQ(out.ch[0], in.ch[0]);
    EXPECT_EQ(out.ch[1], in.ch[1]);

    CDelayFilter wet;
    wet.SetParameter(2, 1.0f);
    wet.StartProcess();
    out = vttest::Run(wet, in);
    for (uint32_t t = 0; t < in.Size(); ++t)
    {
        // The defaults of 10 and 20 ms put the left output 480 frames behind the right input and
        // the right output 960 frames behind the left input.
        ASSERT_EQ(out.ch[0][t], t >= 480 ? in.ch[1][t - 480] : 0.0f);
        ASSERT_EQ(out.ch[1][t], t >= 960 ? in.ch[0][t - 960] : 0.0f);
    }
}

TEST(DelayFilter, InPlaceFeedsTheInputsNotTheResults)
{
    Stereo in = Stereo::Signal(5000);
    CDelayFilter a, b;
    a.StartProcess();
    b.StartProcess();
    Stereo separate = vttest::Run(a, in, 64);
    // Equal results mean the lines take in the input samples even when the outputs are written
    // over them.
    Stereo inPlace = vttest::RunInPlace(b, in, 64);
    EXPECT_EQ(inPlace.ch[0], separate.ch[0]);
    EXPECT_EQ(inPlace.ch[1], separate.ch[1]);
}

TEST(DelayFilter, NeedsBothInputs)
{
    CDelayFilter f;
    f.StartProcess();
    Stereo in = Stereo::Signal(256);
    for (bool bAccumulate : {false, true})
    {
        Stereo out(256, 7.0f);
        // With one input pointer absent, or the whole input array null, both outputs keep their
        // 7.0 and the call still returns true, with or without accumulation.
        EXPECT_TRUE(f.ProcessBlock(in.At(0, true, false), out.At(0), 256, bAccumulate));
        EXPECT_EQ(out.ch[0], std::vector<float>(256, 7.0f));
        EXPECT_EQ(out.ch[1], std::vector<float>(256, 7.0f));
        EXPECT_TRUE(f.ProcessBlock(nullptr, out.At(0), 256, bAccumulate));
    }
    // One output absent: the other is still produced.
    Stereo out(256, 7.0f);
    f.ProcessBlock(in.At(0), out.At(0, false, true), 256, false);
    EXPECT_EQ(out.ch[0], std::vector<float>(256, 7.0f));
    // Frame 0 has no delayed part yet, so the right output is the dry half of its input at the
    // default mix.
    EXPECT_EQ(out.ch[1][0], in.ch[1][0] * 0.5f);
}

TEST(DelayFilter, UnstartedPassesTheDryPartOnly)
{
    CDelayFilter f;
    Stereo in = Stereo::Signal(2000);
    // Before StartProcess the delayed part is absent, and only the dry half at the default mix
    // comes through.
    Stereo out = vttest::Run(f, in);
    for (int c = 0; c < 2; ++c)
        for (uint32_t t = 0; t < in.Size(); ++t)
            ASSERT_EQ(out.ch[c][t], in.ch[c][t] * 0.5f);
}

}
