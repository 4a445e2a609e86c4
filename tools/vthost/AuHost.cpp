#include "tools/vthost/AuHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Platform/AudioUnit/AUComponent.h"
#include "Platform/CoreFoundation/CoreFoundation.h"

namespace vthost
{

namespace
{

// The unit renders stereo; mono files reach it on both channels (Render.cpp).
constexpr uint32_t kChannels = 2;

std::string Text(CFStringRef s)
{
    char sz[256] = {};
    return s && CFStringGetCString(s, sz, sizeof sz, kCFStringEncodingUTF8) ? std::string(sz) : std::string();
}

// Takes over a string the unit handed us.
std::string TakeText(CFStringRef s)
{
    std::string text = Text(s);
    if (s)
        CFRelease(s);
    return text;
}

OSType Code(const std::string& text)
{
    if (text.size() != 4)
        return 0;
    char sz[5] = {text[0], text[1], text[2], text[3], 0};
    return static_cast<OSType>(VTFourCC(sz));
}

std::string DictString(CFDictionaryRef dict, CFStringRef key)
{
    const void* v = CFDictionaryGetValue(dict, key);
    return v && CFGetTypeID(v) == CFStringGetTypeID() ? Text(static_cast<CFStringRef>(v)) : std::string();
}

class CAuPlugin : public IHostedPlugin
{
public:
    CAuPlugin(const AuComponentInfo& info, const std::string& bundle) : m_info(info), m_bundle(bundle) {}
    ~CAuPlugin() override
    {
        Suspend();
        if (m_unit)
            CloseComponent(m_unit);
        UnregisterComponent(m_component);
    }

    bool Open(ComponentRoutine entry, std::string* pError)
    {
        m_component = RegisterComponent(&m_info.description, entry, m_info.name.c_str());
        OSStatus result = OpenAComponent(m_component, &m_unit);
        if (result != noErr)
        {
            *pError = m_info.entry + " did not open (status " + std::to_string(result) + ")";
            return false;
        }
        uint32_t size = 0;
        if (AudioUnitGetProperty(m_unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, nullptr, &size) ==
            noErr)
        {
            m_params.resize(size / sizeof(AudioUnitParameterID));
            if (AudioUnitGetProperty(m_unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, m_params.data(),
                                     &size) != noErr)
                m_params.clear();
        }
        CFArrayRef presets = nullptr;
        size = sizeof presets;
        if (AudioUnitGetProperty(m_unit, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, &presets, &size) ==
                noErr &&
            presets)
        {
            for (CFIndex i = 0; i < CFArrayGetCount(presets); ++i)
            {
                const AUPreset* p = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(presets, i));
                m_presets.push_back({p->presetNumber, Text(p->presetName)});
            }
            CFRelease(presets);
        }
        return true;
    }

    std::string EffectName() override { return m_info.name; }
    std::string VendorName() override { return FourCCText(static_cast<int32_t>(m_info.description.componentManufacturer)); }
    std::string ProductName() override { return m_bundle; }
    int32_t VendorVersion() override { return GetComponentVersion(m_unit); }
    int32_t UniqueID() override { return static_cast<int32_t>(m_info.description.componentSubType); }
    uint32_t InputCount() override { return kChannels; }
    uint32_t OutputCount() override { return kChannels; }

    int32_t ParameterCount() override { return static_cast<int32_t>(m_params.size()); }
    std::string ParameterName(int32_t index) override { return Info(index, false); }
    std::string ParameterLabel(int32_t index) override { return Info(index, true); }
    std::string ParameterDisplay(int32_t index) override
    {
        if (!IsParameter(index))
            return std::string();
        AudioUnitParameterStringFromValue record = {m_params[static_cast<size_t>(index)], nullptr, nullptr};
        uint32_t size = sizeof record;
        if (AudioUnitGetProperty(m_unit, kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0, &record,
                                 &size) != noErr)
            return std::string();
        return TakeText(record.outString);
    }
    float GetParameter(int32_t index) override
    {
        float v = 0.0f;
        if (IsParameter(index))
            AudioUnitGetParameter(m_unit, m_params[static_cast<size_t>(index)], kAudioUnitScope_Global, 0, &v);
        return v;
    }
    void SetParameter(int32_t index, float value) override
    {
        if (IsParameter(index))
            AudioUnitSetParameter(m_unit, m_params[static_cast<size_t>(index)], kAudioUnitScope_Global, 0, value, 0);
    }

    int32_t ProgramCount() override { return static_cast<int32_t>(m_presets.size()); }
    int32_t CurrentProgram() override
    {
        AUPreset preset = {};
        uint32_t size = sizeof preset;
        if (AudioUnitGetProperty(m_unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset, &size) != noErr)
            return -1;
        if (preset.presetName)
            CFRelease(preset.presetName);
        return preset.presetNumber;
    }
    std::string ProgramName(int32_t index) override
    {
        auto it = std::find_if(m_presets.begin(), m_presets.end(), [index](const auto& p) { return p.first == index; });
        return it == m_presets.end() ? std::string() : it->second;
    }
    void SetProgram(int32_t index) override
    {
        AUPreset preset = {index, nullptr};
        AudioUnitSetProperty(m_unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset, sizeof preset);
    }

    void SetSampleRate(double rate) override { m_rate = rate; }
    void SetBlockSize(uint32_t frames) override { m_block = frames; }
    void Resume() override
    {
        if (m_bResumed)
            return;
        const AudioStreamBasicDescription format = AUCanonicalFormat(m_rate, kChannels);
        const AURenderCallbackStruct callback = {&CAuPlugin::Input, this};
        OSStatus result = noErr;
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
            if (result == noErr)
                result = AudioUnitSetProperty(m_unit, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format);
        if (result == noErr)
            result = AudioUnitSetProperty(m_unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                          &m_block, sizeof m_block);
        if (result == noErr)
            result = AudioUnitSetProperty(m_unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                                          sizeof callback);
        if (result == noErr)
            result = AudioUnitInitialize(m_unit);
        m_bResumed = result == noErr;
        if (!m_bResumed)
            Report("initialise", result);
    }
    void Suspend() override
    {
        if (m_bResumed)
            AudioUnitUninitialize(m_unit);
        m_bResumed = false;
    }
    void Process(float** inputs, float** outputs, uint32_t frames) override
    {
        OSStatus result = kAudioUnitErr_Uninitialized;
        if (m_bResumed)
        {
            m_list.mNumberBuffers = kChannels;
            for (uint32_t c = 0; c < kChannels; ++c)
                m_list.mBuffers[c] = AudioBuffer{1, static_cast<uint32_t>(frames * sizeof(float)), outputs[c]};
            m_ppInputs = inputs;
            AudioTimeStamp stamp = {};
            stamp.mSampleTime = m_sampleTime;
            stamp.mFlags = kAudioTimeStampSampleTimeValid;
            AudioUnitRenderActionFlags flags = 0;
            result = AudioUnitRender(m_unit, &flags, &stamp, 0, frames, reinterpret_cast<AudioBufferList*>(&m_list));
            m_sampleTime += frames;
        }
        if (result != noErr)
        {
            Report("render", result);
            for (uint32_t c = 0; c < kChannels; ++c)
                std::fill(outputs[c], outputs[c] + frames, 0.0f);
        }
    }

private:
    struct StereoBufferList
    {
        uint32_t mNumberBuffers;
        AudioBuffer mBuffers[kChannels];
    };

    static OSStatus Input(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t, uint32_t frames,
                          AudioBufferList* data)
    {
        CAuPlugin* self = static_cast<CAuPlugin*>(refCon);
        for (uint32_t c = 0; c < data->mNumberBuffers && c < kChannels; ++c)
            std::memcpy(data->mBuffers[c].mData, self->m_ppInputs[c], frames * sizeof(float));
        return noErr;
    }

    bool IsParameter(int32_t index) const { return index >= 0 && static_cast<size_t>(index) < m_params.size(); }

    std::string Info(int32_t index, bool bUnit)
    {
        AudioUnitParameterInfo info = {};
        uint32_t size = sizeof info;
        if (!IsParameter(index) || AudioUnitGetProperty(m_unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global,
                                                        m_params[static_cast<size_t>(index)], &info, &size) != noErr)
            return std::string();
        std::string name = info.cfNameString ? Text(info.cfNameString) : std::string(info.name, strnlen(info.name, sizeof info.name));
        std::string unit = info.unit == kAudioUnitParameterUnit_CustomUnit ? Text(info.unitName) : std::string();
        if (info.flags & kAudioUnitParameterFlag_CFNameRelease)
        {
            if (info.cfNameString)
                CFRelease(info.cfNameString);
            if (info.unit == kAudioUnitParameterUnit_CustomUnit && info.unitName)
                CFRelease(info.unitName);
        }
        return bUnit ? unit : name;
    }

    void Report(const char* pszWhat, OSStatus result)
    {
        if (!m_bReported)
            std::fprintf(stderr, "vthost: %s could not %s (status %d)\n", m_info.entry.c_str(), pszWhat, result);
        m_bReported = true;
    }

    AuComponentInfo m_info;
    std::string m_bundle;
    Component m_component = nullptr;
    AudioUnit m_unit = nullptr;
    std::vector<AudioUnitParameterID> m_params;
    std::vector<std::pair<int32_t, std::string>> m_presets;
    double m_rate = 44100.0;
    uint32_t m_block = 512;
    bool m_bResumed = false;
    bool m_bReported = false;
    StereoBufferList m_list = {};
    float** m_ppInputs = nullptr;
    double m_sampleTime = 0.0;
};

}

std::vector<AuComponentInfo> AuBundleComponents(const std::string& bundle, std::string* pError)
{
    std::vector<AuComponentInfo> components;
    const std::string plist = bundle + "/Contents/Info.plist";
    std::ifstream in(plist, std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(xml.data()), static_cast<CFIndex>(xml.size()));
    CFPropertyListRef root = CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data, kCFPropertyListImmutable, nullptr);
    CFRelease(data);
    const void* list = root && CFGetTypeID(root) == CFDictionaryGetTypeID()
                           ? CFDictionaryGetValue(static_cast<CFDictionaryRef>(root), CFSTR("AudioComponents"))
                           : nullptr;
    if (list && CFGetTypeID(list) == CFArrayGetTypeID())
        for (CFIndex i = 0; i < CFArrayGetCount(static_cast<CFArrayRef>(list)); ++i)
        {
            const void* item = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(list), i);
            if (CFGetTypeID(item) != CFDictionaryGetTypeID())
                continue;
            CFDictionaryRef d = static_cast<CFDictionaryRef>(item);
            AuComponentInfo info;
            info.description = {Code(DictString(d, CFSTR("type"))), Code(DictString(d, CFSTR("subtype"))),
                                Code(DictString(d, CFSTR("manufacturer"))), 0, 0};
            info.name = DictString(d, CFSTR("name"));
            info.entry = DictString(d, CFSTR("entry"));
            if (!info.entry.empty())
                components.push_back(info);
        }
    if (root)
        CFRelease(root);
    if (components.empty())
        *pError = plist + " lists no AudioComponents with an entry";
    return components;
}

std::unique_ptr<IHostedPlugin> OpenAudioUnit(const std::string& bundle, const std::string& executable,
                                             const std::string& entry, std::string* pError)
{
    std::vector<AuComponentInfo> components = AuBundleComponents(bundle, pError);
    if (components.empty())
        return nullptr;
    auto it = std::find_if(components.begin(), components.end(), [&](const AuComponentInfo& c) { return c.entry == entry; });
    if (it == components.end())
    {
        std::string names;
        for (const AuComponentInfo& c : components)
            names += "\n  " + c.entry + "  (" + c.name + ")";
        *pError = (entry.empty() ? bundle + " holds several components; choose one with --entry:"
                                 : bundle + " has no component entry \"" + entry + "\"; its entries:") +
                  names;
        return nullptr;
    }
    // Stays loaded for the process, as the VST side does.
    void* h = dlopen(executable.c_str(), RTLD_NOW | RTLD_NODELETE | RTLD_LOCAL);
    if (!h)
    {
        const char* pszError = dlerror();
        *pError = "cannot load " + executable + ": " + (pszError ? pszError : "unknown error");
        return nullptr;
    }
    ComponentRoutine pfnEntry = reinterpret_cast<ComponentRoutine>(dlsym(h, entry.c_str()));
    if (!pfnEntry)
    {
        *pError = executable + " does not export " + entry;
        return nullptr;
    }
    std::filesystem::path folder(bundle);
    if (folder.filename().empty())
        folder = folder.parent_path();
    std::unique_ptr<CAuPlugin> pPlugin(new CAuPlugin(*it, folder.stem().string()));
    if (!pPlugin->Open(pfnEntry, pError))
        return nullptr;
    return pPlugin;
}

}
