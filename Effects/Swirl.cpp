#include "Effects/Swirl.h"

#include "Common/gain.h"
#include "Common/multifilter.h"
#include "Effects/definition.h"

CSwirl::CSwirl()
{
    VTNameEffect(kVTSwirl, m_szName, m_lUniqueID);

    // Chain 0 is node 0 then node 3, chain 1 node 1 then node 2; the chains are summed. The
    // Magnitude maps and the gains fall: more Movement, less depth; more Resonance, less gain.

    // Node 0, filter channel 0: Low Pass at 647 Hz, Q 22.3, 0 dB, Random at 3.07 Hz, depth 0.9131.
    const int32_t lLowPass =
        VTInstallChild<CMultiFilter>(*this, 0, {0.102f, 0.5358f, 0.948f, 0.5f, 1.0f, 0.7288f, 0.9131f, 0.5f, 1.0f},
                                     {
                                         // node, parameter, min, max, value, control
                                         {0, 0, 0.0f, 0.102f, 0.102f, -1},     // Filter: Low Pass
                                         {0, 1, 0.314f, 0.8446f, 0.496f, 0},   // Frequency: 115 Hz to 7.16 kHz
                                         {0, 2, 0.0f, 1.0f, 0.723f, 1},        // Q: 0.0312 to 32
                                         {0, 3, 0.0f, 1.0f, 0.5f, -1},         // Gain: 0 dB
                                         {0, 4, 0.0f, 1.0f, 1.0f, -1},         // LFO: Random
                                         {0, 5, 0.6756f, 1.0f, 0.526f, 2},     // Rate: 2.13 to 20 Hz
                                         {0, 6, 1.0f, 0.47f, 1.0f, 2},         // Magnitude: 1 down to 0.47
                                         {0, 7, 0.0f, 1.0f, 0.5f, -1},         // Phase (no effect with Random)
                                         {0, 8, 0.0f, 1.0f, 1.0f, -1},         // Mix: fully wet
                                     });

    // Node 1, filter channel 1: High Pass at 647 Hz, Q 22.3, 0 dB, Random at 2.12 Hz, depth 0.9131.
    const int32_t lHighPass =
        VTInstallChild<CMultiFilter>(*this, 1, {0.212f, 0.5358f, 0.948f, 0.5f, 1.0f, 0.6753f, 0.9131f, 0.5f, 1.0f},
                                     {
                                         {1, 0, 0.0f, 1.0f, 0.212f, -1},       // Filter: High Pass
                                         {1, 1, 0.314f, 0.8446f, 0.6f, 0},     // Frequency: 115 Hz to 7.16 kHz
                                         {1, 2, 0.0f, 1.0f, 0.664f, 1},        // Q: 0.0312 to 32
                                         {1, 3, 0.0f, 1.0f, 0.5f, -1},         // Gain: 0 dB
                                         {1, 4, 0.0f, 1.0f, 1.0f, -1},         // LFO: Random
                                         {1, 5, 0.6305f, 0.9039f, 0.5f, 2},    // Rate: 1.56 to 10.3 Hz
                                         {1, 6, 1.0f, 0.47f, 1.0f, 2},         // Magnitude: 1 down to 0.47
                                         {1, 7, 0.0f, 1.0f, 0.5f, -1},         // Phase (no effect with Random)
                                         {1, 8, 0.0f, 1.0f, 1.0f, -1},         // Mix: fully wet
                                     });

    // Node 2, filter channel 1: the high-pass chain's gain, x0.232.
    const int32_t lHighPassGain =
        VTInstallChild<CGain>(*this, 1, {0.1826f},
                              {
                                  {2, 0, 0.723f, 0.153f, 0.5f, 1},  // +8.92 down to -13.88 dB
                              });

    // Node 3, filter channel 0: the low-pass chain's gain, x0.231.
    const int32_t lLowPassGain =
        VTInstallChild<CGain>(*this, 0, {0.1819f},
                              {
                                  {3, 0, 0.708f, 0.153f, 0.5f, 1},  // +8.32 down to -13.88 dB
                              });

    using M = CMultiFilter;
    const auto controls = VTAddControls(*this, {
        // name, label, initial, display, maps
        {"Tone", "Hz", 0.418f, 0, {lLowPass + M::kFrequency, lHighPass + M::kFrequency}},
        {"Resonance", "", 0.948f, 0, {lLowPass + M::kQ, lHighPass + M::kQ, lHighPassGain, lLowPassGain}},
        {"Movement", "", 0.164f, kVTDisplayPercent,
         {lLowPass + M::kRate, lLowPass + M::kMagnitude, lHighPass + M::kRate, lHighPass + M::kMagnitude}},
    });

    VTAddPresets(*this, {
        // name, "Tone", "Resonance", "Movement"
        controls.Preset("Swirl", {0.507f, 0.269f, 0.754f}),
        controls.Preset("Evil Critters", {1.0f, 1.0f, 1.0f}),
        controls.Preset("Bad Connection", {0.134f, 0.0f, 0.806f}),
        controls.Preset("Howling", {0.418f, 0.948f, 0.164f}),
    });
}

CSwirl::~CSwirl() {}
