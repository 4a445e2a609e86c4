// The VST plug-ins through their effect record, as a host runs them, beside their effects run
// directly: what the shell adds per frame.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Effects/GraphicEQ.h"
#include "Effects/RemoveHighs.h"
#include "Effects/ToneEliminator.h"
#include "bench_host.h"
#include "bench_util.h"

namespace
{

constexpr uint32_t kBlock = 512;
constexpr double kRate = 48000.0;

// Holds one stereo 512-sample sine block that serves as both input and output, so each iteration
// processes the previous iteration's output.
struct CBuffers
{
    CBuffers() : l(kBlock), r(kBlock)
    {
        for (uint32_t s = 0; s < kBlock; ++s)
            l[s] = r[s] = static_cast<float>(0.3 * std::sin(0.05 * s));
    }
    std::vector<float> l, r;
    // This initializer reads l.data() and r.data(), and it relies on l and r being declared above
    // it, because that order means both vectors are already sized when ap is built.
    float* ap[2] = {l.data(), r.data()};
};

// The plugin gets its rate and block size before Resume, and only then is it processed. If the
// bundle does not open, the benchmark returns without running iterations.
void BM_Plugin(benchmark::State& state, const char* pszBundle)
{
    std::unique_ptr<vthost::CVstPlugin> pPlugin = vtbench::OpenPlugin(state, VT_BUNDLES, pszBundle);
    if (!pPlugin)
        return;
    pPlugin->SetSampleRate(kRate);
    pPlugin->SetBlockSize(kBlock);
    pPlugin->Resume();
    CBuffers buffers;
    for (auto _ : state)
    {
        pPlugin->Process(buffers.ap, buffers.ap, kBlock);
        // Reading one output sample keeps the processing from being optimised away.
        benchmark::DoNotOptimize(buffers.l[kBlock - 1]);
    }
    vtbench::ReportFrames(state, kBlock, kRate);
}

// Runs the same effect class without the plugin shell, using the same preset 0, block size, rate
// and buffers, so the two results differ only by the shell.
template <class T>
void BM_Direct(benchmark::State& state)
{
    T effect;
    effect.SetPreset(0);
    effect.SetBlockSize(kBlock);
    effect.SetSampleRate(static_cast<uint32_t>(kRate));
    // Reset comes after the rate and block size are set, in the same order RunSweeps uses.
    effect.Reset();
    CBuffers buffers;
    for (auto _ : state)
    {
        effect.ProcessBlock(buffers.ap, buffers.ap, kBlock, false);
        benchmark::DoNotOptimize(buffers.l[kBlock - 1]);
    }
    vtbench::ReportFrames(state, kBlock, kRate);
}

}

BENCHMARK_CAPTURE(BM_Plugin, GraphicEQ, "VantrelGraphicEQ");
BENCHMARK_TEMPLATE(BM_Direct, CGraphicEQ);
BENCHMARK_CAPTURE(BM_Plugin, LowPass, "VantrelLowPass");
BENCHMARK_TEMPLATE(BM_Direct, CLowPass);
BENCHMARK_CAPTURE(BM_Plugin, ToneEliminator, "VantrelToneEliminator");
BENCHMARK_TEMPLATE(BM_Direct, CToneEliminator);
