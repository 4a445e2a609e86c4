// The nine component entries: each opens a unit around its catalogue row's effect class.
#include "AudioUnits/AUHost/TonevariumAU.h"
#include "AudioUnits/AUHost/VTBaseUnit.h"
#include "Effects/effects.h"

#define VT_EFFECT(cls, source, name, id, children, unitEntry, ...)       \
    ComponentResult unitEntry(ComponentParameters* params, void* storage) \
    {                                                                    \
        return VTUnitEntry<VTBaseUnit<cls>>(params, storage);            \
    }
#include "Effects/catalogue.def"
#undef VT_EFFECT
