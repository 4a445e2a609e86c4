/*
 * Drives one Audio Unit registered from a bare entry. Open registers and opens it; SetFormat sets
 * one format on input and output and installs InputCallback with this driver as its context; then
 * SetMaxFramesPerSlice, Initialize and Render follow. Render publishes the slice's input pointers
 * in members the callback reads while AudioUnitRender runs, then clears them. The property helpers
 * copy any CoreFoundation strings the unit hands over into std::string before releasing them.
 * Every component call goes through Call, which forwards to PluginCall under m_who.
 */
#include "tools/vthost/AuDriver.h"

#include <cstring>

#include "Platform/AudioUnit/AUComponent.h"
#include "Platform/AudioUnit/AUScopeElement.h"
#include "tools/vthost/Bundle.h"

namespace vthost
{

// Closing here means a forgotten Close still closes the instance and unregisters the component.
CAuDriver::~CAuDriver() { Close(); }

OSStatus CAuDriver::Open(ComponentRoutine entry, const ComponentDescription& desc, const char* pszName)
{
    // Reopening first closes any earlier instance.
    Close();
    // A null or empty name keeps the current m_who for messages.
    if (pszName && *pszName)
        m_who = pszName;
    // Only OpenAComponent's status is returned; registration has no status to check here.
    m_Component = RegisterComponent(&desc, entry, pszName);
    return Call("OpenAComponent", [&] { return OpenAComponent(m_Component, &m_Unit); });
}

OSStatus CAuDriver::Close()
{
    OSStatus result = noErr;
    if (m_Unit)
        result = Call("CloseComponent", [&] { return CloseComponent(m_Unit); });
    // Cleared even when closing failed, so a second Close does not close again.
    m_Unit = nullptr;
    UnregisterComponent(m_Component);
    m_Component = nullptr;
    return result;
}

OSStatus CAuDriver::SetFormat(double rate, uint32_t channels)
{
    const AudioStreamBasicDescription format = AUCanonicalFormat(rate, channels);
    OSStatus result = Set(kAudioUnitProperty_StreamFormat, format, kAudioUnitScope_Input, 0);
    if (result == noErr)
        result = Set(kAudioUnitProperty_StreamFormat, format, kAudioUnitScope_Output, 0);
    // The callback is connected only after both scopes took the format; the first failing status
    // is returned. The context is this, so the driver must stay where it is while the unit is
    // open.
    if (result == noErr)
        result = Set(kAudioUnitProperty_SetRenderCallback, AURenderCallbackStruct{&InputCallback, this},
                     kAudioUnitScope_Input, 0);
    return result;
}

OSStatus CAuDriver::SetMaxFramesPerSlice(uint32_t frames) { return Set(kAudioUnitProperty_MaximumFramesPerSlice, frames); }

OSStatus CAuDriver::Initialize()
{
    return Call("AudioUnitInitialize", [&] { return AudioUnitInitialize(m_Unit); });
}

OSStatus CAuDriver::Uninitialize()
{
    return Call("AudioUnitUninitialize", [&] { return AudioUnitUninitialize(m_Unit); });
}

OSStatus CAuDriver::Reset()
{
    return Call("AudioUnitReset", [&] { return AudioUnitReset(m_Unit, kAudioUnitScope_Global, 0); });
}

OSStatus CAuDriver::InputCallback(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*,
                                      uint32_t, uint32_t frames, AudioBufferList* data)
{
    CAuDriver* self = static_cast<CAuDriver*>(refCon);
    // Counted even for pulls that are refused below.
    ++self->m_nPulls;
    // Outside Render the pointers are null, so a pull at any other time is refused.
    if (!self->m_ppInput)
        return paramErr;
    // The slice is all the input there is, and the unit's buffers must hold what it asks for.
    if (frames > self->m_dwInputFrames)
        return kAudioUnitErr_TooManyFramesToProcess;
    if (!data || !AUBufferListHolds(*data, self->m_dwInputChannels, frames))
        return paramErr;
    // Copies the requested frames from each host input channel into the matching unit buffer.
    for (uint32_t c = 0; c < data->mNumberBuffers; ++c)
        std::memcpy(data->mBuffers[c].mData, self->m_ppInput[c], sizeof(float) * frames);
    if (self->m_bInputSilent && flags)
        *flags |= kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}

OSStatus CAuDriver::Render(const float* const* in, float* const* out, uint32_t channels, uint32_t frames,
                               AudioUnitRenderActionFlags* pFlags, bool bInputSilent, bool bOwnBuffers)
{
    // m_List has room for kMaxChannels buffers only.
    if (channels > kMaxChannels)
        return paramErr;
    AudioBufferList* list = reinterpret_cast<AudioBufferList*>(m_List);
    list->mNumberBuffers = channels;
    for (uint32_t c = 0; c < channels; ++c)
        list->mBuffers[c] = AudioBuffer{1, static_cast<uint32_t>(frames * sizeof(float)), bOwnBuffers ? out[c] : nullptr};

    // Published just for the length of AudioUnitRender and cleared after it, whatever the result.
    m_ppInput = in;
    m_dwInputChannels = channels;
    m_dwInputFrames = frames;
    m_bInputSilent = bInputSilent;
    AudioTimeStamp stamp = {};
    // The stamp advances by the slice even when rendering fails, and Reset does not rewind it:
    // slices of 512 are stamped 0, 512, 1024.
    stamp.mSampleTime = m_dSampleTime;
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    OSStatus result = Call("AudioUnitRender", [&] { return AudioUnitRender(m_Unit, &flags, &stamp, 0, frames, list); });
    m_ppInput = nullptr;
    m_dSampleTime += frames;
    // Passed back whatever the result.
    if (pFlags)
        *pFlags = flags;
    // The unit's own buffers are read only where they hold the whole slice.
    if (result == noErr && !bOwnBuffers && !AUBufferListHolds(*list, channels, frames))
        result = paramErr;
    // Copied out only after the list was found to hold the whole slice.
    if (result == noErr && !bOwnBuffers)
        for (uint32_t c = 0; c < channels; ++c)
            std::memcpy(out[c], list->mBuffers[c].mData, sizeof(float) * frames);
    return result;
}

OSStatus CAuDriver::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                        uint32_t* size, bool* writable)
{
    return Call("AudioUnitGetPropertyInfo",
                [&] { return AudioUnitGetPropertyInfo(m_Unit, id, scope, element, size, writable); });
}

OSStatus CAuDriver::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data,
                                    uint32_t* size)
{
    return Call("AudioUnitGetProperty", [&] { return AudioUnitGetProperty(m_Unit, id, scope, element, data, size); });
}

OSStatus CAuDriver::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    const void* data, uint32_t size)
{
    return Call("AudioUnitSetProperty", [&] { return AudioUnitSetProperty(m_Unit, id, scope, element, data, size); });
}

OSStatus CAuDriver::GetParameter(AudioUnitParameterID id, float& value, AudioUnitScope scope, AudioUnitElement element)
{
    return Call("AudioUnitGetParameter", [&] { return AudioUnitGetParameter(m_Unit, id, scope, element, &value); });
}

OSStatus CAuDriver::SetParameter(AudioUnitParameterID id, float value, AudioUnitScope scope, AudioUnitElement element)
{
    return Call("AudioUnitSetParameter", [&] { return AudioUnitSetParameter(m_Unit, id, scope, element, value, 0); });
}

std::vector<AudioUnitParameterID> CAuDriver::ParameterList(size_t* pDeclared)
{
    uint32_t size = 0;
    // A null buffer asks only for the size; a failure is treated as an empty list.
    if (GetProperty(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, nullptr, &size) != noErr)
        size = 0;
    // Forty bytes make ten IDs.
    const size_t declared = size / sizeof(AudioUnitParameterID);
    if (pDeclared)
        *pDeclared = declared;
    // The declared count is reported even when the list is dropped, so the caller can tell too
    // many from none.
    if (declared == 0 || declared > static_cast<size_t>(kMaxParameters))
        return {};
    std::vector<AudioUnitParameterID> ids(declared);
    if (GetProperty(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids.data(), &size) != noErr)
        return {};
    return ids;
}

OSStatus CAuDriver::ParameterInfo(AudioUnitParameterID id, AuParamInfo& info, AudioUnitScope scope)
{
    AudioUnitParameterInfo raw = {};
    OSStatus result = Get(kAudioUnitProperty_ParameterInfo, raw, scope, id);
    if (result != noErr)
        return result;
    // The fixed field need not be terminated; strnlen keeps the copy inside it.
    info.name.assign(raw.name, strnlen(raw.name, sizeof raw.name));
    info.cfName = CFText(raw.cfNameString);
    info.unitName = CFText(raw.unitName);
    info.unit = raw.unit;
    info.minValue = raw.minValue;
    info.maxValue = raw.maxValue;
    info.defaultValue = raw.defaultValue;
    info.flags = raw.flags;
    // The strings were copied above, so releasing them here leaves the info intact; unitName is
    // released only for a custom unit.
    if (raw.flags & kAudioUnitParameterFlag_CFNameRelease)
    {
        if (raw.cfNameString)
            CFRelease(raw.cfNameString);
        if (raw.unit == kAudioUnitParameterUnit_CustomUnit && raw.unitName)
            CFRelease(raw.unitName);
    }
    return noErr;
}

OSStatus CAuDriver::ValueString(AudioUnitParameterID id, const float* value, std::string& text)
{
    // A null value asks for the text of the current value.
    AudioUnitParameterStringFromValue record = {id, value, nullptr};
    OSStatus result = Get(kAudioUnitProperty_ParameterStringFromValue, record);
    if (result != noErr)
        return result;
    // Copied before the string is released.
    std::optional<std::string> given = CFText(record.outString);
    if (record.outString)
        CFRelease(record.outString);
    // An answer without a text is no answer.
    if (!given)
        return kAudioUnitErr_InvalidPropertyValue;
    text = *given;
    return noErr;
}

OSStatus CAuDriver::FactoryPresets(std::vector<AuPresetInfo>& presets)
{
    presets.clear();
    CFArrayRef array = nullptr;
    OSStatus result = Get(kAudioUnitProperty_FactoryPresets, array);
    if (result != noErr)
        return result;
    // A unit that answers without a list has no presets.
    if (!array)
        return noErr;
    // Anything other than an array yields no presets, but it is still released below; null
    // elements are skipped.
    if (CFGetTypeID(array) == CFArrayGetTypeID())
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
            if (const AUPreset* preset = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(array, i)))
                presets.push_back({preset->presetNumber, CFText(preset->presetName)});
    CFRelease(array);
    return noErr;
}

OSStatus CAuDriver::PresentPreset(AuPresetInfo& preset)
{
    AUPreset raw = {};
    OSStatus result = Get(kAudioUnitProperty_PresentPreset, raw);
    if (result != noErr)
        return result;
    // The name is copied before it is released.
    preset = {raw.presetNumber, CFText(raw.presetName)};
    if (raw.presetName)
        CFRelease(raw.presetName);
    return noErr;
}

OSStatus CAuDriver::SetPresentPreset(int32_t number, const char* name)
{
    // Made only for a given name and released once the call returns, whatever its result.
    CFStringRef cfName = name ? CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8) : nullptr;
    OSStatus result = Set(kAudioUnitProperty_PresentPreset, AUPreset{number, cfName});
    if (cfName)
        CFRelease(cfName);
    return result;
}

OSStatus CAuDriver::SaveState(CFPropertyListRef& state)
{
    // Null after a failure; after success the caller releases it.
    state = nullptr;
    return Get(kAudioUnitProperty_ClassInfo, state);
}

OSStatus CAuDriver::RestoreState(CFPropertyListRef state) { return Set(kAudioUnitProperty_ClassInfo, state); }

ComponentResult CAuDriver::Version()
{
    // The result of this call is the version number itself.
    return Call("GetComponentVersion", [&] { return GetComponentVersion(m_Unit); });
}

ComponentResult CAuDriver::CanDo(int16_t selector)
{
    return Call("CallComponentCanDo", [&] { return CallComponentCanDo(m_Unit, selector); });
}

}
