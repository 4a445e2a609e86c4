/*
 * Holds the VST 2.4 entry and the effect object. main_macho checks the host callback, builds a
 * CEffect and hands back its AEffect record. The constructor binds the central module's object
 * through fpRoutine, which the loader set at image load, and takes its editor. The destructor
 * releases that object.
 */
#include "VST/Mac/Effect.h"

#include "VST/Mac/Loader.h"

#ifndef VT_COMPANY_NAME
#error "the build names the maker (VT_COMPANY_NAME)"
#endif

namespace
{
char s_szSuiteName[] = "Vantrel Tonevarium";
}

CEffect::CEffect(audioMasterCallback audioMaster)
    : CVstEdge<AudioEffectX>(audioMaster, &effect, VT_COMPANY_NAME), central(nullptr)
{
    TakeEffectCounts();
    // fpRoutine is null when the central module was not found; the effect then runs with no
    // central object and no editor from it.
    if (fpRoutine)
    {
        central = fpRoutine(this, s_szSuiteName);
        if (central)
            editor = central->GetEditor();
    }
    PresentEffect();
    __hasVuDeprecated(true);
    resume();
}

CEffect::~CEffect()
{
    if (central)
        central->Release();
    // The editor belonged to the central object, which has destroyed it.
    editor = nullptr;
}

void CEffect::process(float** ppIn, float** ppOut, int32_t lFrames) { Render(ppIn, ppOut, lFrames, true); }

// ---- entry -----------------------------------------------------------------------------------

extern "C" VT_EXPORT AEffect* main_macho(audioMasterCallback audioMaster)
{
    if (!audioMaster)
        return nullptr;
    try
    {
        // A host that answers 0 to audioMasterVersion gets no plug-in.
        if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
            return nullptr;
        CEffect* pEffect = new CEffect(audioMaster);
        if (oome)
        {
            delete pEffect;
            return nullptr;
        }
        // The host reaches the effect from here on only through this record.
        return pEffect->getAeffect();
    }
    catch (...)
    {
        // No exception crosses the C entry into the host.
        return nullptr;
    }
}

// The name Linux hosts look up.
extern "C" VT_EXPORT AEffect* VSTPluginMain(audioMasterCallback audioMaster) __attribute__((alias("main_macho")));
