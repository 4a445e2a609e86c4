#include "Effects/GraphicEQ.h"

#include <iterator>

#include "Common/biquad.h"
#include "Effects/definition.h"

namespace
{

// Band b is node b; control b drives its Gain.
struct Band
{
    const char* pszName;  // the control
    float fFilter;
    float fFrequency;
    float fQ;
};

const Band kBands[] = {
    {"62 Hz", 0.81f, 0.2344f, 0.5f},     // Low Shelf at 61.95 Hz
    {"125 Hz", 0.693f, 0.3245f, 0.5f},   // EQ at 124.9 Hz
    {"250 Hz", 0.693f, 0.4136f, 0.496f}, // EQ at 249.8 Hz, Q 0.973
    {"500 Hz", 0.693f, 0.5026f, 0.5f},   // EQ at 499.3 Hz
    {"1 kHz", 0.679f, 0.5917f, 0.5f},    // EQ at 998.7 Hz
    {"2 kHz", 0.679f, 0.6807f, 0.5f},    // EQ at 1996 Hz
    {"4 kHz", 0.672f, 0.7698f, 0.5f},    // EQ at 3993 Hz
    {"8 kHz", 0.693f, 0.8588f, 0.5f},    // EQ at 7980 Hz
    {"16 kHz", 0.964f, 0.9479f, 0.5f},   // High Shelf at 15.96 kHz
};

constexpr int32_t kGain = 3;  // the biquad's parameter

}

CGraphicEQ::CGraphicEQ()
{
    VTNameEffect(kVTGraphicEQ, m_szName, m_lUniqueID);

    // Nine nodes on filter channel 0, one serial chain in band order. Filter, Frequency and Q are
    // fixed; a control moves the gain over 0.2 to 0.8 (-24 to +24 dB).
    constexpr int32_t kBandCount = static_cast<int32_t>(std::size(kBands));
    int32_t alGainMap[kBandCount] = {};
    for (int32_t b = 0; b < kBandCount; ++b)
    {
        const Band& r = kBands[b];
        const int32_t lFirstMap =
            VTInstallChild<CBiQuadFilter>(*this, 0, {r.fFilter, r.fFrequency, r.fQ, 0.5f},
                                          {
                                              // node, parameter, min, max, value, control
                                              {b, 0, 0.0f, 1.0f, r.fFilter, -1},
                                              {b, 1, 0.0f, 1.0f, r.fFrequency, -1},
                                              {b, 2, 0.0f, 1.0f, r.fQ, -1},
                                              {b, kGain, 0.2f, 0.8f, 0.5f, b},
                                          });
        alGainMap[b] = lFirstMap + kGain;
    }

    const auto controls = VTAddControls<kBandCount>(
        [&](int32_t b) { return VTAddControl(*this, {kBands[b].pszName, "dB", 0.5f, 0, {alGainMap[b]}}); });

    VTAddPresets(*this, {
        // name, "62 Hz" ... "16 kHz"
        controls.Preset("Flat", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}),
        controls.Preset("Clear", {0.507f, 0.433f, 0.41f, 0.493f, 0.567f, 0.552f, 0.478f, 0.537f, 0.56f}),
        controls.Preset("Soft", {0.41f, 0.478f, 0.567f, 0.582f, 0.545f, 0.5f, 0.44f, 0.448f, 0.639f}),
        controls.Preset("Hard", {0.56f, 0.53f, 0.507f, 0.455f, 0.478f, 0.522f, 0.53f, 0.575f, 0.639f}),
        controls.Preset("Filtered", {0.104f, 0.91f, 0.104f, 0.91f, 0.104f, 0.925f, 0.134f, 0.918f, 0.157f}),
        controls.Preset("Rumble", {0.806f, 0.813f, 0.104f, 0.097f, 0.104f, 0.149f, 0.172f, 0.09f, 0.291f}),
        controls.Preset("Long Distance", {0.104f, 0.134f, 0.104f, 0.545f, 0.94f, 0.672f, 0.172f, 0.09f, 0.157f}),
    });
}

CGraphicEQ::~CGraphicEQ() {}
