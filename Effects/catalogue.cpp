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

// ---- the rules between the columns, checked where the table is compiled ----------------------------

namespace
{

constexpr bool SubtypesAreUniqueIDs()
{
    for (const VTEffectInfo& e : g_VTEffects)
        if (e.lUnitSubtype != e.lUniqueID)
            return false;
    return true;
}

constexpr bool HelpIDsFollowTheOrder()
{
    for (int32_t i = 0; i < kVTEffectCount; ++i)
        if (g_VTEffects[i].lHelpID != i + 2 || g_VTEffects[i].lHelpID == kVTHelpIDUnknownEffect)
            return false;
    return true;
}

// Positions 1 to n, each held once, and a creator exactly where there is a position: the creator
// table ends at its first empty slot.
constexpr bool AudioSuitePositionsAreDense()
{
    int32_t n = 0;
    for (const VTEffectInfo& e : g_VTEffects)
    {
        if ((e.lAudioSuitePosition > 0) != (e.pszAudioSuiteCreator != nullptr) || e.lAudioSuitePosition < 0)
            return false;
        n += e.lAudioSuitePosition > 0 ? 1 : 0;
    }
    for (int32_t p = 1; p <= n; ++p)
    {
        int32_t held = 0;
        for (const VTEffectInfo& e : g_VTEffects)
            held += e.lAudioSuitePosition == p ? 1 : 0;
        if (held != 1)
            return false;
    }
    return true;
}

static_assert(SubtypesAreUniqueIDs(), "catalogue.def: an Audio Unit subtype differs from its unique ID");
static_assert(HelpIDsFollowTheOrder(), "catalogue.def: help IDs are the row's index + 2, never the unknown one");
static_assert(AudioSuitePositionsAreDense(),
              "catalogue.def: AudioSuite positions run 1, 2, ... once each, with a creator where there is one");

}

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
