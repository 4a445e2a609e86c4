// The nine effects as the definitions specify them, written out for the tests to hold the built
// effects against: identity, maps, controls and factory presets. The tests find an effect's row of
// the catalogue by its name, so the catalogue may hold more effects than these tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/vtbase.h"

namespace vtfx
{

// One row that sets a child parameter: node indexes channels and the effect's nodes, param is the
// parameter on that node, and control is an index into controls or -1. With -1 the child keeps
// value; otherwise it gets Mapped(min, max) of the control's value, and max may lie below min,
// which inverts the range.
struct Map
{
    int32_t node, param;
    float min, max, value;
    int32_t control;
};

// A user-facing control; maps holds indices into the effect's maps list, so one control can drive
// several child parameters.
struct Control
{
    std::string name, label;
    float initial;
    // Compared as it stands with the built control's m_lDisplay; the tables use 0 and -3.
    int32_t display;
    std::vector<int32_t> maps;
};

// values holds one entry per control, in control order; the tests assert that length before
// comparing.
struct Preset
{
    std::string name;
    std::vector<float> values;
};

struct Effect
{
    std::string name;
    // Built with VTFourCC from four characters and compared with GetUniqueID.
    int32_t id;
    // One entry per node, so its length is the node count the tests expect from GetFilterCount.
    std::vector<int32_t> channels;  // filter channel per node
    std::vector<Map> maps;
    std::vector<Control> controls;
    std::vector<Preset> presets;
};

// Catalogue order.
inline const std::vector<Effect>& Effects()
{
    // Built once, on the first call, by a function-local static, so the vector lives for the whole
    // run and pointers from EffectNamed stay valid.
    static const std::vector<Effect> s_effects = [] {
        std::vector<Effect> v;
        // Map 3 ranges 0.125 to 0.875 under control 1, so the Gain/Cut initial value of 0.627 puts
        // the child at 0.125 + 0.75 × 0.627 = 0.59525.
        v.push_back({"Vantrel Adjust Highs", VTFourCC("vths"), {0},
                     {{0, 0, 0, 1, 0.978f, -1}, {0, 1, 0, 1, 0.6f, 0}, {0, 2, 0, 1, 0.5f, -1}, {0, 3, 0.125f, 0.875f, 0.5f, 1}},
                     {{"Frequency", "Hz", 0.746f, 0, {1}}, {"Gain/Cut", "dB", 0.627f, 0, {3}}},
                     {{"Brighten", {0.746f, 0.627f}}, {"Remove Hiss", {0.731f, 0.388f}}, {"Keep Lows", {0.209f, 0.187f}}}});
        // The same four-map layout as Adjust Highs, with different fixed values and presets.
        v.push_back({"Vantrel Adjust Lows", VTFourCC("vtls"), {0},
                     {{0, 0, 0, 1, 0.839f, -1}, {0, 1, 0, 1, 0.6f, 0}, {0, 2, 0, 1, 0.5f, -1}, {0, 3, 0.125f, 0.875f, 0.5f, 1}},
                     {{"Frequency", "Hz", 0.306f, 0, {1}}, {"Gain/Cut", "dB", 0.59f, 0, {3}}},
                     {{"Bass Boost", {0.306f, 0.59f}}, {"Brights Only", {0.679f, 0.0f}}, {"Rumble Filter", {0.291f, 0.09f}}}});
        // Map 0 spans 0 to 0.482 under the Filter control, whose initial value is 0, so the child
        // starts at 0.
        v.push_back({"Vantrel Filter Sweep", VTFourCC("vtfs"), {0},
                     {{0, 0, 0, 0.482f, 0, 0},
                      {0, 1, 0, 1, 0.6f, 1},
                      {0, 2, 0, 1, 0.5f, 2},
                      {0, 3, 0, 1, 0.5f, -1},
                      {0, 4, 0, 0.774f, 0, 3},
                      {0, 5, 0, 1, 0.5f, 4},
                      {0, 6, 0, 1, 0, 5},
                      {0, 7, 0, 1, 0, -1},
                      {0, 8, 0, 1, 1, -1}},
                     {{"Filter", "", 0, 0, {0}},
                      {"Center Frequency", "Hz", 0.649f, 0, {1}},
                      {"Resonance", "", 0.522f, 0, {2}},
                      {"Sweep Shape", "", 0.567f, 0, {4}},
                      {"Sweep Rate", "Hz", 0.276f, 0, {5}},
                      {"Sweep Range", "", 0.851f, 0, {6}}},
                     {{"Low Rising", {0, 0.649f, 0.522f, 0.567f, 0.276f, 0.851f}},
                      {"Wet", {0.284f, 0.649f, 0.709f, 0.216f, 0.858f, 0.455f}},
                      {"Alien Helicopter", {0.037f, 0.53f, 0.463f, 0.799f, 0.94f, 1}},
                      {"Garbled", {0.888f, 0.522f, 0.597f, 0, 1, 0.799f}}}});
        {
            // Built in a loop because band b is node b on channel 0 with four maps in a row, three
            // fixed and then gain. That makes 4b+3 band b's gain map: band 2 uses maps 8 to 11,
            // and its control lists {11}.
            Effect g{"Vantrel Graphic EQ", VTFourCC("vtgq"), {}, {}, {}, {}};
            const float bands[9][3] = {{0.81f, 0.2344f, 0.5f},  {0.693f, 0.3245f, 0.5f}, {0.693f, 0.4136f, 0.496f},
                                       {0.693f, 0.5026f, 0.5f}, {0.679f, 0.5917f, 0.5f}, {0.679f, 0.6807f, 0.5f},
                                       {0.672f, 0.7698f, 0.5f}, {0.693f, 0.8588f, 0.5f}, {0.964f, 0.9479f, 0.5f}};
            const char* names[9] = {"62 Hz", "125 Hz", "250 Hz", "500 Hz", "1 kHz", "2 kHz", "4 kHz", "8 kHz", "16 kHz"};
            for (int32_t b = 0; b < 9; ++b)
            {
                g.channels.push_back(0);
                for (int32_t p = 0; p < 3; ++p)
                    g.maps.push_back({b, p, 0, 1, bands[b][p], -1});
                // The gain map spans 0.2 to 0.8 under control b, so the initial value of 0.5
                // leaves the child at 0.5.
                g.maps.push_back({b, 3, 0.2f, 0.8f, 0.5f, b});
                g.controls.push_back({names[b], "dB", 0.5f, 0, {4 * b + 3}});
            }
            g.presets = {{"Flat", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
                         {"Clear", {0.507f, 0.433f, 0.41f, 0.493f, 0.567f, 0.552f, 0.478f, 0.537f, 0.56f}},
                         {"Soft", {0.41f, 0.478f, 0.567f, 0.582f, 0.545f, 0.5f, 0.44f, 0.448f, 0.639f}},
                         {"Hard", {0.56f, 0.53f, 0.507f, 0.455f, 0.478f, 0.522f, 0.53f, 0.575f, 0.639f}},
                         {"Filtered", {0.104f, 0.91f, 0.104f, 0.91f, 0.104f, 0.925f, 0.134f, 0.918f, 0.157f}},
                         {"Rumble", {0.806f, 0.813f, 0.104f, 0.097f, 0.104f, 0.149f, 0.172f, 0.09f, 0.291f}},
                         {"Long Distance", {0.104f, 0.134f, 0.104f, 0.545f, 0.94f, 0.672f, 0.172f, 0.09f, 0.157f}}};
            v.push_back(g);
        }
        // Map 3 has min, max and value all 0 with no control, so that parameter stays at 0.
        v.push_back({"Vantrel Parametric EQ", VTFourCC("vtpq"), {0},
                     {{0, 0, 0, 1, 0.1f, 0}, {0, 1, 0, 1, 0.1f, 1}, {0, 2, 0, 1, 0.5f, 2}, {0, 3, 0, 0, 0, -1}},
                     {{"Frequency", "Hz", 0.5f, 0, {0}}, {"Width", "", 0.754f, 0, {1}}, {"Gain/Cut", "dB", 0, 0, {2}}},
                     {{"Boost Low", {0.157f, 0.963f, 0.642f}},
                      {"Brighten", {0.896f, 0.963f, 0.619f}},
                      {"Hum Be Gone", {0.2303f, 0.134f, 0.06f}},
                      {"Lower Da Chit Chat", {0.5f, 0.754f, 0}}}});
        // Map 0 is fixed at 0; the two controls drive parameters 1 and 2.
        v.push_back({"Vantrel Remove Highs", VTFourCC("vtlp"), {0},
                     {{0, 0, 0, 1, 0, -1}, {0, 1, 0, 1, 0.59f, 0}, {0, 2, 0, 1, 0.495f, 1}, {0, 3, 0, 1, 0.5f, -1}},
                     {{"Frequency", "Hz", 0.642f, 0, {1}}, {"Resonance", "", 0.5f, 0, {2}}},
                     {{"Lose Highs", {0.642f, 0.5f}},
                      {"Rumble", {0.299f, 0.649f}},
                      {"Muted", {0.843f, 0}},
                      {"Resonating", {0.612f, 0.888f}}}});
        v.push_back({"Vantrel Remove Lows", VTFourCC("vthp"), {0},
                     {{0, 0, 0, 1, 0.19f, -1}, {0, 1, 0, 1, 0.59f, 0}, {0, 2, 0, 1, 0.495f, 1}, {0, 3, 0, 1, 0.5f, -1}},
                     {{"Frequency", "Hz", 0.65f, 0, {1}}, {"Resonance", "", 0.36f, 0, {2}}},
                     {{"Bright", {0.65f, 0.36f}}, {"Cheesy Radio", {0.595f, 0.86f}}, {"Lose Lows", {0.343f, 0}}}});
        // Four nodes on channels {0, 1, 1, 0}, with each control fanning out. Resonance drives
        // maps 2, 11, 18 and 19. Maps 18 and 19 run from 0.723 down to 0.153, so its initial value
        // of 0.948 puts node 2 at 0.723 − 0.57 × 0.948 ≈ 0.1826. Movement's maps 6 and 15 fall
        // from 1 to 0.47 in the same way.
        v.push_back({"Vantrel Swirl", VTFourCC("vtsw"), {0, 1, 1, 0},
                     {{0, 0, 0, 0.102f, 0.102f, -1},  {0, 1, 0.314f, 0.8446f, 0.496f, 0},
                      {0, 2, 0, 1, 0.723f, 1},        {0, 3, 0, 1, 0.5f, -1},
                      {0, 4, 0, 1, 1, -1},            {0, 5, 0.6756f, 1, 0.526f, 2},
                      {0, 6, 1, 0.47f, 1, 2},         {0, 7, 0, 1, 0.5f, -1},
                      {0, 8, 0, 1, 1, -1},            {1, 0, 0, 1, 0.212f, -1},
                      {1, 1, 0.314f, 0.8446f, 0.6f, 0}, {1, 2, 0, 1, 0.664f, 1},
                      {1, 3, 0, 1, 0.5f, -1},         {1, 4, 0, 1, 1, -1},
                      {1, 5, 0.6305f, 0.9039f, 0.5f, 2}, {1, 6, 1, 0.47f, 1, 2},
                      {1, 7, 0, 1, 0.5f, -1},         {1, 8, 0, 1, 1, -1},
                      {2, 0, 0.723f, 0.153f, 0.5f, 1}, {3, 0, 0.708f, 0.153f, 0.5f, 1}},
                     {{"Tone", "Hz", 0.418f, 0, {1, 10}},
                      {"Resonance", "", 0.948f, 0, {2, 11, 18, 19}},
                      {"Movement", "", 0.164f, -3, {5, 6, 14, 15}}},
                     {{"Swirl", {0.507f, 0.269f, 0.754f}},
                      {"Evil Critters", {1, 1, 1}},
                      {"Bad Connection", {0.134f, 0, 0.806f}},
                      {"Howling", {0.418f, 0.948f, 0.164f}}}});
        // Width's map spans 0.022 to 0.263, so its initial value of 0.261 gives 0.022 + 0.241 ×
        // 0.261 ≈ 0.0849.
        v.push_back({"Vantrel Tone Eliminator", VTFourCC("vtte"), {0},
                     {{0, 0, 0, 1, 0.23f, 0}, {0, 1, 0.022f, 0.263f, 0.08f, 1}, {0, 2, 0, 1, 0.5f, 2}, {0, 3, 0, 1, 0.482f, 3}},
                     {{"Frequency", "Hz", 0.231f, 0, {0}},
                      {"Width", "", 0.261f, -3, {1}},
                      {"Cut/Boost", "dB", 0.097f, 0, {2}},
                      {"Harmonics", "", 0.134f, 0, {3}}},
                     {{"Remove 60 Hz", {0.231f, 0.261f, 0.097f, 0.134f}}, {"Find Tone", {0.343f, 0.112f, 1, 0.022f}}}});
        return v;
    }();
    return s_effects;
}

// The table of the effect of that display name, or null.
inline const Effect* EffectNamed(const std::string& name)
{
    // A linear search with an exact, case-sensitive comparison that returns the first match.
    for (const Effect& x : Effects())
        if (x.name == name)
            return &x;
    return nullptr;
}

// The child parameter a map gives for a control value, as the composite computes it.
inline float Mapped(const Map& m, float v) { return (m.max - m.min) * v + m.min; }

}
