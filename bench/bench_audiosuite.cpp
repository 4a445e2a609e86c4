// The AudioSuite road of one block: connections handed to the process and its render hook, the
// VST 2.3 adaptor and the effect's ProcessBlock; for an effect that only copies (the road alone)
// and for the Graphic EQ. bench_audiounit runs the same effects through ProcessBlock directly.
#include <vector>

#include "AudioSuite/AudioSuiteHost/NoUIProcess.h"
#include "Effects/GraphicEQ.h"
#include "bench_util.h"

namespace
{

constexpr int32_t kFrames = 512;

// An effect with no children copies its input: what remains is the cost of the road itself.
class CPassThrough : public CFilterWrap
{
};

template <class T>
void BM_AudioSuiteRender(benchmark::State& state)
{
    std::vector<float> inL(kFrames, 0.25f), inR(kFrames, 0.25f), outL(kFrames), outR(kFrames);
    CNoUIProcessAS process(new T);
    if (process.SetSampleRate(48000) != kASNoErr || process.Initialize() != kASNoErr)
        state.SkipWithError("the process did not initialise");
    for (auto _ : state)
    {
        process.ConnectInput(0, ASConnection{inL.data(), kFrames, kFrames, 48000.0f});
        process.ConnectInput(1, ASConnection{inR.data(), kFrames, kFrames, 48000.0f});
        process.ConnectOutput(0, ASConnection{outL.data(), kFrames, 0, 48000.0f});
        process.ConnectOutput(1, ASConnection{outR.data(), kFrames, 0, 48000.0f});
        benchmark::DoNotOptimize(process.RenderAudio(false));
        benchmark::DoNotOptimize(outR.data());
    }
    vtbench::ReportFrames(state, kFrames);
}
BENCHMARK(BM_AudioSuiteRender<CPassThrough>);
BENCHMARK(BM_AudioSuiteRender<CGraphicEQ>);

}
