/*
 * Tests CEcho and CDJEcho, stereo ping-pong echoes with two delay units, against ReferenceEcho, a
 * double-precision model driven by the same five settings. Each test sets parameters by index (0
 * delay A, 1 delay B, 2 feedback, 3 damping, 4 mix), starts the effect and runs stereo input
 * through vttest::Run. It then compares the output frame by frame with the model or with values
 * worked out from its formulas. CDJEcho differs in how a delay value maps to samples: through a
 * tempo read via a pointer when one is set and usable, and otherwise over a range twice as wide as
 * CEcho's. The last tests drive a CEchoUnit directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>

#include "Common/echo.h"
#include "support/effect_texts.h"
#include "support/stereo.h"

namespace
{

using vttest::kUntouched;
using vttest::Stereo;

struct SEchoSettings
{
    // These match a fresh CEcho, whose displays read 100 ms, Off, -20.0, 50.0 and 0.
    float fDelayA = 0.1f, fDelayB = 0.0f, fFeedback = 0.4f, fDamping = 0.5f, fMix = 0.5f;
    void Apply(CFilter& f) const
    {
        const float v[] = {fDelayA, fDelayB, fFeedback, fDamping, fMix};
        for (int32_t i = 0; i < 5; ++i)
            f.SetParameter(i, v[i]);
    }
};

// The ping-pong echo written out from its description, in double: each unit's filtered echo
// s_c = a d_c + (1 - a) s_c(previous); channel 0 feeds line 1 with x_L + feedback s_0 and channel 1
// feeds line 0. Line 1 is written just before channel 1 reads it, so it delivers after L - 2 frames;
// line 0 after L - 1.
// The delay time in samples of a value v is given by the caller, as the effect computes it in float.
template <class F>
Stereo ReferenceEcho(const Stereo& in, const SEchoSettings& k, F delaySamples)
{
    // Feedback 0.5 is the zero point; the default 0.4 gives -0.199, which displays as -20.0.
    const double fb = (k.fFeedback - 0.5) * 1.99;
    // The default damping 0.5 gives a = 0.505 squared = 0.255025, the gain of the first echo
    // before mixing.
    const double a = (1.0 - 0.99 * k.fDamping) * (1.0 - 0.99 * k.fDamping);
    const double wet = k.fMix, dry = 1.0 - k.fMix;
    Stereo out(in.Size());
    for (int c = 0; c < 2; ++c)
        for (uint32_t t = 0; t < in.Size(); ++t)
            out.ch[c][t] = static_cast<float>(in.ch[c][t] * dry);
    for (float v : {k.fDelayA, k.fDelayB})
    {
        // A value of zero turns the unit off, so it adds nothing to the output.
        if (v == 0.0f)
            continue;
        // 0.1 at 48000 samples per second is 4800 samples, so the line holds 4801.
        const int L = static_cast<int>(std::floor(delaySamples(v))) + 1;
        std::vector<double> toLine[2] = {std::vector<double>(in.Size()), std::vector<double>(in.Size())};
        double s[2] = {0.0, 0.0};
        for (int t = 0; t < static_cast<int>(in.Size()); ++t)
            for (int c = 0; c < 2; ++c)
            {
                // With L = 4801, a left impulse at frame 0 reaches the right at 4799, and a right
                // impulse reaches the left at 4800.
                const int lag = c == 0 ? L - 1 : L - 2;
                double d = t - lag >= 0 ? toLine[c][t - lag] : 0.0;
                s[c] = a * d + (1.0 - a) * s[c];
                // Each channel's input, plus its fed-back echo, goes into the line that the other
                // channel reads; this is the ping-pong.
                toLine[1 - c][t] = in.ch[c][t] + fb * s[c];
                out.ch[c][t] += static_cast<float>(wet * s[c]);
            }
    }
    return out;
}

void ExpectNear(const Stereo& actual, const Stereo& expected, double dTol)
{
    for (int c = 0; c < 2; ++c)
        for (uint32_t t = 0; t < expected.Size(); ++t)
            ASSERT_NEAR(actual.ch[c][t], expected.ch[c][t], dTol) << "channel " << c << " frame " << t;
}

// A frame at or past n leaves that channel without an impulse, which makes one-sided inputs.
Stereo Impulses(uint32_t n, uint32_t tLeft, uint32_t tRight)
{
    Stereo s(n);
    if (tLeft < n)
        s.ch[0][tLeft] = 1.0f;
    if (tRight < n)
        s.ch[1][tRight] = 1.0f;
    return s;
}

TEST(Echo, IdentityAndTexts)
{
    CEcho f;
    char sz[40];
    f.GetEffectName(sz);
    EXPECT_STREQ(sz, "Echo");
    EXPECT_EQ(f.GetUniqueID(), VTFourCC("VTec"));
    EXPECT_EQ(f.GetParameterCount(), 5);
    vttest::ExpectTexts(f, {
                               {-1, kUntouched, "", kUntouched},
                               {0, "Delay A", "ms", "100"},
                               {1, "Delay B", "ms", "Off"},
                               {2, "Feedback", "", "-20.0"},
                               {3, "Damping", "", "50.0"},
                               {4, "Mix", "", "0"},
                               {5, kUntouched, "", kUntouched},
                           });
    // The default 100 ms gives a line of 4801; unit B is off until delay B is non-zero.
    EXPECT_EQ(f.GetUnit(0).GetDelayLine(0).GetLength(), 4801u);
    EXPECT_TRUE(f.GetUnit(0).IsEnabled());
    EXPECT_FALSE(f.GetUnit(1).IsEnabled());
}

TEST(Echo, Displays)
{
    struct Case
    {
        int32_t i;
        float v;
        const char *pszEcho, *pszDJ;
    };
    // Delays display in ms, with a full scale of 1000 for CEcho and 2000 for CDJEcho. Feedback and
    // mix are centred on 0.5 and scaled to -100 .. 100; damping shows 0 .. 100 with one decimal.
    for (Case k : {Case{0, 1.0f, "1000", "2000"}, Case{1, 0.0005f, "0", "1"}, Case{0, 0.25f, "250", "500"},
                   Case{2, 0.5f, "0.0", "0.0"}, Case{2, 0.0f, "-100.0", "-100.0"}, Case{2, 1.0f, "100.0", "100.0"},
                   Case{3, 1.0f, "100.0", "100.0"}, Case{3, 0.123f, "12.3", "12.3"}, Case{4, 0.0f, "-100", "-100"},
                   Case{4, 1.0f, "100", "100"}})
    {
        CEcho e;
        CDJEcho dj;
        e.SetParameter(k.i, k.v);
        dj.SetParameter(k.i, k.v);
        EXPECT_EQ(vttest::Display(e, k.i), k.pszEcho) << k.i << " " << k.v;
        EXPECT_EQ(vttest::Display(dj, k.i), k.pszDJ) << k.i << " " << k.v;
    }
}

TEST(Echo, TimingAndDecayFollowTheFormulas)
{
    struct Case
    {
        SEchoSettings s;
        uint32_t tLeft, tRight;
    };
    SEchoSettings defaults;
    SEchoSettings bounce{0.01f, 0.0f, 0.1f, 0.2f, 0.7f};
    SEchoSettings twoUnits{0.013f, 0.0021f, 0.8f, 0.9f, 0.4f};
    SEchoSettings shortest{0.00005f, 0.0f, 0.9f, 0.0f, 1.0f};  // 2.4 samples: a line of 3
    // An impulse frame of 20000 lies past the 16000 frames, so that side gets none. The cases
    // cover one-sided impulses, two enabled units and the shortest line.
    for (Case k : {Case{defaults, 0, 20000}, Case{defaults, 20000, 3}, Case{bounce, 0, 100},
                   Case{twoUnits, 5, 700}, Case{shortest, 0, 1}})
    {
        SCOPED_TRACE(testing::Message() << k.s.fDelayA << " " << k.s.fDelayB << " " << k.s.fFeedback);
        CEcho f;
        k.s.Apply(f);
        f.StartProcess();
        Stereo in = Impulses(16000, k.tLeft, k.tRight);
        // Also a signal, so the filter state and both channels interact.
        for (uint32_t t = 0; t < in.Size(); t += 3)
            in.ch[t % 2][t] += 0.1f * vttest::TestSignal(0, t);
        // The model takes the delay in samples computed in float, as v * 48000, so floor gives the
        // same line length as the effect.
        ExpectNear(vttest::Run(f, in, 97), ReferenceEcho(in, k.s, [](float v) { return v * 48000.0f; }), 2e-5);
    }
}

TEST(Echo, DefaultImpulseReturnsOnTheOtherSide)
{
    CEcho f;
    f.StartProcess();
    const double a = 0.255025;
    Stereo out = vttest::Run(f, Impulses(10000, 0, 10000));
    for (uint32_t t = 1; t < 4799; ++t)
        ASSERT_EQ(out.ch[1][t], 0.0f);
    EXPECT_NEAR(out.ch[1][4799], a * 0.5, 1e-6);
    // Each later frame of the first echo scales by 1 - a through the one-pole filter.
    EXPECT_NEAR(out.ch[1][4800], a * (1.0 - a) * 0.5, 1e-6);
    Stereo outR = vttest::Run(f, Impulses(10000, 10000, 0));
    // The first run leaves echoes in the lines. After Reset the left channel must stay silent
    // until 4800, so nothing from the first run may remain.
    f.Reset();
    outR = vttest::Run(f, Impulses(10000, 10000, 0));
    for (uint32_t t = 0; t < 4800; ++t)
        ASSERT_EQ(outR.ch[0][t], 0.0f);
    EXPECT_NEAR(outR.ch[0][4800], a * 0.5, 1e-6);
}

TEST(Echo, FeedbackAndMixEnds)
{
    // Feedback 0.5 is no feedback: one echo and the other side stays silent.
    CEcho once;
    // Feedback 0.5 makes the feedback gain 0, so the echo does not bounce back.
    once.SetParameter(2, 0.5f);
    once.SetParameter(3, 0.0f);  // no damping: the echo is the impulse itself
    once.StartProcess();
    Stereo out = vttest::Run(once, Impulses(20000, 0, 20000));
    for (uint32_t t = 1; t < 20000; ++t)
        ASSERT_EQ(out.ch[0][t], 0.0f) << t;
    for (uint32_t t = 0; t < 20000; ++t)
        ASSERT_EQ(out.ch[1][t], t == 4799 ? 0.5f : 0.0f) << t;

    CEcho dry;
    // Mix 0 gives wet 0 and dry 1, so the output must equal the input exactly.
    dry.SetParameter(4, 0.0f);
    dry.StartProcess();
    Stereo in = Stereo::Signal(12000);
    out = vttest::Run(dry, in);
    EXPECT_EQ(out.ch[0], in.ch[0]);
    EXPECT_EQ(out.ch[1], in.ch[1]);
}

TEST(Echo, UnitEnabledWhileProcessingSoundsAtOnce)
{
    CEcho f;
    f.SetParameter(3, 0.0f);
    f.StartProcess();
    vttest::Run(f, Stereo::Signal(1000));
    f.SetParameter(1, 0.01f);  // unit B on: 480 samples
    f.Reset();
    Stereo out = vttest::Run(f, Impulses(1000, 0, 1000));
    // Unit A's line of 4801 cannot reach frame 479, so the 0.5 comes from unit B alone, with
    // damping 0 keeping it at full wet level.
    EXPECT_EQ(out.ch[1][479], 0.5f);  // a line of 481 on the way out to the right
}

TEST(Echo, UnitReEnabledStartsFromSilence)
{
    CEcho f;
    f.SetParameter(2, 0.9f);
    f.StartProcess();
    vttest::Run(f, Stereo::Signal(3000));
    // Feedback 0.9 has filled unit A's lines with echoes before it is turned off.
    f.SetParameter(0, 0.0f);
    EXPECT_FALSE(f.GetUnit(0).IsEnabled());
    Stereo silence(12000);
    Stereo out = vttest::Run(f, silence);
    EXPECT_EQ(out.ch[0], silence.ch[0]);
    f.SetParameter(0, 0.05f);  // back on, at another length
    out = vttest::Run(f, silence);
    // Had the old lines been kept, their echoes would come back here; silence shows that the
    // re-enabled unit starts from empty lines.
    EXPECT_EQ(out.ch[0], silence.ch[0]);
    EXPECT_EQ(out.ch[1], silence.ch[1]);
}

TEST(Echo, DelaysAreBounded)
{
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const float fInf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float v;
        bool bEnabled;
        uint32_t dwLength;
    };
    // The delay is capped at one second, a line of 48001. NaN, negatives and values under one
    // sample turn the unit off and leave the line at its earlier 4801.
    for (Case k : {Case{1.0f, true, 48001}, Case{50.0f, true, 48001}, Case{fInf, true, 48001},
                   Case{fNaN, false, 4801}, Case{-0.5f, false, 4801}, Case{1e-9f, false, 4801}})
    {
        CEcho f;
        f.SetParameter(0, k.v);
        EXPECT_EQ(f.GetUnit(0).IsEnabled(), k.bEnabled) << k.v;
        EXPECT_EQ(f.GetUnit(0).GetDelayLine(0).GetLength(), k.dwLength) << k.v;
    }
}

TEST(DJEcho, TempoSetsTheMappingTheLabelAndTheDisplay)
{
    const double dNaN = std::numeric_limits<double>::quiet_NaN();
    const double dInf = std::numeric_limits<double>::infinity();
    struct Case
    {
        bool bReference;
        double dTempo;
        uint32_t dwLength;
        const char *pszLabel, *pszDisplay;
    };
    // At 120 bpm, 0.1 maps to 0.1 * 60 * 48000 * 4 / 120 = 9600 samples, a line of 9601, and 60
    // bpm doubles it. Zero, negative, NaN and infinite tempos fall back to the ms mapping.
    for (Case k : {Case{false, 0.0, 9601, "ms", "200"}, Case{true, 120.0, 9601, "beats", "0.5"},
                   Case{true, 60.0, 19201, "beats", "0.5"}, Case{true, 0.0, 9601, "ms", "200"},
                   Case{true, -5.0, 9601, "ms", "200"}, Case{true, dNaN, 9601, "ms", "200"},
                   Case{true, dInf, 9601, "ms", "200"}, Case{true, -dInf, 9601, "ms", "200"},
                   // No tempo asks for more than a minute.
                   Case{true, 1e-6, 2880001, "beats", "0.5"}, Case{true, 1e-300, 2880001, "beats", "0.5"}})
    {
        SCOPED_TRACE(k.dTempo);
        double dTempo = k.dTempo;
        CDJEcho f;
        char sz[40];
        f.GetEffectName(sz);
        EXPECT_STREQ(sz, "DJEcho");
        EXPECT_EQ(f.GetUniqueID(), VTFourCC("Vdec"));
        if (k.bReference)
            f.SetTempoReference(&dTempo);
        f.SetParameter(0, 0.1f);
        EXPECT_EQ(f.GetUnit(0).GetDelayLine(0).GetLength(), k.dwLength);
        EXPECT_EQ(vttest::Label(f, 0), k.pszLabel);
        EXPECT_EQ(vttest::Label(f, 1), k.pszLabel);
        EXPECT_EQ(vttest::Label(f, 2), "");
        EXPECT_EQ(vttest::Display(f, 0), k.pszDisplay);
        EXPECT_EQ(vttest::Display(f, 1), "Off");
    }
}

TEST(DJEcho, FollowsTheTempoAtTheNextBlockAndTheNextStart)
{
    double dTempo = 120.0;
    CDJEcho f;
    f.SetTempoReference(&dTempo);
    f.SetParameter(0, 0.1f);
    f.StartProcess();
    Stereo in = Stereo::Signal(256);
    vttest::Run(f, in);
    EXPECT_EQ(f.GetUnit(0).GetDelayLine(0).GetLength(), 9601u);
    dTempo = 60.0;
    // A tempo change has no effect until the next block is processed.
    EXPECT_EQ(f.GetUnit(0).GetDelayLine(0).GetLength(), 9601u);
    vttest::Run(f, in);
    EXPECT_EQ(f.GetUnit(0).GetDelayLine(0).GetLength(), 19201u);

    f.StopProcess();
    dTempo = 240.0;
    f.StartProcess();
    // StartProcess reads the tempo as well: 240 bpm maps 0.1 to 4800 samples, and the line is
    // started at the new length.
    EXPECT_EQ(f.GetUnit(0).GetDelayLine(0).GetLength(), 4801u);
    EXPECT_TRUE(f.GetUnit(0).GetDelayLine(0).IsStarted());
}

TEST(DJEcho, EchoTimingWithATempo)
{
    double dTempo = 100.0;  // 4 beats = 2.4 s
    CDJEcho f;
    f.SetTempoReference(&dTempo);
    SEchoSettings s{0.05f, 0.0f, 0.3f, 0.4f, 0.6f};
    s.Apply(f);
    f.StartProcess();
    Stereo in = Impulses(30000, 0, 7);
    // At 100 bpm, 0.05 maps to 5760 samples, a line of 5761, computed the same way in float.
    auto beats = [](float v) { return static_cast<float>((v * 60.0f * 48000.0f * 4.0f) / 100.0); };
    ExpectNear(vttest::Run(f, in, 512), ReferenceEcho(in, s, beats), 2e-5);
}

TEST(EchoUnitDeathTest, ThreeChannelsAreFatal)
{
    CEchoUnit u;
    // The death message must contain the quoted text of the check against MAX_CHANNELS.
    EXPECT_DEATH(u.Init(3, 100.0f, 1.0f, 0.0f, 1.0f), "\"lChannels <= MAX_CHANNELS\"");
}

TEST(EchoUnit, WithoutChannelsStaysSilent)
{
    CEchoUnit u;
    u.Init(0, 100.0f, 1.0f, 0.5f, 1.0f);
    u.StartProcess();
    EXPECT_FALSE(u.IsEnabled());
    // With zero channels the unit reports itself off and returns silence.
    EXPECT_EQ(u.ProcessSample(0, 1.0f), 0.0f);
    u.Init(1, 3.0f, 1.0f, 0.5f, 1.0f);
    EXPECT_EQ(u.ProcessSample(1, 1.0f), 0.0f);  // a channel beyond the count
}

}
