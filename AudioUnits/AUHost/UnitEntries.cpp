// The nine component entries, one per effect of the catalogue.
#include "AudioUnits/AUHost/TonevariumAU.h"
#include "AudioUnits/AUHost/VTBaseUnit.h"
#include "Effects/AdjustHighs.h"
#include "Effects/AdjustLows.h"
#include "Effects/FilterSweep.h"
#include "Effects/GraphicEQ.h"
#include "Effects/ParametricEQ.h"
#include "Effects/RemoveHighs.h"
#include "Effects/RemoveLows.h"
#include "Effects/Swirl.h"
#include "Effects/ToneEliminator.h"

#define VT_UNIT_ENTRY(entry, effect)                                          \
    ComponentResult entry(ComponentParameters* params, void* storage)          \
    {                                                                         \
        return VTUnitEntry<VTBaseUnit<effect>>(params, storage);              \
    }

VT_UNIT_ENTRY(AdjustHighsUnitEntry, CHighShelf)
VT_UNIT_ENTRY(AdjustLowsUnitEntry, CLowShelf)
VT_UNIT_ENTRY(FilterSweepUnitEntry, CFilterSweep)
VT_UNIT_ENTRY(GraphicEQUnitEntry, CGraphicEQ)
VT_UNIT_ENTRY(ParametricUnitEntry, CParametric)
VT_UNIT_ENTRY(RemoveHighsUnitEntry, CLowPass)
VT_UNIT_ENTRY(RemoveLowsUnitEntry, CHighPass)
VT_UNIT_ENTRY(SwirlUnitEntry, CSwirl)
VT_UNIT_ENTRY(ToneEliminatorUnitEntry, CToneEliminator)
