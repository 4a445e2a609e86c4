// The construction scheme every effect definition follows, written as its tables: name and ID from
// the catalogue, then each child with its maps, then the controls, then the factory presets.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "Common/filterwrap.h"
#include "Effects/catalogue.h"

// One row of a map table, in the tables' column order.
struct VTMapDef
{
    int32_t lFilter;   // node
    int32_t lParam;    // child parameter
    float fMin;
    float fMax;
    float fValue;      // the fixed value
    int32_t lControl;  // -1: fixed
};

// One row of a control table.
struct VTControlDef
{
    const char* pszName;
    const char* pszLabel;
    float fValue;  // initial
    int32_t lDisplay;
    std::initializer_list<int32_t> maps;
};

// One row of a preset table: the name and a value per control.
struct VTPresetDef
{
    const char* pszName;
    std::initializer_list<float> values;
};

// Writes the catalogue's display name and unique ID into an effect's fields.
void VTNameEffect(VTEffectIndex eIndex, char (&szName)[kVTMaxEffectNameChars + 1], int32_t& lUniqueID);

// Writes the six fields of the maps installed for one child, from its first map on.
void VTWriteMaps(CFilterWrap& rEffect, int32_t lFirstMap, std::initializer_list<VTMapDef> maps);

// A temporary child of class T gets its initial values in index order; a clone of it is installed
// on the filter channel (not exposed), and the child's maps are written. Returns the child's first
// map (its parameter i is that map plus i), which the controls name; -1 when it found no room.
template <class T>
int32_t VTInstallChild(CFilterWrap& rEffect, int32_t lChannel, std::initializer_list<float> values,
                       std::initializer_list<VTMapDef> maps)
{
    T child;
    int32_t i = 0;
    for (float v : values)
        child.SetParameter(i++, v);
    const int32_t lFirstMap = rEffect.GetParamMapCount();
    if (!rEffect.InstallFilter(&child, false, lChannel))
        return -1;
    VTWriteMaps(rEffect, lFirstMap, maps);
    return lFirstMap;
}

// Adds a control: name and label, initial value, display mode, maps. False when there is no room.
bool VTAddControl(CFilterWrap& rEffect, const VTControlDef& rDef);
// The same for several, in order.
void VTAddControls(CFilterWrap& rEffect, std::initializer_list<VTControlDef> controls);

// Adds the factory presets in order, each with a value per control.
void VTAddPresets(CFilterWrap& rEffect, std::initializer_list<VTPresetDef> presets);
