#include "Effects/AdjustHighs.h"

#include "Common/biquad.h"
#include "Effects/definition.h"

CHighShelf::CHighShelf()
{
    VTNameEffect(kVTAdjustHighs, m_szName, m_lUniqueID);

    // Node 0, filter channel 0: High Shelf at 3.32 kHz, Q 1, +7.62 dB.
    VTInstallChild<CBiQuadFilter>(*this, 0, {0.978f, 0.746f, 0.5f, 0.5953f},
                                  {
                                      // node, parameter, min, max, value, control
                                      {0, 0, 0.0f, 1.0f, 0.978f, -1},   // Filter: High Shelf
                                      {0, 1, 0.0f, 1.0f, 0.6f, 0},      // Frequency: 10 Hz to 23.9 kHz
                                      {0, 2, 0.0f, 1.0f, 0.5f, -1},     // Q 1
                                      {0, 3, 0.125f, 0.875f, 0.5f, 1},  // Gain: -30 to +30 dB
                                  });

    const auto controls = VTAddControls(*this, {
        // name, label, initial, display, maps
        {"Frequency", "Hz", 0.746f, 0, {1}},
        {"Gain/Cut", "dB", 0.627f, 0, {3}},
    });

    VTAddPresets(*this, {
        // name, "Frequency", "Gain/Cut"
        controls.Preset("Brighten", {0.746f, 0.627f}),
        controls.Preset("Remove Hiss", {0.731f, 0.388f}),
        controls.Preset("Keep Lows", {0.209f, 0.187f}),
    });
}

CHighShelf::~CHighShelf() {}
