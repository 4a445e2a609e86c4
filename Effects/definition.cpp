/*
 * Fills an effect from its definition tables: it takes the name and ID from the catalogue, writes
 * the map rows of each installed child, and adds controls and presets. VTWriteMaps starts at the
 * map count read before the child was installed, so the rows land on that child's maps.
 */
#include "Effects/definition.h"

#include <algorithm>

void VTNameEffect(VTEffectIndex eIndex, char (&szName)[kVTMaxEffectNameChars + 1], int32_t& lUniqueID)
{
    VTCopyText(szName, g_VTEffects[eIndex].pszDisplayName, kVTMaxEffectNameChars);
    lUniqueID = g_VTEffects[eIndex].lUniqueID;
}

void VTWriteMaps(CFilterWrap& rEffect, int32_t lFirstMap, std::initializer_list<VTMapDef> maps)
{
    int32_t lMap = lFirstMap;
    for (const VTMapDef& d : maps)
    {
        // Rows past the effect's map count are dropped, so a longer table writes only the maps
        // that exist.
        if (lMap >= rEffect.GetParamMapCount())
            break;
        CParamMap* pMap = rEffect.GetParamMap(lMap++);
        pMap->m_fValue = d.fValue;
        pMap->m_fMax = d.fMax;
        pMap->m_fMin = d.fMin;
        pMap->m_lControl = d.lControl;
        pMap->m_lFilter = d.lFilter;
        pMap->m_lParam = d.lParam;
    }
}

bool VTAddControl(CFilterWrap& rEffect, const VTControlDef& rDef)
{
    const int32_t c = rEffect.AllocateParameter();
    if (c < 0)
        return false;
    rEffect.SetControlName(c, rDef.pszName, rDef.pszLabel);
    CControlParam* pControl = rEffect.GetControlParam(c);
    pControl->m_fValue = rDef.fValue;
    pControl->m_lDisplay = rDef.lDisplay;
    // A control naming more than kVTMaxMapsPerControl maps keeps only the first ones.
    pControl->m_lMapCount = static_cast<int32_t>(std::min<size_t>(rDef.maps.size(), kVTMaxMapsPerControl));
    std::copy_n(rDef.maps.begin(), pControl->m_lMapCount, pControl->m_lMaps);
    return true;
}

void VTAddPreset(CFilterWrap& rEffect, const char* pszName, const float* pfValues, size_t n)
{
    const int32_t p = rEffect.AddPreset(pszName);
    // Value c goes to control c, in the order the controls were added.
    for (size_t c = 0; c < n; ++c)
        rEffect.SetPresetParameter(p, static_cast<int32_t>(c), pfValues[c]);
}
