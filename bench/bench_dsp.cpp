// The core building blocks on a 512-frame stereo block at 48 kHz, each beside a bare loop of the
// same arithmetic without the guards, so the cost of the guards shows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Common/biquad.h"
#include "Common/gain.h"
#include "Common/multifilter.h"
#include "Common/toneremove.h"
#include "bench_util.h"

namespace
{

constexpr uint32_t kFrames = 512;

struct StereoBlock
{
    // The in vectors are declared first, so they are built first and out copies them while they
    // are still zero; out starts as kFrames zeros, and the noise goes into in only afterwards.
    StereoBlock() : in{std::vector<float>(kFrames), std::vector<float>(kFrames)}, out{in[0], in[1]}
    {
        uint32_t seed = 1;
        for (auto& ch : in)
            for (float& x : ch)
            {
                // Linear congruential step from a fixed seed, so every run gets the same noise.
                // Read as signed, the state lies in [-2^31, 2^31); dividing by 2^31 and halving
                // gives samples in [-0.5, 0.5).
                seed = seed * 1664525u + 1013904223u;
                x = static_cast<float>(static_cast<int32_t>(seed) / 2147483648.0 * 0.5);
            }
        for (int c = 0; c < 2; ++c)
            pin[c] = in[c].data(), pout[c] = out[c].data();
    }
    std::vector<float> in[2], out[2];
    // These point into this object's own vectors, so a copied or moved StereoBlock would still
    // point at the original's buffers.
    float* pin[2];
    float* pout[2];
};

void RunBlock(benchmark::State& state, CFilter& f)
{
    StereoBlock b;
    for (auto _ : state)
    {
        // Each iteration reprocesses the same input. ClobberMemory makes the written output count
        // as observed, so the loop is not optimised away.
        f.ProcessBlock(b.pin, b.pout, kFrames, false);
        benchmark::DoNotOptimize(b.out[0].data());
        benchmark::ClobberMemory();
    }
    vtbench::ReportFrames(state, kFrames);
}

// ---- biquad --------------------------------------------------------------------------------------

void BM_Biquad(benchmark::State& state)
{
    CBiQuadFilter f;
    f.SetParameter(0, 0.693f);  // peaking
    f.SetParameter(3, 0.7f);
    RunBlock(state, f);
}
BENCHMARK(BM_Biquad);

// The section's sum on both channels with no input test, output test or restart.
struct BareSection
{
    float b0 = 0.9f, b1 = -1.7f, b2 = 0.8f, a1 = -1.7f, a2 = 0.8f;
    float s[2][4] = {};
    // h holds x[n-1], x[n-2], y[n-1], y[n-2]; the feedback terms are subtracted, so a1 and a2
    // enter with their stored sign.
    inline float Step(int c, float x)
    {
        float* h = s[c];
        float y = b0 * x + b1 * h[0] + b2 * h[1] - a1 * h[2] - a2 * h[3];
        // Each older slot is written before the newer one replaces it; in the other order the
        // two-sample-old values would be lost.
        h[1] = h[0], h[0] = x, h[3] = h[2], h[2] = y;
        return y;
    }
};

void BM_BiquadBare(benchmark::State& state)
{
    StereoBlock b;
    BareSection q;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kFrames; ++i)
        {
            // Per frame, both channels are stepped, each with its own row of state.
            float y0 = q.Step(0, b.in[0][i]);
            float y1 = q.Step(1, b.in[1][i]);
            b.out[0][i] = y0;
            b.out[1][i] = y1;
        }
        benchmark::DoNotOptimize(b.out[0].data());
        benchmark::ClobberMemory();
    }
    vtbench::ReportFrames(state, kFrames);
}
BENCHMARK(BM_BiquadBare);

// ---- gain ----------------------------------------------------------------------------------------

void BM_Gain(benchmark::State& state)
{
    CGain g;
    g.SetParameter(0, 0.3f);
    RunBlock(state, g);
}
BENCHMARK(BM_Gain);

void BM_GainBare(benchmark::State& state)
{
    StereoBlock b;
    const float fGain = 0.4f;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < kFrames; ++i)
                b.out[c][i] = b.in[c][i] * fGain;
        benchmark::DoNotOptimize(b.out[0].data());
        benchmark::ClobberMemory();
    }
    vtbench::ReportFrames(state, kFrames);
}
BENCHMARK(BM_GainBare);

// ---- multi filter ----------------------------------------------------------------------------------

// Arg: 0 a sine sweep, 1 random glides.
void BM_MultiFilter(benchmark::State& state)
{
    CMultiFilter f;
    f.SetParameter(4, state.range(0) ? 1.0f : 0.0f);
    f.SetParameter(5, 0.9f);
    f.SetParameter(6, 0.8f);
    f.SetParameter(2, 0.7f);
    RunBlock(state, f);
}
BENCHMARK(BM_MultiFilter)->Arg(0)->Arg(1);

// Phase advance, interpolation between two table entries and the bare section sum.
void BM_MultiFilterBare(benchmark::State& state)
{
    StereoBlock b;
    float table[16][5];
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 5; ++k)
            table[i][k] = 0.1f * static_cast<float>(k) + 0.01f * static_cast<float>(i);
    float s[2][4] = {};
    double dPhase = 0.0;
    const double dInc = 0.0066;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kFrames; ++i)
        {
            // The integer part of the phase picks the table row and the fraction blends it with
            // the next row. Each frame advances 0.0066 rows, so a 512-frame block moves 3.3792
            // rows.
            dPhase += dInc;
            const int32_t n = static_cast<int32_t>(dPhase);
            const float t = static_cast<float>(dPhase - n);
            for (int c = 0; c < 2; ++c)
            {
                // Masking with 15 wraps around the 16 rows. Channel 1 reads 8 rows ahead, half the
                // table away from channel 0.
                const float* a = table[(n + 8 * c) & 15];
                const float* z = table[(n + 8 * c + 1) & 15];
                float q[5];
                for (int k = 0; k < 5; ++k)
                    q[k] = a[k] + (z[k] - a[k]) * t;
                float* h = s[c];
                const float x = b.in[c][i];
                const float y = q[0] * x + q[1] * h[0] + q[2] * h[1] - q[3] * h[2] - q[4] * h[3];
                h[1] = h[0], h[0] = x, h[3] = h[2], h[2] = y;
                b.out[c][i] = y;
            }
        }
        // The phase is reset after about 296,000 blocks (1e6 / 3.3792). This keeps the int32 cast
        // in range and the fraction precise.
        if (dPhase > 1e6)
            dPhase = 0.0;
        benchmark::DoNotOptimize(b.out[0].data());
        benchmark::ClobberMemory();
    }
    vtbench::ReportFrames(state, kFrames);
}
BENCHMARK(BM_MultiFilterBare);

// ---- tone remover --------------------------------------------------------------------------------

// Arg: harmonics value; 0.134 is 3 sections, 1.0 is 20.
void BM_ToneRemove(benchmark::State& state)
{
    CToneRemove f;
    f.SetParameter(0, 0.231f);
    f.SetParameter(1, 0.0849f);
    f.SetParameter(2, 0.097f);
    f.SetParameter(3, static_cast<float>(state.range(0)) / 1000.0f);
    // Recording the section count lets these results be set beside BM_ToneRemoveBare at 3 and 20
    // sections.
    state.counters["sections"] = f.GetSectionCount();
    RunBlock(state, f);
}
BENCHMARK(BM_ToneRemove)->Arg(134)->Arg(1000);

// The double-precision cascade, section by section over the block, without guards.
void BM_ToneRemoveBare(benchmark::State& state)
{
    StereoBlock b;
    const int sections = static_cast<int>(state.range(0));
    // State is sized for 20 sections, so the argument must not exceed 20.
    double s[2][20][4] = {};
    // The block is widened to double once. Each section then runs over the whole block before the
    // next, and the result is narrowed back to float.
    std::vector<double> chunk[2] = {std::vector<double>(kFrames), std::vector<double>(kFrames)};
    const double q[5] = {0.99, -1.9, 0.98, -1.9, 0.95};
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < kFrames; ++i)
                chunk[c][i] = b.in[c][i];
        for (int k = 0; k < sections; ++k)
            for (uint32_t i = 0; i < kFrames; ++i)
                for (int c = 0; c < 2; ++c)
                {
                    double* h = s[c][k];
                    const double x = chunk[c][i];
                    const double y = q[0] * x + q[1] * h[0] + q[2] * h[1] - q[3] * h[2] - q[4] * h[3];
                    h[1] = h[0], h[0] = x, h[3] = h[2], h[2] = y;
                    chunk[c][i] = y;
                }
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < kFrames; ++i)
                b.out[c][i] = static_cast<float>(chunk[c][i]);
        benchmark::DoNotOptimize(b.out[0].data());
        benchmark::ClobberMemory();
    }
    vtbench::ReportFrames(state, kFrames);
}
BENCHMARK(BM_ToneRemoveBare)->Arg(3)->Arg(20);

}
