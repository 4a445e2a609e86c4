// Reverb, noise gate, noise reduction, the clip family and the steroid filter on a 512-frame stereo
// block.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Common/clip.h"
#include "Common/noisegate.h"
#include "Common/noisereduction.h"
#include "Common/reverb.h"
#include "Common/steroidfilter.h"
#include "bench_util.h"

namespace
{

// Processes the same fixed stereo block on every iteration, so only the filter's own state carries
// from one iteration to the next. The output buffers are separate from the input, so the input
// never changes between iterations.
void Run(benchmark::State& state, CFilter& f)
{
    const uint32_t kFrames = 512;
    // Called once before the loop, so the timed iterations hold only ProcessBlock.
    f.StartProcess();
    std::vector<float> l(kFrames), r(kFrames);
    for (uint32_t i = 0; i < kFrames; ++i)
    {
        l[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
        r[i] = 0.4f * std::cos(0.013f * static_cast<float>(i));
    }
    std::vector<float> outL(kFrames), outR(kFrames);
    float* apIn[2] = {l.data(), r.data()};
    float* apOut[2] = {outL.data(), outR.data()};
    for (auto _ : state)
    {
        f.ProcessBlock(apIn, apOut, kFrames, false);
        // Marking both output buffers as used keeps the writes to them from being optimised away.
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
    }
    // 512 frames per iteration, at ReportFrames' default rate of 48 kHz.
    vtbench::ReportFrames(state, kFrames);
}

template <class T>
void BM_Effect(benchmark::State& state)
{
    // Each effect is default-constructed and runs with the parameters it starts with.
    auto f = std::make_unique<T>();
    Run(state, *f);
}

// Swept (Magnitude 0.7); the argument is the Stages value in thousandths.
void BM_SteroidFilter(benchmark::State& state)
{
    CSteroidFilter f;
    f.SetParameter(CMultiFilter::kMagnitude, 0.7f);
    // The argument is divided by 1000, so 250 sets Stages to 0.25 and 1000 sets it to 1.0.
    f.SetParameter(CSteroidFilter::kStages, static_cast<float>(state.range(0)) / 1000.0f);
    Run(state, f);
}

BENCHMARK(BM_Effect<CReverb>)->Name("Reverb");
BENCHMARK(BM_Effect<CNoiseGate>)->Name("NoiseGate");
BENCHMARK(BM_Effect<CNoiseReduction>)->Name("NoiseReduction");
BENCHMARK(BM_Effect<CClip>)->Name("Clip");
BENCHMARK(BM_Effect<CFade>)->Name("Fade");
BENCHMARK(BM_Effect<CMonoFilter>)->Name("Mono");
BENCHMARK(BM_Effect<CNoise>)->Name("Noise");
BENCHMARK(BM_Effect<CRectify>)->Name("Rectifier");
BENCHMARK(BM_Effect<CRingMod>)->Name("RingMod");
BENCHMARK(BM_SteroidFilter)->Name("SteroidFilter")->Arg(250)->Arg(1000);  // 2 and 8 stages

}
