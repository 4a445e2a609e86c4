// The Audio Unit road of one slice: the host's render request through the Component Manager, the
// input pulled from a callback and the effect's ProcessBlock, beside ProcessBlock called directly;
// for an effect that only copies (the road alone) and for the Graphic EQ.
#include <vector>

#include "AudioUnits/AUHost/VTBaseUnit.h"
#include "Effects/GraphicEQ.h"
#include "Platform/AudioUnit/AUComponent.h"
#include "bench_util.h"

namespace
{

constexpr uint32_t kFrames = 512;
constexpr ComponentDescription kDesc = {kAudioUnitType_Effect, 0, 0, 0, 0};

// An effect with no children copies its input: what remains is the cost of the road itself.
class CPassThrough : public CFilterWrap
{
};

struct CStereoList
{
    uint32_t mNumberBuffers = 2;
    AudioBuffer mBuffers[2];
};

OSStatus Input(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t, uint32_t frames,
               AudioBufferList* data)
{
    const float* src = static_cast<const float*>(refCon);
    for (uint32_t c = 0; c < data->mNumberBuffers; ++c)
        std::copy(src, src + frames, static_cast<float*>(data->mBuffers[c].mData));
    return noErr;
}

template <class T>
void BM_AudioUnitRender(benchmark::State& state)
{
    std::vector<float> in(kFrames, 0.25f), outL(kFrames), outR(kFrames);
    Component comp = RegisterComponent(&kDesc, &VTUnitEntry<VTBaseUnit<T>>, "bench");
    AudioUnit unit = nullptr;
    OpenAComponent(comp, &unit);
    const AudioStreamBasicDescription format = AUCanonicalFormat(48000.0, 2);
    const AURenderCallbackStruct callback = {&Input, in.data()};
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
        AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format);
    AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback, sizeof callback);
    if (AudioUnitInitialize(unit) != noErr)
        state.SkipWithError("the unit did not initialise");
    CStereoList list;
    AudioTimeStamp stamp = {};
    for (auto _ : state)
    {
        list.mBuffers[0] = AudioBuffer{1, kFrames * sizeof(float), outL.data()};
        list.mBuffers[1] = AudioBuffer{1, kFrames * sizeof(float), outR.data()};
        AudioUnitRenderActionFlags flags = 0;
        AudioUnitRender(unit, &flags, &stamp, 0, kFrames, reinterpret_cast<AudioBufferList*>(&list));
        benchmark::DoNotOptimize(outR.data());
    }
    vtbench::ReportFrames(state, kFrames);
    CloseComponent(unit);
    UnregisterComponent(comp);
}
BENCHMARK(BM_AudioUnitRender<CPassThrough>);
BENCHMARK(BM_AudioUnitRender<CGraphicEQ>);

template <class T>
void BM_ProcessBlockDirectly(benchmark::State& state)
{
    std::vector<float> in(kFrames, 0.25f), outL(kFrames), outR(kFrames);
    T effect;
    effect.SetPreset(0);
    effect.SetBlockSize(1024);
    for (auto _ : state)
    {
        float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {outL.data(), outR.data()};
        effect.ProcessBlock(ins, outs, kFrames, false);
        benchmark::DoNotOptimize(outR.data());
    }
    vtbench::ReportFrames(state, kFrames);
}
BENCHMARK(BM_ProcessBlockDirectly<CPassThrough>);
BENCHMARK(BM_ProcessBlockDirectly<CGraphicEQ>);

}
