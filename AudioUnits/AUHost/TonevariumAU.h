// The exports of the Audio Unit bundle TonevariumAU: one component entry per effect, and the
// services set-up the bundle performs when it loads.
#pragma once

#include "Platform/AudioUnit/Components.h"

#define VT_AU_EXPORT extern "C" __attribute__((visibility("default")))

// One component entry per effect, named by its Audio Unit entry in the catalogue
// (AdjustHighsUnitEntry ... ToneEliminatorUnitEntry).
#define VT_EFFECT(cls, source, name, id, children, unitEntry, ...) \
    VT_AU_EXPORT ComponentResult unitEntry(ComponentParameters* params, void* storage);
#include "Effects/catalogue.def"
#undef VT_EFFECT

// Initialises the bundle's services object for the Audio Unit help folder; the bundle does this
// itself when its image loads.
VT_AU_EXPORT void InitializeProductServices();
