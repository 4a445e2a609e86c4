// Counters every audio benchmark reports.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace vtbench
{
// "ns/frame": processing time per stereo frame; "realtime": seconds of audio per second of processing.
inline void ReportFrames(benchmark::State& state, uint64_t ullFramesPerIteration, double dSampleRate = 48000.0)
{
    const double dFrames = static_cast<double>(state.iterations()) * static_cast<double>(ullFramesPerIteration);
    state.counters["ns/frame"] =
        benchmark::Counter(dFrames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime"] = benchmark::Counter(dFrames / dSampleRate, benchmark::Counter::kIsRate);
}
}
