/*
 * Tests CBiQuadFilter against a double-precision Cookbook reference from vtref. It covers a grid
 * of types, frequencies, Qs, gains and rates; the truncation that maps the type value to a type;
 * the hold of the frequency below the rate over 2.01; and the guarded per-sample Filter step. It
 * also covers block processing in place, accumulating and with missing channels, the names, texts
 * and copies, and a thread race across every building block. CTestBiquad exposes the protected
 * taps and per-channel history, so the design and state can be compared exactly, often byte for
 * byte with memcmp.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include "Common/biquad.h"
#include "Common/dsp_testing.h"
#include "Common/gain.h"
#include "Common/multifilter.h"
#include "Common/toneremove.h"
#include "support/alloc_counter.h"
#include "support/dsp_reference.h"
#include "support/stereo.h"

namespace
{

using vttest::Display;
using vttest::Noise;
using vttest::Stereo;

// The span handed to vtref::Frequency to turn a 0..1 value into hertz; at 0.6 it gives about
// 1065.3 Hz, as checked further down.
constexpr double kSpan = 2394.0151;

// Exposes the coefficients and history.
class CTestBiquad : public CBiQuadFilter
{
public:
    // Gives tests write access, so they can plant coefficients directly and skip the design.
    _FilterTaps& Taps() { return m_Taps; }
    _FilterState& State(int c) { return m_State[c]; }
};

// Sets the rate first: SetSampleRate alone does not redesign, so the SetParameter calls that
// follow design at this rate.
CTestBiquad* Make(float fType, float fFreq, float fQ, float fGain, uint32_t dwRate)
{
    auto* p = new CTestBiquad;
    p->SetSampleRate(dwRate);
    p->SetParameter(0, fType);
    p->SetParameter(1, fFreq);
    p->SetParameter(2, fQ);
    p->SetParameter(3, fGain);
    return p;
}

// Samples until a section with these feedback coefficients has decayed below 1e-10.
uint32_t DecayLength(const vtref::Biquad& q)
{
    // The slower pole: the larger root of z^2 + a1 z + a2.
    const std::complex<double> d = std::sqrt(std::complex<double>(q.a1 * q.a1 - 4.0 * q.a2));
    // r is the larger pole magnitude; the slowest pole decides how long the impulse response
    // rings.
    const double r = std::max(std::abs((-q.a1 + d) / 2.0), std::abs((-q.a1 - d) / 2.0));
    // For example, r = 0.9 gives ln(1e-10)/ln(0.9), about 218.5 samples. A pole on or outside the
    // unit circle never decays, so it takes 1e6.
    const double n = r < 1.0 ? std::log(1e-10) / std::log(r) : 1e6;
    // Adds half again as margin, then holds the result to 4096..400000; for r = 0.9, 328 becomes
    // 4096.
    return static_cast<uint32_t>(std::min(std::max(n * 1.5, 4096.0), 400000.0));
}

// ---- design and response against the Cookbook -------------------------------------------------------

TEST(BiquadDesign, EveryTypeMatchesTheCookbookOverAGrid)
{
    // From 150 Hz up: lower, the stop bands of single-precision sections at 96 kHz leave the
    // double-precision design by more than a tolerance that still tells designs apart.
    const float afFreq[] = {0.35f, 0.5f, 0.75f, 0.95f, 1.0f};
    const float afQ[] = {0.3f, 0.5f, 0.7f};
    const uint32_t adwRate[] = {44100, 48000, 96000};
    for (int type = 0; type < 8; ++type)
    {
        // The gain matters to the peaking and shelf types only; the others are checked at one that would show.
        std::vector<float> gains = type >= 5 ? std::vector<float>{0.2f, 0.5f, 0.85f} : std::vector<float>{0.8f};
        for (float fFreq : afFreq)
            for (float fQ : afQ)
                for (float fGain : gains)
                    for (uint32_t dwRate : adwRate)
                    {
                        SCOPED_TRACE(testing::Message() << "type " << type << " freq " << fFreq << " Q " << fQ
                                                        << " gain " << fGain << " rate " << dwRate);
                        // Picks the middle of each type's eighth, for example 0.4375 for type 3,
                        // clear of the edges where truncation would select a neighbouring type.
                        const float fType = (type + 0.5f) / 8.0f;
                        std::unique_ptr<CTestBiquad> f(Make(fType, fFreq, fQ, fGain, dwRate));
                        const double dRate = dwRate;
                        // The reference takes the same hold below rate / 2.01 as the filter; at
                        // 44100 Hz the top value is held near 21940 Hz.
                        const double f0 = std::min(vtref::Frequency(fFreq, kSpan), dRate / 2.01);
                        const vtref::Biquad ref = vtref::Cookbook(static_cast<vtref::Type>(type), f0, vtref::QOf(fQ),
                                                                  vtref::GainDBOf(fGain), dRate);
                        const _FilterTaps& t = f->Taps();
                        const double adGot[] = {t.b0, t.b1, t.b2, t.a1, t.a2};
                        const double adRef[] = {ref.b0, ref.b1, ref.b2, ref.a1, ref.a2};
                        // The float rounding of frequency and Q moves the coefficients by a few
                        // millionths of the largest of them.
                        double dLargest = 1.0;
                        // dLargest starts at 1, so small coefficients still get an absolute
                        // tolerance of 4e-6.
                        for (double d : adRef)
                            dLargest = std::max(dLargest, std::fabs(d));
                        for (int k = 0; k < 5; ++k)
                            EXPECT_NEAR(adGot[k], adRef[k], 4e-6 * dLargest) << "coefficient " << k;
                        // The two fields before the coefficients must stay zero for every biquad
                        // design.
                        EXPECT_EQ(t.fOffset, 0.0f);
                        EXPECT_EQ(t.fFreq, 0.0f);

                        std::vector<double> probes;
                        // The notch's centre is checked for depth below.
                        for (double m : {0.3, 0.8, 1.0, 1.25, 2.5})
                            if (f0 * m < dRate * 0.49 && !(type == vtref::Notch && m == 1.0))
                                probes.push_back(f0 * m);
                        probes.push_back(1000.0);
                        // DecayLength is worked out from the reference's poles, so the measured
                        // impulse has died out before the response is taken.
                        vtref::Measured got = vtref::MeasureImpulse(*f, probes, dRate, DecayLength(ref));
                        for (size_t k = 0; k < probes.size(); ++k)
                        {
                            // Single-precision coefficients and arithmetic move the response of a
                            // section with poles close to the unit circle by up to 0.05 dB.
                            const double dRef = vtref::Magnitude(ref, probes[k], dRate);
                            EXPECT_NEAR(std::abs(got.ch[0][k]), dRef, 6e-3 * dRef + 1e-4) << "at " << probes[k] << " Hz";
                            // Both channels share the same taps, so their responses must be
                            // identical, not just close.
                            EXPECT_EQ(got.ch[0][k], got.ch[1][k]);
                        }
                    }
    }
}

TEST(BiquadDesign, FilterValuesSelectTypesByTruncation)
{
    struct Case
    {
        float v;
        vtref::Type type;
        const char* psz;
    } cases[] = {
        {0.0f, vtref::LowPass, "Low Pass"},     {0.125f, vtref::LowPass, "Low Pass"},
        {0.25f, vtref::HighPass, "High Pass"},  {0.2503f, vtref::BandPass, "Band Pass"},
        {0.4f, vtref::Notch, "Notch"},          {0.55f, vtref::AllPass, "All Pass"},
        {0.693f, vtref::Peaking, "EQ"},         {0.81f, vtref::LowShelf, "Low Shelf"},
        {0.978f, vtref::HighShelf, "High Shelf"}, {1.0f, vtref::HighShelf, "High Shelf"},
        {-0.1f, vtref::LowPass, "Low Pass"},    {-0.2f, vtref::HighShelf, "???"},
        {1.2f, vtref::HighShelf, "???"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.v);
        std::unique_ptr<CTestBiquad> f(Make(c.v, 0.6f, 0.5f, 0.8f, 48000));
        EXPECT_EQ(Display(*f, 0), c.psz);
        char sz[64];
        f->GetFilterChoice(sz);
        EXPECT_STREQ(sz, c.psz);
        const vtref::Biquad ref =
            vtref::Cookbook(c.type, vtref::Frequency(0.6, kSpan), 1.0, vtref::GainDBOf(0.8), 48000.0);
        EXPECT_NEAR(f->Taps().b0, ref.b0, 1e-5 * std::max(1.0, std::fabs(ref.b0)));
        EXPECT_NEAR(f->Taps().b1, ref.b1, 1e-5 * std::max(1.0, std::fabs(ref.b1)));
        EXPECT_NEAR(f->Taps().a1, ref.a1, 1e-5);
    }
}

TEST(BiquadDesign, FrequencyIsHeldBelowTheRateOver201)
{
    for (uint32_t dwRate : {44100u, 48000u, 96000u, 8000u})
    {
        std::unique_ptr<CTestBiquad> f(Make(0.0f, 1.0f, 0.5f, 0.5f, dwRate));
        // The hold the design applies: at 8000 Hz the top value designs at about 3980 Hz.
        const double dLimit = dwRate / 2.01;
        const double f0 = std::min(vtref::Frequency(1.0, kSpan), dLimit);
        const vtref::Biquad ref = vtref::Cookbook(vtref::LowPass, f0, 1.0, 0.0, dwRate);
        EXPECT_NEAR(f->Taps().b0, ref.b0, 2e-6) << dwRate;
        EXPECT_NEAR(f->Taps().a1, ref.a1, 2e-6) << dwRate;
        // The display reads the nominal 24000 whatever the rate, even where the design runs lower.
        EXPECT_EQ(Display(*f, 1), "24000");
    }
    // The lowest value runs at 10 Hz and reads 10.
    std::unique_ptr<CTestBiquad> f(Make(0.0f, 0.0f, 0.5f, 0.5f, 48000));
    const vtref::Biquad ref = vtref::Cookbook(vtref::LowPass, 10.0, 1.0, 0.0, 48000.0);
    EXPECT_NEAR(f->Taps().a1, ref.a1, 1e-6);
    // At 10 Hz b0 is tiny, so it is compared as a ratio, not by absolute difference.
    EXPECT_NEAR(f->Taps().b0 / ref.b0, 1.0, 1e-5);
    EXPECT_EQ(Display(*f, 1), "10");
}

TEST(BiquadDesign, IdentitiesOfPeakingAllPassAndNotch)
{
    // A 0 dB peaking section passes the signal; an all-pass keeps every magnitude; a notch is deep
    // at its centre.
    std::unique_ptr<CTestBiquad> eq(Make(0.693f, 0.6f, 0.6f, 0.5f, 48000));
    std::unique_ptr<CTestBiquad> ap(Make(0.55f, 0.6f, 0.6f, 0.5f, 48000));
    std::unique_ptr<CTestBiquad> notch(Make(0.4f, 0.6f, 0.6f, 0.5f, 48000));
    const double f0 = vtref::Frequency(0.6, kSpan);
    std::vector<double> probes = {50.0, 400.0, f0, 3000.0, 15000.0};
    vtref::Measured mEq = vtref::MeasureImpulse(*eq, probes, 48000.0, 8192);
    vtref::Measured mAp = vtref::MeasureImpulse(*ap, probes, 48000.0, 8192);
    for (size_t k = 0; k < probes.size(); ++k)
    {
        EXPECT_NEAR(std::abs(mEq.ch[0][k]), 1.0, 1e-5);
        EXPECT_NEAR(std::abs(mAp.ch[0][k]), 1.0, 1e-5);
    }
    vtref::Measured mNotch = vtref::MeasureImpulse(*notch, {f0}, 48000.0, 8192);
    // A notch at its own centre must cut by more than 60 dB.
    EXPECT_LT(vtref::DB(std::abs(mNotch.ch[0][0])), -60.0);
}

TEST(BiquadDesign, ZeroRateKeepsThePreviousRate)
{
    std::unique_ptr<CTestBiquad> f(Make(0.0f, 0.6f, 0.5f, 0.5f, 44100));
    const _FilterTaps before = f->Taps();
    // A zero rate is ignored. The SetParameter that follows redesigns at the kept 44100, so the
    // taps match those saved before byte for byte.
    f->SetSampleRate(0);
    f->SetParameter(1, 0.6f);
    EXPECT_EQ(f->GetSampleRate(), 44100u);
    EXPECT_EQ(std::memcmp(&before, &f->Taps(), sizeof before), 0);
}

TEST(BiquadDesign, CoefficientsFollowActivationNotTheRate)
{
    std::unique_ptr<CTestBiquad> f(Make(0.0f, 0.6f, 0.5f, 0.5f, 48000));
    const _FilterTaps at48k = f->Taps();
    f->SetSampleRate(96000);
    // Changing the rate alone leaves the coefficients as they were.
    EXPECT_EQ(std::memcmp(&at48k, &f->Taps(), sizeof at48k), 0);
    // ActivatePreset redesigns at the current rate, 96000, so a1 moves.
    f->ActivatePreset();
    EXPECT_NE(at48k.a1, f->Taps().a1);
}

TEST(BiquadDesign, ADesignDependsOnItsValuesAloneNotOnTheDesignsBefore)
{
    // One section walked through changes of each value, one at a time and together, against a new
    // section given the same values.
    const float aafSteps[][4] = {
        {0.693f, 0.3f, 0.5f, 0.7f}, {0.693f, 0.6f, 0.5f, 0.7f}, {0.693f, 0.6f, 0.9f, 0.7f},
        {0.693f, 0.6f, 0.9f, 0.2f}, {0.81f, 0.6f, 0.9f, 0.2f},  {0.81f, 0.1f, 0.2f, 0.95f},
        {0.964f, 0.1f, 0.2f, 0.95f}, {0.964f, 0.1f, 0.5f, 0.95f}, {0.964f, 0.8f, 0.5f, 0.5f},
    };
    std::unique_ptr<CTestBiquad> walked(Make(0.0f, 0.6f, 0.5f, 0.5f, 48000));
    for (const auto& afValues : aafSteps)
    {
        for (int32_t i = 0; i < 4; ++i)
            walked->SetParameter(i, afValues[i]);
        std::unique_ptr<CTestBiquad> fresh(Make(afValues[0], afValues[1], afValues[2], afValues[3], 48000));
        // The walked section must match the fresh one byte for byte, so a design can carry nothing
        // over from the design before it.
        EXPECT_EQ(std::memcmp(&walked->Taps(), &fresh->Taps(), sizeof(_FilterTaps)), 0)
            << afValues[0] << " " << afValues[1] << " " << afValues[2] << " " << afValues[3];
    }
}

// ---- the per-sample step and its guards --------------------------------------------------------------

TEST(BiquadStep, SumsInTheFixedOrder)
{
    // The two leading zeros fill the fields before b0, b1, b2, a1 and a2; the state is x1, x2, y1,
    // y2.
    _FilterTaps t = {0, 0, 0.3f, -0.7f, 0.11f, -1.3f, 0.42f};
    _FilterState s = {0.25f, -0.5f, 0.75f, 0.125f};
    const float y = CBiQuadFilter::Filter(&t, &s, 0.6f);
    volatile float fRef = 0.3f * 0.6f;  // volatile keeps the compiler from reordering the reference
    fRef = fRef + -0.7f * 0.25f;
    fRef = fRef + 0.11f * -0.5f;
    fRef = fRef - -1.3f * 0.75f;
    fRef = fRef - 0.42f * 0.125f;
    // An exact match requires the step to add in the order b0*x + b1*x1 + b2*x2 - a1*y1 - a2*y2.
    // Here that is 0.18 - 0.175 - 0.055 + 0.975 - 0.0525, about 0.8725.
    EXPECT_EQ(y, fRef);
    // The history shifts: x2 takes the old x1, x1 takes the input, y2 takes the old y1 and y1
    // takes the output.
    EXPECT_EQ(s.x1, 0.6f);
    EXPECT_EQ(s.x2, 0.25f);
    EXPECT_EQ(s.y1, y);
    EXPECT_EQ(s.y2, 0.75f);
}

TEST(BiquadStep, GuardsKeepNonFiniteAndSubnormalValuesOut)
{
    const float kInf = std::numeric_limits<float>::infinity();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    // FLT_MIN / 8 is subnormal, so the step must flush it to zero.
    const float kSub = FLT_MIN / 8.0f;
    // Each case: taps b0, b1, a1; history x1, y1; input; expected output and history afterwards.
    struct Case
    {
        const char* pszName;
        float b0, b1, a1;
        float x1, y1, x;
        float y, x1After, x2After, y1After, y2After;
    } cases[] = {
        {"infinite input counts as 0", 1.0f, 0.5f, 0.0f, 0.2f, 0.3f, kInf, 0.1f, 0.0f, 0.2f, 0.1f, 0.3f},
        {"negative infinity", 1.0f, 0.5f, 0.0f, 0.2f, 0.3f, -kInf, 0.1f, 0.0f, 0.2f, 0.1f, 0.3f},
        {"not-a-number input counts as 0", 1.0f, 0.5f, 0.0f, 0.2f, 0.3f, kNaN, 0.1f, 0.0f, 0.2f, 0.1f, 0.3f},
        {"subnormal output becomes 0", 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, kSub, 0.0f, kSub, 0.0f, 0.0f, 0.0f},
        {"overflowing output becomes 0", 1e30f, 1e30f, 0.0f, 1e10f, 0.0f, 1e10f, 0.0f, 1e10f, 1e10f, 0.0f, 0.0f},
        {"50 passes", 50.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 50.0f, 1.0f, 0.0f, 50.0f, 0.0f},
        {"-50 passes", 50.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, -50.0f, -1.0f, 0.0f, -50.0f, 0.0f},
        {"60 restarts from silence", 60.0f, 0.5f, -0.5f, 0.2f, 0.3f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"-60 restarts from silence", 60.0f, 0.5f, -0.5f, 0.2f, 0.3f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    // An infinite input counts as 0, so y = 0.5 * 0.2 = 0.1 and 0 enters x1. An overflowing output
    // gives 0 but keeps the input history. Outputs of ±50 pass, while ±60 zero the output and
    // every history value.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        _FilterTaps t = {0, 0, c.b0, c.b1, 0.0f, c.a1, 0.0f};
        _FilterState s = {c.x1, 0.0f, c.y1, 0.0f};
        const float y = CBiQuadFilter::Filter(&t, &s, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(s.x1, c.x1After);
        EXPECT_EQ(s.x2, c.x2After);
        EXPECT_EQ(s.y1, c.y1After);
        EXPECT_EQ(s.y2, c.y2After);
    }
}

TEST(BiquadStep, ADecayEndsInExactSilence)
{
    // a1 = -0.5 halves the output each sample. After 126 halvings it reaches FLT_MIN, and the next
    // step would be subnormal, so it must become exact zero well within 200 samples.
    _FilterTaps t = {0, 0, 1.0f, 0.0f, 0.0f, -0.5f, 0.0f};
    _FilterState s = {};
    float y = CBiQuadFilter::Filter(&t, &s, 1.0f);
    for (int i = 0; i < 200; ++i)
    {
        y = CBiQuadFilter::Filter(&t, &s, 0.0f);
        // Every sample must be either exactly zero or normal, never subnormal.
        ASSERT_TRUE(y == 0.0f || std::fabs(y) >= FLT_MIN) << "sample " << i;
    }
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(s.y1, 0.0f);
    EXPECT_EQ(s.y2, 0.0f);
}

TEST(BiquadStep, ATrippedSectionContinuesFromSilence)
{
    CTestBiquad f;
    // b0 = 60 trips on the first sample, and b1 = 1 would carry that sample into the second if the
    // input history survived.
    f.Taps() = {0, 0, 60.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    Stereo b({1.0f, 0.0f, 0.5f}, {});
    f.ProcessBlock(b.At(), b.At(), 3, false);
    // The trip clears the input history too: the second sample sees none of the first.
    EXPECT_EQ(b.ch[0][0], 0.0f);
    EXPECT_EQ(b.ch[0][1], 0.0f);
    // The third sample is 60 * 0.5 plus b1 times the cleared x1 of 0, which gives 30; had x1 kept
    // 0, the second output would have been 1.
    EXPECT_EQ(b.ch[0][2], 30.0f);
}

// ---- block processing ------------------------------------------------------------------------------

TEST(BiquadBlock, ImpulseAfterResetGivesB0)
{
    std::unique_ptr<CTestBiquad> f(Make(0.1f, 0.4f, 0.6f, 0.5f, 48000));
    Stereo warm(Noise(64, 1), Noise(64, 2));
    // Noise fills the history, so the Reset that follows has something to clear.
    f->ProcessBlock(warm.At(), warm.At(), 64, false);
    EXPECT_TRUE(f->Reset());
    Stereo b({1.0f, 0.0f}, {1.0f, 0.0f});
    f->ProcessBlock(b.At(), b.At(), 2, false);
    EXPECT_EQ(b.ch[0][0], f->Taps().b0);
    EXPECT_EQ(b.ch[1][0], f->Taps().b0);
    // The second sample is b1 * 1 - a1 * b0, since y1 holds the first output b0 and there is no
    // input.
    EXPECT_EQ(b.ch[0][1], f->Taps().b1 - f->Taps().a1 * f->Taps().b0);
}

TEST(BiquadBlock, ChannelsRunAsIfEachRanAlone)
{
    // Both channels in one pass give what each channel gives through a filter of its own.
    const uint32_t n = 700;
    std::unique_ptr<CTestBiquad> both(Make(0.7f, 0.55f, 0.65f, 0.8f, 44100));
    std::unique_ptr<CTestBiquad> left(Make(0.7f, 0.55f, 0.65f, 0.8f, 44100));
    std::unique_ptr<CTestBiquad> right(Make(0.7f, 0.55f, 0.65f, 0.8f, 44100));
    Stereo in(Noise(n, 3), Noise(n, 4));
    Stereo out(n);
    both->ProcessBlock(in.At(), out.At(), n, false);
    // Each single-channel filter sees only its own channel's input.
    Stereo l(in.ch[0], {}), r({}, in.ch[1]);
    left->ProcessBlock(l.At(), l.At(), n, false);
    right->ProcessBlock(r.At(), r.At(), n, false);
    EXPECT_EQ(out.ch[0], l.ch[0]);
    EXPECT_EQ(out.ch[1], r.ch[1]);
}

TEST(BiquadBlock, InPlaceAccumulateAndMissingChannels)
{
    const uint32_t n = 300;
    Stereo in(Noise(n, 5), Noise(n, 6));
    Stereo ref(n);
    std::unique_ptr<CTestBiquad> f(Make(0.3f, 0.6f, 0.5f, 0.5f, 48000));
    f->ProcessBlock(in.At(), ref.At(), n, false);

    // In place gives the same.
    f->Reset();
    Stereo inPlace = in;
    f->ProcessBlock(inPlace.At(), inPlace.At(), n, false);
    EXPECT_EQ(inPlace.ch[0], ref.ch[0]);
    EXPECT_EQ(inPlace.ch[1], ref.ch[1]);

    // Accumulating adds the filtered signal to what the output held.
    f->Reset();
    // Channel 0 starts at 0.25 and channel 1 at -0.5, so the added signal is seen on top of values
    // that differ.
    Stereo acc(std::vector<float>(n, 0.25f), std::vector<float>(n, -0.5f));
    f->ProcessBlock(in.At(), acc.At(), n, true);
    for (uint32_t i = 0; i < n; ++i)
    {
        EXPECT_EQ(acc.ch[0][i], 0.25f + ref.ch[0][i]);
        EXPECT_EQ(acc.ch[1][i], -0.5f + ref.ch[1][i]);
    }

    // Without an output for channel 1, channel 0 is filtered and channel 1 keeps its history: its
    // next block continues as if the skipped block had never come.
    f->Reset();
    std::unique_ptr<CTestBiquad> g(Make(0.3f, 0.6f, 0.5f, 0.5f, 48000));
    Stereo first(Noise(n, 7), Noise(n, 8)), skipped(Noise(n, 9), Noise(n, 10)), next(Noise(n, 11), Noise(n, 12));
    Stereo gFirst = first, gNext = next;
    f->ProcessBlock(first.At(), first.At(), n, false);
    // A null output pointer for channel 1 skips that channel, leaving both its buffer and its
    // history alone.
    float* apOut[2] = {skipped.ch[0].data(), nullptr};
    std::vector<float> skippedRight = skipped.ch[1];
    f->ProcessBlock(skipped.At(), apOut, n, false);
    EXPECT_EQ(skipped.ch[1], skippedRight);
    f->ProcessBlock(next.At(), next.At(), n, false);
    g->ProcessBlock(gFirst.At(), gFirst.At(), n, false);
    g->ProcessBlock(gNext.At(), gNext.At(), n, false);
    // g never saw the skipped block, so channel 1 must match it exactly, while channel 0 of f
    // filtered the skipped block and differs.
    EXPECT_EQ(next.ch[1], gNext.ch[1]);
    EXPECT_NE(next.ch[0], gNext.ch[0]);

    // Null arrays process nothing and do not crash.
    EXPECT_TRUE(f->ProcessBlock(nullptr, nullptr, n, false));
}

TEST(BiquadBlock, ChannelOneReadingChannelZerosOutputSeesItFiltered)
{
    // The channels run in order: when channel 1's input is channel 0's output, it gets the filtered signal.
    const uint32_t n = 64;
    std::unique_ptr<CTestBiquad> f(Make(0.0f, 0.5f, 0.5f, 0.5f, 48000));
    std::unique_ptr<CTestBiquad> g(Make(0.0f, 0.5f, 0.5f, 0.5f, 48000));
    std::vector<float> a = Noise(n, 13), b(n);
    float* apIn[2] = {a.data(), b.data()};
    // Channel 0 reads a and writes b; channel 1 reads b and writes a. Because channel 0 runs
    // first, channel 1 filters an already filtered signal.
    float* apOut[2] = {b.data(), a.data()};
    std::vector<float> a0 = a;
    f->ProcessBlock(apIn, apOut, n, false);
    std::vector<float> once = a0, twice;
    float* ap1[2] = {once.data(), nullptr};
    // The reference for b: one fresh filter run on channel 0 only.
    g->ProcessBlock(ap1, ap1, n, false);
    twice = once;
    std::unique_ptr<CTestBiquad> h(Make(0.0f, 0.5f, 0.5f, 0.5f, 48000));
    float* ap2[2] = {nullptr, twice.data()};
    // The reference for a: a second fresh filter runs the once-filtered copy through channel 1,
    // from an empty history.
    h->ProcessBlock(ap2, ap2, n, false);
    EXPECT_EQ(b, once);
    EXPECT_EQ(a, twice);
}

TEST(BiquadBlock, ProcessingAllocatesNothing)
{
    std::unique_ptr<CTestBiquad> f(Make(0.8f, 0.5f, 0.5f, 0.7f, 48000));
    Stereo b(Noise(512, 14), Noise(512, 15));
    // Counts heap allocations for as long as the scope lives.
    vttest::CAllocationScope scope;
    for (int i = 0; i < 10; ++i)
        f->ProcessBlock(b.At(), b.At(), 512, i % 2 == 0);
    EXPECT_EQ(scope.Count(), 0u);
}

// ---- identity, texts, copies ------------------------------------------------------------------------

TEST(BiquadObject, IdentityNamesLabelsAndDisplays)
{
    CBiQuadFilter f;
    // The ID is the four-character code "VTbq", and each parameter's name, label and initial value
    // is checked. Indices -1 and 4 must leave the texts untouched.
    vttest::ExpectIdentity(f, "BiQuad Filter", VTFourCC("VTbq"),
                           {{"Filter", "", 0.0f}, {"Frequency", "Hz", 0.6f}, {"Q", "", 0.5f}, {"Gain", "dB", 0.5f}});

    struct Case
    {
        int32_t lParam;
        float v;
        const char* psz;
    } cases[] = {
        {1, 0.0f, "10"},    {1, 0.5f, "489"},   {1, 1.0f, "24000"}, {1, 0.6f, "1066"},
        {2, 0.0f, "0.03"},  {2, 0.5f, "1.00"},  {2, 1.0f, "32.00"}, {3, 0.0f, "-40.0"},
        {3, 0.5f, "0.0"},   {3, 1.0f, "40.0"},  {3, 0.5953f, "7.6"},
    };
    for (const Case& c : cases)
    {
        // Each case sets the value first, so the display reflects it. Examples: 0.5 shows 489 Hz,
        // Q 0.5 shows 1.00, and gain 0.5953 shows 7.6 dB.
        f.SetParameter(c.lParam, c.v);
        EXPECT_EQ(Display(f, c.lParam), c.psz) << c.lParam << " at " << c.v;
    }
}

TEST(BiquadObject, ConstructionIsALowPassAt1065Hz)
{
    CTestBiquad f;
    // The default values 0.6, 0.5 and 0.5 design a low pass with Q 1.0 and no gain at 48000 Hz.
    const vtref::Biquad ref = vtref::Cookbook(vtref::LowPass, vtref::Frequency(0.6, kSpan), 1.0, 0.0, 48000.0);
    EXPECT_NEAR(vtref::Frequency(0.6, kSpan), 1065.3, 0.05);
    EXPECT_NEAR(f.Taps().b0, ref.b0, 1e-7);
    EXPECT_NEAR(f.Taps().a1, ref.a1, 1e-6);
    EXPECT_EQ(f.State(0).y1, 0.0f);
}

TEST(BiquadObject, CloneCopiesSettingsNotHistory)
{
    std::unique_ptr<CTestBiquad> f(Make(0.9f, 0.3f, 0.7f, 0.2f, 44100));
    f->SetBlockSize(256);
    Stereo b(Noise(100, 16), Noise(100, 17));
    f->ProcessBlock(b.At(), b.At(), 100, false);

    // The clone carries the rate, block size, parameters and taps, but not the noise history.
    std::unique_ptr<CBiQuadFilter> clone(static_cast<CBiQuadFilter*>(f->Clone()));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetSampleRate(), 44100u);
    EXPECT_EQ(clone->GetBlockSize(), 256u);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(clone->GetParameter(i), f->GetParameter(i));
    EXPECT_EQ(std::memcmp(&clone->GetTaps(), &f->Taps(), sizeof(_FilterTaps)), 0);
    Stereo imp(std::vector<float>{1.0f}, std::vector<float>{1.0f});
    clone->ProcessBlock(imp.At(), imp.At(), 1, false);
    // An impulse through the clone gives exactly b0, which would not hold had the noise history
    // been copied.
    EXPECT_EQ(imp.ch[0][0], f->Taps().b0);

    // Create ignores the source's settings and returns a filter at the defaults.
    std::unique_ptr<CBiQuadFilter> fresh(static_cast<CBiQuadFilter*>(f->Create()));
    EXPECT_EQ(fresh->GetParameter(1), 0.6f);
    EXPECT_EQ(fresh->GetSampleRate(), 48000u);
}

TEST(BiquadObject, InitSelectsTheTypeAndValues)
{
    for (int type = 0; type < 8; ++type)
    {
        CTestBiquad f;
        f.Init(static_cast<FilterType>(type), 123.0f, 0.4f, 0.6f, 0.7f);
        // Init stores the type as a value that DecodeType maps back to the same type, and stores
        // the three values as given.
        EXPECT_EQ(CBiQuadFilter::DecodeType(f.GetParameter(0)), type);
        EXPECT_EQ(f.GetParameter(1), 0.4f);
        EXPECT_EQ(f.GetParameter(2), 0.6f);
        EXPECT_EQ(f.GetParameter(3), 0.7f);
        const vtref::Biquad ref = vtref::Cookbook(static_cast<vtref::Type>(type), vtref::Frequency(0.4, kSpan),
                                                  vtref::QOf(0.6), vtref::GainDBOf(0.7), 48000.0);
        EXPECT_NEAR(f.Taps().b1, ref.b1, 1e-5 * std::max(1.0, std::fabs(ref.b1)));
    }
}

// ---- all building blocks ------------------------------------------------------------------------

TEST(BuildingBlocks, ParameterChangesNeverMeetABlockHalfWay)
{
    // One thread moves every parameter while another processes; the sanitizers see any race, and
    // the output stays finite.
    std::unique_ptr<CFilter> blocks[] = {std::make_unique<CBiQuadFilter>(), std::make_unique<CGain>(),
                                         std::make_unique<CMultiFilter>(), std::make_unique<CToneRemove>()};
    for (auto& f : blocks)
    {
        std::atomic<bool> bDone{false};
        std::thread mover([&] {
            // The mover steps through the values 0, 1/16, ... 1 on every parameter in turn until
            // the atomic bDone is set.
            for (int i = 0; !bDone; ++i)
                f->SetParameter(i % f->GetParameterCount(), static_cast<float>(i % 17) / 16.0f);
        });
        std::vector<float> inL = Noise(256, 40), inR = Noise(256, 41), l(256), r(256);
        for (int block = 0; block < 200; ++block)
        {
            float* apIn[2] = {inL.data(), inR.data()};
            float* ap[2] = {l.data(), r.data()};
            f->ProcessBlock(apIn, ap, 256, false);
            for (uint32_t i = 0; i < 256; ++i)
                ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
        }
        // Stops the mover before join; without it the join would never return.
        bDone = true;
        mover.join();
    }
}

}
