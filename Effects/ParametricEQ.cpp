#include "Effects/ParametricEQ.h"

#include "Common/toneremove.h"
#include "Effects/definition.h"

CParametric::CParametric()
{
    VTNameEffect(kVTParametricEQ, m_szName, m_lUniqueID);

    // Node 0, filter channel 0: one section at 489 Hz, 1.14 octaves wide, -40 dB (of which the
    // section applies 0.94); the harmonic count stays at one whatever happens.
    VTInstallChild<CToneRemove>(*this, 0, {0.5f, 0.754f, 0.0f, 0.0f},
                                {
                                    // node, parameter, min, max, value, control
                                    {0, 0, 0.0f, 1.0f, 0.1f, 0},  // Frequency: 10 Hz to 23.9 kHz
                                    {0, 1, 0.0f, 1.0f, 0.1f, 1},  // Width: 0 to 2 octaves
                                    {0, 2, 0.0f, 1.0f, 0.5f, 2},  // Cut: -40 to +40 dB
                                    {0, 3, 0.0f, 0.0f, 0.0f, -1}, // Harmonics: 1 section
                                });

    const auto controls = VTAddControls(*this, {
        // name, label, initial, display, maps
        {"Frequency", "Hz", 0.5f, 0, {0}},
        {"Width", "", 0.754f, 0, {1}},
        {"Gain/Cut", "dB", 0.0f, 0, {2}},
    });

    VTAddPresets(*this, {
        // name, "Frequency", "Width", "Gain/Cut"
        controls.Preset("Boost Low", {0.157f, 0.963f, 0.642f}),
        controls.Preset("Brighten", {0.896f, 0.963f, 0.619f}),
        controls.Preset("Hum Be Gone", {0.2303f, 0.134f, 0.06f}),
        controls.Preset("Lower Da Chit Chat", {0.5f, 0.754f, 0.0f}),
    });
}

CParametric::~CParametric() {}
