#include "Effects/FilterSweep.h"

#include "Common/multifilter.h"
#include "Effects/definition.h"

CFilterSweep::CFilterSweep()
{
    VTNameEffect(kVTFilterSweep, m_szName, m_lUniqueID);

    // Node 0, filter channel 0: Low Pass at 1.56 kHz, Q 1.16, 0 dB, a Saw sweep at 0.135 Hz of
    // depth 0.851, both channels in step (Phase 0), fully wet.
    VTInstallChild<CMultiFilter>(*this, 0, {0.0f, 0.649f, 0.522f, 0.5f, 0.4389f, 0.276f, 0.851f, 0.0f, 1.0f},
                                 {
                                     // node, parameter, min, max, value, control
                                     {0, 0, 0.0f, 0.482f, 0.0f, 0},  // Filter: Low Pass to Notch
                                     {0, 1, 0.0f, 1.0f, 0.6f, 1},    // Frequency: 10 Hz to 24 kHz
                                     {0, 2, 0.0f, 1.0f, 0.5f, 2},    // Q: 0.0312 to 32
                                     {0, 3, 0.0f, 1.0f, 0.5f, -1},   // Gain: 0 dB
                                     {0, 4, 0.0f, 0.774f, 0.0f, 3},  // LFO: Sine to Square
                                     {0, 5, 0.0f, 1.0f, 0.5f, 4},    // Rate: 0.02 to 20 Hz
                                     {0, 6, 0.0f, 1.0f, 0.0f, 5},    // Magnitude
                                     {0, 7, 0.0f, 1.0f, 0.0f, -1},   // Phase: 0 degrees
                                     {0, 8, 0.0f, 1.0f, 1.0f, -1},   // Mix: fully wet
                                 });

    const auto controls = VTAddControls(*this, {
        // name, label, initial, display, maps
        {"Filter", "", 0.0f, 0, {0}},
        {"Center Frequency", "Hz", 0.649f, 0, {1}},
        {"Resonance", "", 0.522f, 0, {2}},
        {"Sweep Shape", "", 0.567f, 0, {4}},
        {"Sweep Rate", "Hz", 0.276f, 0, {5}},
        {"Sweep Range", "", 0.851f, 0, {6}},
    });

    VTAddPresets(*this, {
        // name, "Filter", "Center Frequency", "Resonance", "Sweep Shape", "Sweep Rate", "Sweep Range"
        controls.Preset("Low Rising", {0.0f, 0.649f, 0.522f, 0.567f, 0.276f, 0.851f}),
        controls.Preset("Wet", {0.284f, 0.649f, 0.709f, 0.216f, 0.858f, 0.455f}),
        controls.Preset("Alien Helicopter", {0.037f, 0.53f, 0.463f, 0.799f, 0.94f, 1.0f}),
        controls.Preset("Garbled", {0.888f, 0.522f, 0.597f, 0.0f, 1.0f, 0.799f}),
    });
}

CFilterSweep::~CFilterSweep() {}
