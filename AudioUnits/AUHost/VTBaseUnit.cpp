/*
 * Wraps one effect as an Audio Unit effect. The constructor copies the effect's parameters and
 * program names into the unit's globals and factory presets, and later parameter changes, presets
 * and restored states reach both those globals and, through the host edge, the effect. A second
 * effect of the same class is brought in step with the first only when a value text is asked for.
 * Rendering passes at most two channels to the edge and reports silence after a tail's worth of
 * silent input. The component entry creates the unit on open and routes other requests to it,
 * turning throws into result codes.
 */
#include "AudioUnits/AUHost/VTBaseUnit.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <utility>

#include "Base/version.h"
#include "Platform/CoreFoundation/CoreFoundation.h"

namespace
{
// Major version in the upper 16 bits, minor in the lower, as the bundle's component list states it.
constexpr ComponentResult kUnitVersion = (kVTVersionMajor << 16) | kVTVersionMinor;
// Lower bound on the effect's block size; a larger maximum slice raises it, so 512 frames gives
// 1024 and 4096 gives 4096.
constexpr uint32_t kMinEffectBlockSize = 1024;
// Reported as the tail time and, with the latency, sets how long silent input still counts as
// sounding.
constexpr double kTailSeconds = 0.5;

// Mono in to mono out and stereo in to stereo out, the two entries SupportedNumChannels reports.
const AUChannelInfo kChannelConfigs[2] = {{1, 1}, {2, 2}};

// Falls back to an empty string when the text cannot be made into one, such as bytes that are not
// valid UTF-8.
CFStringRef NewUTF8String(const char* psz)
{
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, psz, kCFStringEncodingUTF8);
    return s ? s : CFStringCreateWithCString(kCFAllocatorDefault, "", kCFStringEncodingUTF8);
}
}

// Both effects are owned by the unit; each edge holds a raw pointer to its own effect, so the
// members' order matters: each edge is built after the pointer it takes.
VTEffectUnit::VTEffectUnit(ComponentInstance inInstance, std::unique_ptr<CFilterWrap> pEffect,
                           std::unique_ptr<CFilterWrap> pTextEffect)
    : AUEffectBase(inInstance, true),
      mEffect(std::move(pEffect)),
      mEdge(mEffect.get()),
      mTextEffect(std::move(pTextEffect)),
      mTextEdge(mTextEffect.get())
{
    // The globals start out equal to the effect's own values, so the host shows what the effect
    // plays before any preset or restore.
    const int32_t lParams = mEffect->GetParameterCount();
    for (int32_t i = 0; i < lParams; ++i)
        Globals()->SetParameter(static_cast<AudioUnitParameterID>(i), mEffect->GetParameter(i));

    // A negative preset count is taken as none.
    const int32_t lPresets = std::max(mEffect->GetPresetCount(), 0);
    mPresets.reserve(static_cast<size_t>(lPresets));
    for (int32_t i = 0; i < lPresets; ++i)
    {
        // Zeroed and one longer than the limit, so the name stays terminated whatever the edge
        // writes within that size.
        char szName[kVTMaxPresetNameChars + 1] = {};
        mEdge.ProgramNameIndexed(i, szName, sizeof szName);
        // Each preset owns the CFString made here; the destructor releases it.
        mPresets.push_back(AUPreset{i, NewUTF8String(szName)});
    }
    // Choosing the first preset sets the effect's program and copies its values into the globals
    // once more.
    if (lPresets > 0)
        NewFactoryPresetSet(mPresets[0]);
}

VTEffectUnit::~VTEffectUnit()
{
    for (const AUPreset& preset : mPresets)
        if (preset.presetName)
            CFRelease(preset.presetName);
}

// With version 1.3 this is (1 << 16) | 3 = 0x00010003.
ComponentResult VTEffectUnit::Version() { return kUnitVersion; }

// ---- life cycle -----------------------------------------------------------------------------------

OSStatus VTEffectUnit::Initialize()
{
    // The base must initialise first; the unit's format, channel count and slice size are read
    // from it below.
    OSStatus result = AUEffectBase::Initialize();
    if (result != noErr)
        return result;
    const double dRate = GetSampleRate();
    // A rate that is not finite or whose whole part lies outside 1 to the suite's highest rate is
    // refused here, before the effect is touched.
    const std::optional<uint32_t> rate = CHostEdge::SampleRate(dRate);
    if (!rate)
        return kAudioUnitErr_FormatNotSupported;
    const uint32_t dwFrames = GetMaxFramesPerSlice();
    // The effect is reset before its channels and rate change, so no state from an earlier format
    // carries over.
    mEdge.Reset();
    mEdge.SetChannels(GetNumberOfChannels());
    mEdge.SetSampleRate(*rate);
    mTextEdge.SetSampleRate(*rate);
    // Large enough for every slice, so rendering never makes the effect grow its buffers.
    if (!mEdge.SetBlockSize(std::max(kMinEffectBlockSize, dwFrames)) || !mEdge.Prepare(dwFrames))
        return memFullErr;
    // Latency plus tail in frames: at 48000 Hz, 48000 * (0 + 0.5) = 24000 frames of silent input
    // still count as sounding.
    mSilenceTimeout = VTTruncToInt(dRate * (GetLatency() + GetTailTime()));
    return noErr;
}

// The effect's buffers are released first, then its state cleared, before the base cleans up.
void VTEffectUnit::Cleanup()
{
    mEdge.Release();
    mEdge.Reset();
    AUEffectBase::Cleanup();
}

// The effect's state is cleared along with the base's, so a reset also silences its filters.
OSStatus VTEffectUnit::Reset(AudioUnitScope inScope, AudioUnitElement inElement)
{
    mEdge.Reset();
    return AUEffectBase::Reset(inScope, inElement);
}

// ---- properties -----------------------------------------------------------------------------------

OSStatus VTEffectUnit::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                       uint32_t& outDataSize, bool& outWritable)
{
    // Only the global-scope value-string query is answered here; every other property goes to the
    // base.
    if (inID == kAudioUnitProperty_ParameterStringFromValue && inScope == kAudioUnitScope_Global)
    {
        outDataSize = sizeof(AudioUnitParameterStringFromValue);
        outWritable = false;
        return noErr;
    }
    return AUEffectBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus VTEffectUnit::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                   void* outData)
{
    // The host's record is filled in place; GetValueString checks the parameter id.
    if (inID == kAudioUnitProperty_ParameterStringFromValue && inScope == kAudioUnitScope_Global)
        return GetValueString(*static_cast<AudioUnitParameterStringFromValue*>(outData));
    return AUEffectBase::GetProperty(inID, inScope, inElement, outData);
}

// With a value in the record, formats that value on the text effect; without one, formats the
// value the effect currently plays.
OSStatus VTEffectUnit::GetValueString(AudioUnitParameterStringFromValue& ioRecord)
{
    if (!IsEffectParameter(ioRecord.inParamID))
        return kAudioUnitErr_InvalidParameter;
    const int32_t lID = static_cast<int32_t>(ioRecord.inParamID);
    char szText[kVTMaxDisplayChars + 1] = {};
    // The text effect's values are brought in step with the effect's, so a text that depends on
    // other parameters reads as it would with this one value changed.
    if (ioRecord.inValue)
    {
        // A value the unit would not take has no text either.
        const std::optional<float> value = CHostEdge::ParameterValue(*ioRecord.inValue);
        if (!value)
            return kAudioUnitErr_InvalidParameter;
        // The text effect takes the values the effect plays, then the probed one.
        CFilterLock lock(mTextEffect.get());
        // Only parameters that differ are set, so the text effect's unchanged ones are left as
        // they were.
        const int32_t lCount = mEffect->GetParameterCount();
        for (int32_t i = 0; i < lCount; ++i)
        {
            const float v = mEffect->GetParameter(i);
            if (mTextEffect->GetParameter(i) != v)
                mTextEdge.SetParameter(i, v);
        }
        // The probed value is set last, overriding the one just copied for the same parameter.
        mTextEdge.SetParameter(lID, *value);
        mTextEdge.ParameterDisplay(lID, szText, sizeof szText);
    }
    else
        mEdge.ParameterDisplay(lID, szText, sizeof szText);
    // The string is created here and handed to the host in the record.
    ioRecord.outString = NewUTF8String(szText);
    return noErr;
}

// ---- parameters -----------------------------------------------------------------------------------

bool VTEffectUnit::IsEffectParameter(AudioUnitParameterID inID) const { return mEdge.IsParameter(inID); }

// Global parameters of element 0 are held to 0..1 and, when the base accepts them, passed on to
// the effect; anything else goes to the base alone.
OSStatus VTEffectUnit::SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                    AudioUnitParameterValue inValue, uint32_t inBufferOffsetInFrames)
{
    if (inScope != kAudioUnitScope_Global || inElement != 0 || !IsEffectParameter(inID))
        return AUEffectBase::SetParameter(inID, inScope, inElement, inValue, inBufferOffsetInFrames);
    // NaN is refused outright; any other value is clamped, so 1.5 is stored and played as 1.
    const std::optional<float> held = CHostEdge::ParameterValue(inValue);
    if (!held)
        return kAudioUnitErr_InvalidParameter;
    // Stored value and effect change happen under one hold of the effect's lock, so a restore or
    // preset running at the same time sees both or neither.
    CFilterLock lock(mEffect.get());
    OSStatus result = AUEffectBase::SetParameter(inID, inScope, inElement, *held, inBufferOffsetInFrames);
    // The effect is changed only after the base has stored the value, so a refused value reaches
    // neither.
    if (result == noErr)
        mEdge.SetParameter(static_cast<int32_t>(inID), *held);
    return result;
}

// For global effect parameters, fills in the name, unit label, 0..1 range and current value as
// default; any other case is left to the base.
OSStatus VTEffectUnit::GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                        AudioUnitParameterInfo& outParameterInfo)
{
    if (inScope != kAudioUnitScope_Global)
        return AUEffectBase::GetParameterInfo(inScope, inParameterID, outParameterInfo);
    if (!IsEffectParameter(inParameterID))
    {
        std::fputs("Error: filter parameter id out of range!\n", stdout);
        return AUEffectBase::GetParameterInfo(inScope, inParameterID, outParameterInfo);
    }
    // The const overload is called, so looking up the control does not go through the non-const
    // accessor.
    const CControlParam* pControl = std::as_const(*mEffect).GetControlParam(static_cast<int32_t>(inParameterID));
    if (!pControl)
    {
        std::fputs("Error: filter parameter cannot be retrieved!\n", stdout);
        return AUEffectBase::GetParameterInfo(inScope, inParameterID, outParameterInfo);
    }
    const auto lID = static_cast<int32_t>(inParameterID);
    // Both texts are formed in scratch buffers of the host-text size before they become CFStrings.
    char szName[kVTHostTextScratchBytes] = {};
    char szLabel[kVTHostTextScratchBytes] = {};
    mEdge.ParameterName(lID, szName, sizeof szName);
    mEdge.ParameterLabel(lID, szLabel, sizeof szLabel);

    outParameterInfo.cfNameString = NewUTF8String(szName);
    // The name is written twice: as the CFString above and into the record's fixed C buffer,
    // bounded by its size.
    mEdge.ParameterName(lID, outParameterInfo.name, sizeof outParameterInfo.name);
    outParameterInfo.unit = kAudioUnitParameterUnit_CustomUnit;
    outParameterInfo.unitName = NewUTF8String(szLabel);
    // The range matches what SetParameter holds values to.
    outParameterInfo.minValue = 0.0f;
    outParameterInfo.maxValue = 1.0f;
    {
        // The control's current value is read under the effect's lock, so it is not read while a
        // change is in progress.
        CFilterLock lock(mEffect.get());
        outParameterInfo.defaultValue = pControl->m_fValue;
    }
    // These flags are OR'd onto what the record holds; CFNameRelease marks the name string as the
    // host's to release.
    outParameterInfo.flags |= kAudioUnitParameterFlag_HasCFNameString | kAudioUnitParameterFlag_CFNameRelease |
                              kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable |
                              kAudioUnitParameterFlag_ValuesHaveStrings;
    return noErr;
}

// ---- presets and state ------------------------------------------------------------------------------

OSStatus VTEffectUnit::GetPresets(CFArrayRef* outData) const
{
    // A null destination gets nothing but still succeeds.
    if (!outData)
        return noErr;
    // With no callbacks the array holds plain pointers to the AUPreset entries in mPresets,
    // without retaining anything; they stay valid as long as the vector is unchanged.
    CFMutableArrayRef array =
        CFArrayCreateMutable(kCFAllocatorDefault, static_cast<CFIndex>(mPresets.size()), nullptr);
    if (!array)
        return memFullErr;
    for (const AUPreset& preset : mPresets)
        CFArrayAppendValue(array, &preset);
    *outData = array;
    return noErr;
}

// Sets the effect's program, copies the resulting values into the globals and makes the preset
// current; a number outside the list is refused.
OSStatus VTEffectUnit::NewFactoryPresetSet(const AUPreset& inNewFactoryPreset)
{
    // The unit's lock is taken before the effect's, the same order RestoreState uses.
    const int32_t n = inNewFactoryPreset.presetNumber;
    // No save sees the preset's values under another name.
    const std::lock_guard<std::recursive_mutex> unit(GetUnitLock());
    {
        // No parameter change comes between the program and the values stored from it.
        CFilterLock lock(mEffect.get());
        // The cast makes a negative number huge, so -1 fails the size check rather than indexing
        // before the start.
        if (static_cast<size_t>(n) >= mPresets.size() || !mEdge.SetProgram(n))
            return kAudioUnitErr_InvalidPropertyValue;
        const int32_t lParams = mEffect->GetParameterCount();
        for (int32_t i = 0; i < lParams; ++i)
            Globals()->SetParameter(static_cast<AudioUnitParameterID>(i), mEffect->GetParameter(i));
    }
    // Marks the preset current only after the effect and globals both hold its values.
    return SetAFactoryPresetAsCurrent(mPresets[static_cast<size_t>(n)]);
}

// A saved NaN gives back the value already stored; fValue starts at 0 in case the lookup writes
// nothing.
AudioUnitParameterValue VTEffectUnit::RestoredParameterValue(AudioUnitParameterID inID, AudioUnitParameterValue inSaved)
{
    float fValue = 0.0f;
    Globals()->GetParameter(inID, fValue);
    return CHostEdge::ParameterValue(inSaved).value_or(fValue);
}

OSStatus VTEffectUnit::RestoreState(CFPropertyListRef inData)
{
    // One change to every other request: no save or preset choice sees half of it.
    const std::lock_guard<std::recursive_mutex> unit(GetUnitLock());
    // The base restores the stored values first; on failure the effect is left untouched.
    OSStatus result = AUEffectBase::RestoreState(inData);
    if (result != noErr)
        return result;
    // All values reach the effect under one hold of it, so no block hears half of the state. A
    // parameter set since it was stored has reached both already.
    CFilterLock lock(mEffect.get());
    const int32_t lParams = mEffect->GetParameterCount();
    for (int32_t i = 0; i < lParams; ++i)
    {
        float fValue;
        // Only parameters the globals hold are passed on; the others keep the effect's current
        // value.
        if (Globals()->GetParameter(static_cast<AudioUnitParameterID>(i), fValue))
            mEdge.SetParameter(i, fValue);
    }
    return noErr;
}

// ---- latency, tail, channels ------------------------------------------------------------------------

// The effect delays nothing; a host with delay compensation would shift the track by what we claim.
double VTEffectUnit::GetLatency() { return 0.0; }

// Half a second, which the silence countdown uses.
double VTEffectUnit::GetTailTime() { return kTailSeconds; }

bool VTEffectUnit::SupportsTail() { return true; }

// The pointer to the static table is handed out only when the caller asks for it; the count always
// matches its two entries.
uint32_t VTEffectUnit::SupportedNumChannels(const AUChannelInfo** outInfo)
{
    if (outInfo)
        *outInfo = kChannelConfigs;
    return 2;
}

// ---- processing -----------------------------------------------------------------------------------

OSStatus VTEffectUnit::ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
                                          AudioBufferList& outBuffer, uint32_t inFramesToProcess)
{
    // At most two channels, the number of slots in the pointer arrays below.
    const uint32_t n = std::min(GetNumberOfChannels(), 2u);
    // Unless both lists pass AUBufferListHolds for n channels and this many frames, the call fails
    // with paramErr before any buffer pointer is read.
    if (!AUBufferListHolds(inBuffer, n, inFramesToProcess) || !AUBufferListHolds(outBuffer, n, inFramesToProcess))
        return paramErr;

    bool bSilent = false;
    // The first silent slice after sound restarts the countdown; later silent slices count it down
    // by their frames. At 44100 Hz with 512-frame slices the timeout is 22050, 44 slices bring it
    // to -478, and the 45th is the first reported as silent.
    if (ioActionFlags & kAudioUnitRenderAction_OutputIsSilence)
    {
        // Set again by any slice with sound, so each new stretch of silence gets the full timeout.
        if (mRearmSilence)
        {
            mRearmSilence = false;
            mSilenceCountdown = mSilenceTimeout;
        }
        if (mSilenceCountdown > 0)
            mSilenceCountdown -= static_cast<int32_t>(std::min<uint32_t>(inFramesToProcess, INT32_MAX));
        else
            bSilent = true;
    }
    else
        mRearmSilence = true;

    float* apIn[2] = {nullptr, nullptr};
    float* apOut[2] = {nullptr, nullptr};
    for (uint32_t c = 0; c < n; ++c)
    {
        apIn[c] = static_cast<float*>(inBuffer.mBuffers[c].mData);
        apOut[c] = static_cast<float*>(outBuffer.mBuffers[c].mData);
    }

    // The effect runs on every slice, silent ones included; only the flag below depends on the
    // countdown.
    mEdge.Process(apIn, apOut, n, inFramesToProcess, false);

    // The flag is cleared whenever the countdown has not run out, so the effect's tail is not
    // taken for silence.
    if (bSilent)
        ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;
    else
        ioActionFlags &= ~kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}

// ---- the component entry ----------------------------------------------------------------------------

ComponentResult VTUnitEntryDispatch(ComponentParameters* params, void* storage, AUBase* (*pfnCreate)(ComponentInstance))
{
    // A null request is refused before anything is read from it.
    if (!params)
        return paramErr;
    try
    {
        if (params->what == kComponentOpenSelect)
        {
            // The component instance is the first parameter of an open request; without one, or
            // with a null one, the open fails.
            ComponentInstance ci = ComponentParamCount(params) >= 1 ? ComponentParam<ComponentInstance>(params, 0) : nullptr;
            if (!ci)
                return paramErr;
            // A second open on the same instance is refused rather than replacing the unit stored
            // there.
            if (storage || GetComponentInstanceStorage(ci))
                return badComponentInstance;  // already open
            // The unit is held by unique_ptr until it is stored, so a throw from PostConstructor
            // deletes it instead of leaving a half-made unit in the instance.
            std::unique_ptr<AUBase> unit(pfnCreate(ci));
            unit->PostConstructor();
            SetComponentInstanceStorage(ci, unit.release());
            return noErr;
        }
        // Nothing was opened on this instance (or its open failed): there is no unit to ask.
        if (!storage)
            return badComponentInstance;
        // Every request but open goes to the unit stored for the instance.
        return AUBase::ComponentEntryDispatch(params, static_cast<AUBase*>(storage));
    }
    catch (int32_t status)
    {
        return status;
    }
    catch (int16_t err)
    {
        return err;
    }
    catch (const std::bad_alloc&)
    {
        return memFullErr;
    }
    catch (...)
    {
        return -1;
    }
}
