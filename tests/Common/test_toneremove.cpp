/*
 * Tests CToneRemove, a cascade of peaking sections on a fundamental and its harmonics (up to 20 in
 * these tests), each cutting 0.94 times as much as the one before. CTestTone opens the protected
 * coefficients and per-channel histories, so tests can compare them with a reference design and
 * overwrite them. Make sets the rate first, then the four values in index order. The tests cover
 * texts, section counts, coefficients, independence from earlier designs, response, the output
 * guard that restarts a section, block processing (bit equality of the stereo pipeline with each
 * channel alone at every available vector width), and reset, clone and rate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Common/dsp_testing.h"
#include "Common/sectionpipe.h"
#include "Common/toneremove.h"
#include "support/alloc_counter.h"
#include "support/dsp_reference.h"
#include "support/stereo.h"

namespace
{

using vttest::Display;
using vttest::Noise;

// The span handed to vtref::Frequency and inverted by ValueOf.
constexpr double kSpan = 2394.0151;
using T = CToneRemove;

class CTestTone : public CToneRemove
{
public:
    // Mutable access: tests overwrite coefficients to force guard cases and inspect histories.
    _ToneTaps& Taps(int k) { return m_Taps[k]; }
    _ToneState& State(int c, int k) { return m_State[c][k]; }
};

std::unique_ptr<CTestTone> Make(float fFreq, float fWidth, float fCut, float fHarmonics, uint32_t dwRate = 48000)
{
    auto f = std::make_unique<CTestTone>();
    f->SetSampleRate(dwRate);
    f->SetParameter(T::kFrequency, fFreq);
    f->SetParameter(T::kWidth, fWidth);
    f->SetParameter(T::kCut, fCut);
    f->SetParameter(T::kHarmonics, fHarmonics);
    return f;
}

// The value that puts the fundamental at f Hz.
float ValueOf(double f) { return static_cast<float>((std::log10(f) - 1.0) / std::log10(kSpan)); }

// Width value to bandwidth in octaves, (√2·v)² = 2v²: 0.5 gives 0.5, and 0.0849 gives about
// 0.0144.
double Octaves(double v) { return (1.4142135 * v) * (1.4142135 * v); }

// ---- identity and texts -------------------------------------------------------------------------

TEST(ToneRemoverObject, IdentityNamesAndDisplays)
{
    CToneRemove f;
    vttest::ExpectIdentity(f, "Tone Remover", VTFourCC("VTtr"),
                           {{"Frequency", "Hz", 0.1f}, {"Width", "", 0.1f}, {"Cut", "dB", 0.5f}, {"Harmonics", "", 0.5f}});
    // The default harmonics value 0.5 gives 10 sections.
    EXPECT_EQ(f.GetSectionCount(), 10u);

    struct Case
    {
        int32_t lParam;
        float v;
        const char* psz;
    } cases[] = {
        {T::kFrequency, 0.231f, "60.4"}, {T::kFrequency, 0.0f, "10.0"},  {T::kFrequency, 1.0f, "24000.0"},
        {T::kWidth, 0.1f, "0.020"},      {T::kWidth, 0.5f, "0.500"},     {T::kWidth, 1.0f, "2.000"},
        {T::kCut, 0.0f, "-40.0"},        {T::kCut, 0.097f, "-32.2"},     {T::kCut, 0.5f, "0.0"},
        {T::kHarmonics, 0.0f, "1"},      {T::kHarmonics, 0.134f, "3"},   {T::kHarmonics, 1.0f, "20"},
    };
    for (const Case& c : cases)
    {
        f.SetParameter(c.lParam, c.v);
        EXPECT_EQ(Display(f, c.lParam), c.psz) << c.lParam << " at " << c.v;
    }
}

// ---- the cascade ------------------------------------------------------------------------------------

TEST(ToneRemoverDesign, SectionCountsStayWithinTheSections)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* pszName;
        float fFreq, fWidth, fHarmonics;
        uint32_t dwRate, dwSections;
    } cases[] = {
        {"harmonics 0", 0.1f, 0.1f, 0.0f, 48000, 1},
        {"harmonics 0.134", 0.1f, 0.1f, 0.134f, 48000, 3},
        {"harmonics 0.5", 0.1f, 0.1f, 0.5f, 48000, 10},
        {"harmonics 1", 0.1f, 0.1f, 1.0f, 48000, 20},
        {"5 kHz: 25 kHz ends the design", ValueOf(5000.0), 0.1f, 1.0f, 48000, 4},
        {"60.3 Hz at 44.1 kHz keeps all 20", 0.231f, 0.1f, 1.0f, 44100, 20},
        {"a fundamental above the limit", 0.99f, 0.1f, 1.0f, 48000, 1},
        {"far below the range", 0.1f, 0.1f, -5.0f, 48000, 1},
        {"far above the range", 0.1f, 0.1f, 7.0f, 48000, 20},
        {"huge", 0.1f, 0.1f, 1e30f, 48000, 20},
        {"not a number", 0.1f, 0.1f, kNaN, 48000, 1},
    };
    for (const Case& c : cases)
    {
        auto f = Make(c.fFreq, c.fWidth, 0.2f, c.fHarmonics, c.dwRate);
        EXPECT_EQ(f->GetSectionCount(), c.dwSections) << c.pszName;
        // A block runs without touching memory beyond the sections (the sanitizer would see it).
        std::vector<float> l = Noise(256, 1), r = Noise(256, 2);
        float* ap[2] = {l.data(), r.data()};
        // Same buffers in and out: processed in place.
        f->ProcessBlock(ap, ap, 256, false);
    }
}

TEST(ToneRemoverDesign, SectionsSitOnTheHarmonicsWithShrinkingCuts)
{
    for (uint32_t dwRate : {44100u, 48000u, 96000u})
    {
        SCOPED_TRACE(dwRate);
        auto f = Make(0.231f, 0.0849f, 0.097f, 0.134f, dwRate);
        ASSERT_EQ(f->GetSectionCount(), 3u);
        const double f0 = vtref::Frequency(0.231, kSpan);
        // Cut 0.097 is −32.24 dB; the shrink applies even to section 0: × 0.94 gives −30.31, then
        // −28.49 and −26.78.
        const double adExpectedDB[] = {-30.31, -28.49, -26.78};
        double dGain = vtref::GainDBOf(0.097);
        for (int k = 0; k < 3; ++k)
        {
            // Shrunk before use, so section k cuts by 0.94^(k+1) of the set gain.
            dGain *= 0.94;
            const double h = (k + 1) * f0;
            const vtref::Biquad ref = vtref::PeakingBandwidth(h, Octaves(0.0849), dGain, dwRate);
            const _ToneTaps& t = f->Taps(k);
            EXPECT_NEAR(t.b0, ref.b0, 1e-6);
            EXPECT_NEAR(t.b1, ref.b1, 1e-6);
            EXPECT_NEAR(t.b2, ref.b2, 1e-6);
            EXPECT_NEAR(t.a1, ref.a1, 1e-6);
            EXPECT_NEAR(t.a2, ref.a2, 1e-6);
            // Each section cuts its harmonic by the shrunk amount.
            const vtref::Biquad got = {t.b0, t.b1, t.b2, t.a1, t.a2};
            EXPECT_NEAR(vtref::DB(vtref::Magnitude(got, h, dwRate)), adExpectedDB[k], 0.01) << "section " << k;
        }
    }
}

TEST(ToneRemoverDesign, ADesignDependsOnItsValuesAloneNotOnTheDesignsBefore)
{
    // One tone remover walked through changes of each value against a new one given the same.
    const float aafSteps[][4] = {
        {0.231f, 0.0849f, 0.097f, 0.134f}, {0.4f, 0.0849f, 0.097f, 0.134f}, {0.4f, 0.0849f, 0.097f, 1.0f},
        {0.4f, 0.0849f, 0.8f, 1.0f},       {0.4f, 0.3f, 0.8f, 0.2f},        {0.1f, 0.3f, 0.8f, 0.6f},
        {0.1f, 0.3f, 0.2f, 0.6f},          {0.9f, 0.3f, 0.2f, 1.0f},
    };
    auto walked = Make(0.1f, 0.1f, 0.5f, 0.5f);
    for (const auto& af : aafSteps)
    {
        for (int32_t i = 0; i < 4; ++i)
            walked->SetParameter(i, af[i]);
        auto fresh = Make(af[0], af[1], af[2], af[3]);
        ASSERT_EQ(walked->GetSectionCount(), fresh->GetSectionCount());
        for (uint32_t k = 0; k < fresh->GetSectionCount(); ++k)
            EXPECT_EQ(std::memcmp(&walked->Taps(k), &fresh->Taps(k), sizeof(_ToneTaps)), 0) << "section " << k;
    }
}

TEST(ToneRemoverDesign, AFundamentalAboveTheLimitSitsAtTheLimit)
{
    auto f = Make(0.99f, 0.5f, 0.2f, 1.0f, 48000);
    ASSERT_EQ(f->GetSectionCount(), 1u);
    // The highest allowed centre: rate·octaves/−12 + rate/2, so 48000 · 0.5 / −12 + 24000 = 22000
    // Hz. The fundamental at 0.99 would lie above it, so it is moved there and no harmonic fits.
    const double dLimit = 48000.0 * Octaves(0.5) / -12.0 + 24000.0;  // 22000 Hz
    const double dGain = vtref::GainDBOf(0.2) * 0.94;
    const vtref::Biquad ref = vtref::PeakingBandwidth(dLimit, Octaves(0.5), dGain, 48000.0);
    EXPECT_NEAR(f->Taps(0).b0, ref.b0, 1e-6);
    EXPECT_NEAR(f->Taps(0).a1, ref.a1, 1e-6);
}

TEST(ToneRemoverSound, TheCascadeSoundsAsTheProductOfItsSections)
{
    for (uint32_t dwRate : {44100u, 48000u})
    {
        auto f = Make(0.35f, 0.4f, 0.2f, 0.15f, dwRate);
        ASSERT_EQ(f->GetSectionCount(), 3u);
        const double f0 = vtref::Frequency(0.35, kSpan);
        std::vector<vtref::Biquad> refs;
        double dGain = vtref::GainDBOf(0.2);
        for (int k = 0; k < 3; ++k)
            refs.push_back(vtref::PeakingBandwidth((k + 1) * f0, Octaves(0.4), dGain *= 0.94, dwRate));
        // Probes between harmonics and at the fifth harmonic, which has no section, check that
        // only the product of the three sections is heard.
        std::vector<double> probes = {f0 * 0.5, f0, f0 * 1.5, f0 * 2, f0 * 3, f0 * 5};
        vtref::Measured m = vtref::MeasureImpulse(*f, probes, dwRate, 65536);
        for (size_t p = 0; p < probes.size(); ++p)
        {
            double dRef = 1.0;
            for (const vtref::Biquad& q : refs)
                dRef *= vtref::Magnitude(q, probes[p], dwRate);
            EXPECT_NEAR(vtref::DB(std::abs(m.ch[0][p])), vtref::DB(dRef), 0.01) << dwRate << " at " << probes[p];
            EXPECT_NEAR(vtref::DB(std::abs(m.ch[1][p])), vtref::DB(dRef), 0.01) << dwRate << " at " << probes[p];
        }
    }
}

TEST(ToneRemoverSound, NarrowNotchesKeepTheirDepth)
{
    // A 0.0144-octave cut of 37.6 dB at 60 Hz: in single precision it comes out near 29 dB at 96 kHz.
    for (uint32_t dwRate : {44100u, 48000u, 96000u})
    {
        // Cut 0 is −40 dB, shrunk once to −37.6, and harmonics 0 gives a single section.
        auto f = Make(0.2303f, 0.0849f, 0.0f, 0.0f, dwRate);
        const double h = vtref::Frequency(0.2303, kSpan);
        // The measurement covers a whole number of periods of h, about three seconds (180 periods
        // near 60 Hz), so the sine's level reads cleanly.
        const double dPeriods = std::floor(3.0 * h);
        const uint32_t dwMeasure = static_cast<uint32_t>(std::lround(dPeriods * dwRate / h));
        const double dGot = vtref::MeasureSine(*f, h, dwRate, 12 * dwRate, dwMeasure);
        EXPECT_NEAR(vtref::DB(dGot), -37.6, 0.2) << dwRate;
    }
}

TEST(ToneRemoverSound, NeutralSettingsPassTheSignal)
{
    // Cut 0.5 is 0 dB in every section; width 0 makes every section an identity.
    for (auto [fWidth, fCut] : {std::pair{0.3f, 0.5f}, std::pair{0.0f, 0.1f}})
    {
        // Harmonics 1 gives 20 sections, so all of them must pass the signal within 1e-6.
        auto f = Make(0.3f, fWidth, fCut, 1.0f);
        std::vector<float> l = Noise(2000, 3), r = Noise(2000, 4);
        std::vector<float> l0 = l, r0 = r;
        float* ap[2] = {l.data(), r.data()};
        f->ProcessBlock(ap, ap, 2000, false);
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_NEAR(l[i], l0[i], 1e-6) << i;
            ASSERT_NEAR(r[i], r0[i], 1e-6) << i;
        }
    }
}

// ---- guards and history --------------------------------------------------------------------------

TEST(ToneRemoverGuard, ATrippedSectionRestartsFromSilence)
{
    // Section 0 gives 150 for a unit input and carries its input on through b1.
    auto f = Make(0.1f, 0.1f, 0.5f, 0.06f);
    // Harmonics 0.06 gives 1 + truncation of 1.14 = 2 sections.
    ASSERT_EQ(f->GetSectionCount(), 2u);
    // Section 0 computes 150·x + x1 and section 1 computes x + 0.5·x1; the guard bound is 100, per
    // the next test.
    f->Taps(0) = {150.0, 1.0, 0.0, 0.0, 0.0};
    f->Taps(1) = {1.0, 0.5, 0.0, 0.0, 0.0};
    std::vector<float> l = {1.0f, 0.0f, 0.0f, 0.4f}, r = l;
    float* ap[2] = {l.data(), r.data()};
    f->ProcessBlock(ap, ap, 4, false);
    // Sample 0 trips section 0: it gives 0, so section 1 gets 0. Sample 1: section 0 has forgotten
    // its input, so it gives 0 again. Sample 3: 60 passes section 0, and section 1 passes it on.
    const std::vector<float> expected = {0.0f, 0.0f, 0.0f, 60.0f};
    EXPECT_EQ(l, expected);
    EXPECT_EQ(r, expected);
    for (int c = 0; c < 2; ++c)
    {
        // After the last sample section 0 holds 0.4 as its input and 60 as its output, and the
        // restart's cleared values have moved on.
        EXPECT_EQ(f->State(c, 0).x1, static_cast<double>(0.4f));
        EXPECT_EQ(f->State(c, 0).x2, 0.0);
        EXPECT_EQ(f->State(c, 0).y1, 150.0 * static_cast<double>(0.4f));
    }
}

TEST(ToneRemoverGuard, OutputGuardsOnTheEdges)
{
    const double kMax = std::numeric_limits<double>::max();
    // Per the cases, |y| up to 100 passes. Beyond 100 the section restarts and forgets its input
    // as well. Overflow to infinity gives 0 but keeps the input. A result below the smallest
    // normal float gives 0 and keeps the input.
    struct Case
    {
        const char* pszName;
        double b0;
        float x;
        float y;
        double x1After, y1After;
    } cases[] = {
        {"100 passes", 100.0, 1.0f, 100.0f, 1.0, 100.0},
        {"-100 passes", 100.0, -1.0f, -100.0f, -1.0, -100.0},
        {"beyond 100 restarts", 100.5, 1.0f, 0.0f, 0.0, 0.0},
        {"overflow gives 0 and keeps the input", kMax, 4.0f, 0.0f, 4.0, 0.0},
        {"below the smallest normal float gives 0", 1e-30, 1e-10f, 0.0f, static_cast<double>(1e-10f), 0.0},
    };
    for (const Case& c : cases)
    {
        auto f = Make(0.1f, 0.1f, 0.5f, 0.0f);
        f->Taps(0) = {c.b0, 0.0, 0.0, 0.0, 0.0};
        float l = c.x;
        // Only channel 0: the null channel 1 must not be touched.
        float* ap[2] = {&l, nullptr};
        f->ProcessBlock(ap, ap, 1, false);
        EXPECT_EQ(l, c.y) << c.pszName;
        EXPECT_EQ(f->State(0, 0).x1, c.x1After) << c.pszName;
        EXPECT_EQ(f->State(0, 0).y1, c.y1After) << c.pszName;
    }
}

TEST(ToneRemoverGuard, SectionsComingBackStartFromSilence)
{
    auto f = Make(0.3f, 0.2f, 0.1f, 0.134f);
    ASSERT_EQ(f->GetSectionCount(), 3u);
    std::vector<float> l = Noise(500, 5), r = Noise(500, 6);
    float* ap[2] = {l.data(), r.data()};
    f->ProcessBlock(ap, ap, 500, false);
    // Section 2 has run and holds a history, so the zeros checked below come from resetting it.
    ASSERT_NE(f->State(0, 2).y1, 0.0);

    // Harmonics 0 leaves one section: sections 1 and 2 sit idle through this block.
    f->SetParameter(T::kHarmonics, 0.0f);
    f->ProcessBlock(ap, ap, 500, false);
    f->SetParameter(T::kHarmonics, 0.134f);
    for (int c = 0; c < 2; ++c)
        for (int k = 1; k < 3; ++k)
        {
            const _ToneState& s = f->State(c, k);
            EXPECT_TRUE(s.x1 == 0.0 && s.x2 == 0.0 && s.y1 == 0.0 && s.y2 == 0.0) << c << " " << k;
        }
    // Section 0 was in use throughout and keeps its history.
    EXPECT_NE(f->State(0, 0).y1, 0.0);
}

// ---- block processing ---------------------------------------------------------------------------

TEST(ToneRemoverBlock, BlocksInPlaceAccumulateAndMissingChannels)
{
    const uint32_t n = 1000;
    const std::vector<float> in0 = Noise(n, 7), in1 = Noise(n, 8);

    // Sample by sample gives what whole blocks give.
    auto whole = Make(0.4f, 0.3f, 0.15f, 0.3f);
    auto single = Make(0.4f, 0.3f, 0.15f, 0.3f);
    std::vector<float> w0 = in0, w1 = in1, s0 = in0, s1 = in1;
    float* apW[2] = {w0.data(), w1.data()};
    whole->ProcessBlock(apW, apW, n, false);
    for (uint32_t i = 0; i < n; ++i)
    {
        float* apS[2] = {&s0[i], &s1[i]};
        single->ProcessBlock(apS, apS, 1, false);
    }
    EXPECT_EQ(w0, s0);
    EXPECT_EQ(w1, s1);

    // From separate buffers, and accumulating.
    auto sep = Make(0.4f, 0.3f, 0.15f, 0.3f);
    std::vector<float> o0(n, 0.5f), o1(n, -0.5f);
    float* apIn[2] = {const_cast<float*>(in0.data()), const_cast<float*>(in1.data())};
    float* apOut[2] = {o0.data(), o1.data()};
    // Accumulating adds the filtered input to what the output held, so each sample is the initial
    // fill plus the in-place result.
    sep->ProcessBlock(apIn, apOut, n, true);
    for (uint32_t i = 0; i < n; ++i)
    {
        ASSERT_EQ(o0[i], 0.5f + w0[i]);
        ASSERT_EQ(o1[i], -0.5f + w1[i]);
    }

    // A missing channel is skipped; the other runs as alone.
    auto half = Make(0.4f, 0.3f, 0.15f, 0.3f);
    std::vector<float> h1 = in1, untouched(n, 3.0f);
    // Channel 0's input is null, so its output keeps the 3s and channel 1 is filtered as if alone.
    float* apHalfIn[2] = {nullptr, h1.data()};
    float* apHalfOut[2] = {untouched.data(), h1.data()};
    half->ProcessBlock(apHalfIn, apHalfOut, n, false);
    EXPECT_EQ(h1, w1);
    EXPECT_EQ(untouched, std::vector<float>(n, 3.0f));
    // Null channel arrays still report success.
    EXPECT_TRUE(half->ProcessBlock(nullptr, nullptr, n, false));
}

TEST(ToneRemoverBlock, ChannelOneReadingChannelZerosOutputSeesItFiltered)
{
    const uint32_t n = 200;
    auto f = Make(0.4f, 0.3f, 0.15f, 0.1f);
    auto g = Make(0.4f, 0.3f, 0.15f, 0.1f);
    std::vector<float> a = Noise(n, 9), b(n);
    std::vector<float> once = a;
    float* apIn[2] = {a.data(), b.data()};
    // Cross-wired: channel 0 reads a and writes b, channel 1 reads b and writes a. The
    // expectations require channel 0 to finish the block first, so channel 1 reads b already
    // filtered and a is overwritten only after channel 0 has read it.
    float* apOut[2] = {b.data(), a.data()};
    f->ProcessBlock(apIn, apOut, n, false);
    float* ap1[2] = {once.data(), nullptr};
    g->ProcessBlock(ap1, ap1, n, false);
    std::vector<float> twice = once;
    float* ap2[2] = {nullptr, twice.data()};
    // g's channel 1 has not run yet, so this second pass starts from silence, as channel 1 of f
    // did.
    g->ProcessBlock(ap2, ap2, n, false);
    EXPECT_EQ(b, once);
    EXPECT_EQ(a, twice);
}

TEST(ToneRemoverBlock, BothChannelsTogetherSoundAsEachChannelAlone)
{
    // With both channels the sections go as one pipeline (in groups, at every width the machine
    // has); each channel alone goes section after section. The bits must agree, through restarts
    // of sections driven past their bound, in place and accumulating, across block sizes.
    struct Case
    {
        const char* pszName;
        float fFreq, fWidth, fCut, fHarmonics;
    } cases[] = {
        {"two sections", 0.231f, 0.0849f, 0.097f, 0.06f},
        {"three, the Tone Eliminator's first preset", 0.231f, 0.0849f, 0.097f, 0.134f},
        {"ten boosted hard", 0.3f, 0.02f, 1.0f, 0.5f},
        {"twenty", 0.15f, 0.2f, 0.2f, 1.0f},
    };
    std::vector<float> x = Noise(5000, 31);
    // Samples 2000 to 2399 are raised 150-fold to drive sections past the guard and make them
    // restart.
    for (size_t i = 2000; i < 2400; ++i)
        x[i] *= 150.0f;
    for (VTVectorWidth eWidth : {VTVectorWidth::kBaseline, VTVectorWidth::kAVX2, VTVectorWidth::kAVX512})
    {
        // Widths the machine cannot run are skipped.
        if (!VTForcePipelineWidth(eWidth))
            continue;
        SCOPED_TRACE(static_cast<int>(eWidth));
        for (const Case& c : cases)
            for (uint32_t dwBlock : {1u, 7u, 256u, 257u, 1000u, 4096u})
                for (bool bAccumulate : {false, true})
                {
                    SCOPED_TRACE(std::string(c.pszName) + ", blocks of " + std::to_string(dwBlock) +
                                 (bAccumulate ? ", accumulating" : ", in place"));
                    auto both = Make(c.fFreq, c.fWidth, c.fCut, c.fHarmonics);
                    auto left = Make(c.fFreq, c.fWidth, c.fCut, c.fHarmonics);
                    auto right = Make(c.fFreq, c.fWidth, c.fCut, c.fHarmonics);
                    // Output buffers start as the signals; in keeps unchanged copies for the
                    // accumulating inputs.
                    std::vector<float> outBoth[2] = {x, Noise(5000, 32)}, outLeft = outBoth[0], outRight = outBoth[1];
                    const std::vector<float> in[2] = {outBoth[0], outBoth[1]};
                    for (size_t done = 0; done < x.size(); done += dwBlock)
                    {
                        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(dwBlock, x.size() - done));
                        // In place reads the output buffers; accumulating adds to them from the inputs.
                        float* apIn[2] = {bAccumulate ? const_cast<float*>(in[0].data()) + done : outBoth[0].data() + done,
                                          bAccumulate ? const_cast<float*>(in[1].data()) + done : outBoth[1].data() + done};
                        float* apOut[2] = {outBoth[0].data() + done, outBoth[1].data() + done};
                        both->ProcessBlock(apIn, apOut, n, bAccumulate);
                        float* apInLeft[2] = {bAccumulate ? const_cast<float*>(in[0].data()) + done : outLeft.data() + done, nullptr};
                        float* apOutLeft[2] = {outLeft.data() + done, nullptr};
                        left->ProcessBlock(apInLeft, apOutLeft, n, bAccumulate);
                        float* apInRight[2] = {nullptr, bAccumulate ? const_cast<float*>(in[1].data()) + done : outRight.data() + done};
                        float* apOutRight[2] = {nullptr, outRight.data() + done};
                        right->ProcessBlock(apInRight, apOutRight, n, bAccumulate);
                    }
                    EXPECT_EQ(std::memcmp(outBoth[0].data(), outLeft.data(), sizeof(float) * x.size()), 0);
                    EXPECT_EQ(std::memcmp(outBoth[1].data(), outRight.data(), sizeof(float) * x.size()), 0);
                }
    }
    // Lets the width be chosen automatically again for later tests.
    VTUnforcePipelineWidth();
}

TEST(ToneRemoverBlock, ResetCloneRateAndAllocation)
{
    auto f = Make(0.3f, 0.2f, 0.1f, 0.5f, 44100);
    std::vector<float> l = Noise(512, 10), r = Noise(512, 11);
    float* ap[2] = {l.data(), r.data()};
    {
        // Counts heap allocations in this scope; processing, in place or accumulating, is expected
        // to make none.
        vttest::CAllocationScope scope;
        for (int i = 0; i < 8; ++i)
            f->ProcessBlock(ap, ap, 512, i % 2 == 0);
        EXPECT_EQ(scope.Count(), 0u);
    }

    // Clone returns a new object owned here; it keeps the rate and copies the sections.
    std::unique_ptr<CToneRemove> clone(static_cast<CToneRemove*>(f->Clone()));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetSampleRate(), 44100u);
    EXPECT_EQ(clone->GetSectionCount(), f->GetSectionCount());
    for (uint32_t k = 0; k < f->GetSectionCount(); ++k)
        EXPECT_EQ(std::memcmp(&clone->GetSection(k), &f->Taps(k), sizeof(_ToneTaps)), 0);

    EXPECT_TRUE(f->Reset());
    // Reset clears the histories of all 20 section slots on both channels, not only the 10 in use.
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 20; ++k)
            EXPECT_EQ(f->State(c, k).y1, 0.0);

    const _ToneTaps before = f->Taps(0);
    // A rate of 0 is ignored: after ActivatePreset the coefficients are still bit-identical to
    // those designed for 44.1 kHz.
    f->SetSampleRate(0);
    f->ActivatePreset();
    EXPECT_EQ(std::memcmp(&before, &f->Taps(0), sizeof before), 0);
}

}
