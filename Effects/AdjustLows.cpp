#include "Effects/AdjustLows.h"

#include "Common/biquad.h"
#include "Effects/definition.h"

CLowShelf::CLowShelf()
{
    VTNameEffect(kVTAdjustLows, m_szName, m_lUniqueID);

    // Node 0, filter channel 0: Low Shelf at 108 Hz, Q 1, +5.40 dB.
    VTInstallChild<CBiQuadFilter>(*this, 0, {0.839f, 0.306f, 0.5f, 0.5675f},
                                  {
                                      // node, parameter, min, max, value, control
                                      {0, 0, 0.0f, 1.0f, 0.839f, -1},   // Filter: Low Shelf
                                      {0, 1, 0.0f, 1.0f, 0.6f, 0},      // Frequency: 10 Hz to 23.9 kHz
                                      {0, 2, 0.0f, 1.0f, 0.5f, -1},     // Q 1
                                      {0, 3, 0.125f, 0.875f, 0.5f, 1},  // Gain: -30 to +30 dB
                                  });

    const auto controls = VTAddControls(*this, {
        // name, label, initial, display, maps
        {"Frequency", "Hz", 0.306f, 0, {1}},
        {"Gain/Cut", "dB", 0.59f, 0, {3}},
    });

    VTAddPresets(*this, {
        // name, "Frequency", "Gain/Cut"
        controls.Preset("Bass Boost", {0.306f, 0.59f}),
        controls.Preset("Brights Only", {0.679f, 0.0f}),
        controls.Preset("Rumble Filter", {0.291f, 0.09f}),
    });
}

CLowShelf::~CLowShelf() {}
