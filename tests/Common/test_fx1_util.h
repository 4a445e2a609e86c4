// Stereo buffers and block runners for the tests of the additional effects.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Common/filter.h"

namespace vttest
{

// A deterministic test signal: a sum of two sines per channel with a little offset.
inline float TestSignal(int c, uint32_t t)
{
    double d = static_cast<double>(t);
    return c == 0 ? static_cast<float>(0.5 * std::sin(d * 0.031) + 0.25 * std::sin(d * 0.0073) + 0.01)
                  : static_cast<float>(0.4 * std::sin(d * 0.047 + 1.0) - 0.3 * std::sin(d * 0.0051));
}

struct Stereo
{
    explicit Stereo(uint32_t n = 0, float fFill = 0.0f) : ch{std::vector<float>(n, fFill), std::vector<float>(n, fFill)} {}
    static Stereo Signal(uint32_t n)
    {
        Stereo s(n);
        for (int c = 0; c < 2; ++c)
            for (uint32_t t = 0; t < n; ++t)
                s.ch[c][t] = TestSignal(c, t);
        return s;
    }
    uint32_t Size() const { return static_cast<uint32_t>(ch[0].size()); }
    // Pointers to frame t of each channel; a channel that is not wanted is null.
    float** At(uint32_t t, bool bLeft = true, bool bRight = true)
    {
        p[0] = bLeft ? ch[0].data() + t : nullptr;
        p[1] = bRight ? ch[1].data() + t : nullptr;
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

inline std::string Text(void (IAudioEffect::*pfn)(int32_t, char*), IAudioEffect& rEffect, int32_t i)
{
    char sz[80];
    std::memset(sz, '#', sizeof(sz));
    sz[79] = '\0';
    (rEffect.*pfn)(i, sz);
    return sz;
}

// What a text call leaves in a buffer it does not write.
inline const std::string kUntouched(79, '#');

inline std::string Name(IAudioEffect& r, int32_t i) { return Text(&IAudioEffect::GetParameterName, r, i); }
inline std::string Label(IAudioEffect& r, int32_t i) { return Text(&IAudioEffect::GetParameterLabel, r, i); }
inline std::string Display(IAudioEffect& r, int32_t i) { return Text(&IAudioEffect::GetParameterDisplay, r, i); }

// A table of expected names, labels and displays, one row per index from -1 to the count.
struct STextRow
{
    int32_t i;
    std::string name, label, display;
};

inline void ExpectTexts(IAudioEffect& rEffect, const std::vector<STextRow>& rows)
{
    for (const STextRow& r : rows)
    {
        EXPECT_EQ(Name(rEffect, r.i), r.name) << "name " << r.i;
        EXPECT_EQ(Label(rEffect, r.i), r.label) << "label " << r.i;
        EXPECT_EQ(Display(rEffect, r.i), r.display) << "display " << r.i;
    }
}

}
