// The base of effects with a fixed table of parameters: identity, names, labels and copying, from
// T::kName, T::kID and T::kParams (a CFxParams table). Outside the table no name is written, and
// the label is the table's rule.
#pragma once

#include <new>

#include "Common/fxparams.h"

template <class T>
class CSimpleFilter : public CFilter
{
public:
    using CFilter::Copy;

    IObject* Clone() override { return VTCloneFilter(static_cast<T*>(this)); }
    IObject* Create() override { return new (std::nothrow) T; }
    void GetEffectName(char* pszName) override { VTCopyText(pszName, T::kName, kVTMaxEffectNameChars); }
    int32_t GetUniqueID() override { return T::kID; }
    int32_t GetParameterCount() override { return T::kParams.Count(); }
    void GetParameterName(int32_t lParamID, char* pszName) override { T::kParams.Name(lParamID, pszName); }
    void GetParameterLabel(int32_t lParamID, char* pszLabel) override { T::kParams.Label(lParamID, pszLabel); }
    void Delete() override { delete this; }

protected:
    // The derived constructor activates, once its own state is set.
    CSimpleFilter() { T::kParams.InitPreset(m_CurrentPreset); }
    static bool IsParam(int32_t lParamID) { return T::kParams.Has(lParamID); }
    // Under the region: a value may be changing on another thread.
    float Value(int32_t lParamID) { return GetParameter(lParamID); }
};
