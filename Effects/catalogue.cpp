#include "Effects/catalogue.h"

#include <cstring>

#include "Base/vtbase.h"

constexpr VTEffectInfo g_VTEffects[kVTEffectCount] = {
#define VT_EFFECT(cls, source, name, id, children, unitEntry, unitSubtype, vst, audioSuite, creator, help, page, \
                  ...)                                                                                          \
    {#cls, #source, name, VTFourCC(id), children, #unitEntry, VTFourCC(unitSubtype), #vst, audioSuite,         \
     sizeof(#creator) > 1 ? #creator : nullptr, help, page},
#include "Effects/catalogue.def"
#undef VT_EFFECT
};

// The rules between the rows and their fields are the build's, which reads this table first and
// refuses a row that breaks one (cmake/VtProduct.cmake, vt_check_catalogue).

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
