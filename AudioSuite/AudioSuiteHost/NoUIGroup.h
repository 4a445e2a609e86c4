// The process group of the AudioSuite bundle: the maker and the product, the view type
// "NoUIView", and one effect type per creator of the creator table.
#pragma once

#include "Platform/AudioSuite/PlugInLibrary.h"

constexpr int32_t kVTEffectCreatorSlots = 32;

// The creators in the order of the catalogue's AudioSuite positions; the table ends at its first
// null slot.
extern CEffectProcessCreator gEffectCreators[kVTEffectCreatorSlots];

// NewHighShelfProcess ... NewToneEliminatorProcess: the creators the catalogue names.
#define VT_CREATOR(...) __VA_OPT__(CEffectProcess* __VA_ARGS__();)
#define VT_EFFECT(cls, source, name, id, children, unitEntry, unitSubtype, vst, audioSuite, creator, ...) \
    VT_CREATOR(creator)
#include "Effects/catalogue.def"
#undef VT_EFFECT
#undef VT_CREATOR

constexpr OSType kVTMakerID = 0x56744678;  // 'VtFx'
constexpr const char* kVTAudioSuiteProductName = "Vantrel Audio Tonevarium";
constexpr int32_t kVTAudioSuiteProductVersion = 1;
constexpr OSType kVTSecondTypeID = 0xABCDEF00;
constexpr int32_t kVTTypeQuery = 32;
constexpr int32_t kVTTypeQueryAnswer = 6;
constexpr const char* kVTViewTypeName = "NoUIView";

class CNoUIGroup : public CEffectGroup
{
public:
    CNoUIGroup();
    ~CNoUIGroup() override;
    int32_t Initialize() override;

protected:
    void DefineEffectTypes() override;
};

CNoUIGroup* CreateProcessGroup();
