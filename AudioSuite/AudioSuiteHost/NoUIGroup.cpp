#include "AudioSuite/AudioSuiteHost/NoUIGroup.h"

#include <cstring>
#include <memory>

#include "AudioSuite/AudioSuiteHost/CustomUI.h"
#include "AudioSuite/AudioSuiteHost/NoUIProcess.h"
#include "Effects/AdjustHighs.h"
#include "Effects/AdjustLows.h"
#include "Effects/FilterSweep.h"
#include "Effects/GraphicEQ.h"
#include "Effects/RemoveHighs.h"
#include "Effects/RemoveLows.h"
#include "Effects/Swirl.h"
#include "Effects/ToneEliminator.h"
#include "Effects/catalogue.h"

#ifndef VT_COMPANY_NAME
#error "the build names the maker (VT_COMPANY_NAME)"
#endif

namespace
{

// A new effect wrapped in a new process, which owns it; null when either cannot be made.
template <CFilterWrap* (*NewEffect)()>
CEffectProcess* NewEffectProcess()
{
    try
    {
        std::unique_ptr<CFilterWrap> pEffect(NewEffect());
        if (!pEffect)
            return nullptr;
        CNoUIProcessAS* pProcess = new CNoUIProcessAS(pEffect.get());
        pEffect.release();
        return pProcess;
    }
    catch (...)
    {
        return nullptr;
    }
}

}

CEffectProcess* NewHighShelfProcess() { return NewEffectProcess<VTNewHighShelf>(); }
CEffectProcess* NewLowShelfProcess() { return NewEffectProcess<VTNewLowShelf>(); }
CEffectProcess* NewFilterSweepProcess() { return NewEffectProcess<VTNewFilterSweep>(); }
CEffectProcess* NewGraphicEQProcess() { return NewEffectProcess<VTNewGraphicEQ>(); }
CEffectProcess* NewLowPassProcess() { return NewEffectProcess<VTNewLowPass>(); }
CEffectProcess* NewHighPassProcess() { return NewEffectProcess<VTNewHighPass>(); }
CEffectProcess* NewSwirlProcess() { return NewEffectProcess<VTNewSwirl>(); }
CEffectProcess* NewToneEliminatorProcess() { return NewEffectProcess<VTNewToneEliminator>(); }

CEffectProcessCreator gEffectCreators[kVTEffectCreatorSlots];

namespace
{

// The creators by the names the catalogue gives them.
#define VT_CREATOR(name) {#name, &name}
const struct
{
    const char* pszName;
    CEffectProcessCreator pfnCreate;
} kCreators[] = {
    VT_CREATOR(NewHighShelfProcess), VT_CREATOR(NewLowShelfProcess), VT_CREATOR(NewFilterSweepProcess),
    VT_CREATOR(NewGraphicEQProcess), VT_CREATOR(NewLowPassProcess),  VT_CREATOR(NewHighPassProcess),
    VT_CREATOR(NewSwirlProcess),     VT_CREATOR(NewToneEliminatorProcess),
};
#undef VT_CREATOR

CEffectProcessCreator CreatorNamed(const char* pszName)
{
    for (const auto& creator : kCreators)
        if (std::strcmp(creator.pszName, pszName) == 0)
            return creator.pfnCreate;
    return nullptr;
}

// Slot p - 1 holds the creator of the catalogue entry at AudioSuite position p.
struct CCreatorTable
{
    CCreatorTable()
    {
        for (int32_t lSlot = 0; lSlot < kVTEffectCreatorSlots; ++lSlot)
            for (const VTEffectInfo& info : g_VTEffects)
                if (info.lAudioSuitePosition == lSlot + 1)
                {
                    gEffectCreators[lSlot] = CreatorNamed(info.pszAudioSuiteCreator);
                    VT_ASSERT(gEffectCreators[lSlot]);
                }
    }
} s_creatorTable;

}

CNoUIGroup::CNoUIGroup()
{
    SetMaker(VT_COMPANY_NAME, kVTMakerID);
    SetProduct(kVTAudioSuiteProductName, kVTAudioSuiteProductVersion);
}

CNoUIGroup::~CNoUIGroup() = default;

int32_t CNoUIGroup::Initialize()
{
    const int32_t result = CEffectGroup::Initialize();
    RegisterCustomViewClass(kVTViewTypeName, CreateNoUIView);
    return result;
}

void CNoUIGroup::DefineEffectTypes()
{
    // Each effect is made once here only to read its ID and name; every process made is deleted,
    // whatever it turns out to be.
    std::unique_ptr<CEffectTypeAS> apTypes[kVTEffectCreatorSlots];
    int32_t n = 0;
    for (int32_t lSlot = 0; lSlot < kVTEffectCreatorSlots && gEffectCreators[lSlot]; ++lSlot)
    {
        std::unique_ptr<CEffectProcess> pProcess(gEffectCreators[lSlot]());
        CNoUIProcessAS* pAS = dynamic_cast<CNoUIProcessAS*>(pProcess.get());
        CFilterWrap* pEffect = pAS ? pAS->GetEffect() : nullptr;
        if (!pEffect)
            continue;
        auto pType = std::make_unique<CEffectTypeAS>(static_cast<OSType>(pEffect->GetUniqueID()), kVTSecondTypeID, 0);
        char szName[32] = {};
        pEffect->GetEffectName(szName);
        szName[sizeof(szName) - 1] = '\0';
        pType->SetName(szName);
        pType->SetNumericProperty(kVTTypeQuery, kVTTypeQueryAnswer);
        for (int32_t lCode : {61, 8, 55})
            pType->AddCapability(lCode);
        pType->DefineChannelFormats(1, 1, 0);
        pType->SetCreator(gEffectCreators[lSlot]);
        apTypes[n++] = std::move(pType);
    }
    for (int32_t i = 0; i < n; ++i)
        AddEffectType(apTypes[i].release());
}

CNoUIGroup* CreateProcessGroup() { return new CNoUIGroup; }
