/*
 * Opens the Audio Unit components a bundle lists and hosts one as an IHostedPlugin. The bundle's
 * AudioComponents entries give a description, name and entry symbol; OpenAudioUnit picks one,
 * loads the executable, resolves the entry among its own functions and opens CAuPlugin over a
 * CAuDriver. Open caches the parameter IDs and factory presets, and host indexes map into that ID
 * list. The unit is configured only in Resume, so SetSampleRate and SetBlockSize must come first;
 * Process then renders each block in slices the unit accepts.
 */
#include "tools/vthost/AuHost.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "Base/vtbase.h"
#include "tools/vthost/AuDriver.h"
#include "tools/vthost/Module.h"

namespace vthost
{

namespace
{

// The unit renders stereo; mono files reach it on both channels (Render.cpp).
constexpr uint32_t kChannels = 2;

// Only exactly four characters give a code; "abc" or an empty text gives 0.
OSType Code(const std::string& text)
{
    if (text.size() != 4)
        return 0;
    char sz[5] = {text[0], text[1], text[2], text[3], 0};
    return static_cast<OSType>(VTFourCC(sz));
}

class CAuPlugin : public IHostedPlugin
{
public:
    CAuPlugin(const AuComponentInfo& info, const std::string& product, std::shared_ptr<CModule> pModule)
        : m_info(info), m_product(product), m_pModule(std::move(pModule))
    {
    }
    // Uninitialises before m_driver's destructor closes the unit; m_driver is declared after
    // m_pModule, so it is destroyed first and the executable stays loaded until the unit is
    // closed.
    ~CAuPlugin() override { Suspend(); }

    bool Open(ComponentRoutine entry, std::string* pError)
    {
        // The entry symbol also names the unit in the driver's messages.
        OSStatus result = m_driver.Open(entry, m_info.description, m_info.entry.c_str());
        if (result != noErr)
        {
            *pError = VTPrintable(m_info.entry) + " did not open (status " + std::to_string(result) + ")";
            return false;
        }
        size_t declared = 0;
        m_params = m_driver.ParameterList(&declared);
        // More declared parameters than kMaxParameters fail the open; zero parameters do not.
        if (declared > static_cast<size_t>(kMaxParameters))
        {
            *pError = VTPrintable(m_info.entry) + " declares " + std::to_string(declared) + " parameters (0 to " +
                      std::to_string(kMaxParameters) + " make sense)";
            return false;
        }
        // Presets are optional: a unit that cannot list them simply has no programs.
        if (m_driver.FactoryPresets(m_presets) != noErr)
            m_presets.clear();
        return true;
    }

    std::string EffectName() override { return m_info.name; }
    std::string VendorName() override { return FourCCText(static_cast<int32_t>(m_info.description.componentManufacturer)); }
    std::string ProductName() override { return m_product; }
    int32_t VendorVersion() override { return m_driver.Version(); }
    int32_t UniqueID() override { return static_cast<int32_t>(m_info.description.componentSubType); }
    uint32_t InputCount() override { return kChannels; }
    uint32_t OutputCount() override { return kChannels; }

    int32_t ParameterCount() override { return static_cast<int32_t>(m_params.size()); }
    std::string ParameterName(int32_t index) override
    {
        AuParamInfo info;
        // The CoreFoundation name wins over the fixed field when the unit gave one.
        return Info(index, info) ? info.cfName.value_or(info.name) : std::string();
    }
    std::string ParameterLabel(int32_t index) override
    {
        AuParamInfo info;
        // A label only for a custom unit, where unitName carries its text.
        return Info(index, info) && info.unit == kAudioUnitParameterUnit_CustomUnit ? info.unitName.value_or("")
                                                                                     : std::string();
    }
    std::string ParameterDisplay(int32_t index) override
    {
        std::string text;
        return IsParameter(index) && m_driver.ValueString(Id(index), nullptr, text) == noErr ? text : std::string();
    }
    float GetParameter(int32_t index) override
    {
        float v = 0.0f;
        if (IsParameter(index))
            m_driver.GetParameter(Id(index), v);
        return v;
    }
    void SetParameter(int32_t index, float value) override
    {
        if (IsParameter(index))
            m_driver.SetParameter(Id(index), value);
    }

    int32_t ProgramCount() override { return static_cast<int32_t>(m_presets.size()); }
    // -1 when the unit will not report its present preset.
    int32_t CurrentProgram() override
    {
        AuPresetInfo preset = {};
        return m_driver.PresentPreset(preset) == noErr ? preset.number : -1;
    }
    std::string ProgramName(int32_t index) override
    {
        // Matched by preset number, not position: with presets numbered 0, 5 and 9, ProgramName(5)
        // is the second preset's name and ProgramName(1) is empty.
        auto it = std::find_if(m_presets.begin(), m_presets.end(), [index](const auto& p) { return p.number == index; });
        return it == m_presets.end() ? std::string() : it->name.value_or("");
    }
    // The index is sent as the preset number, with no name.
    void SetProgram(int32_t index) override { m_driver.SetPresentPreset(index); }

    void SetSampleRate(double rate) override { m_rate = rate; }
    // A block of zero becomes one.
    void SetBlockSize(uint32_t frames) override { m_block = std::max(frames, 1u); }
    bool Resume() override
    {
        // A resumed unit is left as it is, so a new rate or block size takes effect only after
        // Suspend and Resume.
        if (m_bResumed)
            return true;
        OSStatus result = m_driver.SetFormat(m_rate, kChannels);
        if (result != noErr)
            return Fail("take stereo float audio at " + std::to_string(m_rate) + " Hz", result);
        result = SetLargestSlice();
        if (result != noErr)
            return Fail("take slices of " + std::to_string(m_block) + " frames", result);
        result = m_driver.Initialize();
        if (result != noErr)
            return Fail("initialise", result);
        m_bResumed = true;
        return true;
    }
    void Suspend() override
    {
        if (m_bResumed)
            m_driver.Uninitialize();
        m_bResumed = false;
    }
    bool Process(float** inputs, float** outputs, uint32_t frames) override
    {
        if (!m_bResumed)
            return Fail("render", kAudioUnitErr_Uninitialized);
        // A block of 1000 frames with a slice of 512 renders 512 then 488; every channel pointer
        // is offset by the frames already done.
        for (uint32_t done = 0; done < frames;)
        {
            const uint32_t n = std::min(m_slice, frames - done);
            const float* in[kChannels];
            float* out[kChannels];
            for (uint32_t c = 0; c < kChannels; ++c)
            {
                in[c] = inputs[c] + done;
                out[c] = outputs[c] + done;
            }
            OSStatus result = m_driver.Render(in, out, kChannels, n);
            // Slices rendered before a failure have already been written to outputs.
            if (result != noErr)
                return Fail("render", result);
            done += n;
        }
        return true;
    }
    std::string Failure() override { return m_failure; }

private:
    bool IsParameter(int32_t index) const { return index >= 0 && static_cast<size_t>(index) < m_params.size(); }
    AudioUnitParameterID Id(int32_t index) const { return m_params[static_cast<size_t>(index)]; }
    bool Info(int32_t index, AuParamInfo& info)
    {
        return IsParameter(index) && m_driver.ParameterInfo(Id(index), info) == noErr;
    }

    // Blocks larger than the component takes are rendered in slices of the most it takes.
    OSStatus SetLargestSlice()
    {
        // The whole block is tried first; when the unit accepts it, the slice equals the block.
        const OSStatus result = m_driver.SetMaxFramesPerSlice(m_block);
        m_slice = m_block;
        if (result == noErr)
            return noErr;
        // A binary search keeps taken as the largest size accepted so far (0 while none is) and
        // refused as the smallest refused. With a block of 1000 and a unit limit of 300, it tries
        // 500, 250, 375, 312, 281, 296, 304, 300, 302 and 301, and settles on 300.
        uint32_t taken = 0, refused = m_block;
        while (refused - taken > 1)
        {
            const uint32_t n = taken + (refused - taken) / 2;
            if (m_driver.SetMaxFramesPerSlice(n) == noErr)
                taken = n;
            else
                refused = n;
        }
        // Nothing accepted: the status for the full block is returned and Resume fails.
        if (taken == 0)
            return result;
        m_slice = taken;
        std::fprintf(stderr, "vthost: %s takes at most %u frames per slice; blocks of %u are rendered in slices\n",
                     VTPrintable(m_info.entry).c_str(), m_slice, m_block);
        return noErr;
    }

    bool Fail(const std::string& what, OSStatus result)
    {
        m_failure = VTPrintable(m_info.entry) + " could not " + what + " (status " + std::to_string(result) + ")";
        return false;
    }

    AuComponentInfo m_info;
    std::string m_product;
    std::shared_ptr<CModule> m_pModule;
    CAuDriver m_driver;
    std::vector<AudioUnitParameterID> m_params;
    std::vector<AuPresetInfo> m_presets;
    double m_rate = 44100.0;
    uint32_t m_block = 512;
    uint32_t m_slice = 512;
    bool m_bResumed = false;
    std::string m_failure;
};

}

bool IsAudioUnitBundle(const CBundle& bundle)
{
    // Either an AudioComponents array in Info.plist or a folder ending in ".component" is enough.
    return bundle.InfoValue("AudioComponents", CFArrayGetTypeID()) ||
           std::filesystem::path(bundle.Folder()).extension() == ".component";
}

std::vector<AuComponentInfo> AuBundleComponents(const CBundle& bundle, std::string* pError)
{
    std::vector<AuComponentInfo> components;
    CFArrayRef list = static_cast<CFArrayRef>(bundle.InfoValue("AudioComponents", CFArrayGetTypeID()));
    // Items that are not dictionaries are skipped, and so are entries with no entry symbol; codes
    // of the wrong length become 0.
    for (CFIndex i = 0; list && i < CFArrayGetCount(list); ++i)
    {
        const void* item = CFArrayGetValueAtIndex(list, i);
        if (!item || CFGetTypeID(item) != CFDictionaryGetTypeID())
            continue;
        CFDictionaryRef d = static_cast<CFDictionaryRef>(item);
        AuComponentInfo info;
        info.description = {Code(DictionaryString(d, "type")), Code(DictionaryString(d, "subtype")),
                            Code(DictionaryString(d, "manufacturer")), 0, 0};
        info.name = DictionaryString(d, "name");
        info.entry = DictionaryString(d, "entry");
        if (!info.entry.empty())
            components.push_back(info);
    }
    if (components.empty())
        *pError = VTPrintable(bundle.Folder() + "/Contents/Info.plist") + " lists no AudioComponents with an entry";
    return components;
}

std::unique_ptr<IHostedPlugin> OpenAudioUnit(const CBundle& bundle, const std::string& entry, std::string* pError)
{
    std::vector<AuComponentInfo> components = AuBundleComponents(bundle, pError);
    if (components.empty())
        return nullptr;
    // An empty entry picks the component only when it is the only one; with several, it is looked
    // up as an entry named "", which no kept component has, so the error lists the entries.
    auto it = entry.empty() && components.size() == 1
                  ? components.begin()
                  : std::find_if(components.begin(), components.end(), [&](const AuComponentInfo& c) { return c.entry == entry; });
    if (it == components.end())
    {
        std::string names;
        for (const AuComponentInfo& c : components)
            names += "\n  " + VTPrintable(c.entry) + "  (" + VTPrintable(c.name) + ")";
        *pError = (entry.empty() ? VTPrintable(bundle.Folder()) + " holds several components; choose one with --entry:"
                                 : VTPrintable(bundle.Folder()) + " has no component entry " + VTQuoted(entry) + "; its entries:") +
                  names;
        return nullptr;
    }
    // Loaded only once a component has been chosen.
    std::shared_ptr<CModule> pModule = CModule::Load(bundle.Executable(), CModule::kLocal, pError);
    if (!pModule)
        return nullptr;
    // Only the executable's own functions: a listed "abort" must not reach the C library, nor a
    // name of data be called.
    ComponentRoutine pfnEntry = reinterpret_cast<ComponentRoutine>(pModule->OwnFunction(it->entry.c_str()));
    if (!pfnEntry)
    {
        *pError = VTPrintable(bundle.Executable()) + " does not export " + VTPrintable(it->entry) + " as a function of its own";
        return nullptr;
    }
    std::unique_ptr<CAuPlugin> pPlugin(new CAuPlugin(*it, bundle.Name(), pModule));
    // On failure pPlugin is destroyed here, which also closes the driver.
    if (!pPlugin->Open(pfnEntry, pError))
        return nullptr;
    return pPlugin;
}

}
