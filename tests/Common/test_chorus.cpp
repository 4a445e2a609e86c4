/*
 * Exercises the chorus effect through its parameters and through accessors into its first unit's
 * oscillator and delay line. Parameters are set as normalized values with SetParameter, and
 * StartProcess runs before any audio goes through vttest::Run. The static-delay test rebuilds
 * every output sample from a fractional-delay reference with feedback, which pins down the
 * interpolation and the per-layer gain exactly. Other tests cover texts, layer counts, non-finite
 * input, layers joining or returning mid-stream, and a unit refusing three channels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Common/chorus.h"
#include "support/effect_texts.h"
#include "support/stereo.h"

namespace
{

using vttest::kUntouched;
using vttest::Stereo;

// Parameter indexes in the order the effect numbers them, so kLayers is 0 and kMix is 8, matching
// the texts expected below.
enum
{
    kLayers,
    kDelay,
    kFeedback,
    kRate,
    kDepth,
    kRateRand,
    kDepthRand,
    kPhase,
    kMix
};

// A chorus without modulation: every layer reads at the delay setting alone.
void MakeStatic(CChorus& f, float fDelay, float fFeedback, float fMix, float fLayers)
{
    // Depth and both randomisations go to zero so that no layer's read position moves and the
    // delay setting alone fixes where each layer reads.
    f.SetParameter(kDepth, 0.0f);
    f.SetParameter(kRateRand, 0.0f);
    f.SetParameter(kDepthRand, 0.0f);
    f.SetParameter(kDelay, fDelay);
    f.SetParameter(kFeedback, fFeedback);
    f.SetParameter(kMix, fMix);
    f.SetParameter(kLayers, fLayers);
}

TEST(Chorus, IdentityAndTexts)
{
    CChorus f;
    char sz[40];
    f.GetEffectName(sz);
    EXPECT_STREQ(sz, "Chorus");
    EXPECT_EQ(f.GetUniqueID(), VTFourCC("VTch"));
    EXPECT_EQ(f.GetParameterCount(), 9);
    EXPECT_EQ(f.GetLayerCount(), 2);
    vttest::ExpectTexts(f, {
                               {-1, kUntouched, "", kUntouched},
                               {0, "Layers", "", "2"},
                               {1, "Delay", "ms", "45.5"},
                               {2, "Feedback", "", "17.0"},
                               {3, "LFO Rate", "hz", "0.28"},
                               {4, "LFO Depth", "ms", "9.25"},
                               {5, "Rate Rand", "", "82.00"},
                               {6, "Depth Rand", "", "79.00"},
                               {7, "Phase Delay", "degrees", "180.0"},
                               {8, "Mix", "", "59"},
                               {9, kUntouched, "", kUntouched},
                           });
    // The oscillator: 444 samples of depth at 0.2754 Hz, the right channel half a cycle behind.
    const CLFO& lfo = f.GetUnit(0).GetLFO();
    // 444 samples is the 9.25 ms depth at 48 kHz (9.25 × 48). The rate is checked as radians per
    // sample, turned into Hz by × 48000 / 2π, and the phase offset of π matches the 180-degree
    // display.
    EXPECT_NEAR(lfo.m_dDepth, 444.0, 1e-3);
    EXPECT_NEAR(lfo.m_dRate * 48000.0 / 6.283185307179586, 0.27542, 1e-4);
    EXPECT_DOUBLE_EQ(lfo.m_dPhaseOffset, 3.141592653589793);
    // The first line of unit 0 holds 48000 frames.
    EXPECT_EQ(f.GetUnit(0).GetDelayLine(0).GetLength(), 48000u);
}

TEST(Chorus, DisplaysAndLayerCounts)
{
    struct Case
    {
        int32_t i;
        float v;
        const char* psz;
        int32_t lLayers;
    };
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    // The layer count grows with the control: 0 gives 1, 0.5 gives 2, 0.51 already gives 3 and 1
    // gives 4. A value of 7 reads "28" yet still counts 4 layers, and NaN falls back to one layer.
    // Rate spans 0.01 to 10 Hz, and feedback 0 reads -100.
    for (Case k : {Case{kDelay, 1.0f, "100.", 2}, Case{kDelay, 0.05f, "5.00", 2}, Case{kDelay, 0.0f, "0.00", 2},
                   Case{kLayers, 0.0f, "1", 1}, Case{kLayers, 1.0f, "4", 4}, Case{kLayers, 0.5f, "2", 2},
                   Case{kLayers, 0.51f, "3", 3}, Case{kLayers, 7.0f, "28", 4}, Case{kLayers, fNaN, "1", 1},
                   Case{kRate, 0.0f, "0.01", 2}, Case{kRate, 1.0f, "10.00", 2}, Case{kFeedback, 0.0f, "-100.0", 2},
                   Case{kPhase, 0.25f, "90.0", 2}, Case{kMix, 1.0f, "100", 2}})
    {
        CChorus f;
        f.SetParameter(k.i, k.v);
        EXPECT_EQ(vttest::Display(f, k.i), k.psz) << k.i << " " << k.v;
        EXPECT_EQ(f.GetLayerCount(), k.lLayers) << k.i << " " << k.v;
    }
}

TEST(Chorus, StaticDelayMatchesAFractionalDelayReference)
{
    struct Case
    {
        float fDelay, fFeedback, fLayers;
    };
    for (Case k : {Case{0.0123f, 0.5f, 0.0f}, Case{0.0025f, 0.5f, 0.0f}, Case{0.2f, 0.5f, 0.0f},
                   Case{0.00001f, 0.5f, 0.0f}, Case{0.0071f, 0.8f, 0.0f}, Case{0.0333f, 0.1f, 1.0f},
                   Case{0.0049f, 0.3f, 0.6f}})
    {
        SCOPED_TRACE(testing::Message() << k.fDelay << " " << k.fFeedback << " " << k.fLayers);
        CChorus f;
        const float fMix = 0.7f;
        MakeStatic(f, k.fDelay, k.fFeedback, fMix, k.fLayers);
        f.StartProcess();
        Stereo in = Stereo::Signal(6000);
        Stereo out = vttest::Run(f, in, 111);

        // A read before the write hears the line d - 1 samples back, d at least 2; the line holds
        // the input plus the fed-back read.
        const int n = f.GetLayerCount();
        // The delay control becomes samples as v × 48000 / 10. For example, 0.0123 gives 59.04
        // samples, so D = 58.04, whole = 58 and frac = 0.04. A setting of 0.00001 gives 0.048,
        // which is raised to 2 and so reads one sample back.
        const double d = std::max(2.0, static_cast<double>(k.fDelay * 48000.0f / 10.0f));
        const double D = d - 1.0;
        const int whole = static_cast<int>(std::floor(D));
        const double frac = D - whole;
        // Feedback 0.5 maps to no feedback, 0.8 to 0.597 and 0.1 to -0.796.
        const double fb = (k.fFeedback - 0.5) * 1.99;
        for (int c = 0; c < 2; ++c)
        {
            std::vector<double> line;
            for (int t = 0; t < static_cast<int>(in.Size()); ++t)
            {
                auto at = [&](int back) { return t - back >= 0 ? line[t - back] : 0.0; };
                // Linear interpolation between the two samples around D; frames before the line's
                // start read as zero.
                double y = (1.0 - frac) * at(whole) + frac * at(whole + 1);
                line.push_back(in.ch[c][t] + fb * y);
                // Each of the n layers adds mix / sqrt(n), so the wet sum is sqrt(n) × y. One
                // layer gives mix, and four give 2 × mix.
                double dExpected = in.ch[c][t] * (1.0 - fMix) + n * (fMix / std::sqrt(n)) * y;
                ASSERT_NEAR(out.ch[c][t], dExpected, 2e-5) << "channel " << c << " frame " << t;
            }
        }
    }
}

TEST(Chorus, MixZeroPassesTheInputExactly)
{
    CChorus f;
    f.SetParameter(kMix, 0.0f);
    f.StartProcess();
    Stereo in = Stereo::Signal(20000);
    Stereo out = vttest::Run(f, in);
    EXPECT_EQ(out.ch[0], in.ch[0]);
    EXPECT_EQ(out.ch[1], in.ch[1]);
}

TEST(Chorus, NonFiniteInputDoesNotLatch)
{
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const float fInf = std::numeric_limits<float>::infinity();
    for (float fBad : {fNaN, fInf, -fInf})
    {
        CChorus f;
        f.SetParameter(kFeedback, 0.95f);
        f.StartProcess();
        Stereo in = Stereo::Signal(30000);
        in.ch[0][100] = fBad;
        in.ch[1][100] = fBad;
        Stereo out = vttest::Run(f, in);
        for (int c = 0; c < 2; ++c)
            for (uint32_t t = 0; t < in.Size(); ++t)
            {
                ASSERT_TRUE(t == 100 || std::isfinite(out.ch[c][t])) << fBad << " channel " << c << " frame " << t;
            }
    }
}

// Feeds silence, then an impulse, and returns the right channel from the impulse on.
std::vector<float> ImpulseResponse(CChorus& f, uint32_t n)
{
    // The output of the leading run is dropped; it only clears the lines so that the returned
    // block holds the impulse alone.
    vttest::Run(f, Stereo(200));
    Stereo in(n);
    in.ch[0][0] = in.ch[1][0] = 1.0f;
    return vttest::Run(f, in).ch[1];
}

TEST(Chorus, LayerJoiningWhileProcessingSoundsAtOnce)
{
    CChorus f;
    // Feedback 0.5 means no feedback, so after 200 silent frames the 12-sample lines hold nothing
    // but the impulse.
    MakeStatic(f, 0.0025f, 0.5f, 1.0f, 0.0f);  // 12 samples, one layer
    f.StartProcess();
    vttest::Run(f, Stereo::Signal(3000));
    f.SetParameter(kLayers, 1.0f);
    ASSERT_EQ(f.GetLayerCount(), 4);
    // Four equal layers of gain 1 / 2 each.
    std::vector<float> y = ImpulseResponse(f, 64);
    // The impulse written at frame 0 is read 11 frames later (d - 1 with d = 12). All four layers
    // sum to 4 × 1/2 = 2, so the three layers that joined after the signal already play.
    EXPECT_NEAR(y[11], 2.0f, 1e-6);
}

TEST(Chorus, LayerComingBackStartsFromSilence)
{
    CChorus f;
    MakeStatic(f, 0.0025f, 0.9f, 1.0f, 1.0f);
    f.StartProcess();
    vttest::Run(f, Stereo::Signal(3000));
    // Dropping to one layer with zero feedback and then feeding silence empties layer 0's line,
    // while layers 1 to 3 keep whatever they held.
    f.SetParameter(kLayers, 0.0f);
    f.SetParameter(kFeedback, 0.5f);
    vttest::Run(f, Stereo(3000));  // layer 0 drains
    f.SetParameter(kLayers, 1.0f);
    // Back at four layers on silent input, the output must be exactly zero, so nothing stored
    // before the drop may be heard from the returning layers.
    Stereo out = vttest::Run(f, Stereo(3000));
    EXPECT_EQ(out.ch[0], std::vector<float>(3000, 0.0f));
    EXPECT_EQ(out.ch[1], std::vector<float>(3000, 0.0f));
}

TEST(ChorusUnitDeathTest, ThreeChannelsAreFatal)
{
    CChorusUnit u;
    // A unit told to carry three channels must abort, with the channel-limit assertion text in its
    // message.
    EXPECT_DEATH(u.Init(3, 10.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 48000.0f, 1.0f, 0.0f, false),
                 "\"lChannels <= MAX_CHANNELS\"");
}

}
