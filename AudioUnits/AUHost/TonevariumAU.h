// The exports of the Audio Unit bundle TonevariumAU: one component entry per effect, and the
// services set-up the bundle performs when it loads.
#pragma once

#include "Platform/AudioUnit/Components.h"

#define VT_AU_EXPORT extern "C" __attribute__((visibility("default")))

VT_AU_EXPORT ComponentResult AdjustHighsUnitEntry(ComponentParameters* params, void* storage);
VT_AU_EXPORT ComponentResult AdjustLowsUnitEntry(ComponentParameters* params, void* storage);
VT_AU_EXPORT ComponentResult FilterSweepUnitEntry(ComponentParameters* params, void* storage);
VT_AU_EXPORT ComponentResult GraphicEQUnitEntry(ComponentParameters* params, void* storage);
VT_AU_EXPORT ComponentResult ParametricUnitEntry(ComponentParameters* params, void* storage);
VT_AU_EXPORT ComponentResult RemoveHighsUnitEntry(ComponentParameters* params, void* storage);
VT_AU_EXPORT ComponentResult RemoveLowsUnitEntry(ComponentParameters* params, void* storage);
VT_AU_EXPORT ComponentResult SwirlUnitEntry(ComponentParameters* params, void* storage);
VT_AU_EXPORT ComponentResult ToneEliminatorUnitEntry(ComponentParameters* params, void* storage);

// Initialises the bundle's services object for the Audio Unit help folder; the bundle does this
// itself when its image loads.
VT_AU_EXPORT void InitializeProductServices();
