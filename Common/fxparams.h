// What the additional effects share about their parameters: a table of names, unit labels and
// defaults in index order, and the cloning every effect of the library answers alike.
#pragma once

#include <cstddef>
#include <new>

#include "Common/filter.h"

struct SFxParam
{
    const char* pszName;
    const char* pszLabel;  // null: the label text is left as the caller gave it
    float fDefault;
};

// What a label request for an index outside the table writes. The empty text leaves no caller's
// buffer unset; the effects whose descriptions keep the buffer as it was say so in their table.
enum class VTLabelOutside
{
    kEmpty,
    kUntouched,
};

template <size_t N>
struct CFxParams
{
    SFxParam a[N];
    VTLabelOutside eLabelOutside = VTLabelOutside::kEmpty;

    static constexpr int32_t Count() { return static_cast<int32_t>(N); }
    static constexpr bool Has(int32_t i) { return i >= 0 && i < Count(); }

    // Sizes the record to the table and fills in the defaults.
    void InitPreset(CFilterPreset& rPreset) const
    {
        rPreset.Init(Count());
        for (int32_t i = 0; i < Count(); ++i)
            rPreset.SetParameter(i, a[i].fDefault);
    }
    // Outside the table the name is not written.
    void Name(int32_t i, char* pszName) const
    {
        if (Has(i))
            VTCopyText(pszName, a[i].pszName, kVTMaxNameChars);
    }
    // Outside the table the label is what eLabelOutside says.
    void Label(int32_t i, char* pszLabel) const
    {
        if (!Has(i))
        {
            if (eLabelOutside == VTLabelOutside::kEmpty)
                VTCopyText(pszLabel, "", kVTMaxNameChars);
        }
        else if (a[i].pszLabel)
            VTCopyText(pszLabel, a[i].pszLabel, kVTMaxNameChars);
    }
};

// A new default object of the source's class with the source's settings.
template <class T>
IObject* VTCloneFilter(T* pSource)
{
    T* p = new (std::nothrow) T;
    if (p)
        p->Copy(static_cast<CFilter*>(pSource));
    return p;
}
