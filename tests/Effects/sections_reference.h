// The equalizers' chains of Cookbook sections in double precision, computed from the definitions'
// tables independently of the effects' code: each effect's sections for its control values.
#pragma once

#include <algorithm>
#include <vector>

#include "Effects/catalogue.h"
#include "support/dsp_reference.h"

namespace vtchain
{

// The span handed to vtref::Frequency for every section frequency here, in the shelves, passes and
// tone cascade alike.
inline constexpr double kBiquadSpan = 2394.0151;
using Sections = std::vector<vtref::Biquad>;

// Keeps each section just under half the rate: at 44100 the ceiling is about 21940 Hz.
inline double BiquadFrequency(double v, double rate) { return std::min(vtref::Frequency(v, kBiquadSpan), rate / 2.01); }

inline vtref::Biquad Section(vtref::Type type, double vFreq, double vQ, double vGain, double rate)
{
    return vtref::Cookbook(type, BiquadFrequency(vFreq, rate), vtref::QOf(vQ), vtref::GainDBOf(vGain), rate);
}

// Gives 2v² octaves: v = 0.5 gives 0.5 octaves, and v = 1 gives 2.
inline double Octaves(double v) { return (1.4142135 * v) * (1.4142135 * v); }

// The tone remover's cascade for its four child values.
inline Sections ToneCascade(double vFreq, double vWidth, double vCut, double vHarmonics, double rate)
{
    const double f = vtref::Frequency(vFreq, kBiquadSpan);
    const double bw = Octaves(vWidth);
    // The ceiling for harmonics is rate × (0.5 − bw/12), so wider sections stop further below half
    // the rate.
    const double limit = rate * bw / -12.0 + rate * 0.5;
    // A harmonics value of 0 gives one section and 1 gives 20; the clamp holds the count inside
    // that range.
    const int count = std::clamp(static_cast<int>(19.0 * vHarmonics + 1.0), 1, 20);
    double gain = vtref::GainDBOf(vCut);
    Sections s;
    for (int k = 0; k < count; ++k)
    {
        double h = (k + 1) * f;
        // The fundamental is always kept, even above the limit, and is then clamped to it; every
        // later harmonic ends the cascade at the first one that reaches the limit.
        if (k > 0 && h >= limit)
            break;
        h = std::min(h, limit);
        // Scaled before the first push, so even the fundamental gets 0.94 times the cut, and each
        // harmonic gets 0.94 times the one before.
        gain *= 0.94;
        s.push_back(vtref::PeakingBandwidth(h, bw, gain, rate));
    }
    return s;
}

// Each effect's chain for its control values, as its definition builds it.
inline Sections Reference(VTEffectIndex e, const std::vector<float>& v, double rate)
{
    switch (e)
    {
    case kVTAdjustHighs:
        // 0.125 + 0.75v mirrors the range of the gain map in the definition's table.
        return {Section(vtref::HighShelf, v[0], 0.5, 0.125 + 0.75 * v[1], rate)};
    case kVTAdjustLows:
        return {Section(vtref::LowShelf, v[0], 0.5, 0.125 + 0.75 * v[1], rate)};
    case kVTRemoveHighs:
        return {Section(vtref::LowPass, v[0], v[1], 0.5, rate)};
    case kVTRemoveLows:
        return {Section(vtref::HighPass, v[0], v[1], 0.5, rate)};
    case kVTGraphicEQ:
    {
        const double bands[9][2] = {{0.2344, 0.5}, {0.3245, 0.5}, {0.4136, 0.496}, {0.5026, 0.5}, {0.5917, 0.5},
                                    {0.6807, 0.5}, {0.7698, 0.5}, {0.8588, 0.5},   {0.9479, 0.5}};
        Sections s;
        for (int b = 0; b < 9; ++b)
        {
            // Band 0 is a low shelf, band 8 a high shelf, and bands 1 to 7 are peaking sections.
            const vtref::Type t = b == 0 ? vtref::LowShelf : b == 8 ? vtref::HighShelf : vtref::Peaking;
            // 0.2 + 0.6v mirrors each band's gain map range.
            s.push_back(Section(t, bands[b][0], bands[b][1], 0.2 + 0.6 * v[b], rate));
        }
        return s;
    }
    case kVTParametricEQ:
        // A harmonics value of 0 makes the cascade a single peaking section.
        return ToneCascade(v[0], v[1], v[2], 0.0, rate);
    case kVTToneEliminator:
        // The width control is rescaled through the same 0.022 to 0.263 range as the Tone
        // Eliminator's width map.
        return ToneCascade(v[0], 0.022 + (0.263 - 0.022) * v[1], v[2], v[3], rate);
    default:
        // The effects with no chain here, such as Filter Sweep and Swirl, get an empty chain.
        return {};
    }
}

inline double Magnitude(const Sections& s, double f, double rate)
{
    // The product of the sections' magnitudes at f; an empty chain gives 1.
    double m = 1.0;
    for (const vtref::Biquad& q : s)
        m *= vtref::Magnitude(q, f, rate);
    return m;
}

}
