// Cost of the composite's routing: a chain of pass-through children over a 512-frame stereo block.
#include <benchmark/benchmark.h>

#include <vector>

#include "Common/filterwrap.h"
#include "bench_util.h"

namespace
{

class CCopyFilter : public CFilter
{
public:
    IObject* Clone() override { return new CCopyFilter; }
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t n, bool bAccumulate) override
    {
        // Always handles exactly two channels. When accumulating it adds the input onto the
        // output; otherwise it overwrites it.
        for (uint32_t s = 0; s < n; ++s)
            for (int c = 0; c < 2; ++c)
                ppOut[c][s] = bAccumulate ? ppOut[c][s] + ppIn[c][s] : ppIn[c][s];
        return true;
    }
};

void BM_CompositeRouting(benchmark::State& state)
{
    const uint32_t kFrames = 512;
    CFilterWrap wrap;
    CCopyFilter copy;
    // The same copy object is installed once per argument: 1 or 9 times.
    for (int i = 0; i < state.range(0); ++i)
        wrap.InstallFilter(&copy, false, 0);
    std::vector<float> l(kFrames, 0.25f), r(kFrames, -0.25f);
    float* apIo[2] = {l.data(), r.data()};
    for (auto _ : state)
    {
        // The same pointers serve as input and output, so the block is processed in place and the
        // data stays at 0.25 and -0.25.
        wrap.ProcessBlock(apIo, apIo, kFrames, false);
        benchmark::DoNotOptimize(l.data());
    }
    vtbench::ReportFrames(state, kFrames);
}
BENCHMARK(BM_CompositeRouting)->Arg(1)->Arg(9);

}
