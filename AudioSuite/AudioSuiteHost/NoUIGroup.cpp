#include "AudioSuite/AudioSuiteHost/NoUIGroup.h"

#include <memory>

#include "AudioSuite/AudioSuiteHost/CustomUI.h"
#include "AudioSuite/AudioSuiteHost/NoUIProcess.h"
#include "Effects/catalogue.h"
#include "Effects/effects.h"
#include "PlugIn/HostEdge.h"

#ifndef VT_COMPANY_NAME
#error "the build names the maker (VT_COMPANY_NAME)"
#endif

namespace
{

// A new effect wrapped in a new process, which owns it; null when either cannot be made.
template <class T>
CEffectProcess* NewEffectProcess()
{
    try
    {
        std::unique_ptr<CFilterWrap> pEffect(new T);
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

// One creator per catalogue row that names one; a row without (its creator column is empty) has
// none, and its class stays out of the bundle.
#define VT_CREATOR(cls, ...) __VA_OPT__(CEffectProcess* __VA_ARGS__() { return NewEffectProcess<cls>(); })
#define VT_EFFECT(cls, source, name, id, children, unitEntry, unitSubtype, vst, audioSuite, creator, ...) \
    VT_CREATOR(cls, creator)
#include "Effects/catalogue.def"
#undef VT_EFFECT
#undef VT_CREATOR

CEffectProcessCreator gEffectCreators[kVTEffectCreatorSlots];

namespace
{

// Slot p - 1 holds the creator of the catalogue row at AudioSuite position p.
struct CCreatorTable
{
    CCreatorTable()
    {
#define VT_CREATOR(position, ...)                                                        \
    __VA_OPT__(static_assert((position) >= 1 && (position) <= kVTEffectCreatorSlots); \
               gEffectCreators[(position) - 1] = &__VA_ARGS__;)
#define VT_EFFECT(cls, source, name, id, children, unitEntry, unitSubtype, vst, audioSuite, creator, ...) \
    VT_CREATOR(audioSuite, creator)
#include "Effects/catalogue.def"
#undef VT_EFFECT
#undef VT_CREATOR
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
        CHostEdge(pEffect).EffectName(szName, sizeof szName);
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
