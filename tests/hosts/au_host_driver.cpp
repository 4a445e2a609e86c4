/*
 * Hosts an Audio Unit reached through a component entry routine. Open registers the routine and
 * opens an instance. SetFormat sets matching input and output formats and installs InputCallback.
 * Render then calls AudioUnitRender, during which the unit pulls input back through InputCallback.
 * The Render arguments reach the callback through member fields that hold them only for the length
 * of that call. The remaining methods wrap property and parameter calls, copying CoreFoundation
 * strings into std::string and releasing those the unit hands over.
 */
#include "hosts/au_host_driver.h"

#include <cstring>
#include <memory>

#include "Platform/AudioUnit/AUComponent.h"

namespace vttest
{

std::string CFText(CFStringRef s)
{
    // Null gives "<null>". A string that does not fit the 512-byte buffer with its terminator, or
    // cannot convert, gives "<unreadable>".
    if (!s)
        return "<null>";
    char sz[512] = {};
    return CFStringGetCString(s, sz, sizeof sz, kCFStringEncodingUTF8) ? std::string(sz) : std::string("<unreadable>");
}

CAUHostDriver::~CAUHostDriver() { Close(); }

OSStatus CAUHostDriver::Open(ComponentRoutine entry, const ComponentDescription& desc)
{
    // Closing first means a second Open drops the earlier instance and registration.
    Close();
    m_Component = RegisterComponent(&desc, entry, "test");
    return OpenAComponent(m_Component, &m_Unit);
}

OSStatus CAUHostDriver::Close()
{
    OSStatus result = noErr;
    // The instance is closed before its component is unregistered; the close result is what gets
    // returned.
    if (m_Unit)
        result = CloseComponent(m_Unit);
    m_Unit = nullptr;
    UnregisterComponent(m_Component);
    m_Component = nullptr;
    return result;
}

OSStatus CAUHostDriver::SetFormat(double rate, uint32_t channels)
{
    const AudioStreamBasicDescription format = AUCanonicalFormat(rate, channels);
    OSStatus result = Set(kAudioUnitProperty_StreamFormat, format, kAudioUnitScope_Input, 0);
    // Each step runs only if the one before succeeded, so the first error is returned.
    if (result == noErr)
        result = Set(kAudioUnitProperty_StreamFormat, format, kAudioUnitScope_Output, 0);
    if (result == noErr)
        result = Set(kAudioUnitProperty_SetRenderCallback, AURenderCallbackStruct{&InputCallback, this},
                     kAudioUnitScope_Input, 0);
    return result;
}

OSStatus CAUHostDriver::SetMaxFramesPerSlice(uint32_t frames) { return Set(kAudioUnitProperty_MaximumFramesPerSlice, frames); }

OSStatus CAUHostDriver::Initialize() { return AudioUnitInitialize(m_Unit); }

OSStatus CAUHostDriver::Uninitialize() { return AudioUnitUninitialize(m_Unit); }

OSStatus CAUHostDriver::Reset() { return AudioUnitReset(m_Unit, kAudioUnitScope_Global, 0); }

OSStatus CAUHostDriver::InputCallback(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*,
                                      uint32_t, uint32_t frames, AudioBufferList* data)
{
    CAUHostDriver* self = static_cast<CAUHostDriver*>(refCon);
    // Counted before any check, so failed pulls count too.
    ++self->m_nPulls;
    // m_ppInput is null outside Render, so a pull at any other time, or with the wrong channel
    // count, gets paramErr.
    if (!self->m_ppInput || data->mNumberBuffers != self->m_dwInputChannels)
        return paramErr;
    for (uint32_t c = 0; c < data->mNumberBuffers; ++c)
        std::memcpy(data->mBuffers[c].mData, self->m_ppInput[c], sizeof(float) * frames);
    if (self->m_bInputSilent)
        *flags |= kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}

OSStatus CAUHostDriver::Render(const float* const* in, float* const* out, uint32_t channels, uint32_t frames,
                               AudioUnitRenderActionFlags* pFlags, bool bInputSilent, bool bOwnBuffers)
{
    // The fixed m_List storage holds at most kMaxChannels buffers.
    if (channels > kMaxChannels)
        return paramErr;
    AudioBufferList* list = reinterpret_cast<AudioBufferList*>(m_List);
    list->mNumberBuffers = channels;
    for (uint32_t c = 0; c < channels; ++c)
        list->mBuffers[c] = AudioBuffer{1, static_cast<uint32_t>(frames * sizeof(float)), bOwnBuffers ? out[c] : nullptr};

    // Set just before the render and cleared just after it, so only this call's pulls see the
    // input.
    m_ppInput = in;
    m_dwInputChannels = channels;
    m_bInputSilent = bInputSilent;
    AudioTimeStamp stamp = {};
    stamp.mSampleTime = m_dSampleTime;
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    OSStatus result = AudioUnitRender(m_Unit, &flags, &stamp, 0, frames, list);
    m_ppInput = nullptr;
    // Advances even when the render fails; two 512-frame renders are stamped 0 and then 512.
    m_dSampleTime += frames;
    if (pFlags)
        *pFlags = flags;
    if (result == noErr && !bOwnBuffers)
        for (uint32_t c = 0; c < channels; ++c)
            std::memcpy(out[c], list->mBuffers[c].mData, sizeof(float) * frames);
    return result;
}

OSStatus CAUHostDriver::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                        uint32_t* size, bool* writable)
{
    return AudioUnitGetPropertyInfo(m_Unit, id, scope, element, size, writable);
}

OSStatus CAUHostDriver::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data,
                                    uint32_t* size)
{
    return AudioUnitGetProperty(m_Unit, id, scope, element, data, size);
}

OSStatus CAUHostDriver::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    const void* data, uint32_t size)
{
    return AudioUnitSetProperty(m_Unit, id, scope, element, data, size);
}

OSStatus CAUHostDriver::GetParameter(AudioUnitParameterID id, float& value, AudioUnitScope scope, AudioUnitElement element)
{
    return AudioUnitGetParameter(m_Unit, id, scope, element, &value);
}

OSStatus CAUHostDriver::SetParameter(AudioUnitParameterID id, float value, AudioUnitScope scope, AudioUnitElement element)
{
    return AudioUnitSetParameter(m_Unit, id, scope, element, value, 0);
}

std::vector<AudioUnitParameterID> CAUHostDriver::ParameterList()
{
    uint32_t size = 0;
    // Querying with null data returns only the size in bytes.
    if (GetProperty(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, nullptr, &size) != noErr)
        return {};
    // Sized from bytes, so 8 bytes gives two IDs. Either failure gives an empty list, as does a
    // unit with no parameters.
    std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
    if (GetProperty(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids.data(), &size) != noErr)
        return {};
    return ids;
}

OSStatus CAUHostDriver::ParameterInfo(AudioUnitParameterID id, AUParamInfo& info, AudioUnitScope scope)
{
    AudioUnitParameterInfo raw = {};
    // For this property the element is the parameter ID.
    OSStatus result = Get(kAudioUnitProperty_ParameterInfo, raw, scope, id);
    if (result != noErr)
        return result;
    // The fixed name array need not be terminated, so strnlen bounds the copy.
    info.name.assign(raw.name, strnlen(raw.name, sizeof raw.name));
    info.cfName = CFText(raw.cfNameString);
    info.unitName = CFText(raw.unitName);
    info.unit = raw.unit;
    info.minValue = raw.minValue;
    info.maxValue = raw.maxValue;
    info.defaultValue = raw.defaultValue;
    info.flags = raw.flags;
    // With this flag the host owns the names. Both are copied above before release, and the unit
    // name is released only for a custom unit.
    if (raw.flags & kAudioUnitParameterFlag_CFNameRelease)
    {
        if (raw.cfNameString)
            CFRelease(raw.cfNameString);
        if (raw.unit == kAudioUnitParameterUnit_CustomUnit && raw.unitName)
            CFRelease(raw.unitName);
    }
    return noErr;
}

OSStatus CAUHostDriver::ValueString(AudioUnitParameterID id, const float* value, std::string& text)
{
    AudioUnitParameterStringFromValue record = {id, value, nullptr};
    OSStatus result = Get(kAudioUnitProperty_ParameterStringFromValue, record);
    if (result != noErr)
        return result;
    text = CFText(record.outString);
    // The unit's string is copied, then released.
    if (record.outString)
        CFRelease(record.outString);
    return noErr;
}

OSStatus CAUHostDriver::FactoryPresets(std::vector<AUPresetInfo>& presets)
{
    presets.clear();
    CFArrayRef array = nullptr;
    OSStatus result = Get(kAudioUnitProperty_FactoryPresets, array);
    if (result != noErr)
        return result;
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
    {
        // Each entry is an AUPreset. Names belong to the array and are not released separately,
        // only the array is.
        const AUPreset* preset = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(array, i));
        presets.push_back({preset->presetNumber, CFText(preset->presetName)});
    }
    CFRelease(array);
    return noErr;
}

OSStatus CAUHostDriver::PresentPreset(AUPresetInfo& preset)
{
    AUPreset raw = {};
    OSStatus result = Get(kAudioUnitProperty_PresentPreset, raw);
    if (result != noErr)
        return result;
    preset = {raw.presetNumber, CFText(raw.presetName)};
    // The present preset's name is copied, then released.
    if (raw.presetName)
        CFRelease(raw.presetName);
    return noErr;
}

OSStatus CAUHostDriver::SetPresentPreset(int32_t number, const char* name)
{
    // A null name passes a null string. The created string is released after Set whatever the
    // result.
    CFStringRef cfName = name ? CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8) : nullptr;
    OSStatus result = Set(kAudioUnitProperty_PresentPreset, AUPreset{number, cfName});
    if (cfName)
        CFRelease(cfName);
    return result;
}

OSStatus CAUHostDriver::SaveState(CFPropertyListRef& state)
{
    // Cleared first, so a failed Get leaves null.
    state = nullptr;
    return Get(kAudioUnitProperty_ClassInfo, state);
}

OSStatus CAUHostDriver::RestoreState(CFPropertyListRef state) { return Set(kAudioUnitProperty_ClassInfo, state); }

ComponentResult CAUHostDriver::Version() { return GetComponentVersion(m_Unit); }

ComponentResult CAUHostDriver::CanDo(int16_t selector) { return CallComponentCanDo(m_Unit, selector); }

}
