// Creating any effect of the catalogue; the one place that links all nine definitions.
#include <new>

#include "Effects/catalogue.h"
#include "Effects/effects.h"

CFilterWrap* VTCreateEffect(int32_t lIndex)
{
    static CFilterWrap* (*const s_apfnNew[kVTEffectCount])() = {
#define VT_EFFECT(cls, ...) []() -> CFilterWrap* { return new (std::nothrow) cls; },
#include "Effects/catalogue.def"
#undef VT_EFFECT
    };
    return lIndex >= 0 && lIndex < kVTEffectCount ? s_apfnNew[lIndex]() : nullptr;
}
