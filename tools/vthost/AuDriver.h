// Drives an Audio Unit component the way a host does: through its entry and the Component
// Manager's requests only. vthost's Audio Unit side and the tests of the components use it. Every
// request goes through PluginCall: a component that throws ends the process with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AudioUnit/AudioUnitProperties.h"
#include "Platform/CoreFoundation/CoreFoundation.h"
#include "tools/vthost/Module.h"

namespace vthost
{

struct AuParamInfo
{
    std::string name;                     // the record's fixed name field
    std::optional<std::string> cfName;    // cfNameString, when the unit gave one
    std::optional<std::string> unitName;  // unitName, when the unit gave one
    AudioUnitParameterUnit unit = 0;
    float minValue = 0.0f;
    float maxValue = 0.0f;
    float defaultValue = 0.0f;
    uint32_t flags = 0;
};

struct AuPresetInfo
{
    int32_t number;
    std::optional<std::string> name;
};

class CAuDriver
{
public:
    CAuDriver() = default;
    ~CAuDriver();
    CAuDriver(const CAuDriver&) = delete;
    CAuDriver& operator=(const CAuDriver&) = delete;

    // Registers the entry under the description and opens one instance of it; the name also names
    // the component in messages.
    OSStatus Open(ComponentRoutine entry, const ComponentDescription& desc, const char* pszName = "");
    // Closes the instance (when open) and unregisters the component.
    OSStatus Close();
    AudioUnit Unit() const { return m_Unit; }
    bool IsOpen() const { return m_Unit != nullptr; }

    // Sets the input and the output format, and connects the input callback.
    OSStatus SetFormat(double rate, uint32_t channels);
    OSStatus SetMaxFramesPerSlice(uint32_t frames);
    OSStatus Initialize();
    OSStatus Uninitialize();
    OSStatus Reset();

    // Renders one slice of frames: in and out hold one pointer per channel. The input is reported
    // silent when bInputSilent; *pFlags gets the flags the unit returned. With bOwnBuffers false
    // the unit's own buffers are used and copied out afterwards. The unit pulls its input through
    // our callback, which fills only a buffer list that holds no more than the slice, and answers
    // any other request with the unit's error.
    OSStatus Render(const float* const* in, float* const* out, uint32_t channels, uint32_t frames,
                    AudioUnitRenderActionFlags* pFlags = nullptr, bool bInputSilent = false, bool bOwnBuffers = true);
    // How often the unit pulled its input so far.
    int InputPulls() const { return m_nPulls; }

    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, uint32_t* size,
                             bool* writable);
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data,
                         uint32_t* size);
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data,
                         uint32_t size);
    template <class T>
    OSStatus Get(AudioUnitPropertyID id, T& value, AudioUnitScope scope = kAudioUnitScope_Global, AudioUnitElement element = 0)
    {
        uint32_t size = sizeof(T);
        return GetProperty(id, scope, element, &value, &size);
    }
    template <class T>
    OSStatus Set(AudioUnitPropertyID id, const T& value, AudioUnitScope scope = kAudioUnitScope_Global,
                 AudioUnitElement element = 0)
    {
        return SetProperty(id, scope, element, &value, sizeof(T));
    }

    OSStatus GetParameter(AudioUnitParameterID id, float& value, AudioUnitScope scope = kAudioUnitScope_Global,
                          AudioUnitElement element = 0);
    OSStatus SetParameter(AudioUnitParameterID id, float value, AudioUnitScope scope = kAudioUnitScope_Global,
                          AudioUnitElement element = 0);

    // Property 3 of the global scope; empty when the unit declares more than kMaxParameters,
    // with *pDeclared (when given) the count it declares.
    std::vector<AudioUnitParameterID> ParameterList(size_t* pDeclared = nullptr);
    // Property 4; releases what the unit handed over.
    OSStatus ParameterInfo(AudioUnitParameterID id, AuParamInfo& info, AudioUnitScope scope = kAudioUnitScope_Global);
    // Property 33, for a given value or (null) the current one.
    OSStatus ValueString(AudioUnitParameterID id, const float* value, std::string& text);
    // Property 24.
    OSStatus FactoryPresets(std::vector<AuPresetInfo>& presets);
    // Property 36.
    OSStatus PresentPreset(AuPresetInfo& preset);
    OSStatus SetPresentPreset(int32_t number, const char* name = nullptr);
    // Property 0; the caller releases what SaveState gives.
    OSStatus SaveState(CFPropertyListRef& state);
    OSStatus RestoreState(CFPropertyListRef state);

    ComponentResult Version();
    ComponentResult CanDo(int16_t selector);

private:
    template <class F>
    decltype(auto) Call(const char* pszCall, F&& f)
    {
        return PluginCall(m_who, pszCall, std::forward<F>(f));
    }
    static OSStatus InputCallback(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                                  uint32_t bus, uint32_t frames, AudioBufferList* data);

    static constexpr uint32_t kMaxChannels = 8;
    // The host's buffer list, made once so rendering allocates nothing on this side either.
    alignas(std::max_align_t) unsigned char m_List[AudioBufferListSize(kMaxChannels)] = {};
    Component m_Component = nullptr;
    AudioUnit m_Unit = nullptr;
    // The slice being rendered, for the input callback.
    const float* const* m_ppInput = nullptr;
    uint32_t m_dwInputChannels = 0;
    uint32_t m_dwInputFrames = 0;
    bool m_bInputSilent = false;
    int m_nPulls = 0;
    double m_dSampleTime = 0.0;
    std::string m_who = "the Audio Unit";
};

}
