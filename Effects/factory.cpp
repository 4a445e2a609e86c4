// Creating any effect of the catalogue; the one place that links all nine definitions.
#include "Effects/AdjustHighs.h"
#include "Effects/AdjustLows.h"
#include "Effects/FilterSweep.h"
#include "Effects/GraphicEQ.h"
#include "Effects/ParametricEQ.h"
#include "Effects/RemoveHighs.h"
#include "Effects/RemoveLows.h"
#include "Effects/Swirl.h"
#include "Effects/ToneEliminator.h"
#include "Effects/catalogue.h"

CFilterWrap* VTCreateEffect(int32_t lIndex)
{
    // In catalogue order.
    static CFilterWrap* (*const s_apfnNew[kVTEffectCount])() = {
        VTNewHighShelf, VTNewLowShelf, VTNewFilterSweep, VTNewGraphicEQ,     VTNewParametric,
        VTNewLowPass,   VTNewHighPass, VTNewSwirl,       VTNewToneEliminator,
    };
    return lIndex >= 0 && lIndex < kVTEffectCount ? s_apfnNew[lIndex]() : nullptr;
}
