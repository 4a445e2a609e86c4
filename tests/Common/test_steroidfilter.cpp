/*
 * Tests CSteroidFilter: CMultiFilter's first eight parameters plus Stages, Feedback and Mix. Per
 * the tests, these drive a cascade of identical sections, feed the last output back into the next
 * input, and blend the result with the dry input. The fixture routes the effect's random source
 * through VTSetRandHook to a small linear congruential generator whose seed and draw count are
 * globals, so random LFO choices repeat across runs and their timing can be counted. The tests
 * cover names and display texts, how the new values are applied, bit equality with CMultiFilter at
 * one stage without feedback, a double-precision reference cascade, the dry mix, and when the
 * random shape draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "Common/multifilter.h"
#include "Common/steroidfilter.h"
#include "support/effect_texts.h"
#include "support/stereo.h"

namespace
{

using vttest::kUntouched;
using vttest::Text;

const double kPi = 3.14159265358979323846;

// Shared by TestRand and the tests: tests reseed g_uSeed before constructing filters to make two
// objects draw alike, and read g_nDraws to count how many draws happened.
uint32_t g_uSeed = 1;
int g_nDraws = 0;
int TestRand()
{
    ++g_nDraws;
    // One linear congruential step per call; each call also counts a draw.
    g_uSeed = g_uSeed * 1103515245u + 12345u;
    // Bits 16 to 30 of the state: a value from 0 to 32767.
    return static_cast<int>((g_uSeed >> 16) & 0x7FFF);
}

class SteroidFilter : public testing::Test
{
protected:
    void SetUp() override
    {
        // The hook goes in before each test body constructs a filter, so constructor draws already
        // use TestRand. The seed and count are reset after it, and the previous hook is kept so
        // TearDown can put it back.
        m_pfnOld = VTSetRandHook(&TestRand);
        g_uSeed = 1;
        g_nDraws = 0;
    }
    void TearDown() override { VTSetRandHook(m_pfnOld); }
    VTRandFunc m_pfnOld = nullptr;
};

TEST_F(SteroidFilter, IdentityNamesLabelsAndDefaultTexts)
{
    CSteroidFilter f;
    char sz[40];
    f.GetEffectName(sz);
    EXPECT_STREQ(sz, "Steroid Filter");
    EXPECT_EQ(f.GetUniqueID(), VTFourCC("VTsf"));
    ASSERT_EQ(f.GetParameterCount(), 11);

    // The default frequency text: the truncated 10^(1 + 0.6 log10 2400).
    const std::string sFreq = std::to_string(static_cast<int>(std::pow(10.0, 1.0 + 0.6 * std::log10(2400.0))));
    struct Row
    {
        const char *pszName, *pszLabel;
        std::string sText;
    };
    // Display texts for the default values, in parameter index order.
    const Row rows[] = {{"Filter", "", "Low P"},       {"Frequency", "Hz", sFreq},   {"Q", "", "1.00"},
                        {"Gain", "dB", "0.00"},        {"LFO", "", "Sine"},          {"Rate", "Hz", "0.63"},
                        {"Magnitude", "dB", "0.00"},   {"Phase", "Degrees", "90.00"}, {"Stages", "", "2"},
                        {"Feedback", "", "0.30"},      {"Mix", "Wet / Dry", "100"}};
    for (int32_t i = 0; i < 11; ++i)
    {
        EXPECT_EQ(Text(&IAudioEffect::GetParameterName, f, i), rows[i].pszName);
        EXPECT_EQ(Text(&IAudioEffect::GetParameterLabel, f, i), rows[i].pszLabel);
        EXPECT_EQ(Text(&IAudioEffect::GetParameterDisplay, f, i), rows[i].sText) << i;
    }
    // Indices just outside 0..10: name and display leave the buffer as it was, while the label is
    // set to empty.
    for (int32_t i : {-1, 11})
    {
        EXPECT_EQ(Text(&IAudioEffect::GetParameterName, f, i), kUntouched);
        EXPECT_EQ(Text(&IAudioEffect::GetParameterLabel, f, i), "");
        EXPECT_EQ(Text(&IAudioEffect::GetParameterDisplay, f, i), kUntouched);
    }
    EXPECT_EQ(f.GetStages(), 2);
    // The displayed 0.30 is applied as 0.3 × 0.95 = 0.285.
    EXPECT_FLOAT_EQ(f.GetFeedback(), 0.285f);
    // Phase 90 degrees (value 0.5) becomes an offset of 4; the cases below give 0 at 0 and 8 at 1.
    EXPECT_EQ(f.GetSweep().m_lPhaseOffset, 4);
}

TEST_F(SteroidFilter, StagesFeedbackAndPhaseMappings)
{
    struct Case
    {
        int32_t lParam;
        float v;
        const char* pszText;
        double dApplied;  // stages, feedback factor or phase offset
    };
    // The stage cases fit rounding 8·v up and keeping at least 1: 0 gives 1, 0.125 gives 1, 0.5
    // gives 4. Feedback is applied as 0.95·v, and Mix shows 200·v − 100. For Mix nothing is read
    // back, so only the text is checked.
    const Case cases[] = {
        {CSteroidFilter::kStages, 0.0f, "1", 1},        {CSteroidFilter::kStages, 0.125f, "1", 1},
        {CSteroidFilter::kStages, 0.25f, "2", 2},       {CSteroidFilter::kStages, 0.5f, "4", 4},
        {CSteroidFilter::kStages, 1.0f, "8", 8},        {CSteroidFilter::kFeedback, 0.0f, "0.00", 0.0},
        {CSteroidFilter::kFeedback, 1.0f, "1.00", 0.95}, {CMultiFilter::kPhase, 0.0f, "0.00", 0},
        {CMultiFilter::kPhase, 0.5f, "90.00", 4},     {CMultiFilter::kPhase, 1.0f, "180.00", 8},
        {CSteroidFilter::kMix, 0.0f, "-100", 0},        {CSteroidFilter::kMix, 0.5f, "0", 0},
    };
    for (const Case& c : cases)
    {
        CSteroidFilter f;
        f.SetParameter(c.lParam, c.v);
        EXPECT_EQ(Text(&IAudioEffect::GetParameterDisplay, f, c.lParam), c.pszText) << c.lParam << " " << c.v;
        double dApplied = 0.0;
        if (c.lParam == CSteroidFilter::kStages)
            dApplied = f.GetStages();
        else if (c.lParam == CSteroidFilter::kFeedback)
            dApplied = f.GetFeedback();
        else if (c.lParam == CMultiFilter::kPhase)
            dApplied = f.GetSweep().m_lPhaseOffset;
        EXPECT_NEAR(dApplied, c.dApplied, 1e-7) << c.lParam << " " << c.v;
    }
    // Values beyond the range never ask for more stages than there are histories.
    CSteroidFilter f;
    // Out-of-range values are clamped to 1..8 stages.
    f.SetParameter(CSteroidFilter::kStages, 3.0f);
    EXPECT_EQ(f.GetStages(), 8);
    f.SetParameter(CSteroidFilter::kStages, -2.0f);
    EXPECT_EQ(f.GetStages(), 1);
}

struct Blocks
{
    // A test signal through an effect in blocks of varying size; channel 1 optional.
    static std::vector<float> Run(CFilter& f, bool bStereo, uint32_t nTotal = 6000)
    {
        std::vector<float> l(nTotal), r(nTotal), out(2 * nTotal, 0.0f);
        for (uint32_t i = 0; i < nTotal; ++i)
        {
            // A sine plus a 0.5 click every 997 samples (first at 5) to excite the filters.
            l[i] = 0.5f * std::sin(0.05f * i) + ((i % 997) == 5 ? 0.5f : 0.0f);
            r[i] = 0.4f * std::sin(0.011f * i + 2.0f);
        }
        // Uneven sizes, down to a single sample, so state must carry correctly across block
        // boundaries.
        const uint32_t sizes[] = {512, 1, 100, 37, 512, 256};
        uint32_t done = 0;
        for (int k = 0; done < nTotal; ++k)
        {
            const uint32_t n = std::min(sizes[k % 6], nTotal - done);
            // Mono passes null for channel 1. Output holds channel 0 in the first nTotal floats
            // and channel 1 in the second.
            float* apIn[2] = {l.data() + done, bStereo ? r.data() + done : nullptr};
            float* apOut[2] = {out.data() + done, bStereo ? out.data() + nTotal + done : nullptr};
            f.ProcessBlock(apIn, apOut, n, false);
            done += n;
        }
        return out;
    }
};

// One stage, no feedback and no channel lead: the multi filter with the same other values.
TEST_F(SteroidFilter, OneStageWithoutFeedbackIsTheMultiFilter)
{
    struct Case
    {
        float fFilter, fShape, fMagnitude, fRate, fMix;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.8f, 0.9f, 1.0f},   // low pass, sine
        {0.3f, 0.25f, 1.0f, 0.8f, 0.7f},  // band pass, triangle
        {0.9f, 0.45f, 0.5f, 0.95f, 0.5f}, // high shelf, saw
        {0.15f, 0.65f, 1.0f, 0.9f, 1.0f}, // high pass, square
        {0.4f, 0.85f, 0.9f, 1.0f, 0.8f},  // notch, random
        {0.7f, 0.0f, 0.0f, 0.5f, 1.0f},   // low shelf, static
    };
    for (const Case& c : cases)
        for (bool bStereo : {true, false})
        {
            SCOPED_TRACE(testing::Message() << c.fFilter << " " << c.fShape << (bStereo ? " stereo" : " mono"));
            // Both constructors start from the same seed, so both draw the same initial random
            // targets.
            g_uSeed = 42;
            CMultiFilter multi;
            g_uSeed = 42;
            CSteroidFilter steroid;
            // Values for the shared indices 0 to 7; phase 0 gives no channel lead.
            const float afCommon[] = {c.fFilter, 0.55f, 0.6f, 0.7f, c.fShape, c.fRate, c.fMagnitude, 0.0f};
            for (int32_t i = 0; i < 8; ++i)
            {
                multi.SetParameter(i, afCommon[i]);
                steroid.SetParameter(i, afCommon[i]);
            }
            multi.SetParameter(CMultiFilter::kMix, c.fMix);
            steroid.SetParameter(CSteroidFilter::kMix, c.fMix);
            // Stage value 0 gives one stage.
            steroid.SetParameter(CSteroidFilter::kStages, 0.0f);
            steroid.SetParameter(CSteroidFilter::kFeedback, 0.0f);

            // Both runs continue from the seed left after construction, so the random shape sees
            // the same draws while processing.
            const uint32_t uSeed = g_uSeed;
            const std::vector<float> a = Blocks::Run(multi, bStereo);
            g_uSeed = uSeed;
            const std::vector<float> b = Blocks::Run(steroid, bStereo);
            // Exact equality: the extra parameters at these settings must not change a single bit.
            ASSERT_EQ(a, b);
        }
}

// The Cookbook's coefficients in double precision for the multi filter's mappings.
struct Biquad
{
    double b0, b1, b2, a1, a2;
    // Works in double precision. A = 10^(dB/40) and w = 2πf/rate, and every coefficient is divided
    // by a[0], so a0 is 1 and Step never needs it. The type numbers are the filter value decoded
    // as truncation of v·8. Case 5's numerator and denominator differ only in alpha·A versus
    // alpha/A.
    static Biquad Design(int type, double f, double Q, double dB, double rate)
    {
        const double A = std::pow(10.0, dB / 40.0), w = 2 * kPi * f / rate, sn = std::sin(w), cs = std::cos(w);
        const double alpha = sn / (2 * Q), beta = std::sqrt(A) / Q;
        double b[3], a[3];
        switch (type)
        {
        case 0:
            b[0] = (1 - cs) / 2, b[1] = 1 - cs, b[2] = (1 - cs) / 2;
            a[0] = 1 + alpha, a[1] = -2 * cs, a[2] = 1 - alpha;
            break;
        case 1:
            b[0] = (1 + cs) / 2, b[1] = -(1 + cs), b[2] = (1 + cs) / 2;
            a[0] = 1 + alpha, a[1] = -2 * cs, a[2] = 1 - alpha;
            break;
        case 2:
            b[0] = alpha, b[1] = 0, b[2] = -alpha;
            a[0] = 1 + alpha, a[1] = -2 * cs, a[2] = 1 - alpha;
            break;
        case 5:
            b[0] = 1 + alpha * A, b[1] = -2 * cs, b[2] = 1 - alpha * A;
            a[0] = 1 + alpha / A, a[1] = -2 * cs, a[2] = 1 - alpha / A;
            break;
        default:  // low shelf
            b[0] = A * ((A + 1) - (A - 1) * cs + beta * sn), b[1] = 2 * A * ((A - 1) - (A + 1) * cs),
            b[2] = A * ((A + 1) - (A - 1) * cs - beta * sn), a[0] = (A + 1) + (A - 1) * cs + beta * sn,
            a[1] = -2 * ((A - 1) + (A + 1) * cs), a[2] = (A + 1) + (A - 1) * cs - beta * sn;
            break;
        }
        return {b[0] / a[0], b[1] / a[0], b[2] / a[0], a[1] / a[0], a[2] / a[0]};
    }
    // Direct form I, one history per stage.
    struct State
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    // Computes the output from the old histories, then shifts both histories by one sample.
    double Step(State& s, double x) const
    {
        const double y = b0 * x + b1 * s.x1 + b2 * s.x2 - a1 * s.y1 - a2 * s.y2;
        s.x2 = s.x1, s.x1 = x, s.y2 = s.y1, s.y1 = y;
        return y;
    }
};

// With Magnitude 0 the cascade is static: n identical Cookbook sections, with the feedback of the
// last output into the next input and the dry share of the plain input. Every loop here is stable,
// so the reference needs no restart.
TEST_F(SteroidFilter, StaticCascadeMatchesTheCookbook)
{
    struct Case
    {
        float fFilter;  // decodes as truncation of v * 8
        int type;
        float fStages;
        int nStages;
        float fFeedback, fMix;
    };
    // The stage values are picked to give the listed counts: 0.3·8 = 2.4, rounded up to 3.
    const Case cases[] = {
        {0.0f, 0, 1.0f, 8, 0.0f, 1.0f},    {0.125f, 1, 0.3f, 3, 0.0f, 1.0f}, {0.25f, 2, 0.125f, 1, 0.0f, 1.0f},
        {0.625f, 5, 0.25f, 2, 0.1f, 1.0f}, {0.75f, 6, 0.0f, 1, 0.3f, 0.6f},   {0.25f, 2, 0.5f, 4, 1.0f, 0.5f},
    };
    const float fFreq = 0.5f, fQ = 0.6f, fGain = 0.6f;
    // The frequency mapping evaluated at value 0.5.
    const double f0 = std::pow(10.0, 1.0 + 0.5 * std::log10(2398.8005));
    // Q = 2^(10·v − 5): at 0.6 this is 2^1 = 2.
    const double dQ = std::pow(2.0, 10.0 * 0.6 - 5.0);
    // Gain = 80·v − 40 dB: at 0.6 this is 8 dB.
    const double dGainDB = 80.0 * 0.6 - 40.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << " x" << c.nStages << " fb " << c.fFeedback);
        CSteroidFilter f;
        // LFO 0, rate 0.5, magnitude 0 and phase 0 keep every section fixed.
        const float afValues[] = {c.fFilter, fFreq, fQ, fGain, 0.0f, 0.5f, 0.0f, 0.0f, c.fStages, c.fFeedback, c.fMix};
        for (int32_t i = 0; i < 11; ++i)
            f.SetParameter(i, afValues[i]);
        ASSERT_EQ(f.GetStages(), c.nStages);

        const Biquad q = Biquad::Design(c.type, f0, dQ, dGainDB, 48000.0);
        // The same 0.95 scaling the effect applies to the feedback value.
        const double dFeedback = 0.95 * c.fFeedback;
        std::vector<Biquad::State> states(c.nStages);
        const uint32_t n = 3000;
        std::vector<float> x(n, 0.0f), y(n);
        // An impulse first, so the response starts at sample 0, then a sine.
        x[0] = 1.0f;
        for (uint32_t i = 1; i < n; ++i)
            x[i] = 0.3f * std::sin(0.07f * i);
        float* apIn[2] = {x.data(), nullptr};
        float* apOut[2] = {y.data(), nullptr};
        f.ProcessBlock(apIn, apOut, n, false);

        std::vector<double> ref(n);
        double dFed = 0.0, dPeak = 0.0;
        for (uint32_t i = 0; i < n; ++i)
        {
            // The previous sample's cascade output, scaled, joins the input: a one-sample feedback
            // delay.
            double s = x[i] + dFed;
            for (auto& st : states)
                s = q.Step(st, s);
            dFed = s * dFeedback;
            // Wet share of the cascade output plus dry share of the plain input; the feedback
            // above uses the cascade output before mixing.
            ref[i] = c.fMix * s + (1.0 - c.fMix) * x[i];
            // Tolerance is relative to the loudest reference sample, because resonant cascades can
            // reach large values.
            dPeak = std::max(dPeak, std::fabs(ref[i]));
        }
        // Float coefficients, up to eight resonant sections deep: a small share of the peak.
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_NEAR(y[i], ref[i], 1e-3 * dPeak) << i;
    }
}

// Mix 0 gives the input while cascade and feedback run on: raising the mix later finds them where a
// fully wet filter would be.
TEST_F(SteroidFilter, DryMixKeepsTheCascadeRunning)
{
    // Identical settings except the mix, so any later difference can only come from state a dry
    // mix failed to advance.
    CSteroidFilter dry, wet;
    for (CSteroidFilter* p : {&dry, &wet})
    {
        p->SetParameter(CMultiFilter::kMagnitude, 0.7f);
        p->SetParameter(CSteroidFilter::kFeedback, 0.8f);
        p->SetParameter(CSteroidFilter::kStages, 0.4f);
    }
    dry.SetParameter(CSteroidFilter::kMix, 0.0f);
    const uint32_t n = 2048;
    vttest::Stereo in = vttest::Stereo::Signal(2 * n);
    vttest::Stereo outDry = vttest::Run(dry, in, n);
    vttest::Stereo outWet = vttest::Run(wet, in, n);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(std::vector<float>(outDry.ch[c].begin(), outDry.ch[c].begin() + n),
                  std::vector<float>(in.ch[c].begin(), in.ch[c].begin() + n));

    // Both objects have now processed the same first part; equal bits afterwards show the dry one
    // kept its cascade and feedback running.
    dry.SetParameter(CSteroidFilter::kMix, 1.0f);
    vttest::Stereo a = vttest::Run(dry, in, n);
    vttest::Stereo b = vttest::Run(wet, in, n);
    EXPECT_EQ(a.ch[0], b.ch[0]);
    EXPECT_EQ(a.ch[1], b.ch[1]);
}

TEST_F(SteroidFilter, RandomShapeChoosesAtTheFirstIntegerStep)
{
    CSteroidFilter f;
    EXPECT_EQ(g_nDraws, 2);  // Reset draws both channels' first targets
    f.SetParameter(CMultiFilter::kLFO, 0.9f);
    f.SetParameter(CMultiFilter::kRate, 1.0f);  // 20 Hz: 320 / 48000 positions per sample
    const int nBefore = g_nDraws;
    // ceil(48000 / 320) = 150 samples to reach the first integer position.
    const uint32_t nFirstStep = static_cast<uint32_t>(std::ceil(48000.0 / 320.0));
    std::vector<float> l(20 * nFirstStep, 0.1f), r(20 * nFirstStep, 0.1f);
    float* apIn[2] = {l.data(), r.data()};
    float* apOut[2] = {l.data(), r.data()};
    // 148 samples stay short of position 1: no draw yet.
    f.ProcessBlock(apIn, apOut, nFirstStep - 2, false);
    EXPECT_EQ(g_nDraws, nBefore);
    // Four more cross sample 150: one draw for each channel.
    f.ProcessBlock(apIn, apOut, 4, false);
    EXPECT_EQ(g_nDraws, nBefore + 2);
    // The next choice comes 16 integer steps later.
    f.ProcessBlock(apIn, apOut, 15 * nFirstStep, false);
    EXPECT_EQ(g_nDraws, nBefore + 2);
    // 300 more reach 2702, past 2550: two more draws. In total 2702 samples fit in the 3000-sample
    // buffers, processed in place.
    f.ProcessBlock(apIn, apOut, 2 * nFirstStep, false);
    EXPECT_EQ(g_nDraws, nBefore + 4);
}

}
