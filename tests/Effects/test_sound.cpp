// The equalizers' sound against the Cookbook responses of their children, computed here in double
// precision from the definitions' tables and multiplied along each chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/filterwrap.h"
#include "Effects/catalogue.h"
#include "Effects/effect_tables.h"
#include "Effects/sections_reference.h"
#include "support/dsp_reference.h"
#include "support/stereo.h"

namespace
{

using vtchain::kBiquadSpan;
using vtchain::Magnitude;
using vtchain::Reference;
using vtchain::Sections;

// Samples until every section has rung out below 1e-10, at most 4M (the narrowest boost of the
// Tone Eliminator rings for minutes; 4M leave less than a thousandth of a decibel).
uint32_t DecayLength(const Sections& s)
{
    double n = 4096.0;
    for (const vtref::Biquad& q : s)
    {
        const std::complex<double> d = std::sqrt(std::complex<double>(q.a1 * q.a1 - 4.0 * q.a2));
        const double r = std::max(std::abs((-q.a1 + d) / 2.0), std::abs((-q.a1 - d) / 2.0));
        n = std::max(n, std::log(1e-10) / std::log(r) * 1.5);
    }
    return static_cast<uint32_t>(std::min(n, 4194304.0));
}

// Probes around what the chain does: a spread of frequencies and each section's centre with its
// neighbourhood.
std::vector<double> Probes(const Sections& s, double rate)
{
    std::vector<double> p = {31.0, 100.0, 316.0, 1000.0, 3162.0, 10000.0, 17000.0};
    for (const vtref::Biquad& q : s)
    {
        const double w = std::acos(std::clamp(-q.a1 / (2.0 * std::sqrt(std::fabs(q.a2))), -1.0, 1.0));
        const double f = w * rate / (2.0 * vtref::kPi);
        for (double m : {0.5, 0.99, 1.0, 1.01, 2.0})
            p.push_back(f * m);
    }
    p.erase(std::remove_if(p.begin(), p.end(), [rate](double f) { return !(f > 5.0 && f < rate * 0.47); }), p.end());
    return p;
}

// An effect opened as the hosts do: preset 0, then the rate (preset 0 must sound right from there);
// then the user's preset.
std::unique_ptr<CFilterWrap> AtPreset(VTEffectIndex e, uint32_t dwRate, size_t preset)
{
    std::unique_ptr<CFilterWrap> fx(VTCreateEffect(e));
    fx->SetPreset(0);
    fx->SetSampleRate(dwRate);
    if (preset != 0)
        fx->SetPreset(static_cast<int32_t>(preset));
    return fx;
}

// One test per effect, so they run side by side.
class SoundOf : public testing::TestWithParam<VTEffectIndex>
{
};

TEST_P(SoundOf, EveryPresetSoundsAsItsChildren)
{
    const VTEffectIndex e = GetParam();
    const vtfx::Effect* pTable = vtfx::EffectNamed(g_VTEffects[e].pszDisplayName);
    ASSERT_NE(pTable, nullptr) << g_VTEffects[e].pszDisplayName;
    const vtfx::Effect& x = *pTable;
    for (const auto [dwRate, dTolerance] : vtref::kSoundRates)
        for (size_t p = 0; p < x.presets.size(); ++p)
        {
            SCOPED_TRACE(x.name + ", " + x.presets[p].name + " at " + std::to_string(dwRate));
            const std::unique_ptr<CFilterWrap> fx = AtPreset(e, dwRate, p);
            const Sections ref = Reference(e, x.presets[p].values, dwRate);
            const std::vector<double> probes = Probes(ref, dwRate);
            const vtref::Measured got = vtref::MeasureImpulse(*fx, probes, dwRate, DecayLength(ref));
            for (size_t k = 0; k < probes.size(); ++k)
            {
                const double dRef = vtref::DB(Magnitude(ref, probes[k], dwRate));
                const double dGot = vtref::DB(std::abs(got.ch[0][k]));
                EXPECT_NEAR(dGot, dRef, dRef > -60.0 ? dTolerance : std::max(dTolerance, 1.0)) << "at " << probes[k] << " Hz";
                EXPECT_EQ(got.ch[0][k], got.ch[1][k]);
            }
        }
}

// The chain run in double precision, from silence, over a signal.
std::vector<double> Filtered(const Sections& s, const std::vector<float>& in)
{
    std::vector<double> x(in.begin(), in.end());
    for (const vtref::Biquad& q : s)
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (double& v : x)
        {
            const double y = q.b0 * v + q.b1 * x1 + q.b2 * x2 - q.a1 * y1 - q.a2 * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = y;
            v = y;
        }
    }
    return x;
}

// An identity's impulse response stays exact even when its sections run away, and a response can
// hold while the rounding of each step is lifted ever higher: noise shows both. The error stays
// below -35 dB of the signal at 192 kHz (-38.9 dB at most), -28 dB at 352.8 kHz (-30.6 dB) and
// -26 dB at 384 kHz (-28.3 dB, the Remove Highs' "Rumble"); the Graphic EQ's "Flat" restarts its
// sections at +34 dBFS at 6.144 MHz.
TEST_P(SoundOf, AtTheHighestRatesNoiseSoundsAsThroughTheDesign)
{
    const VTEffectIndex e = GetParam();
    const vtfx::Effect* pTable = vtfx::EffectNamed(g_VTEffects[e].pszDisplayName);
    ASSERT_NE(pTable, nullptr) << g_VTEffects[e].pszDisplayName;
    const vtfx::Effect& x = *pTable;
    const uint32_t n = 1u << 18;
    const std::vector<float> noise = vttest::Noise(n, 5);
    const struct
    {
        uint32_t dwRate;
        double dMaxErrorDB;
    } rates[] = {{192000, -35.0}, {352800, -28.0}, {kVTMaxSampleRate, -26.0}};
    for (const auto [dwRate, dMaxErrorDB] : rates)
        for (size_t p = 0; p < x.presets.size(); ++p)
        {
            SCOPED_TRACE(x.name + ", " + x.presets[p].name + " at " + std::to_string(dwRate));
            const std::unique_ptr<CFilterWrap> fx = AtPreset(e, dwRate, p);
            const vttest::Stereo out = vttest::Run(*fx, vttest::Stereo(noise, noise), 4096);
            const std::vector<double> ref = Filtered(Reference(e, x.presets[p].values, dwRate), noise);
            double dErr = 0.0, dSig = 0.0;
            for (uint32_t i = 0; i < n; ++i)
            {
                const double d = out.ch[0][i] - ref[i];
                dErr += d * d;
                dSig += ref[i] * ref[i];
            }
            const double dErrorDB = 10.0 * std::log10(dErr / dSig);
            EXPECT_LT(dErrorDB, dMaxErrorDB);
            EXPECT_EQ(out.ch[0], out.ch[1]);
        }
}

INSTANTIATE_TEST_SUITE_P(Equalizers, SoundOf,
                         testing::Values(kVTAdjustHighs, kVTAdjustLows, kVTRemoveHighs, kVTRemoveLows, kVTGraphicEQ,
                                         kVTParametricEQ, kVTToneEliminator),
                         [](const testing::TestParamInfo<VTEffectIndex>& info) {
                             return std::string(g_VTEffects[info.param].pszSource);
                         });

TEST(Sound, FlatPassesTheSignalUnchanged)
{
    // Apart from rounding: nine single-precision sections whose feedback gains up to 80 dB at the
    // lowest frequencies, so the error stays near -80 dB of the signal.
    std::unique_ptr<CFilterWrap> fx(VTCreateEffect(kVTGraphicEQ));
    fx->SetPreset(0);
    fx->SetSampleRate(44100);
    std::vector<float> l = vttest::Noise(8192, 1), r = vttest::Noise(8192, 2);
    const std::vector<float> in[2] = {l, r};
    float* ap[2] = {l.data(), r.data()};
    fx->ProcessBlock(ap, ap, 8192, false);
    const std::vector<float>* out[2] = {&l, &r};
    for (int c = 0; c < 2; ++c)
    {
        double dErr = 0.0, dSig = 0.0;
        for (size_t i = 0; i < in[c].size(); ++i)
        {
            const double d = (*out[c])[i] - in[c][i];
            dErr += d * d;
            dSig += static_cast<double>(in[c][i]) * in[c][i];
            ASSERT_LT(std::fabs(d), 5e-4) << i;
        }
        EXPECT_LT(vtref::DB(std::sqrt(dErr / dSig)), -75.0);
    }
}

TEST(Sound, NeutralBandsAndSectionsAreIdentities)
{
    // The Parametric EQ's gain at 0.5 is a 0 dB section; the shelves' at 0.5 too.
    for (auto [e, c] : {std::pair{kVTParametricEQ, 2}, std::pair{kVTAdjustHighs, 1}, std::pair{kVTAdjustLows, 1}})
    {
        std::unique_ptr<CFilterWrap> fx(VTCreateEffect(e));
        fx->SetPreset(0);
        fx->SetSampleRate(48000);
        fx->SetParameter(c, 0.5f);
        const vtref::Measured m = vtref::MeasureImpulse(*fx, {50.0, 500.0, 5000.0, 15000.0}, 48000.0, 65536);
        for (const auto& h : m.ch[0])
            EXPECT_NEAR(std::abs(h), 1.0, 1e-5) << g_VTEffects[e].pszDisplayName;
    }
    // At 0 and 1 the Parametric EQ cuts and boosts its band by 37.6 dB.
    for (auto [v, dB] : {std::pair{0.0f, -37.6}, std::pair{1.0f, 37.6}})
    {
        std::unique_ptr<CFilterWrap> fx(VTCreateEffect(kVTParametricEQ));
        fx->SetPreset(0);
        fx->SetSampleRate(48000);
        fx->SetParameter(0, 0.5f);
        fx->SetParameter(2, v);
        const double f0 = vtref::Frequency(0.5, kBiquadSpan);
        const vtref::Measured m = vtref::MeasureImpulse(*fx, {f0}, 48000.0, 65536);
        EXPECT_NEAR(vtref::DB(std::abs(m.ch[0][0])), dB, 0.01);
    }
}

}
