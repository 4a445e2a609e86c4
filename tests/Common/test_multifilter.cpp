/*
 * Checks CMultiFilter, a stereo biquad whose cutoff an LFO sweeps through a table of 16 designed
 * entries. CTestMulti exposes the sweep, the working coefficients and the filter state. SeededRand
 * puts a repeatable generator behind the random hook for the Random shape. Make sets the sample
 * rate and parameters, then resets. The tests compare table entries with reference cookbook
 * designs and trace how the working coefficients interpolate along the sweep phase. They also
 * cover mixing, missing channels, non-finite input, phase rewinding, cloning and allocation-free
 * processing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Common/dsp_testing.h"
#include "Common/multifilter.h"
#include "support/alloc_counter.h"
#include "support/dsp_reference.h"
#include "support/stereo.h"

namespace
{

using vttest::Display;
using vttest::Noise;
using vttest::Stereo;

// Passed with a normalised frequency value to vtref::Frequency to get the expected centre
// frequency in Hz.
constexpr double kSpan = 2398.8005;
using M = CMultiFilter;

// Only accessors are added, with no state. The returned references alias the filter's own members,
// so tests can read them during a run or overwrite them to place the sweep.
class CTestMulti : public CMultiFilter
{
public:
    CLFOSweep& Sweep() { return m_Sweep; }
    _FilterTaps& Cur(int c) { return m_CurTaps[c]; }
    _FilterState& State(int c) { return m_State[c]; }
};

// A seeded generator behind the random hook, counting its draws.
struct SeededRand
{
    // The seed and counter are static and shared by every instance. Each construction resets them,
    // and the destructor puts back the hook it replaced, so instances must end in reverse order of
    // creation.
    static inline uint32_t s_seed = 1;
    static inline int s_draws = 0;
    static int Draw()
    {
        ++s_draws;
        // A linear congruential step that wraps modulo 2^32 through unsigned overflow; bits 8 to
        // 22 give a result from 0 to 32767.
        s_seed = s_seed * 1103515245u + 12345u;
        return static_cast<int>((s_seed >> 8) & 0x7fff);
    }
    explicit SeededRand(uint32_t seed)
    {
        s_seed = seed;
        s_draws = 0;
        m_old = VTSetRandHook(&Draw);
    }
    ~SeededRand() { VTSetRandHook(m_old); }
    VTRandFunc m_old;
};

std::unique_ptr<CTestMulti> Make(std::initializer_list<std::pair<int, float>> values, uint32_t dwRate = 48000)
{
    auto f = std::make_unique<CTestMulti>();
    f->SetSampleRate(dwRate);
    for (auto [i, v] : values)
        f->SetParameter(i, v);
    // Reset comes after the parameters, so the sweep and filter history start from the values just
    // set.
    f->Reset();
    return f;
}

// Both channels through f in place, in blocks of 512; returns the outputs.
Stereo Played(CFilter& f, std::vector<float> l, std::vector<float> r)
{
    // The vectors are taken by value, so the caller's input is not changed even though processing
    // runs in place.
    return vttest::RunInPlace(f, Stereo(std::move(l), std::move(r)), 512);
}

// Gives the expected offset of table entry i before magnitude scaling. Shape 0 is one sine cycle.
// Shape 1 is a triangle reaching 1 at i = 4 and -1 at i = 12, then -0.25 at i = 15. Shape 3 is +1
// for the first eight entries. The ramp runs from -1 at i = 0 to 0.875 at i = 15.
double ExpectedOffset(int shape, int i)
{
    switch (shape)
    {
    case 0:
        return std::sin(2.0 * vtref::kPi * i / 16.0);
    case 1:
        return i <= 4 ? i / 4.0 : i <= 12 ? 2.0 - i / 4.0 : i / 4.0 - 4.0;
    case 3:
        return i < 8 ? 1.0 : -1.0;
    default:
        return i / 8.0 - 1.0;
    }
}

// ---- identity and texts ---------------------------------------------------------------------------

TEST(MultiFilterObject, IdentityNamesAndInitialValues)
{
    CMultiFilter f;
    // For each of the nine parameters this checks name, label and initial value, in index order.
    vttest::ExpectIdentity(f, "Multi Filter", VTFourCC("VTmf"),
                           {{"Filter", "", 0.0f},
                            {"Frequency", "Hz", 0.6f},
                            {"Q", "", 0.5f},
                            {"Gain", "dB", 0.5f},
                            {"LFO", "", 0.0f},
                            {"Rate", "Hz", 0.5f},
                            {"Magnitude", "dB", 0.0f},
                            {"Phase", "Degrees", 0.5f},
                            {"Mix", "Wet / Dry", 1.0f}});
}

TEST(MultiFilterObject, Displays)
{
    struct Case
    {
        int32_t lParam;
        float v;
        const char* psz;
    } cases[] = {
        {M::kFilter, 0.0f, "Low P"},     {M::kFilter, 0.125f, "Low P"},   {M::kFilter, 0.126f, "High P"},
        {M::kFilter, 0.3f, "Band P"},    {M::kFilter, 0.4f, "Notch"},     {M::kFilter, 0.55f, "All P"},
        {M::kFilter, 0.7f, "EQ"},        {M::kFilter, 0.8f, "Low Sh"},    {M::kFilter, 1.0f, "High Sh"},
        {M::kFilter, -0.2f, "???"},      {M::kFrequency, 0.0f, "10"},     {M::kFrequency, 0.5f, "489"},
        {M::kFrequency, 1.0f, "24000"},  {M::kQ, 0.5f, "1.00"},           {M::kQ, 1.0f, "32.00"},
        {M::kGain, 0.0f, "-40.00"},      {M::kGain, 0.75f, "20.00"},      {M::kLFO, 0.0f, "Sine"},
        {M::kLFO, 0.25f, "Triangle"},    {M::kLFO, 0.5f, "Saw"},          {M::kLFO, 0.7f, "Square"},
        {M::kLFO, 1.0f, "Random"},       {M::kLFO, 1.5f, "???"},          {M::kLFO, -0.3f, "???"},
        {M::kRate, 0.0f, "0.02"},        {M::kRate, 0.5f, "0.63"},        {M::kRate, 1.0f, "20.00"},
        {M::kMagnitude, 0.851f, "85.10"}, {M::kPhase, 0.5f, "180.00"},    {M::kPhase, 1.0f, "360.00"},
        {M::kMix, 0.0f, "-100"},         {M::kMix, 0.5f, "0"},            {M::kMix, 1.0f, "100"},
    };
    for (const Case& c : cases)
    {
        CMultiFilter f;
        f.SetParameter(c.lParam, c.v);
        EXPECT_EQ(Display(f, c.lParam), c.psz) << c.lParam << " at " << c.v;
    }
}

// ---- the sweep table ------------------------------------------------------------------------------

TEST(MultiFilterTable, EachShapeFillsItsOffsetsFrequenciesAndCoefficients)
{
    // Five shape values, two magnitudes and two sample rates give 20 tables. LFO 0.5 and 1.0 both
    // fill ramp offsets; only 1.0 also sets m_bRandom.
    struct Case
    {
        float fLFO;
        int shape;
        bool bRandom;
    } shapes[] = {{0.0f, 0, false}, {0.25f, 1, false}, {0.5f, 2, false}, {0.7f, 3, false}, {1.0f, 2, true}};
    for (const Case& c : shapes)
        for (float fMagnitude : {1.0f, 0.6f})
            for (uint32_t dwRate : {44100u, 96000u})
            {
                SCOPED_TRACE(testing::Message() << "LFO " << c.fLFO << " magnitude " << fMagnitude << " rate " << dwRate);
                auto f = Make({{M::kFilter, 0.3f}, {M::kFrequency, 0.75f}, {M::kQ, 0.6f}, {M::kLFO, c.fLFO}, {M::kMagnitude, fMagnitude}},
                              dwRate);
                const CLFOSweep& s = f->GetSweep();
                EXPECT_EQ(s.m_bRandom, c.bRandom);
                const double f0 = vtref::Frequency(0.75, kSpan);
                for (int i = 0; i < 16; ++i)
                {
                    SCOPED_TRACE(i);
                    const double dOffset = ExpectedOffset(c.shape, i) * fMagnitude;
                    EXPECT_NEAR(s.m_Taps[i].fOffset, dOffset, 1e-6);
                    // Each entry's frequency is centre·8^offset, so an offset of ±1 spans three
                    // octaves. The result is capped at rate/2.01, for example 44100/2.01 ≈ 21940.3
                    // Hz.
                    const double dFreq = std::min(f0 * std::pow(8.0, dOffset), dwRate / 2.01);
                    EXPECT_NEAR(s.m_Taps[i].fFreq, dFreq, dFreq * 2e-6);
                    // Filter 0.3 computes a band pass (truncation of 2.4).
                    const vtref::Biquad ref = vtref::Cookbook(vtref::BandPass, dFreq, vtref::QOf(0.6), 0.0, dwRate);
                    EXPECT_NEAR(s.m_Taps[i].b0, ref.b0, 1e-5);
                    EXPECT_NEAR(s.m_Taps[i].a1, ref.a1, 1e-5);
                    EXPECT_NEAR(s.m_Taps[i].a2, ref.a2, 1e-5);
                }
            }
}

TEST(MultiFilterTable, ShapesBeyondTheRangeAreHeldAtTheNearest)
{
    // A value past Random sweeps as Random; one below Sine as Sine; activating again changes nothing.
    auto high = Make({{M::kLFO, 1.5f}, {M::kMagnitude, 0.5f}});
    auto low = Make({{M::kLFO, -0.4f}, {M::kMagnitude, 0.5f}});
    // The second pass runs after ActivatePreset, showing that re-activation keeps the clamped
    // shape.
    for (int pass = 0; pass < 2; ++pass)
    {
        EXPECT_TRUE(high->GetSweep().m_bRandom);
        EXPECT_FALSE(low->GetSweep().m_bRandom);
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_NEAR(high->GetSweep().m_Taps[i].fOffset, ExpectedOffset(2, i) * 0.5, 1e-6);
            EXPECT_NEAR(low->GetSweep().m_Taps[i].fOffset, ExpectedOffset(0, i) * 0.5, 1e-6);
        }
        high->ActivatePreset();
        low->ActivatePreset();
    }
}

TEST(MultiFilterTable, CoefficientTypeTruncatesWithoutTheDisplaysFactor)
{
    struct Case
    {
        // The design type is the truncation of value·8, held at the last type. So 0.125 gives 1, a
        // high pass, 0.875 gives 7, a high shelf, and 1.0 gives 8, held at high shelf. The
        // displays show something else for the first two.
        float v;
        vtref::Type type;
        const char* pszDisplay;
    } cases[] = {{0.125f, vtref::HighPass, "Low P"}, {1.0f, vtref::HighShelf, "High Sh"},
                 {0.875f, vtref::HighShelf, "Low Sh"}, {0.0f, vtref::LowPass, "Low P"}};
    for (const Case& c : cases)
    {
        auto f = Make({{M::kFilter, c.v}, {M::kGain, 0.7f}});
        const double f0 = vtref::Frequency(0.6, kSpan);
        // Q 1.0 is the default Q value's display. With magnitude at its default of 0 every entry
        // equals the centre design, so entry 5 stands for them all.
        const vtref::Biquad ref = vtref::Cookbook(c.type, f0, 1.0, vtref::GainDBOf(0.7), 48000.0);
        // The tolerance is relative for coefficients larger than 1, which shelves with 14 dB of
        // gain can reach.
        EXPECT_NEAR(f->GetSweep().m_Taps[5].b0, ref.b0, 1e-5 * std::max(1.0, std::fabs(ref.b0))) << c.v;
        EXPECT_NEAR(f->GetSweep().m_Taps[5].b1, ref.b1, 1e-5 * std::max(1.0, std::fabs(ref.b1))) << c.v;
        EXPECT_EQ(Display(*f, M::kFilter), c.pszDisplay);
    }
}

// ---- processing ---------------------------------------------------------------------------------

TEST(MultiFilterSweep, WithoutMagnitudeTheFilterStandsAtTheCentre)
{
    for (uint32_t dwRate : {44100u, 48000u})
        for (float fType : {0.0f, 0.15f, 0.55f, 0.9f})
        {
            // Magnitude stays at its default of 0, so the sweep, however fast, leaves the filter
            // at the centre design.
            auto f = Make({{M::kFilter, fType}, {M::kFrequency, 0.55f}, {M::kQ, 0.55f}, {M::kGain, 0.8f}, {M::kRate, 0.9f}}, dwRate);
            const double f0 = vtref::Frequency(0.55, kSpan);
            // The type index is fType·8 truncated: 0.15 gives 1, 0.55 gives 4 and 0.9 gives 7.
            const vtref::Biquad ref = vtref::Cookbook(static_cast<vtref::Type>(static_cast<int>(fType * 8)), f0,
                                                      vtref::QOf(0.55), vtref::GainDBOf(0.8), dwRate);
            std::vector<double> probes = {100.0, f0 * 0.7, f0, f0 * 1.5, 8000.0};
            vtref::Measured m = vtref::MeasureImpulse(*f, probes, dwRate, 16384);
            for (size_t k = 0; k < probes.size(); ++k)
            {
                const double dRef = vtref::Magnitude(ref, probes[k], dwRate);
                EXPECT_NEAR(std::abs(m.ch[0][k]), dRef, 2e-3 * dRef + 1e-4) << fType << " at " << probes[k];
                // With every entry equal the two channels cannot differ, whatever the default
                // phase offset.
                EXPECT_EQ(m.ch[0][k], m.ch[1][k]);
            }
        }
}

TEST(MultiFilterSweep, WorkingCoefficientsFollowThePhaseAndChannelOneLeads)
{
    struct Case
    {
        // lead is how many entries channel 1 runs ahead. A phase of 0.5 gives 8, 0.25 gives 4 and
        // 0.99 gives 15, while 1.0 wraps to 0 because the index is masked with 15.
        float fLFO, fPhase;
        int lead;
    } cases[] = {{0.0f, 0.5f, 8}, {0.25f, 0.25f, 4}, {0.7f, 1.0f, 0}, {0.5f, 0.0f, 0}, {0.0f, 0.99f, 15}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "LFO " << c.fLFO << " phase " << c.fPhase);
        auto f = Make({{M::kFilter, 0.2f}, {M::kLFO, c.fLFO}, {M::kRate, 1.0f}, {M::kMagnitude, 0.9f}, {M::kPhase, c.fPhase}});
        const CLFOSweep& s = f->GetSweep();
        // Rate 1 is 20 Hz: 320 positions a second.
        EXPECT_EQ(s.m_dPhaseInc, static_cast<double>(20.0f * 16.0f / 48000.0f));
        // dPhase mirrors the sweep phase. Its integer part picks entry a, the next entry is b, and
        // the fraction t blends between them.
        double dPhase = 0.0;
        std::vector<float> x = Noise(400, 21);
        for (uint32_t i = 0; i < x.size(); ++i)
        {
            float l = x[i], r = x[i];
            float* ap[2] = {&l, &r};
            f->ProcessBlock(ap, ap, 1, false);
            dPhase += s.m_dPhaseInc;
            const int n = static_cast<int>(dPhase);
            const float t = static_cast<float>(dPhase - n);
            for (int ch = 0; ch < 2; ++ch)
            {
                const _FilterTaps& a = s.m_Taps[(n + ch * c.lead) & 15];
                const _FilterTaps& b = s.m_Taps[(n + ch * c.lead + 1) & 15];
                // Where two neighbouring entries share an offset, as on the square's plateaus,
                // entry a is used unblended, so the comparison can be exact.
                const float b0 = a.fOffset == b.fOffset ? a.b0 : a.b0 + (b.b0 - a.b0) * t;
                const float a1 = a.fOffset == b.fOffset ? a.a1 : a.a1 + (b.a1 - a.a1) * t;
                ASSERT_EQ(f->Cur(ch).b0, b0) << "sample " << i << " channel " << ch;
                ASSERT_EQ(f->Cur(ch).a1, a1) << "sample " << i << " channel " << ch;
            }
            // With no lead both channels use the same coefficients on the same input, so their
            // outputs must match bit for bit.
            if (c.lead == 0)
            {
                ASSERT_EQ(l, r);
            }
        }
    }
}

TEST(MultiFilterSweep, SquareSweepsBetweenTwoFrequencies)
{
    // At magnitude 1 the square's offsets of +1 and -1 put the first eight entries at f0·8 and the
    // rest at f0/8.
    auto f = Make({{M::kLFO, 0.7f}, {M::kMagnitude, 1.0f}, {M::kFrequency, 0.5f}});
    const CLFOSweep& s = f->GetSweep();
    const double f0 = vtref::Frequency(0.5, kSpan);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(s.m_Taps[i].fFreq, i < 8 ? f0 * 8 : f0 / 8, f0 * 1e-5);
}

TEST(MultiFilterSweep, MixBlendsFilteredAndDrySignal)
{
    const std::vector<float> x = Noise(2000, 22);
    auto dry = Make({{M::kLFO, 0.3f}, {M::kMagnitude, 1.0f}, {M::kMix, 0.0f}});
    auto wet = Make({{M::kLFO, 0.3f}, {M::kMagnitude, 1.0f}, {M::kMix, 1.0f}});
    const Stereo rDry = Played(*dry, x, x);
    const Stereo rWet = Played(*wet, x, x);
    // Mix 0 returns the input unchanged, to the bit.
    EXPECT_EQ(rDry.ch[0], x);
    EXPECT_NE(rWet.ch[0], x);
    // The history ran on behind the dry signal: turned wet, the two filters agree.
    dry->SetParameter(M::kMix, 1.0f);
    const std::vector<float> y = Noise(500, 23);
    const Stereo a = Played(*dry, y, y);
    const Stereo b = Played(*wet, y, y);
    EXPECT_EQ(a.ch[0], b.ch[0]);

    auto half = Make({{M::kLFO, 0.3f}, {M::kMagnitude, 1.0f}, {M::kMix, 0.5f}});
    auto full = Make({{M::kLFO, 0.3f}, {M::kMagnitude, 1.0f}, {M::kMix, 1.0f}});
    const Stereo h = Played(*half, x, x);
    const Stereo w = Played(*full, x, x);
    // Half mix must equal half the fully wet output plus half the input, exactly.
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(h.ch[0][i], 0.5f * w.ch[0][i] + 0.5f * x[i]);
}

TEST(MultiFilterSweep, MissingChannelsAndAccumulation)
{
    const uint32_t n = 64;
    std::vector<float> in0 = Noise(n, 24), in1 = Noise(n, 25);
    std::vector<float> out0(n, 7.0f), out1(n, 9.0f);

    // A missing first channel leaves both outputs alone.
    auto f = Make({{M::kMagnitude, 0.5f}});
    float* apNoLeft[2] = {nullptr, in1.data()};
    float* apOut[2] = {out0.data(), out1.data()};
    f->ProcessBlock(apNoLeft, apOut, n, false);
    EXPECT_EQ(out0, std::vector<float>(n, 7.0f));
    EXPECT_EQ(out1, std::vector<float>(n, 9.0f));

    // A missing second channel: the first is processed, the second left alone.
    auto g = Make({{M::kMagnitude, 0.5f}});
    auto ref = Make({{M::kMagnitude, 0.5f}});
    float* apIn[2] = {in0.data(), in1.data()};
    float* apHalf[2] = {out0.data(), nullptr};
    g->ProcessBlock(apIn, apHalf, n, false);
    const Stereo r = Played(*ref, in0, in1);
    EXPECT_EQ(out0, r.ch[0]);
    EXPECT_EQ(out1, std::vector<float>(n, 9.0f));

    // Accumulating adds the mixed result.
    auto h = Make({{M::kMagnitude, 0.5f}, {M::kMix, 0.7f}});
    auto href = Make({{M::kMagnitude, 0.5f}, {M::kMix, 0.7f}});
    std::vector<float> acc0(n, 0.25f), acc1(n, -0.25f);
    float* apAcc[2] = {acc0.data(), acc1.data()};
    h->ProcessBlock(apIn, apAcc, n, true);
    const Stereo hr = Played(*href, in0, in1);
    for (uint32_t i = 0; i < n; ++i)
    {
        EXPECT_EQ(acc0[i], 0.25f + hr.ch[0][i]);
        EXPECT_EQ(acc1[i], -0.25f + hr.ch[1][i]);
    }
    // Null input and output arrays together still report success.
    EXPECT_TRUE(h->ProcessBlock(nullptr, nullptr, n, false));
}

TEST(MultiFilterSweep, NonFiniteInputCountsAsSilence)
{
    const float kInf = std::numeric_limits<float>::infinity();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    for (float fMix : {1.0f, 0.5f})
        for (float fBad : {kInf, -kInf, kNaN})
        {
            // One sample set to an infinity or NaN must give output bit-identical to a zero at
            // that place, both fully wet and at half mix.
            std::vector<float> x = Noise(300, 26), xBad = x;
            x[100] = 0.0f;
            xBad[100] = fBad;
            auto a = Make({{M::kMagnitude, 0.8f}, {M::kMix, fMix}});
            auto b = Make({{M::kMagnitude, 0.8f}, {M::kMix, fMix}});
            const Stereo ra = Played(*a, x, x);
            const Stereo rb = Played(*b, xBad, xBad);
            EXPECT_EQ(ra.ch[0], rb.ch[0]) << fBad << " mix " << fMix;
        }
}

TEST(MultiFilterSweep, RandomShapeGlidesBetweenSeededChoices)
{
    SeededRand seeded(77);
    auto f = Make({{M::kLFO, 1.0f}, {M::kMagnitude, 1.0f}, {M::kRate, 1.0f}, {M::kFilter, 0.2f}});
    CLFOSweep& s = f->Sweep();
    // The construction's and Make's Reset each drew two numbers.
    EXPECT_EQ(SeededRand::s_draws, 4);
    int32_t lTo[2] = {s.m_lTo[0], s.m_lTo[1]};
    // Both glides start from entry 0.
    EXPECT_EQ(s.m_lFrom[0], 0);
    EXPECT_EQ(s.m_lFrom[1], 0);

    // Predict the draws with the same generator.
    uint32_t predict = SeededRand::s_seed;
    auto Next = [&predict]() {
        predict = predict * 1103515245u + 12345u;
        return static_cast<int32_t>(((predict >> 8) & 0x7fff) % 16);
    };

    double dPhase = 0.0, dGlide = 0.0;
    int32_t lStep = 0, lCountdown = 0, lFrom[2] = {0, 0};
    int choices = 0;
    for (int i = 0; i < 3000; ++i)
    {
        float l = 0.1f, r = -0.1f;
        float* ap[2] = {&l, &r};
        f->ProcessBlock(ap, ap, 1, false);
        dPhase += s.m_dPhaseInc;
        const int32_t n = static_cast<int32_t>(dPhase);
        // Each time the integer phase changes the countdown drops. The first change already
        // reaches zero, since the countdown starts at 0. On reaching zero both channels move To
        // into From, draw a new To, reset the count to 16 and restart the glide at the current
        // phase.
        if (n != lStep)
        {
            if (--lCountdown <= 0)
            {
                for (int c = 0; c < 2; ++c)
                    lFrom[c] = lTo[c], lTo[c] = Next();
                lCountdown = 16;
                dGlide = dPhase;
                ++choices;
            }
            lStep = n;
        }
        ASSERT_EQ(s.m_lFrom[0], lFrom[0]) << i;
        ASSERT_EQ(s.m_lTo[0], lTo[0]) << i;
        ASSERT_EQ(s.m_lTo[1], lTo[1]) << i;
        // The glide fraction is (phase − glide start)/16, so it reaches 1 after 16 integer steps.
        const float t = static_cast<float>((dPhase - dGlide) * 0.0625);
        for (int c = 0; c < 2; ++c)
        {
            const _FilterTaps& a = s.m_Taps[lFrom[c]];
            const _FilterTaps& b = s.m_Taps[lTo[c]];
            const float b0 = a.fOffset == b.fOffset ? a.b0 : a.b0 + (b.b0 - a.b0) * t;
            ASSERT_EQ(f->Cur(c).b0, b0) << i;
        }
    }
    // 3000 samples at 20 Hz are 20 integer steps: the first choice at once, the next 16 steps on.
    EXPECT_EQ(choices, 2);
    // Each choice draws one number per channel, after the four drawn while building.
    EXPECT_EQ(SeededRand::s_draws, 4 + 2 * choices);
}

TEST(MultiFilterSweep, SeededRandomSweepsRepeat)
{
    const std::vector<float> x = Noise(20000, 27);
    std::vector<float> outs[2];
    for (auto& out : outs)
    {
        SeededRand seeded(1234);
        // The same seed and input must give identical output, so the random sweep depends only on
        // the hook's sequence.
        auto f = Make({{M::kLFO, 1.0f}, {M::kMagnitude, 0.9f}, {M::kRate, 0.8f}, {M::kQ, 0.8f}});
        const Stereo r = Played(*f, x, x);
        out = r.ch[1];
    }
    EXPECT_EQ(outs[0], outs[1]);
}

TEST(MultiFilterSweep, EntriesDesignedWhenReachedSoundAsATableDesignedAtOnce)
{
    // The table's entries are designed as the sweep reaches them; the reference has each whole table
    // designed right after its activation, and the bits must agree, through changes of the filter
    // made while the sweep runs and a rate change between activations.
    struct Case
    {
        const char* pszName;
        std::vector<std::pair<int, float>> values;
    } cases[] = {
        {"slow sine, channel 1 a quarter ahead", {{M::kLFO, 0.0f}, {M::kRate, 0.3f}, {M::kMagnitude, 0.9f}, {M::kPhase, 0.25f}}},
        {"fast saw", {{M::kLFO, 0.5f}, {M::kRate, 1.0f}, {M::kMagnitude, 1.0f}, {M::kQ, 0.8f}}},
        {"square, resonant", {{M::kLFO, 0.7f}, {M::kRate, 0.7f}, {M::kMagnitude, 0.6f}, {M::kQ, 0.95f}}},
        {"random", {{M::kLFO, 1.0f}, {M::kRate, 0.8f}, {M::kMagnitude, 0.9f}, {M::kFilter, 0.3f}}},
    };
    const std::vector<float> x = Noise(6000, 41);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // Inside the lambda the seed is 5 and the hook is restored on return, so both filters make
        // the same draws while being built and reset.
        auto make = [&] {
            SeededRand seeded(5);
            auto f = std::make_unique<CTestMulti>();
            for (auto [i, v] : c.values)
                f->SetParameter(i, v);
            f->Reset();
            return f;
        };
        std::unique_ptr<CTestMulti> lazy = make(), whole = make();
        // Only whole has its table designed here; lazy's table is left untouched.
        whole->GetSweep();
        std::vector<float> out[2][2];
        for (int f = 0; f < 2; ++f)
        {
            CTestMulti& rFilter = f ? *whole : *lazy;
            // The same seed, 9, for each filter's run keeps the random choices during processing
            // in step.
            SeededRand again(9);
            for (int k = 0; k < 2; ++k)
                out[f][k] = x;
            for (uint32_t done = 0, block = 0; done < x.size(); done += 100, ++block)
            {
                // Every seventh block from block 3 changes the frequency (odd blocks) or the
                // filter type (even blocks) to 0.05·(block mod 20). For example block 3 sets the
                // frequency to 0.15, and block 24 sets the filter to 0.2 and also switches to
                // 44100 Hz.
                if (block % 7 == 3)
                {
                    rFilter.SetParameter(block % 2 ? M::kFrequency : M::kFilter, 0.05f * static_cast<float>(block % 20));
                    // Only whole redesigns its full table straight after each change.
                    if (f)
                        rFilter.GetSweep();
                    if (block == 24)
                        rFilter.SetSampleRate(44100);
                }
                float* ap[2] = {out[f][0].data() + done, out[f][1].data() + done};
                rFilter.ProcessBlock(ap, ap, 100, false);
            }
        }
        // The bytes are compared, so even differences that compare equal as floats would fail.
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(std::memcmp(out[0][k].data(), out[1][k].data(), sizeof(float) * x.size()), 0) << "channel " << k;
        EXPECT_EQ(std::memcmp(lazy->GetSweep().m_Taps, whole->GetSweep().m_Taps, sizeof(lazy->GetSweep().m_Taps)), 0);
    }
}

TEST(MultiFilterSweep, ThePhaseStaysBoundedWithoutChangingTheSound)
{
    // A sweep that has run for days sounds as one at the same place of its cycle.
    const std::vector<float> x = Noise(5000, 28);
    for (float fLFO : {0.0f, 0.7f, 1.0f})
    {
        SCOPED_TRACE(fLFO);
        std::vector<float> outs[2];
        for (int k = 0; k < 2; ++k)
        {
            SeededRand seeded(99);
            auto f = Make({{M::kLFO, fLFO}, {M::kMagnitude, 1.0f}, {M::kRate, 1.0f}, {M::kPhase, 0.3f}});
            CLFOSweep& s = f->Sweep();
            // 16·65535 is a whole number of table cycles, so the second run starts far out but at
            // the same place in the cycle. Both runs are at phase 15.75, in step 15, with the
            // glide from 3.5 and the countdown at 4.
            const double dBase = k == 0 ? 0.0 : 16.0 * 65535.0;
            s.m_dPhase = dBase + 15.75;
            s.m_dGlideStart = dBase + 3.5;
            s.m_lStep = static_cast<int32_t>(dBase) + 15;
            s.m_lCountdown = 4;
            const Stereo r = Played(*f, x, x);
            outs[k] = r.ch[1];
            // Whatever the starting phase, processing must leave it below the rewind point.
            EXPECT_LT(s.m_dPhase, CLFOSweep::kRewindAt);
        }
        EXPECT_EQ(outs[0], outs[1]);
    }

    // A phase at the end of the integer range is taken back at once.
    {
        auto f = Make({{M::kLFO, 0.0f}, {M::kMagnitude, 1.0f}, {M::kRate, 1.0f}});
        // 2147483647 is the largest 32-bit integer, so the step counter is at its limit and the
        // phase must be taken back straight away.
        f->Sweep().m_dPhase = 2147483647.75;
        f->Sweep().m_lStep = 2147483647;
        const Stereo r = Played(*f, x, x);
        EXPECT_LT(f->GetSweep().m_dPhase, CLFOSweep::kRewindAt);
    }

    // Rates far beyond the range, or not a number, keep the phase in range.
    for (float fRate : {4.0f, 40.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        // Rate values of 4, 40 and NaN lie outside the normal range, yet the output must stay
        // finite and the phase must stay within [0, kRewindAt).
        auto f = Make({{M::kLFO, 0.0f}, {M::kMagnitude, 1.0f}, {M::kRate, fRate}});
        const Stereo r = Played(*f, x, x);
        EXPECT_TRUE(f->GetSweep().m_dPhase >= 0.0 && f->GetSweep().m_dPhase < CLFOSweep::kRewindAt) << fRate;
        for (float y : r.ch[0])
            ASSERT_TRUE(std::isfinite(y));
    }
}

TEST(MultiFilterObject, CloneResetAndRates)
{
    SeededRand seeded(5);
    auto f = Make({{M::kLFO, 0.25f}, {M::kMagnitude, 0.7f}, {M::kRate, 0.7f}}, 44100);
    const Stereo warm = Played(*f, Noise(1000, 29), Noise(1000, 30));
    const int before = SeededRand::s_draws;
    // The clone copies the parameters and sample rate and has a byte-identical table. It draws two
    // numbers and starts its sweep at phase 0.
    std::unique_ptr<CMultiFilter> clone(static_cast<CMultiFilter*>(f->Clone()));
    ASSERT_NE(clone, nullptr);
    // A clone starts its own sweep from the beginning: its construction drew two numbers.
    EXPECT_EQ(SeededRand::s_draws, before + 2);
    EXPECT_EQ(clone->GetSampleRate(), 44100u);
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(clone->GetParameter(i), f->GetParameter(i));
    EXPECT_EQ(clone->GetSweep().m_dPhase, 0.0);
    EXPECT_EQ(std::memcmp(clone->GetSweep().m_Taps, f->GetSweep().m_Taps, sizeof(f->GetSweep().m_Taps)), 0);

    // Reset clears the phase and the filter history, and draws two more numbers.
    f->Reset();
    EXPECT_EQ(f->GetSweep().m_dPhase, 0.0);
    EXPECT_EQ(f->State(0).y1, 0.0f);
    EXPECT_EQ(SeededRand::s_draws, before + 4);

    // A rate of 0 is not used: the previous one stays for the next design.
    const double dInc = f->GetSweep().m_dPhaseInc;
    f->SetSampleRate(0);
    f->ActivatePreset();
    EXPECT_EQ(f->GetSweep().m_dPhaseInc, dInc);
    // The increment is the rate in Hz times 16 over 44100, computed in float and then widened, so
    // the comparison can be exact.
    EXPECT_EQ(dInc, static_cast<double>(CLFOSweep::RateFromValue(0.7f) * 16.0f / 44100.0f));
}

TEST(MultiFilterObject, ProcessingAllocatesNothing)
{
    // The heaviest case is the random shape at full magnitude and top rate. Twenty in-place blocks
    // alternate between replacing and accumulating.
    auto f = Make({{M::kLFO, 1.0f}, {M::kMagnitude, 1.0f}, {M::kRate, 1.0f}});
    std::vector<float> l = Noise(512, 31), r = Noise(512, 32);
    float* ap[2] = {l.data(), r.data()};
    vttest::CAllocationScope scope;
    for (int i = 0; i < 20; ++i)
        f->ProcessBlock(ap, ap, 512, i % 2 == 1);
    EXPECT_EQ(scope.Count(), 0u);
}

}
