/*
 * Tests the compander's static curve, its envelope coefficients and its look-ahead delay.
 * CurveLevel restates the expected output level in decibels. Apply loads an SCurve through the pre
 * and post gains plus Init, which sets attack, release, both ratios, both thresholds and post gain
 * in one call. The steady-state tests run long constant blocks after StartProcess and compare the
 * settled gain with the curve. Others check texts, defaults that pass audio unchanged, the delay
 * length and its clamping, silence before StartProcess, and containment of one non-finite sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Common/compander.h"
#include "support/effect_texts.h"
#include "support/stereo.h"

namespace
{

using vttest::kUntouched;
using vttest::Stereo;

// Init's seven arguments land on attack, release, compress, expand, both thresholds and post gain,
// leaving pre gain, smoothing and delay as they were.
enum
{
    kPreGain,
    kCompress,
    kCompressThreshold,
    kExpand,
    kExpandThreshold,
    kAttack,
    kRelease,
    kSmoothing,
    kPostGain,
    kDelay
};

TEST(Compander, IdentityAndTexts)
{
    CCompander f;
    char sz[40];
    f.GetEffectName(sz);
    EXPECT_STREQ(sz, "Compander");
    EXPECT_EQ(f.GetUniqueID(), VTFourCC("VTcp"));
    EXPECT_EQ(f.GetParameterCount(), 10);
    EXPECT_EQ(f.GetPresetCount(), 0);
    vttest::ExpectTexts(f, {
                               {-1, kUntouched, kUntouched, kUntouched},
                               {0, "Pre Gain", "dB", "0.0"},
                               {1, "Compress", "Ratio", "1.00:1"},
                               {2, "Threshold", "dB", "-20"},
                               {3, "Expand", "Ratio", "1:1.00"},
                               {4, "Threshold", "dB", "-60"},
                               {5, "Attack", "ms", "0.20"},
                               {6, "Release", "ms", "4.00"},
                               {7, "Smoothing", kUntouched, "0.50"},
                               {8, "Post Gain", "dB", "0.0"},
                               {9, "Delay", "ms", "0.0"},
                               {10, kUntouched, kUntouched, kUntouched},
                           });
    // Attack maps to 10 ms × v with coefficient 10 / (v × rate), so the default 0.02 gives 10 /
    // 960. Release maps to 100 ms × v with coefficient 1 / (v × rate), so 0.04 gives 1 / 1920. The
    // two smoothing weights sum to 1.
    EXPECT_NEAR(f.GetAttackCoefficient(), 10.0 / 960.0, 1e-7);
    EXPECT_NEAR(f.GetReleaseCoefficient(), 1.0 / 1920.0, 1e-9);
    EXPECT_NEAR(f.GetSmoothingNewWeight(), 0.505, 1e-7);
    EXPECT_NEAR(f.GetSmoothingOldWeight(), 0.495, 1e-7);
    // With no delay, the look-ahead line has length 1.
    EXPECT_EQ(f.GetDelayLine(0).GetLength(), 1u);
}

TEST(Compander, Displays)
{
    struct Case
    {
        int32_t i;
        float v;
        const char* psz;
    };
    // Compress v reads as the ratio 1 / (1 - v), shown as 10000 at v = 1. Expand v reads as 1 / (1
    // - 0.999 v), so 0.5 shows 2.00. Gains span -24 to +24 dB, thresholds -100 to 0 dB, and delay
    // 0 to 20 ms.
    for (Case k : {Case{kCompress, 1.0f, "10000.00:1"}, Case{kCompress, 0.5f, "2.00:1"}, Case{kExpand, 0.5f, "1:2.00"},
                   Case{kPreGain, 0.0f, "-24.0"}, Case{kPostGain, 1.0f, "24.0"}, Case{kDelay, 1.0f, "20.0"},
                   Case{kCompressThreshold, 1.0f, "0"}, Case{kAttack, 1.0f, "10.00"}, Case{kRelease, 1.0f, "100.00"},
                   Case{kSmoothing, 0.25f, "0.25"}})
    {
        CCompander f;
        f.SetParameter(k.i, k.v);
        EXPECT_EQ(vttest::Display(f, k.i), k.psz) << k.i << " " << k.v;
    }
}

TEST(Compander, ExpandThresholdRaisesTheCompressThreshold)
{
    CCompander f;
    // Raising the expand threshold above the compress threshold drags the compress threshold up to
    // the same value (0.9, -10 dB). Lowering it again leaves the compress threshold where it was.
    f.SetParameter(kExpandThreshold, 0.9f);
    EXPECT_EQ(f.GetParameter(kCompressThreshold), 0.9f);
    EXPECT_EQ(vttest::Display(f, kCompressThreshold), "-10");
    f.SetParameter(kExpandThreshold, 0.3f);
    EXPECT_EQ(f.GetParameter(kCompressThreshold), 0.9f);
}

struct SCurve
{
    float fCompress, fExpand, fCompressThreshold, fExpandThreshold, fPre, fPost;
};

void Apply(CCompander& f, const SCurve& k)
{
    f.SetParameter(kPreGain, k.fPre);
    f.SetParameter(kPostGain, k.fPost);
    // Attack 0.02 and release 0.04 are fixed here, and the post gain goes to Init as well as being
    // set above.
    f.Init(0.02f, 0.04f, k.fCompress, k.fExpand, k.fCompressThreshold, k.fExpandThreshold, k.fPost);
}

// The static curve in decibels, in double: slope c above the compress threshold, slope e below the
// expand threshold, 80 percent of the reduction at 0 dB made up, then the post gain.
double CurveLevel(const SCurve& k, double dLevel)
{
    const double c = 1.0 - k.fCompress, e = 1.0 / (1.0 - 0.999 * k.fExpand);
    const double ct = k.fCompressThreshold * 100.0 - 100.0, et = k.fExpandThreshold * 100.0 - 100.0;
    const double L = 20.0 * std::log10(dLevel) + (k.fPre * 48.0 - 24.0);
    double out = L;
    if (L > ct)
        out = ct + (L - ct) * c;
    else if (L < et)
        out = et + (L - et) * e;
    // Make-up gain for twoToOne: ct = -20 and c = 0.5 give +8 dB. An input of 1.0 (0 dB) is
    // compressed to -10 and made up to -2 dB, about 0.794.
    out += -0.8 * ct * (1.0 - c);
    return std::pow(10.0, (out + (k.fPost * 48.0 - 24.0)) / 20.0);
}

TEST(Compander, TransformFollowsTheCurveInDecibels)
{
    // The documented points: ratio 2:1 above -20 dB.
    SCurve twoToOne{0.5f, 0.0f, 0.8f, 0.4f, 0.5f, 0.5f};
    CCompander f;
    Apply(f, twoToOne);
    EXPECT_NEAR(f.Transform(1.0f), 0.794, 1e-3);
    EXPECT_NEAR(f.Transform(0.316f), 0.447, 1e-3);
    // 0.1 is -20 dB, right on the threshold, so it is not compressed: -20 + 8 = -12 dB, or 0.251.
    EXPECT_NEAR(f.Transform(0.1f), 0.251, 1e-3);

    SCurve curves[] = {twoToOne, {0.75f, 0.0f, 0.7f, 0.4f, 0.6f, 0.4f}, {0.0f, 0.5f, 0.8f, 0.6f, 0.5f, 0.5f},
                       {0.3f, 0.8f, 0.9f, 0.7f, 0.55f, 0.45f}, {0.0f, 0.0f, 0.8f, 0.4f, 0.25f, 0.75f}};
    for (const SCurve& k : curves)
    {
        CCompander g;
        Apply(g, k);
        for (double dLevel : {1e-4, 3e-4, 0.001, 0.003, 0.01, 0.05, 0.1, 0.3, 0.7, 1.0, 4.0, 19.0})
            EXPECT_NEAR(g.Transform(static_cast<float>(dLevel)) / CurveLevel(k, dLevel), 1.0, 2e-5)
                << k.fCompress << " " << k.fExpand << " level " << dLevel;
    }
    // Levels at or below 1e-5 count as -100 dB.
    SCurve flat{0.0f, 0.0f, 0.8f, 0.4f, 0.5f, 0.5f};
    CCompander h;
    Apply(h, flat);
    // With both ratios at 1:1 and no make-up, a zero input is raised to the floor of 1e-5 (-100
    // dB) and comes out there.
    EXPECT_NEAR(h.Transform(0.0f), 1e-5, 1e-10);
}

TEST(Compander, SteadyGainOnAConstantLevel)
{
    struct Case
    {
        SCurve k;
        float fLevel;
    };
    for (Case k : {Case{{0.0f, 0.0f, 0.8f, 0.4f, 0.5f, 0.5f}, 0.5f}, Case{{0.5f, 0.0f, 0.8f, 0.4f, 0.5f, 0.5f}, 0.5f},
                   Case{{0.5f, 0.0f, 0.8f, 0.4f, 0.5f, 0.5f}, -0.02f},
                   Case{{0.0f, 0.5f, 0.8f, 0.6f, 0.5f, 0.5f}, 0.003f},
                   Case{{0.9f, 0.0f, 0.7f, 0.4f, 0.6f, 0.55f}, 0.8f}})
    {
        SCOPED_TRACE(k.fLevel);
        CCompander f;
        Apply(f, k.k);
        f.StartProcess();
        Stereo in(48000, k.fLevel);
        Stereo out = vttest::Run(f, in, 512);
        // The settled gain is the curve's level over the input level. A negative input is measured
        // by its magnitude and keeps its sign.
        const double dGain = CurveLevel(k.k, std::fabs(k.fLevel)) / std::fabs(k.fLevel);
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(out.ch[c].back() / k.fLevel, dGain, 1e-3 * dGain);
    }
}

TEST(Compander, DefaultsPassTheInput)
{
    CCompander f;
    f.StartProcess();
    Stereo in = Stereo::Signal(20000);
    Stereo out = vttest::Run(f, in);
    // The defaults have 1:1 ratios, 0 dB gains and no make-up, so the output equals the input
    // within rounding.
    for (int c = 0; c < 2; ++c)
        for (uint32_t t = 0; t < in.Size(); ++t)
            ASSERT_NEAR(out.ch[c][t], in.ch[c][t], 2e-6 + 2e-5 * std::fabs(in.ch[c][t])) << c << " " << t;
}

TEST(Compander, LookAheadDelaysTheAudio)
{
    CCompander f;
    f.SetParameter(kDelay, 1.0f);
    // 20 ms at 48 kHz is 960 samples, and the line holds one more.
    EXPECT_EQ(f.GetDelayLine(0).GetLength(), 961u);
    EXPECT_EQ(f.GetDelayLine(1).GetLength(), 961u);
    f.StartProcess();
    Stereo in = Stereo::Signal(5000);
    Stereo out = vttest::Run(f, in);
    for (int c = 0; c < 2; ++c)
        for (uint32_t t = 0; t < in.Size(); ++t)
        {
            // Audio comes out 959 frames late, one less than the 960-sample setting.
            float fExpected = t >= 959 ? in.ch[c][t - 959] : 0.0f;
            ASSERT_NEAR(out.ch[c][t], fExpected, 2e-6 + 2e-5 * std::fabs(fExpected)) << c << " " << t;
        }
    // Out-of-range values are held to 20 ms.
    f.SetParameter(kDelay, 1e9f);
    EXPECT_EQ(f.GetDelayLine(0).GetLength(), 961u);
    // NaN falls back to no delay, so the line length is 1.
    f.SetParameter(kDelay, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(f.GetDelayLine(0).GetLength(), 1u);
}

TEST(Compander, UnstartedIsSilent)
{
    CCompander f;
    // Without StartProcess, channel 0 stays all zero.
    Stereo out = vttest::Run(f, Stereo::Signal(600), 128, false, 9.0f);
    EXPECT_EQ(out.ch[0], std::vector<float>(600, 0.0f));
}

TEST(Compander, NonFiniteInputIsContained)
{
    for (float fBad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        CCompander f;
        f.SetParameter(kCompress, 0.5f);
        f.StartProcess();
        Stereo in = Stereo::Signal(4000);
        in.ch[0][1000] = fBad;
        Stereo out = vttest::Run(f, in);
        // Only the bad frame may be non-finite on channel 0; the envelope must not carry it into
        // any later frame.
        for (uint32_t t = 0; t < in.Size(); ++t)
            ASSERT_TRUE(t == 1000 || std::isfinite(out.ch[0][t])) << fBad << " frame " << t;
    }
}

TEST(Compander, InitSetsItsSevenParameters)
{
    CCompander f;
    EXPECT_TRUE(f.Init(0.1f, 0.2f, 0.3f, 0.4f, 0.9f, 0.6f, 0.7f));
    const float expected[10] = {0.5f, 0.3f, 0.9f, 0.4f, 0.6f, 0.1f, 0.2f, 0.5f, 0.7f, 0.0f};
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(f.GetParameter(i), expected[i]) << i;
    EXPECT_NEAR(f.GetAttackCoefficient(), 10.0 / (0.1 * 48000.0), 1e-7);
}

}
