#include "Effects/RemoveHighs.h"

#include "Common/biquad.h"
#include "Effects/definition.h"

CLowPass::CLowPass()
{
    VTNameEffect(kVTRemoveHighs, m_szName, m_lUniqueID);

    // Node 0, filter channel 0: Low Pass at 1.48 kHz, Q 1; the gain, which a low pass ignores, 0 dB.
    VTInstallChild<CBiQuadFilter>(*this, 0, {0.0f, 0.642f, 0.5f, 0.5f},
                                  {
                                      // node, parameter, min, max, value, control
                                      {0, 0, 0.0f, 1.0f, 0.0f, -1},   // Filter: Low Pass
                                      {0, 1, 0.0f, 1.0f, 0.59f, 0},   // Frequency: 10 Hz to 23.9 kHz
                                      {0, 2, 0.0f, 1.0f, 0.495f, 1},  // Q: 0.0312 to 32
                                      {0, 3, 0.0f, 1.0f, 0.5f, -1},   // Gain: 0 dB
                                  });

    const auto controls = VTAddControls(*this, {
        // name, label, initial, display, maps
        {"Frequency", "Hz", 0.642f, 0, {1}},
        {"Resonance", "", 0.5f, 0, {2}},
    });

    VTAddPresets(*this, {
        // name, "Frequency", "Resonance"
        controls.Preset("Lose Highs", {0.642f, 0.5f}),
        controls.Preset("Rumble", {0.299f, 0.649f}),
        controls.Preset("Muted", {0.843f, 0.0f}),
        controls.Preset("Resonating", {0.612f, 0.888f}),
    });
}

CLowPass::~CLowPass() {}
