#include "tools/vthost/VstHost.h"

#include <algorithm>
#include <cstring>

namespace vthost
{

namespace
{
// The plug-in being created: its entry calls back before we know its record.
thread_local CVstPlugin* t_pCreating = nullptr;
}

std::shared_ptr<CVstModule> CVstModule::Load(const std::string& executable, Scope scope, std::string* pError)
{
    void* h = dlopen(executable.c_str(), RTLD_NOW | RTLD_NODELETE | scope);
    if (!h)
    {
        const char* pszError = dlerror();
        *pError = "cannot load " + executable + ": " + (pszError ? pszError : "unknown error");
        return nullptr;
    }
    std::shared_ptr<CVstModule> pModule(new CVstModule);
    pModule->m_hLibrary = h;
    pModule->m_path = executable;
    for (const char* pszEntry : {"VSTPluginMain", "main_macho", "main"})
    {
        pModule->m_pfnEntry = reinterpret_cast<VstPluginMainProc>(dlsym(h, pszEntry));
        if (pModule->m_pfnEntry)
            return pModule;
    }
    *pError = executable + " exports no VST entry (VSTPluginMain)";
    return nullptr;
}

CVstModule::~CVstModule()
{
    if (m_hLibrary)
        dlclose(m_hLibrary);
}

std::unique_ptr<CVstPlugin> CVstPlugin::Create(std::shared_ptr<CVstModule> pModule, const CVstHostSettings& settings,
                                               std::string* pError)
{
    std::unique_ptr<CVstPlugin> pPlugin(new CVstPlugin(pModule, settings));
    t_pCreating = pPlugin.get();
    AEffect* pEffect = pModule->Entry()(&CVstPlugin::HostCallback);
    t_pCreating = nullptr;
    if (!pEffect)
    {
        *pError = pModule->Path() + " made no plug-in";
        return nullptr;
    }
    if (pEffect->magic != kEffectMagic)
    {
        *pError = pModule->Path() + " answered with something that is no VST effect";
        return nullptr;
    }
    pEffect->user = pPlugin.get();
    pPlugin->m_pEffect = pEffect;
    pPlugin->Dispatch(effOpen);
    if (!(pEffect->flags & effFlagsCanReplacing))
    {
        *pError = pModule->Path() + " does not process in replacing mode";
        return nullptr;
    }
    return pPlugin;
}

CVstPlugin::~CVstPlugin()
{
    if (!m_pEffect)
        return;
    Suspend();
    Dispatch(effClose);
}

intptr_t CVstPlugin::HostCallback(AEffect* pEffect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    CVstPlugin* pHost = pEffect && pEffect->user ? static_cast<CVstPlugin*>(pEffect->user) : t_pCreating;
    if (opcode == audioMasterVersion && !pHost)
        return kVstVersion;
    return pHost ? pHost->Answer(opcode, index, value, ptr, opt) : 0;
}

intptr_t CVstPlugin::Answer(int32_t opcode, int32_t index, intptr_t, void* ptr, float opt)
{
    switch (opcode)
    {
    case audioMasterVersion:
        return m_settings.version;
    case audioMasterAutomate:
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_automations.emplace_back(index, opt);
        return 0;
    }
    case audioMasterGetSampleRate:
        return static_cast<intptr_t>(m_rate);
    case audioMasterGetBlockSize:
        return m_blockSize;
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
        if (ptr)
            std::strcpy(static_cast<char*>(ptr), "vthost");
        return ptr ? 1 : 0;
    case audioMasterGetVendorVersion:
        return 1;
    default:
        return 0;
    }
}

intptr_t CVstPlugin::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return m_pEffect->dispatcher(m_pEffect, opcode, index, value, ptr, opt);
}

std::vector<std::pair<int32_t, float>> CVstPlugin::Automations()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_automations;
}

std::string CVstPlugin::Text(int32_t opcode, int32_t index, intptr_t value)
{
    // Far larger than any text limit, so a plug-in that writes too much does no harm here.
    char szText[512] = {};
    Dispatch(opcode, index, value, szText);
    szText[sizeof(szText) - 1] = '\0';
    return szText;
}

std::string CVstPlugin::EffectName() { return Text(effGetEffectName); }
std::string CVstPlugin::VendorName() { return Text(effGetVendorString); }
std::string CVstPlugin::ProductName() { return Text(effGetProductString); }
int32_t CVstPlugin::VendorVersion() { return static_cast<int32_t>(Dispatch(effGetVendorVersion)); }
int32_t CVstPlugin::UniqueID() { return m_pEffect->uniqueID; }
uint32_t CVstPlugin::InputCount() { return static_cast<uint32_t>(std::max(m_pEffect->numInputs, 0)); }
uint32_t CVstPlugin::OutputCount() { return static_cast<uint32_t>(std::max(m_pEffect->numOutputs, 0)); }
int32_t CVstPlugin::ParameterCount() { return m_pEffect->numParams; }
std::string CVstPlugin::ParameterName(int32_t index) { return Text(effGetParamName, index); }
std::string CVstPlugin::ParameterLabel(int32_t index) { return Text(effGetParamLabel, index); }
std::string CVstPlugin::ParameterDisplay(int32_t index) { return Text(effGetParamDisplay, index); }
float CVstPlugin::GetParameter(int32_t index) { return m_pEffect->getParameter(m_pEffect, index); }
void CVstPlugin::SetParameter(int32_t index, float value) { m_pEffect->setParameter(m_pEffect, index, value); }
int32_t CVstPlugin::ProgramCount() { return m_pEffect->numPrograms; }
int32_t CVstPlugin::CurrentProgram() { return static_cast<int32_t>(Dispatch(effGetProgram)); }

std::string CVstPlugin::ProgramName(int32_t index) { return Text(effGetProgramNameIndexed, index, -1); }

void CVstPlugin::SetProgram(int32_t index) { Dispatch(effSetProgram, 0, index); }

void CVstPlugin::SetSampleRate(double rate)
{
    m_rate = rate;
    Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void CVstPlugin::SetBlockSize(uint32_t frames)
{
    m_blockSize = frames;
    Dispatch(effSetBlockSize, 0, static_cast<intptr_t>(frames));
}

void CVstPlugin::Resume()
{
    Dispatch(effMainsChanged, 0, 1);
    m_bResumed = true;
}

void CVstPlugin::Suspend()
{
    if (!m_bResumed)
        return;
    Dispatch(effMainsChanged, 0, 0);
    m_bResumed = false;
}

void CVstPlugin::Process(float** inputs, float** outputs, uint32_t frames)
{
    m_pEffect->processReplacing(m_pEffect, inputs, outputs, static_cast<int32_t>(frames));
}

}
