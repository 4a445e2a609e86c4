#include "tools/vthost/AsHost.h"

#include <algorithm>
#include <filesystem>

#include "Platform/VST/VstEffectRecord.h"

namespace vthost
{

namespace
{

void* FunctionOf(CFBundleRef bundle, const char* pszName)
{
    CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, pszName, kCFStringEncodingUTF8);
    void* p = name ? CFBundleGetFunctionPointerForName(bundle, name) : nullptr;
    if (name)
        CFRelease(name);
    return p;
}

template <class F>
bool Find(CFBundleRef bundle, const char* pszName, F& pfn, std::string* pError)
{
    pfn = reinterpret_cast<F>(FunctionOf(bundle, pszName));
    if (!pfn)
        *pError = std::string("the bundle does not export ") + pszName;
    return pfn != nullptr;
}

}

// ---- the bundle ------------------------------------------------------------------------------

std::shared_ptr<CAsBundle> CAsBundle::Open(const std::string& path, std::string* pError)
{
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(absolute.c_str()), static_cast<CFIndex>(absolute.size()), true);
    std::shared_ptr<CAsBundle> pBundle(new CAsBundle);
    pBundle->m_rBundle = url ? CFBundleCreate(kCFAllocatorDefault, url) : nullptr;
    if (url)
        CFRelease(url);
    if (!pBundle->m_rBundle)
    {
        *pError = "no plug-in bundle at " + path;
        return nullptr;
    }
    CFBundleRef b = pBundle->m_rBundle;
    if (!Find(b, "NewMachOPlugIn", pBundle->m_pfnNewMachOPlugIn, pError) ||
        !Find(b, "CloseMachOPlugIn", pBundle->m_pfnClose, pError) ||
        !Find(b, "CProcessGroupGetGroup", pBundle->m_pfnGroup, pError) ||
        !Find(b, "VTASGetLiveObjectCount", pBundle->m_pfnLiveObjects, pError) ||
        !Find(b, "CProcessGroupGetBundleRef", pBundle->m_pfnHeldBundle, pError))
    {
        if (!CFBundleIsExecutableLoaded(b))
            *pError = "the executable of " + path + " cannot be loaded";
        return nullptr;
    }
    return pBundle;
}

CAsBundle::~CAsBundle()
{
    Close();
    if (m_rBundle)
        CFRelease(m_rBundle);
}

int32_t CAsBundle::Enter()
{
    m_bEntered = true;
    return m_pfnNewMachOPlugIn(m_rBundle);
}

void CAsBundle::Close()
{
    if (m_bEntered)
        m_pfnClose();
    m_bEntered = false;
}

CEffectGroup* CAsBundle::Group() const { return m_pfnGroup(); }

CEffectType* CAsBundle::FindType(OSType typeID) const
{
    CEffectGroup* pGroup = Group();
    for (int32_t i = 0; pGroup && i < pGroup->GetNumEffectTypes(); ++i)
        if (pGroup->GetEffectType(i)->GetTypeID() == typeID)
            return pGroup->GetEffectType(i);
    return nullptr;
}

int32_t CAsBundle::LiveObjects() const { return m_pfnLiveObjects(); }

CFBundleRef CAsBundle::HeldBundleRef() const { return m_pfnHeldBundle(); }

void* CAsBundle::Function(const char* pszName) const { return FunctionOf(m_rBundle, pszName); }

// ---- one process -----------------------------------------------------------------------------

std::unique_ptr<CAsInstance> CAsInstance::Create(std::shared_ptr<CAsBundle> pBundle, const CEffectType& type,
                                                 std::string* pError)
{
    CEffectProcess* pProcess = type.CreateProcess();
    if (!pProcess)
    {
        *pError = std::string("the type \"") + type.GetName() + "\" made no process";
        return nullptr;
    }
    CEffectProcessAS* pAS = pProcess->GetAudioSuiteProcess();
    if (!pAS)
    {
        delete pProcess;
        *pError = std::string("the type \"") + type.GetName() + "\" made a process that cannot render offline";
        return nullptr;
    }
    std::unique_ptr<CAsInstance> p(new CAsInstance(std::move(pBundle), pProcess, pAS));
    pProcess->SetHostNotifier(&CAsInstance::Notify, p.get());
    return p;
}

CAsInstance::~CAsInstance() { delete m_pProcess; }

void CAsInstance::Notify(void* pRefCon, ASHostNote note, int32_t index, int32_t value)
{
    static_cast<CAsInstance*>(pRefCon)->m_Notes.push_back({note, index, value});
}

int32_t CAsInstance::Prepare(uint32_t dwRate, uint32_t dwChannels)
{
    int32_t result = m_pProcess->SetSampleRate(dwRate);
    if (result == kASNoErr)
        result = m_pProcess->SetNumChannels(dwChannels);
    if (result == kASNoErr)
        result = m_pProcess->Initialize();
    return result;
}

std::vector<unsigned char> CAsInstance::SaveChunk(int32_t* pResult)
{
    int32_t size = 0;
    int32_t result = m_pProcess->GetControlsChunk(nullptr, &size);
    std::vector<unsigned char> chunk;
    if (result == kASNoErr)
    {
        chunk.resize(static_cast<size_t>(size));
        result = m_pProcess->GetControlsChunk(chunk.data(), &size);
    }
    if (result != kASNoErr)
        chunk.clear();
    if (pResult)
        *pResult = result;
    return chunk;
}

int32_t CAsInstance::RestoreChunk(const std::vector<unsigned char>& chunk)
{
    return m_pProcess->SetControlsChunk(chunk.data(), static_cast<int32_t>(chunk.size()));
}

int32_t CAsInstance::Render(float* const* in, float* const* out, uint32_t channels, int32_t frames, float rate,
                            bool bypass)
{
    for (int32_t c = 0; c < 2; ++c)
    {
        if (static_cast<uint32_t>(c) < channels)
        {
            m_pAS->ConnectInput(c, ASConnection{in[c], frames, frames, rate});
            m_pAS->ConnectOutput(c, ASConnection{out[c], frames, 0, rate});
        }
        else
        {
            m_pAS->Disconnect(true, c);
            m_pAS->Disconnect(false, c);
        }
    }
    return m_pAS->RenderAudio(bypass);
}

OSType AsTypeID(const std::string& text)
{
    if (text.size() != 4)
        return 0;
    OSType id = 0;
    for (char c : text)
        id = id << 8 | static_cast<unsigned char>(c);
    return id;
}

// ---- as a hosted plug-in ----------------------------------------------------------------------

namespace
{

constexpr uint32_t kChannels = 2;
constexpr uint32_t kPrepareRate = 44100;
constexpr OSType kEffectRecordInterface = 0x56535432;  // 'VST2', the process's adaptor record
constexpr int32_t kFirstParameterControl = 2;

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
    void Resume() override {}
    void Suspend() override {}
    void Process(float** inputs, float** outputs, uint32_t frames) override
    {
        const int32_t n = static_cast<int32_t>(frames);
        if (m_pInstance->Render(inputs, outputs, kChannels, n, m_fRate) != n)
            for (uint32_t c = 0; c < kChannels; ++c)
                std::fill(outputs[c], outputs[c] + frames, 0.0f);
    }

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
};

}

std::unique_ptr<IHostedPlugin> OpenAudioSuite(const std::string& bundle, const std::string& type, std::string* pError)
{
    const OSType typeID = AsTypeID(type);
    if (!typeID)
    {
        *pError = "--type takes a four-character effect type ID, not \"" + type + "\"";
        return nullptr;
    }
    std::shared_ptr<CAsBundle> pBundle = CAsBundle::Open(bundle, pError);
    if (!pBundle)
        return nullptr;
    const int32_t result = pBundle->Enter();
    if (result != kASNoErr)
    {
        *pError = bundle + " did not start (error " + std::to_string(result) + ")";
        pBundle->Close();
        return nullptr;
    }
    const CEffectType* pType = pBundle->FindType(typeID);
    if (!pType)
    {
        std::string types;
        for (int32_t i = 0; i < pBundle->Group()->GetNumEffectTypes(); ++i)
            types += (i ? ", " : "") + FourCCText(static_cast<int32_t>(pBundle->Group()->GetEffectType(i)->GetTypeID()));
        *pError = bundle + " has no effect type " + type + " (it has " + types + ")";
        pBundle->Close();
        return nullptr;
    }
    std::unique_ptr<CAsInstance> pInstance = CAsInstance::Create(pBundle, *pType, pError);
    if (!pInstance)
    {
        pBundle->Close();
        return nullptr;
    }
    const int32_t prepared = pInstance->Prepare(kPrepareRate, kChannels);
    auto* pRecord = static_cast<AEffect*>(pInstance->Process().QueryPlugInInterface(kEffectRecordInterface));
    if (prepared != kASNoErr || !pRecord)
    {
        *pError = std::string("the effect type ") + type + (prepared != kASNoErr ? " did not initialise" : " offers no effect record");
        pInstance.reset();
        pBundle->Close();
        return nullptr;
    }
    return std::make_unique<CAsPlugin>(pBundle, *pType, std::move(pInstance), pRecord);
}

}
