// The base of effects with a fixed table of parameters: identity, names, labels, copying.
#pragma once

#include <iterator>
#include <new>

#include "Common/filter.h"

// One parameter: name, unit label (null: the label operation writes nothing) and initial value.
struct SSimpleParam
{
    const char* pszName;
    const char* pszLabel;
    float fInit;
};

// T provides kName, kID and kParams.
template <class T>
class CSimpleFilter : public CFilter
{
public:
    static constexpr int32_t ParamCount() { return static_cast<int32_t>(std::size(T::kParams)); }

    using CFilter::Copy;

    IObject* Clone() override
    {
        T* p = new (std::nothrow) T;
        if (p)
            p->Copy(static_cast<CFilter*>(this));
        return p;
    }
    IObject* Create() override { return new (std::nothrow) T; }
    void GetEffectName(char* pszName) override { VTCopyText(pszName, T::kName, kVTMaxEffectNameChars); }
    int32_t GetUniqueID() override { return T::kID; }
    int32_t GetParameterCount() override { return ParamCount(); }
    void GetParameterName(int32_t lParamID, char* pszName) override
    {
        if (IsParam(lParamID))
            VTCopyText(pszName, T::kParams[lParamID].pszName, kVTMaxNameChars);
    }
    void GetParameterLabel(int32_t lParamID, char* pszLabel) override
    {
        if (IsParam(lParamID) && T::kParams[lParamID].pszLabel)
            VTCopyText(pszLabel, T::kParams[lParamID].pszLabel, kVTMaxNameChars);
    }
    void Delete() override { delete this; }

protected:
    // The derived constructor activates, once its own state is set.
    CSimpleFilter()
    {
        m_CurrentPreset.Init(ParamCount());
        for (int32_t i = 0; i < ParamCount(); ++i)
            m_CurrentPreset.SetParameter(i, T::kParams[i].fInit);
    }
    static bool IsParam(int32_t lParamID) { return lParamID >= 0 && lParamID < ParamCount(); }
    float Value(int32_t lParamID) const { return m_CurrentPreset.GetParameter(lParamID); }
};
