// Delay, echo, chorus and compander on a 512-frame stereo block at 48 kHz, with their defaults.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Common/chorus.h"
#include "Common/compander.h"
#include "Common/delay.h"
#include "Common/echo.h"
#include "bench_util.h"

namespace
{

constexpr uint32_t kFrames = 512;

template <class T>
void RunEffect(benchmark::State& state, T& effect)
{
    // Both channels get fixed sines of different frequency, phase and level (0.5 and 0.4), written
    // once, so every timed block processes the same input.
    std::vector<float> in[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
    std::vector<float> out[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
    for (uint32_t t = 0; t < kFrames; ++t)
    {
        in[0][t] = static_cast<float>(0.5 * std::sin(t * 0.031));
        in[1][t] = static_cast<float>(0.4 * std::sin(t * 0.047 + 1.0));
    }
    float* apIn[2] = {in[0].data(), in[1].data()};
    float* apOut[2] = {out[0].data(), out[1].data()};
    // Called once before the timed loop, so its cost stays out of the measurement.
    effect.StartProcess();
    for (auto _ : state)
    {
        effect.ProcessBlock(apIn, apOut, kFrames, false);
        // Marking both outputs keeps the compiler from discarding the work on either channel.
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }
    vtbench::ReportFrames(state, kFrames);
}

void BM_Delay(benchmark::State& state)
{
    CDelayFilter f;
    RunEffect(state, f);
}
BENCHMARK(BM_Delay);

void BM_Echo(benchmark::State& state)
{
    CEcho f;
    f.SetParameter(1, 0.37f);  // both units running
    RunEffect(state, f);
}
BENCHMARK(BM_Echo);

void BM_DJEcho(benchmark::State& state)
{
    double dTempo = 128.0;
    CDJEcho f;
    // The tempo is a local of this function, handed over by pointer; it lives until RunEffect
    // returns.
    f.SetTempoReference(&dTempo);
    f.SetParameter(1, 0.37f);
    RunEffect(state, f);
}
BENCHMARK(BM_DJEcho);

// Argument: the layer count.
void BM_Chorus(benchmark::State& state)
{
    CChorus f;
    // Layer count n maps to (n - 0.5) / 4, the middle of the span from (n - 1)/4 to n/4: 1 gives
    // 0.125, 2 gives 0.375, 4 gives 0.875.
    f.SetParameter(0, (static_cast<float>(state.range(0)) - 0.5f) / 4.0f);
    RunEffect(state, f);
}
BENCHMARK(BM_Chorus)->Arg(1)->Arg(2)->Arg(4);

void BM_Compander(benchmark::State& state)
{
    CCompander f;
    f.SetParameter(1, 0.5f);
    f.SetParameter(9, 0.25f);
    RunEffect(state, f);
}
BENCHMARK(BM_Compander);

}
