// Test signals and stereo buffer pairs, and running them through an effect block by block.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "Common/audioeffect.h"

namespace vttest
{

// Reproducible noise within +-0.5.
inline std::vector<float> Noise(uint32_t n, uint32_t seed)
{
    std::vector<float> v(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        v[i] = static_cast<float>(static_cast<int32_t>(seed) / 2147483648.0 * 0.5);
    }
    return v;
}

// A deterministic test signal: a sum of two sines per channel with a little offset.
inline float TestSignal(int c, uint32_t t)
{
    double d = static_cast<double>(t);
    return c == 0 ? static_cast<float>(0.5 * std::sin(d * 0.031) + 0.25 * std::sin(d * 0.0073) + 0.01)
                  : static_cast<float>(0.4 * std::sin(d * 0.047 + 1.0) - 0.3 * std::sin(d * 0.0051));
}

// Two channels and the pointer pair a block call takes.
struct Stereo
{
    explicit Stereo(uint32_t n = 0, float fFill = 0.0f) : ch{std::vector<float>(n, fFill), std::vector<float>(n, fFill)} {}
    Stereo(std::vector<float> left, std::vector<float> right) : ch{std::move(left), std::move(right)} {}

    // Each frame t of channel c is f(c, t).
    template <class F>
    static Stereo Made(uint32_t n, F f)
    {
        Stereo s(n);
        for (int c = 0; c < 2; ++c)
            for (uint32_t t = 0; t < n; ++t)
                s.ch[c][t] = f(c, t);
        return s;
    }
    static Stereo Signal(uint32_t n) { return Made(n, TestSignal); }
    // A tone on the left, noise on the right.
    static Stereo ToneAndNoise(uint32_t n, uint32_t seed)
    {
        Stereo s(n);
        for (uint32_t t = 0; t < n; ++t)
            s.ch[0][t] = static_cast<float>(0.5 * std::sin(0.05 * t));
        s.ch[1] = Noise(n, seed);
        return s;
    }

    uint32_t Size() const { return static_cast<uint32_t>(ch[0].size()); }
    // Pointers to frame t of each channel; a channel that is not wanted, or empty, is null.
    float** At(uint32_t t = 0, bool bLeft = true, bool bRight = true)
    {
        p[0] = bLeft && !ch[0].empty() ? ch[0].data() + t : nullptr;
        p[1] = bRight && !ch[1].empty() ? ch[1].data() + t : nullptr;
        return p;
    }

    std::vector<float> ch[2];
    float* p[2] = {nullptr, nullptr};
};

// Runs the whole input through the effect in blocks of dwBlock frames into separate outputs.
inline Stereo Run(IAudioEffect& rEffect, Stereo in, uint32_t dwBlock = 128, bool bAccumulate = false,
                  float fOutFill = 0.0f)
{
    Stereo out(in.Size(), fOutFill);
    for (uint32_t t = 0; t < in.Size(); t += dwBlock)
    {
        uint32_t n = std::min(dwBlock, in.Size() - t);
        rEffect.ProcessBlock(in.At(t), out.At(t), n, bAccumulate);
    }
    return out;
}

// The same, in place.
inline Stereo RunInPlace(IAudioEffect& rEffect, Stereo io, uint32_t dwBlock = 128)
{
    for (uint32_t t = 0; t < io.Size(); t += dwBlock)
    {
        uint32_t n = std::min(dwBlock, io.Size() - t);
        rEffect.ProcessBlock(io.At(t), io.At(t), n, false);
    }
    return io;
}

}
