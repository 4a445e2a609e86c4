// The nine effects at the highest rates, as the README states them: for the seven equalizers, the
// largest deviation of each effect's presets from their design (the Cookbook sections in double
// precision, tests/Effects/sections_reference.h) at frequencies from 10 Hz up to 0.45 of the rate
// where the design lies above -40 dB, measured through the effect with steady tones; for the Filter
// Sweep and the Swirl, whether they stay finite and bounded and how long a frame takes, against
// 44.1 kHz. Takes a minute or two; rates may be given as arguments.
//   build/release/bench/high_rates [RATE...]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Base/vtbase.h"
#include "Common/filterwrap.h"
#include "Effects/catalogue.h"
#include "Effects/effect_tables.h"
#include "Effects/sections_reference.h"

namespace
{

using Complex = std::complex<double>;

// Samples until every section has decayed to 1e-5 of its start, at most a minute.
double SettleFrames(const vtchain::Sections& s, double rate)
{
    // 4096 frames is the floor. Each section's poles are the roots of z² + a1·z + a2, and r is the
    // larger pole radius. Decaying to 1e-5 takes log(1e-5)/log(r) frames: with r = 0.999, that is
    // -11.51 / -0.0010005, about 11,500 frames. A radius of 1 or more gives a count that is not
    // positive, so max keeps the previous n.
    double n = 4096.0;
    for (const vtref::Biquad& q : s)
    {
        const Complex d = std::sqrt(Complex(q.a1 * q.a1 - 4.0 * q.a2));
        const double r = std::max(std::abs((-q.a1 + d) / 2.0), std::abs((-q.a1 - d) / 2.0));
        n = std::max(n, std::log(1e-5) / std::log(r));
    }
    // The count is capped at 60 seconds of frames, for example 11,520,000 at 192 kHz.
    return std::min(n, rate * 60.0);
}

// Keeps the largest absolute difference in dB, with the preset, frequency, design level and
// measured level where it occurred. bFinite is cleared once any output sample of any preset is not
// finite.
struct Deviation
{
    double dB = 0.0;
    std::string preset;
    double f = 0.0, design = 0.0, measured = 0.0;
    bool bFinite = true;
};

// Tones on a grid of 0.5 Hz, each a whole number of periods in the 2 s measured, played together.
Deviation Measure(VTEffectIndex e, double rate)
{
    const vtfx::Effect& x = *vtfx::EffectNamed(g_VTEffects[e].pszDisplayName);
    // The window is two seconds of samples, so the bin spacing is rate/window: at 192 kHz, 384,000
    // samples and 0.5 Hz.
    const uint32_t window = static_cast<uint32_t>(rate * 2.0);
    const double bin = rate / window;
    Deviation worst;
    for (size_t p = 0; p < x.presets.size(); ++p)
    {
        const vtchain::Sections s = vtchain::Reference(e, x.presets[p].values, rate);
        std::set<long> bins;
        // Adds 161 log-spaced frequencies from 10 Hz to 0.45 of the rate, each rounded to a bin
        // index. The set merges the low frequencies that round to the same bin. For example, at
        // 192 kHz, i = 0 gives 10 Hz, which is bin 20.
        for (int i = 0; i <= 160; ++i)
            bins.insert(std::lround(10.0 * std::pow(rate * 0.45 / 10.0, i / 160.0) / bin));
        for (const vtref::Biquad& q : s)
        {
            // For a complex pole pair, cos w = -a1 / (2·sqrt(a2)). The clamp keeps acos defined
            // when the poles are real, and f is that angle converted to Hz.
            const double w = std::acos(std::clamp(-q.a1 / (2.0 * std::sqrt(std::fabs(q.a2))), -1.0, 1.0));
            const double f = w * rate / (2.0 * vtref::kPi);
            for (int i = -30; i <= 30; ++i)
            {
                // Adds 61 tones around each section's frequency. For |i| ≤ 10 they are packed
                // within about ±1.2%, since 2^(10/30·0.05) ≈ 1.0116. Beyond that they are spread
                // up to an octave either side (i = ±30). Only tones between 10 Hz and 0.45 of the
                // rate are kept.
                const double g = f * std::pow(2.0, i / 30.0 * (std::abs(i) <= 10 ? 0.05 : 1.0));
                if (g >= 10.0 && g < rate * 0.45)
                    bins.insert(std::lround(g / bin));
            }
        }
        const std::vector<long> b(bins.begin(), bins.end());
        const size_t k = b.size();
        // Scaling each tone by 0.5/k keeps the sum of k unit sines within ±0.5.
        const double amp = 0.5 / static_cast<double>(k);
        std::unique_ptr<CFilterWrap> fx(VTCreateEffect(e));
        fx->SetPreset(0);
        fx->SetSampleRate(static_cast<uint32_t>(rate));
        // Preset p is chosen only after the rate has been set. Preset 0 is already in place from
        // the first call.
        if (p != 0)
            fx->SetPreset(static_cast<int32_t>(p));
        // Only the last window frames after settling are analysed.
        const uint64_t settle = static_cast<uint64_t>(SettleFrames(s, rate)), total = settle + window;
        // rot advances each tone by one sample. ph is the tone's phasor, whose imaginary part is
        // the sine played. acc collects the correlation with back, the conjugate phasor.
        std::vector<Complex> rot(k), ph(k, 1.0), acc(k, 0.0), back(k);
        for (size_t j = 0; j < k; ++j)
            rot[j] = std::polar(1.0, 2.0 * vtref::kPi * static_cast<double>(b[j]) / window);
        constexpr uint32_t kBlock = 4096;
        std::vector<float> in[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
        std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
        for (uint64_t done = 0; done < total; done += kBlock)
        {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, total - done));
            for (uint32_t i = 0; i < n; ++i)
            {
                double v = 0.0;
                for (size_t j = 0; j < k; ++j)
                    v += ph[j].imag(), ph[j] *= rot[j];
                in[0][i] = in[1][i] = static_cast<float>(amp * v);
            }
            // Renormalising once per block stops rounding in the repeated multiplications from
            // changing the tones' amplitude.
            for (Complex& z : ph)
                z /= std::abs(z);
            float* pIn[2] = {in[0].data(), in[1].data()};
            float* pOut[2] = {out[0].data(), out[1].data()};
            fx->ProcessBlock(pIn, pOut, n, false);
            for (uint32_t i = 0; i < n; ++i)
            {
                // Both channels are checked on every sample, including the settling ones.
                worst.bFinite = worst.bFinite && std::isfinite(out[0][i]) && std::isfinite(out[1][i]);
                const uint64_t t = done + i;
                if (t < settle)
                    continue;
                // The demodulating phasors restart at 1 when the window begins. Only the magnitude
                // of acc is used, so the phase offset against ph does not matter.
                if (t == settle)
                    std::fill(back.begin(), back.end(), 1.0);
                for (size_t j = 0; j < k; ++j)
                {
                    // Only the left output is analysed, because both inputs carry the same signal.
                    acc[j] += static_cast<double>(out[0][i]) * back[j];
                    back[j] *= std::conj(rot[j]);
                }
            }
        }
        for (size_t j = 0; j < k; ++j)
        {
            const double f = b[j] * bin, design = vtref::DB(vtchain::Magnitude(s, f, rate));
            // Written as a negation so that a NaN design level is skipped along with levels at or
            // below -40 dB.
            if (!(design > -40.0))
                continue;
            // A sine of amplitude A, correlated over whole periods, gives |acc| = A·window/2. So
            // 2|acc|/window is the output amplitude, and dividing by amp gives the gain: unit gain
            // gives 0 dB.
            const double measured = vtref::DB(2.0 * std::abs(acc[j]) / window / amp);
            // Written as a negation so that a NaN difference replaces the current worst instead of
            // being skipped.
            if (!(std::fabs(measured - design) <= worst.dB))
                worst = {std::fabs(measured - design), x.presets[p].name, f, design, measured, worst.bFinite};
        }
    }
    return worst;
}

struct Sweep
{
    bool bFinite = true;
    // -400 dB is the level of the 1e-20 floor below, so any processed sample reaches at least this
    // value.
    double peakDB = -400.0, nsPerFrame = 0.0;
};

// A minute of a tone and noise through every preset.
Sweep RunSweeps(VTEffectIndex e, double rate)
{
    Sweep r;
    // This instance is used only to count the presets.
    std::unique_ptr<CFilterWrap> probe(VTCreateEffect(e));
    double ns = 0.0;
    for (int32_t p = 0; p < probe->GetPresetCount(); ++p)
    {
        // Reseeds the C library generator before each preset's effect is created, so every preset
        // starts from the same sequence for anything that draws from it.
        std::srand(7);
        std::unique_ptr<CFilterWrap> fx(VTCreateEffect(e));
        fx->SetPreset(0);
        fx->SetBlockSize(512);
        fx->SetSampleRate(static_cast<uint32_t>(rate));
        if (p != 0)
            fx->SetPreset(p);
        fx->Reset();
        std::vector<float> l(512), rr(512);
        // Sixty seconds of frames, for example 2,646,000 at 44.1 kHz. The loop processes whole
        // 512-frame blocks.
        const uint64_t total = static_cast<uint64_t>(rate * 60.0);
        uint32_t seed = 1;
        double dElapsed = 0.0;
        for (uint64_t done = 0; done < total; done += 512)
        {
            for (uint32_t i = 0; i < 512; ++i)
            {
                // A 32-bit linear congruential generator. The left channel is a 440 Hz sine at
                // 0.25 plus noise within ±0.25. The right channel is noise within ±0.5 taken from
                // seed·7.
                seed = seed * 1664525u + 1013904223u;
                l[i] = static_cast<float>(0.25 * std::sin(2.0 * vtref::kPi * 440.0 * (done + i) / rate) +
                                          static_cast<int32_t>(seed) / 2147483648.0 * 0.25);
                rr[i] = static_cast<float>(static_cast<int32_t>(seed * 7u) / 2147483648.0 * 0.5);
            }
            float* ap[2] = {l.data(), rr.data()};
            const auto t0 = std::chrono::steady_clock::now();
            // Processing runs in place, so the checks below read the effect's output. Only this
            // call is timed.
            fx->ProcessBlock(ap, ap, 512, false);
            dElapsed += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
            for (uint32_t i = 0; i < 512; ++i)
                for (float v : {l[i], rr[i]})
                {
                    r.bFinite = r.bFinite && std::isfinite(v);
                    // The 1e-20 floor keeps the logarithm finite when the output is zero.
                    r.peakDB = std::max(r.peakDB, 20.0 * std::log10(std::max(1e-20, std::fabs(static_cast<double>(v)))));
                }
        }
        ns += dElapsed / static_cast<double>(total);
    }
    // Time per frame is averaged over the presets.
    r.nsPerFrame = ns / probe->GetPresetCount();
    return r;
}

}

int main(int argc, char** argv)
{
    std::vector<double> rates;
    for (int i = 1; i < argc; ++i)
        rates.push_back(std::atof(argv[i]));
    if (rates.empty())
        rates = {192000.0, 352800.0, 384000.0};
    const VTEffectIndex equalizers[] = {kVTAdjustHighs, kVTAdjustLows, kVTRemoveHighs, kVTRemoveLows,
                                        kVTGraphicEQ,   kVTParametricEQ, kVTToneEliminator};
    std::vector<std::pair<double, VTEffectIndex>> jobs;
    // One job for each rate and equalizer pair, so the default three rates give 21 jobs.
    for (double rate : rates)
        for (VTEffectIndex e : equalizers)
            jobs.emplace_back(rate, e);
    std::vector<Deviation> results(jobs.size());
    std::mutex lock;
    size_t next = 0;
    std::vector<std::thread> threads;
    // hardware_concurrency may return 0, so at least one worker is started. Workers take job
    // indices under the mutex until none are left.
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back([&] {
            for (;;)
            {
                size_t j;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    if (next == jobs.size())
                        return;
                    j = next++;
                }
                // Runs outside the lock. Each job writes only to its own slot, so results needs no
                // locking.
                results[j] = Measure(jobs[j].second, jobs[j].first);
            }
        });
    for (std::thread& t : threads)
        t.join();
    std::printf("Largest deviation of the presets from their design, 10 Hz to 0.45 of the rate, above -40 dB:\n");
    for (size_t j = 0; j < jobs.size(); ++j)
    {
        const Deviation& d = results[j];
        std::printf("%8.0f Hz  %-24s %5.2f dB  (%s at %.1f Hz: design %.2f dB, measured %.2f dB)%s\n", jobs[j].first,
                    g_VTEffects[jobs[j].second].pszDisplayName, d.dB, d.preset.c_str(), d.f, d.design, d.measured,
                    d.bFinite ? "" : "  NOT FINITE");
    }
    std::printf("\nThe swept filters, every preset for a minute of a tone and noise:\n");
    for (VTEffectIndex e : {kVTFilterSweep, kVTSwirl})
    {
        // The 44.1 kHz baseline is computed once per effect and printed beside each rate's result.
        const Sweep base = RunSweeps(e, 44100.0);
        for (double rate : rates)
        {
            const Sweep s = RunSweeps(e, rate);
            std::printf("%8.0f Hz  %-24s %s, peak %5.2f dBFS (%5.2f at 44.1 kHz), %.0f ns a frame (%.0f)\n", rate,
                        g_VTEffects[e].pszDisplayName, s.bFinite ? "finite" : "NOT FINITE", s.peakDB, base.peakDB,
                        s.nsPerFrame, base.nsPerFrame);
        }
    }
    return 0;
}
