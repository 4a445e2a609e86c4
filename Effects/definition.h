// The construction scheme every effect definition follows, written as its tables: name and ID from
// the catalogue, then each child with its maps, then the controls, then the factory presets.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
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

template <size_t N>
class VTControls;

// One row of a preset table of an effect with N controls: the name and a value per control. Only
// VTControls<N>::Preset makes one, so that no row can hold fewer values than there are controls.
template <size_t N>
struct VTPresetDef
{
    const char* pszName;
    std::array<float, N> afValues;

private:
    friend class VTControls<N>;
    VTPresetDef() = default;
};

// The N controls a definition added, a count the compiler knows: the preset rows are made from it
// and hold one value per control, or do not compile.
template <size_t N>
class VTControls
{
public:
    // A preset row: its name and its values, as many as there are controls. A row with fewer or
    // more fails to compile, and the compiler names the row's line.
    template <size_t M>
    VTPresetDef<N> Preset(const char* pszName, const float (&afValues)[M]) const
    {
        static_assert(M == N, "a factory preset gives one value per control: this row's count of values is not the "
                              "effect's count of controls");
        VTPresetDef<N> d;
        d.pszName = pszName;
        std::copy_n(afValues, N, d.afValues.begin());
        return d;
    }

private:
    VTControls() = default;
    template <size_t K>
    friend VTControls<K> VTAddControls(CFilterWrap& rEffect, const VTControlDef (&controls)[K]);
    template <size_t K, class AddOne>
    friend VTControls<K> VTAddControls(AddOne add);
};

// Adds the controls in order; stops at the first that finds no room or no memory, and the controls
// so far stand.
template <size_t N>
VTControls<N> VTAddControls(CFilterWrap& rEffect, const VTControlDef (&controls)[N])
{
    for (const VTControlDef& d : controls)
        if (!VTAddControl(rEffect, d))
            break;
    return VTControls<N>();
}

// The same for N controls a definition makes in a loop: add(i) adds control i and answers what
// VTAddControl answers.
template <size_t N, class AddOne>
VTControls<N> VTAddControls(AddOne add)
{
    for (size_t i = 0; i < N; ++i)
        if (!add(static_cast<int32_t>(i)))
            break;
    return VTControls<N>();
}

// Adds one factory preset: the name, then n values, control 0 first.
void VTAddPreset(CFilterWrap& rEffect, const char* pszName, const float* pfValues, size_t n);

// Adds the factory presets in order, each made by the effect's VTControls<N>::Preset.
template <size_t N>
void VTAddPresets(CFilterWrap& rEffect, std::initializer_list<VTPresetDef<N>> presets)
{
    for (const VTPresetDef<N>& d : presets)
        VTAddPreset(rEffect, d.pszName, d.afValues.data(), N);
}
