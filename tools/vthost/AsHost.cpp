#include "tools/vthost/AsHost.h"

#include <algorithm>
#include <filesystem>

#include "Platform/VST/VstEffectRecord.h"
#include "tools/vthost/AsDriver.h"

namespace vthost
{

namespace
{

// The process renders stereo; mono files reach it on both channels (Render.cpp).
constexpr uint32_t kChannels = 2;
// The library's rate until the first block: the effect follows the rate each block carries.
constexpr uint32_t kPrepareRate = 44100;
constexpr OSType kEffectRecordInterface = 0x56535432;  // 'VST2', the process's adaptor record
constexpr int32_t kFirstParameterControl = 2;

OSType TypeID(const std::string& text)
{
    if (text.size() != 4)
        return 0;
    OSType id = 0;
    for (char c : text)
        id = id << 8 | static_cast<unsigned char>(c);
    return id;
}

class CAsPlugin : public IHostedPlugin
{
public:
    CAsPlugin(std::shared_ptr<CAsBundle> pBundle, const CEffectType& type, std::unique_ptr<CAsInstance> pInstance,
              AEffect* pRecord)
        : m_pBundle(std::move(pBundle)), m_type(type), m_pInstance(std::move(pInstance)), m_pRecord(pRecord)
    {
    }
    ~CAsPlugin() override
    {
        m_pInstance.reset();
        m_pBundle->Close();
    }

    std::string EffectName() override { return m_type.GetName(); }
    std::string VendorName() override { return m_type.GetMakerName(); }
    std::string ProductName() override { return m_type.GetProductName(); }
    int32_t VendorVersion() override { return static_cast<int32_t>(Dispatch(effGetVendorVersion)); }
    int32_t UniqueID() override { return static_cast<int32_t>(m_type.GetTypeID()); }
    uint32_t InputCount() override { return kChannels; }
    uint32_t OutputCount() override { return kChannels; }

    int32_t ParameterCount() override { return m_pRecord->numParams; }
    std::string ParameterName(int32_t index) override { return Text(effGetParamName, index); }
    std::string ParameterLabel(int32_t index) override { return Text(effGetParamLabel, index); }
    std::string ParameterDisplay(int32_t index) override { return Text(effGetParamDisplay, index); }
    float GetParameter(int32_t index) override { return m_pRecord->getParameter(m_pRecord, index); }
    // Through the parameter's control, spread over its range as the library does.
    void SetParameter(int32_t index, float value) override
    {
        const int32_t control = index + kFirstParameterControl;
        const CPluginControl* pControl = index >= 0 ? m_pInstance->Process().GetControl(control) : nullptr;
        double min, max, step;
        if (pControl && pControl->GetRange(&min, &max, &step))
            m_pInstance->SetControl(control, CPluginControl_LinearGain::ContinuousToValue(value, min, max));
    }

    int32_t ProgramCount() override { return m_pRecord->numPrograms; }
    int32_t CurrentProgram() override { return static_cast<int32_t>(Dispatch(effGetProgram)); }
    std::string ProgramName(int32_t index) override { return Text(effGetProgramNameIndexed, index); }
    void SetProgram(int32_t index) override { Dispatch(effSetProgram, 0, index); }

    // The rate travels with the connections; blocks are as long as each render asks.
    void SetSampleRate(double rate) override { m_fRate = static_cast<float>(rate); }
    void SetBlockSize(uint32_t) override {}
    bool Resume() override { return true; }
    void Suspend() override {}
    bool Process(float** inputs, float** outputs, uint32_t frames) override
    {
        const int32_t n = static_cast<int32_t>(frames);
        const int32_t done = m_pInstance->Render(inputs, outputs, kChannels, n, m_fRate);
        if (done == n)
            return true;
        m_failure = m_type.GetName() + std::string(" rendered ") + std::to_string(done) + " of " + std::to_string(n) +
                    " samples";
        return false;
    }
    std::string Failure() override { return m_failure; }

    CAsParts Parts() { return {m_pBundle.get(), &m_type, m_pInstance.get()}; }

private:
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr)
    {
        return m_pRecord->dispatcher(m_pRecord, opcode, index, value, ptr, 0.0f);
    }
    std::string Text(int32_t opcode, int32_t index)
    {
        char sz[256] = {};
        Dispatch(opcode, index, 0, sz);
        return sz;
    }

    std::shared_ptr<CAsBundle> m_pBundle;
    const CEffectType& m_type;
    std::unique_ptr<CAsInstance> m_pInstance;
    AEffect* m_pRecord;
    float m_fRate = static_cast<float>(kPrepareRate);
    std::string m_failure;
};

// The types of the group, one a line, for a message.
std::string TypeList(const CEffectGroup& group)
{
    std::string list;
    for (int32_t i = 0; i < group.GetNumEffectTypes(); ++i)
    {
        const CEffectType* t = group.GetEffectType(i);
        list += "\n  " + FourCCText(static_cast<int32_t>(t->GetTypeID())) + "  (" + t->GetName() + ")";
    }
    return list;
}

}

bool IsAudioSuiteBundle(const CBundle& bundle) { return std::filesystem::path(bundle.Folder()).extension() == ".dpm"; }

bool OpenAudioSuiteProcess(const CBundle& bundle, const std::string& type, CAsOpened* pOut, std::string* pError)
{
    const OSType typeID = TypeID(type);
    if (!type.empty() && !typeID)
    {
        *pError = "--type takes a four-character effect type ID, not \"" + type + "\"";
        return false;
    }
    std::shared_ptr<CAsBundle> pBundle = CAsBundle::Open(bundle, pError);
    if (!pBundle)
        return false;
    const int32_t result = pBundle->Enter();
    const CEffectGroup* pGroup = pBundle->Group();
    if (result != kASNoErr || !pGroup)
    {
        *pError = bundle.Folder() + " did not start (error " + std::to_string(result) + ")";
        return false;
    }
    const CEffectType* pType = typeID                           ? pBundle->FindType(typeID)
                               : pGroup->GetNumEffectTypes() == 1 ? pGroup->GetEffectType(0)
                                                                  : nullptr;
    if (!pType)
    {
        *pError = (typeID ? bundle.Folder() + " has no effect type \"" + type + "\"; its types:"
                          : bundle.Folder() + " holds several effect types; choose one with --type:") +
                  TypeList(*pGroup);
        return false;
    }
    std::unique_ptr<CAsInstance> pInstance = CAsInstance::Create(pBundle, *pType, pError);
    if (!pInstance)
        return false;
    const int32_t prepared = pInstance->Prepare(kPrepareRate, kChannels);
    if (prepared != kASNoErr)
    {
        *pError = std::string("the effect type ") + FourCCText(static_cast<int32_t>(pType->GetTypeID())) +
                  " did not initialise (error " + std::to_string(prepared) + ")";
        return false;
    }
    pOut->pBundle = std::move(pBundle);
    pOut->pType = pType;
    pOut->pInstance = std::move(pInstance);
    return true;
}

std::unique_ptr<IHostedPlugin> OpenAudioSuite(const CBundle& bundle, const std::string& type, std::string* pError)
{
    CAsOpened opened;
    if (!OpenAudioSuiteProcess(bundle, type, &opened, pError))
        return nullptr;
    auto* pRecord = static_cast<AEffect*>(opened.pInstance->Process().QueryPlugInInterface(kEffectRecordInterface));
    if (!pRecord)
    {
        *pError = std::string("the effect type ") + FourCCText(static_cast<int32_t>(opened.pType->GetTypeID())) +
                  " offers no effect record";
        return nullptr;
    }
    return std::make_unique<CAsPlugin>(opened.pBundle, *opened.pType, std::move(opened.pInstance), pRecord);
}

bool AudioSuiteParts(IHostedPlugin& plugin, CAsParts* pParts)
{
    CAsPlugin* p = dynamic_cast<CAsPlugin*>(&plugin);
    if (p)
        *pParts = p->Parts();
    return p != nullptr;
}

}
