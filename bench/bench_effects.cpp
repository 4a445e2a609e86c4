// Each of the nine effects at preset 0 on a 512-frame stereo block at 48 kHz.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Common/filterwrap.h"
#include "Effects/catalogue.h"
#include "bench_util.h"

namespace
{

constexpr uint32_t kFrames = 512;

void BM_Effect(benchmark::State& state)
{
    const int32_t lIndex = static_cast<int32_t>(state.range(0));
    // DenseRange below covers every catalogue index from 0 to kVTEffectCount - 1, and the
    // unique_ptr owns the created effect.
    std::unique_ptr<CFilterWrap> fx(VTCreateEffect(lIndex));
    fx->SetPreset(0);
    fx->SetSampleRate(48000);
    state.SetLabel(g_VTEffects[lIndex].pszDisplayName);

    std::vector<float> in[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
    uint32_t seed = 1;
    for (auto& ch : in)
        for (float& x : ch)
        {
            // Same reproducible noise as the other benchmarks: fixed seed, samples in [-0.5, 0.5).
            seed = seed * 1664525u + 1013904223u;
            x = static_cast<float>(static_cast<int32_t>(seed) / 2147483648.0 * 0.5);
        }
    // Output buffers start as copies of the noise, with the input's length.
    std::vector<float> out[2] = {in[0], in[1]};
    float* apIn[2] = {in[0].data(), in[1].data()};
    float* apOut[2] = {out[0].data(), out[1].data()};
    // Kept outside the timed loop, so only the later, steady blocks are measured.
    fx->ProcessBlock(apIn, apOut, kFrames, false);  // the first block starts processing
    for (auto _ : state)
    {
        fx->ProcessBlock(apIn, apOut, kFrames, false);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    vtbench::ReportFrames(state, kFrames);
}
BENCHMARK(BM_Effect)->DenseRange(0, kVTEffectCount - 1);

}
