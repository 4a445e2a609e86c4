#include "tools/vthost/AsDriver.h"

namespace vthost
{

namespace
{

template <class F>
bool Find(const CModule& module, const char* pszName, F& pfn, std::string* pError)
{
    // Only the executable's own names: an export the bundle lacks must not reach a library's.
    pfn = reinterpret_cast<F>(module.OwnSymbol(pszName));
    if (!pfn)
        *pError = module.Path() + " does not export " + pszName;
    return pfn != nullptr;
}

}

// ---- the bundle ------------------------------------------------------------------------------

std::shared_ptr<CAsBundle> CAsBundle::Open(const std::string& path, std::string* pError)
{
    std::optional<CBundle> bundle = CBundle::Open(path, pError);
    return bundle ? Open(*bundle, pError) : nullptr;
}

std::shared_ptr<CAsBundle> CAsBundle::Open(const CBundle& bundle, std::string* pError)
{
    // The entry is handed the bundle itself, so it takes a folder.
    if (bundle.Folder().empty())
    {
        *pError = "an AudioSuite plug-in opens as its bundle folder, not as " + bundle.Executable();
        return nullptr;
    }
    std::shared_ptr<CAsBundle> p(new CAsBundle);
    p->m_pModule = CModule::Load(bundle.Executable(), CModule::kLocal, pError);
    if (!p->m_pModule)
        return nullptr;
    const CModule& m = *p->m_pModule;
    if (!Find(m, "NewMachOPlugIn", p->m_pfnNewMachOPlugIn, pError) || !Find(m, "CloseMachOPlugIn", p->m_pfnClose, pError) ||
        !Find(m, "CProcessGroupGetGroup", p->m_pfnGroup, pError) ||
        !Find(m, "VTASGetLiveObjectCount", p->m_pfnLiveObjects, pError) ||
        !Find(m, "CProcessGroupGetBundleRef", p->m_pfnHeldBundle, pError))
        return nullptr;
    const std::string& folder = bundle.Folder();
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(folder.c_str()), static_cast<CFIndex>(folder.size()), true);
    p->m_rBundle = url ? CFBundleCreate(kCFAllocatorDefault, url) : nullptr;
    if (url)
        CFRelease(url);
    if (!p->m_rBundle)
    {
        *pError = "cannot open the bundle " + folder;
        return nullptr;
    }
    return p;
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

void* CAsBundle::Function(const char* pszName) const { return m_pModule->OwnSymbol(pszName); }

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

}
