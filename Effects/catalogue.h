// The nine effects of the suite in catalogue order, as the table Effects/catalogue.def states them.
// The plug-in formats, the editor and the help read it; a build that carries one effect includes
// that effect's header and links only its definition.
#pragma once

#include <cstdint>

class CFilterWrap;

// kVTAdjustHighs, kVTAdjustLows, ...: one per row, named by its source.
enum VTEffectIndex : int32_t
{
#define VT_EFFECT(cls, source, ...) kVT##source,
#include "Effects/catalogue.def"
#undef VT_EFFECT
    kVTEffectCount
};

struct VTEffectInfo
{
    const char* pszClass;           // the effect class
    const char* pszSource;          // the definition's source file in Effects/, without extension
    const char* pszDisplayName;     // GetEffectName
    int32_t lUniqueID;              // GetUniqueID: VST unique ID, AudioSuite effect type ID
    const char* pszChildren;        // the graph, in words
    const char* pszUnitEntry;       // exported Audio Unit component entry
    int32_t lUnitSubtype;           // the component's subtype in the bundle's component list
    const char* pszVSTDeliverable;  // the VST bundle that carries the effect as CVTEffect
    int32_t lAudioSuitePosition;    // 1-based position in the AudioSuite creator table; 0: none
    const char* pszAudioSuiteCreator;  // null where there is none
    int32_t lHelpID;                // catalogue index + 2
    const char* pszHelpPage;        // the page the help books map the help ID to
};

extern const VTEffectInfo g_VTEffects[kVTEffectCount];

// The help ID of a name the catalogue does not hold: the one after the last effect's (11 for nine),
// as the editor's look-up has always counted on past the end of its table.
constexpr int32_t kVTHelpIDUnknownEffect = kVTEffectCount + 2;
// The help ID of an effect's display name; kVTHelpIDUnknownEffect for a name not in the catalogue
// (or null).
int32_t VTHelpIDForName(const char* pszDisplayName);

// The catalogue index of a display name, or -1.
int32_t VTFindEffectByName(const char* pszDisplayName);

// A new effect of the catalogue entry (null for an index outside it or without memory). This one
// links all nine definitions; a build of one effect creates its class itself.
CFilterWrap* VTCreateEffect(int32_t lIndex);
