#include "Effects/catalogue.h"

#include <cstring>

#include "Base/vtbase.h"

const VTEffectInfo g_VTEffects[kVTEffectCount] = {
    {"CHighShelf", "AdjustHighs", "Vantrel Adjust Highs", VTFourCC("vths"), "one CBiQuadFilter (high shelf)",
     "AdjustHighsUnitEntry", "VantrelHighShelf", 1, "NewHighShelfProcess", 2},
    {"CLowShelf", "AdjustLows", "Vantrel Adjust Lows", VTFourCC("vtls"), "one CBiQuadFilter (low shelf)",
     "AdjustLowsUnitEntry", "VantrelLowShelf", 2, "NewLowShelfProcess", 3},
    {"CFilterSweep", "FilterSweep", "Vantrel Filter Sweep", VTFourCC("vtfs"), "one CMultiFilter",
     "FilterSweepUnitEntry", "VantrelFilterSweep", 3, "NewFilterSweepProcess", 4},
    {"CGraphicEQ", "GraphicEQ", "Vantrel Graphic EQ", VTFourCC("vtgq"), "nine CBiQuadFilter in one serial chain",
     "GraphicEQUnitEntry", "VantrelGraphicEQ", 4, "NewGraphicEQProcess", 5},
    {"CParametric", "ParametricEQ", "Vantrel Parametric EQ", VTFourCC("vtpq"), "one CToneRemove (one harmonic)",
     "ParametricUnitEntry", "VantrelParametricEQ", 0, nullptr, 6},
    {"CLowPass", "RemoveHighs", "Vantrel Remove Highs", VTFourCC("vtlp"), "one CBiQuadFilter (low pass)",
     "RemoveHighsUnitEntry", "VantrelLowPass", 5, "NewLowPassProcess", 7},
    {"CHighPass", "RemoveLows", "Vantrel Remove Lows", VTFourCC("vthp"), "one CBiQuadFilter (high pass)",
     "RemoveLowsUnitEntry", "VantrelHighPass", 6, "NewHighPassProcess", 8},
    {"CSwirl", "Swirl", "Vantrel Swirl", VTFourCC("vtsw"),
     "two parallel chains (filter channels 0 and 1), each a CMultiFilter followed by a CGain", "SwirlUnitEntry",
     "VantrelFilterSwirl", 7, "NewSwirlProcess", 9},
    {"CToneEliminator", "ToneEliminator", "Vantrel Tone Eliminator", VTFourCC("vtte"),
     "one CToneRemove (up to 20 harmonics)", "ToneEliminatorUnitEntry", "VantrelToneEliminator", 8,
     "NewToneEliminatorProcess", 10},
};

int32_t VTFindEffectByName(const char* pszDisplayName)
{
    if (!pszDisplayName)
        return -1;
    for (int32_t i = 0; i < kVTEffectCount; ++i)
        if (std::strcmp(g_VTEffects[i].pszDisplayName, pszDisplayName) == 0)
            return i;
    return -1;
}

int32_t VTHelpIDForName(const char* pszDisplayName)
{
    const int32_t i = VTFindEffectByName(pszDisplayName);
    return i < 0 ? kVTHelpIDUnknownEffect : g_VTEffects[i].lHelpID;
}
