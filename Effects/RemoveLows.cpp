#include "Effects/RemoveLows.h"

#include "Common/biquad.h"
#include "Effects/definition.h"

CHighPass::CHighPass()
{
    VTNameEffect(kVTRemoveLows, m_szName, m_lUniqueID);

    // Node 0, filter channel 0: High Pass at 1.57 kHz, Q 0.379; the gain, which a high pass ignores, 0 dB.
    VTInstallChild<CBiQuadFilter>(*this, 0, {0.19f, 0.65f, 0.36f, 0.5f},
                                  {
                                      // node, parameter, min, max, value, control
                                      {0, 0, 0.0f, 1.0f, 0.19f, -1},  // Filter: High Pass
                                      {0, 1, 0.0f, 1.0f, 0.59f, 0},   // Frequency: 10 Hz to 23.9 kHz
                                      {0, 2, 0.0f, 1.0f, 0.495f, 1},  // Q: 0.0312 to 32
                                      {0, 3, 0.0f, 1.0f, 0.5f, -1},   // Gain: 0 dB
                                  });

    const auto controls = VTAddControls(*this, {
        // name, label, initial, display, maps
        {"Frequency", "Hz", 0.65f, 0, {1}},
        {"Resonance", "", 0.36f, 0, {2}},
    });

    VTAddPresets(*this, {
        // name, "Frequency", "Resonance"
        controls.Preset("Bright", {0.65f, 0.36f}),
        controls.Preset("Cheesy Radio", {0.595f, 0.86f}),
        controls.Preset("Lose Lows", {0.343f, 0.0f}),
    });
}

CHighPass::~CHighPass() {}
