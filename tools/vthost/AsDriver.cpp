/*
 * Opening a CAsBundle loads the bundle's executable, resolves five functions that must be its own,
 * and makes a CFBundle for its folder; Enter hands that CFBundle to NewMachOPlugIn, and
 * destruction closes the plug-in (only if it was entered) and then releases the CFBundle. The
 * group, its types and their IDs and texts are read afresh on each request, every call into the
 * bundle going through Call. CAsInstance makes a process from a type, keeps its AudioSuite side,
 * registers itself as the process's host notifier and deletes the process when it dies. Each
 * instance holds its bundle by shared_ptr, so the bundle lives at least as long as any instance
 * made from it.
 */
#include "tools/vthost/AsDriver.h"

#include "Base/vtbase.h"

namespace vthost
{

namespace
{

// Casts the looked-up address to the caller's pointer type F and writes it to pfn; on null it
// names the executable and the export in *pError, so the caller can stop at the first miss.
template <class F>
bool Find(const CModule& module, const char* pszName, F& pfn, std::string* pError)
{
    // Only the executable's own functions: an export the bundle lacks must not reach a library's.
    pfn = reinterpret_cast<F>(module.OwnFunction(pszName));
    if (!pfn)
        *pError = VTPrintable(module.Path()) + " does not export " + pszName + " as a function of its own";
    return pfn != nullptr;
}

}

// ---- the bundle ------------------------------------------------------------------------------

std::shared_ptr<CAsBundle> CAsBundle::Open(const std::string& path, std::string* pError)
{
    // A path is first resolved to a CBundle, and a failure there has already set *pError.
    std::optional<CBundle> bundle = CBundle::Open(path, pError);
    return bundle ? Open(*bundle, pError) : nullptr;
}

std::shared_ptr<CAsBundle> CAsBundle::Open(const CBundle& bundle, std::string* pError)
{
    // The entry is handed the bundle itself, so it takes a folder.
    if (bundle.Folder().empty())
    {
        *pError = "an AudioSuite plug-in opens as its bundle folder, not as " + VTPrintable(bundle.Executable());
        return nullptr;
    }
    std::shared_ptr<CAsBundle> p(new CAsBundle);
    p->m_pModule = CModule::Load(bundle.Executable(), CModule::kLocal, pError);
    if (!p->m_pModule)
        return nullptr;
    const CModule& m = *p->m_pModule;
    // The checks short-circuit: the first missing export leaves its message and returns. p is then
    // destroyed without being entered, so Close calls nothing and no CFBundle has yet been made.
    if (!Find(m, "NewMachOPlugIn", p->m_pfnNewMachOPlugIn, pError) || !Find(m, "CloseMachOPlugIn", p->m_pfnClose, pError) ||
        !Find(m, "CProcessGroupGetGroup", p->m_pfnGroup, pError) ||
        !Find(m, "VTASGetLiveObjectCount", p->m_pfnLiveObjects, pError) ||
        !Find(m, "CProcessGroupGetBundleRef", p->m_pfnHeldBundle, pError))
        return nullptr;
    const std::string& folder = bundle.Folder();
    // The folder's bytes become a directory URL; the URL is released right after CFBundleCreate
    // whether or not that succeeded, while the CFBundle itself is owned until the destructor.
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(folder.c_str()), static_cast<CFIndex>(folder.size()), true);
    p->m_rBundle = url ? CFBundleCreate(kCFAllocatorDefault, url) : nullptr;
    if (url)
        CFRelease(url);
    if (!p->m_rBundle)
    {
        *pError = "cannot open the bundle " + VTPrintable(folder);
        return nullptr;
    }
    return p;
}

// Closes the plug-in first and only then releases the CFBundle that NewMachOPlugIn was handed.
CAsBundle::~CAsBundle()
{
    Close();
    if (m_rBundle)
        CFRelease(m_rBundle);
}

int32_t CAsBundle::Enter()
{
    // Set before the call, so CloseMachOPlugIn still runs later even when NewMachOPlugIn returns
    // an error.
    m_bEntered = true;
    return Call("NewMachOPlugIn", [&] { return m_pfnNewMachOPlugIn(m_rBundle); });
}

void CAsBundle::Close()
{
    // Clearing the flag makes repeated calls harmless: CAsPlugin's destructor closes, and the
    // later ~CAsBundle then calls nothing.
    if (m_bEntered)
        Call("CloseMachOPlugIn", [&] { m_pfnClose(); });
    m_bEntered = false;
}

CEffectGroup* CAsBundle::Group() const { return Call("CProcessGroupGetGroup", [&] { return m_pfnGroup(); }); }

std::vector<CEffectType*> CAsBundle::Types(int32_t* pDeclared) const
{
    CEffectGroup* pGroup = Group();
    // The declared count is read once. A negative count, or one over kMaxEffectTypes, runs no
    // iterations, so the list is empty while *pDeclared still reports the raw count.
    const int32_t declared = pGroup ? Call("CEffectGroup::GetNumEffectTypes", [&] { return pGroup->GetNumEffectTypes(); }) : 0;
    if (pDeclared)
        *pDeclared = declared;
    std::vector<CEffectType*> types;
    for (int32_t i = 0; declared <= kMaxEffectTypes && i < declared; ++i)
        if (CEffectType* pType = Call("CEffectGroup::GetEffectType", [&] { return pGroup->GetEffectType(i); }))
            types.push_back(pType);
    return types;
}

CEffectType* CAsBundle::FindType(OSType typeID) const
{
    // Rebuilds the type list on every call; when two types share an ID, the first in group order
    // wins.
    for (CEffectType* pType : Types())
        if (TypeID(*pType) == typeID)
            return pType;
    return nullptr;
}

OSType CAsBundle::TypeID(const CEffectType& type) const
{
    return Call("CEffectType::GetTypeID", [&] { return type.GetTypeID(); });
}

std::string CAsBundle::TypeText(const CEffectType& type, const char* (CEffectType::*get)() const, const char* pszCall,
                                const char* pszWhat) const
{
    // Calls the chosen getter through the member pointer inside Call, then lets PluginText turn a
    // null text into an empty one and cut one longer than kTextRoom, naming this bundle in its
    // report.
    const char* psz = Call(pszCall, [&] { return (type.*get)(); });
    return PluginText(psz, kTextRoom, Who(), pszWhat);
}

std::string CAsBundle::TypeName(const CEffectType& type) const
{
    return TypeText(type, &CEffectType::GetName, "CEffectType::GetName", "effect type's name");
}

std::string CAsBundle::TypeMaker(const CEffectType& type) const
{
    return TypeText(type, &CEffectType::GetMakerName, "CEffectType::GetMakerName", "effect type's maker name");
}

std::string CAsBundle::TypeProduct(const CEffectType& type) const
{
    return TypeText(type, &CEffectType::GetProductName, "CEffectType::GetProductName", "effect type's product name");
}

int32_t CAsBundle::LiveObjects() const { return Call("VTASGetLiveObjectCount", [&] { return m_pfnLiveObjects(); }); }

CFBundleRef CAsBundle::HeldBundleRef() const
{
    return Call("CProcessGroupGetBundleRef", [&] { return m_pfnHeldBundle(); });
}

void* CAsBundle::Function(const char* pszName) const { return m_pModule->OwnFunction(pszName); }

// ---- one process -----------------------------------------------------------------------------

std::unique_ptr<CAsInstance> CAsInstance::Create(std::shared_ptr<CAsBundle> pBundle, const CEffectType& type,
                                                 std::string* pError)
{
    // pBundle must not be null; it is dereferenced before anything else is checked.
    const CAsBundle& bundle = *pBundle;
    CEffectProcess* pProcess = bundle.Call("CEffectType::CreateProcess", [&] { return type.CreateProcess(); });
    if (!pProcess)
    {
        *pError = "the type \"" + VTPrintable(bundle.TypeName(type)) + "\" made no process";
        return nullptr;
    }
    CEffectProcessAS* pAS = bundle.Call("CEffectProcess::GetAudioSuiteProcess", [&] { return pProcess->GetAudioSuiteProcess(); });
    if (!pAS)
    {
        // No instance owns the process yet, so it has to be deleted here; once an instance exists,
        // its destructor deletes only m_pProcess.
        delete pProcess;
        *pError = "the type \"" + VTPrintable(bundle.TypeName(type)) + "\" made a process that cannot render offline";
        return nullptr;
    }
    std::unique_ptr<CAsInstance> p(new CAsInstance(std::move(pBundle), pProcess, pAS));
    // Registered after the instance exists, with its heap address as the refcon, so notes land in
    // m_Notes for as long as the instance lives.
    p->Call("CEffectProcess::SetHostNotifier", [&] { pProcess->SetHostNotifier(&CAsInstance::Notify, p.get()); });
    return p;
}

CAsInstance::~CAsInstance() { delete m_pProcess; }

void CAsInstance::Notify(void* pRefCon, ASHostNote note, int32_t index, int32_t value)
{
    std::deque<AsHostNote>& notes = static_cast<CAsInstance*>(pRefCon)->m_Notes;
    // Keeps a window of kKeptNotes: with 1024 notes stored, the 1025th first drops the oldest.
    if (notes.size() == kKeptNotes)
        notes.pop_front();
    notes.push_back({note, index, value});
}

int32_t CAsInstance::Prepare(uint32_t dwRate, uint32_t dwChannels)
{
    // Each step runs only if the one before returned kASNoErr, so Initialize never runs after a
    // failed rate or channel setting.
    int32_t result = Call("CEffectProcess::SetSampleRate", [&] { return m_pProcess->SetSampleRate(dwRate); });
    if (result == kASNoErr)
        result = Call("CEffectProcess::SetNumChannels", [&] { return m_pProcess->SetNumChannels(dwChannels); });
    if (result == kASNoErr)
        result = Call("CEffectProcess::Initialize", [&] { return m_pProcess->Initialize(); });
    return result;
}

int32_t CAsInstance::SetControl(int32_t index, int32_t value)
{
    return Call("CEffectProcess::HostSetControlValue", [&] { return m_pProcess->HostSetControlValue(index, value); });
}

int32_t CAsInstance::GetControl(int32_t index, int32_t* pValue)
{
    return Call("CEffectProcess::HostGetControlValue", [&] { return m_pProcess->HostGetControlValue(index, pValue); });
}

int32_t CAsInstance::GetDefault(int32_t index, int32_t* pValue)
{
    return Call("CEffectProcess::HostGetControlDefaultValue",
                [&] { return m_pProcess->HostGetControlDefaultValue(index, pValue); });
}

std::vector<unsigned char> CAsInstance::SaveChunk(int32_t* pResult)
{
    int32_t size = 0;
    // Two calls: the first, with a null buffer, only reports the size; the second fills a buffer
    // of exactly that size.
    const auto get = [&](void* pData) {
        return Call("CEffectProcess::GetControlsChunk", [&] { return m_pProcess->GetControlsChunk(pData, &size); });
    };
    int32_t result = get(nullptr);
    std::vector<unsigned char> chunk;
    if (result == kASNoErr)
    {
        chunk.resize(static_cast<size_t>(size));
        result = get(chunk.data());
    }
    // A failure in either call gives an empty chunk, never a partly filled one.
    if (result != kASNoErr)
        chunk.clear();
    if (pResult)
        *pResult = result;
    return chunk;
}

int32_t CAsInstance::RestoreChunk(const std::vector<unsigned char>& chunk)
{
    return Call("CEffectProcess::SetControlsChunk",
                [&] { return m_pProcess->SetControlsChunk(chunk.data(), static_cast<int32_t>(chunk.size())); });
}

int32_t CAsInstance::Render(float* const* in, float* const* out, uint32_t channels, int32_t frames, float rate,
                            bool bypass)
{
    // Both channel slots are set on every block, because each block brings new buffer pointers.
    // With channels 1, slot 0 is connected and slot 1's input and output are both disconnected.
    // The connect and disconnect results are not checked; only the render's result is returned.
    for (int32_t c = 0; c < 2; ++c)
    {
        if (static_cast<uint32_t>(c) < channels)
        {
            Call("CEffectProcessAS::ConnectInput", [&] { return m_pAS->ConnectInput(c, ASConnection{in[c], frames, frames, rate}); });
            Call("CEffectProcessAS::ConnectOutput", [&] { return m_pAS->ConnectOutput(c, ASConnection{out[c], frames, 0, rate}); });
        }
        else
        {
            Call("CEffectProcessAS::Disconnect", [&] { return m_pAS->Disconnect(true, c); });
            Call("CEffectProcessAS::Disconnect", [&] { return m_pAS->Disconnect(false, c); });
        }
    }
    return Call("CEffectProcessAS::RenderAudio", [&] { return m_pAS->RenderAudio(bypass); });
}

}
