// One effect of the suite as an Audio Unit effect: its controls as global parameters, its presets
// as factory presets, mono and stereo processing through the effect's ProcessBlock.
#pragma once

#include <memory>
#include <vector>

#include "Common/filterwrap.h"
#include "PlugIn/HostEdge.h"
#include "Platform/AudioUnit/AUEffectBase.h"

// Everything of the wrapper that does not depend on the effect class. Owns its effect, and a
// second effect of the same class that only formats value texts.
class VTEffectUnit : public AUEffectBase
{
public:
    VTEffectUnit(ComponentInstance inInstance, std::unique_ptr<CFilterWrap> pEffect,
                 std::unique_ptr<CFilterWrap> pTextEffect);
    ~VTEffectUnit() override;

    ComponentResult Version() override;
    OSStatus Initialize() override;
    void Cleanup() override;
    OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement) override;

    // Adds the value-string query (33).
    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             uint32_t& outDataSize, bool& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         void* outData) override;

    // Global parameters reach the effect, held to 0..1; other scopes change nothing in it. The
    // stored value and the effect's change are one step under the effect's lock, so a restore
    // or a preset that runs meanwhile leaves both alike.
    OSStatus SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                          AudioUnitParameterValue inValue, uint32_t inBufferOffsetInFrames) override;
    OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                              AudioUnitParameterInfo& outParameterInfo) override;

    OSStatus GetPresets(CFArrayRef* outData) const override;
    OSStatus NewFactoryPresetSet(const AUPreset& inNewFactoryPreset) override;
    // Restored values are also handed to the effect, so what the host shows is what is heard.
    OSStatus RestoreState(CFPropertyListRef inData) override;

    double GetLatency() override;
    double GetTailTime() override;
    bool SupportsTail() override;
    uint32_t SupportedNumChannels(const AUChannelInfo** outInfo) override;

    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
                                AudioBufferList& outBuffer, uint32_t inFramesToProcess) override;

    CFilterWrap* GetEffect() const { return mEffect.get(); }

private:
    // A restored value is held to 0..1 before it is stored; NaN keeps the value there was.
    AudioUnitParameterValue RestoredParameterValue(AudioUnitParameterID inID, AudioUnitParameterValue inSaved) override;
    bool IsEffectParameter(AudioUnitParameterID inID) const;
    OSStatus GetValueString(AudioUnitParameterStringFromValue& ioRecord);

    std::unique_ptr<CFilterWrap> mEffect;
    // What the host hands over reaches the effect through here; Initialize makes the room for a
    // mono slice on a stereo-only effect, for the largest slice.
    CHostEdge mEdge;
    // Probing a value on the effect itself would change what it plays: activating a tone remover
    // with another harmonic count moves its sections' state, lock or no lock. It is reached
    // through an edge of its own, by the same rules.
    std::unique_ptr<CFilterWrap> mTextEffect;
    CHostEdge mTextEdge;
    std::vector<AUPreset> mPresets;
    int32_t mSilenceTimeout = 0;
};

template <class T>
class VTBaseUnit : public VTEffectUnit
{
public:
    explicit VTBaseUnit(ComponentInstance inInstance)
        : VTEffectUnit(inInstance, std::unique_ptr<CFilterWrap>(new T), std::unique_ptr<CFilterWrap>(new T))
    {
    }
};

// The component entry behind an exported entry function: open creates the unit on the instance,
// every other request goes to the unit stored for it. Whatever is thrown becomes the result.
ComponentResult VTUnitEntryDispatch(ComponentParameters* params, void* storage, AUBase* (*pfnCreate)(ComponentInstance));

template <class UnitT>
ComponentResult VTUnitEntry(ComponentParameters* params, void* storage)
{
    return VTUnitEntryDispatch(params, storage, [](ComponentInstance ci) -> AUBase* { return new UnitT(ci); });
}
