#include "Effects/ToneEliminator.h"

#include "Common/toneremove.h"
#include "Effects/definition.h"

CToneEliminator::CToneEliminator()
{
    VTNameEffect(kVTToneEliminator, m_szName, m_lUniqueID);

    // Node 0, filter channel 0: 60.3 Hz and two harmonics, 0.0144 octaves wide, -32.24 dB.
    VTInstallChild<CToneRemove>(*this, 0, {0.231f, 0.0849f, 0.097f, 0.134f},
                                {
                                    // node, parameter, min, max, value, control
                                    {0, 0, 0.0f, 1.0f, 0.23f, 0},      // Frequency: 10 Hz to 23.9 kHz
                                    {0, 1, 0.022f, 0.263f, 0.08f, 1},  // Width: 0.000968 to 0.138 octaves
                                    {0, 2, 0.0f, 1.0f, 0.5f, 2},       // Cut: -40 to +40 dB
                                    {0, 3, 0.0f, 1.0f, 0.482f, 3},     // Harmonics: 1 to 20 sections
                                });

    const auto controls = VTAddControls(*this, {
        // name, label, initial, display, maps
        {"Frequency", "Hz", 0.231f, 0, {0}},
        {"Width", "", 0.261f, kVTDisplayPercent, {1}},
        {"Cut/Boost", "dB", 0.097f, 0, {2}},
        {"Harmonics", "", 0.134f, 0, {3}},
    });

    VTAddPresets(*this, {
        // name, "Frequency", "Width", "Cut/Boost", "Harmonics"
        controls.Preset("Remove 60 Hz", {0.231f, 0.261f, 0.097f, 0.134f}),
        controls.Preset("Find Tone", {0.343f, 0.112f, 1.0f, 0.022f}),
    });
}

CToneEliminator::~CToneEliminator() {}
