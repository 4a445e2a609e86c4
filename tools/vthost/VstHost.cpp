#include "tools/vthost/VstHost.h"

#include <cstdio>
#include <cstring>

namespace vthost
{

namespace
{
// The plug-in being created: its entry calls back before we know its record.
thread_local CVstPlugin* t_pCreating = nullptr;

// Far beyond what real plug-ins have; a count past these is a broken record.
constexpr int32_t kMaxChannels = 64;
constexpr int32_t kMaxParameters = 1 << 16;
constexpr int32_t kMaxPrograms = 1 << 16;

// Texts: what we take from a plug-in, and room beyond it so that an overlong text lands in our
// buffer, where it is cut, rather than past it.
constexpr size_t kTextLimit = 256;
constexpr size_t kTextRoom = 4096;

// Why the record cannot be used before it is opened; empty when it can.
std::string EntriesFault(const AEffect& effect)
{
    if (effect.magic != kEffectMagic)
        return "its magic number is not 'VstP'";
    if (!effect.dispatcher)
        return "it has no dispatcher";
    if (!effect.processReplacing)
        return "it has no replacing process entry";
    if (!effect.setParameter || !effect.getParameter)
        return "it has no parameter entries";
    return std::string();
}

// Why its counts cannot be trusted; empty when they can.
std::string CountsFault(const AEffect& effect)
{
    const struct
    {
        const char* name;
        int32_t value, limit;
    } counts[] = {
        {"inputs", effect.numInputs, kMaxChannels},
        {"outputs", effect.numOutputs, kMaxChannels},
        {"parameters", effect.numParams, kMaxParameters},
        {"programs", effect.numPrograms, kMaxPrograms},
    };
    for (const auto& c : counts)
        if (c.value < 0 || c.value > c.limit)
            return std::string("it declares ") + std::to_string(c.value) + " " + c.name + " (0 to " +
                   std::to_string(c.limit) + " make sense)";
    return std::string();
}
}

std::shared_ptr<CVstModule> CVstModule::Load(const std::string& executable, Scope scope, std::string* pError)
{
    std::shared_ptr<CVstModule> pModule(new CVstModule);
    if (!pModule->Open(executable, scope, pError))
        return nullptr;
    for (const char* pszEntry : {"VSTPluginMain", "main_macho", "main"})
    {
        pModule->m_pfnEntry = reinterpret_cast<VstPluginMainProc>(pModule->OwnSymbol(pszEntry));
        if (pModule->m_pfnEntry)
            return pModule;
    }
    *pError = executable + " exports no VST entry (VSTPluginMain)";
    return nullptr;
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
    // A record we cannot trust is left alone: not even closed.
    std::string fault = EntriesFault(*pEffect);
    if (fault.empty())
    {
        pEffect->user = pPlugin.get();
        pPlugin->m_pEffect = pEffect;
        pPlugin->Dispatch(effOpen);
        fault = CountsFault(*pEffect);
    }
    if (!fault.empty())
    {
        *pError = pModule->Path() + " answered with a broken VST effect record: " + fault;
        return nullptr;
    }
    pPlugin->m_numInputs = pEffect->numInputs;
    pPlugin->m_numOutputs = pEffect->numOutputs;
    pPlugin->m_numParams = pEffect->numParams;
    pPlugin->m_numPrograms = pEffect->numPrograms;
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

intptr_t CVstPlugin::Answer(int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
    switch (opcode)
    {
    case audioMasterVersion:
        return m_settings.version;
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

std::string CVstPlugin::Text(const std::string& what, int32_t opcode, int32_t index, intptr_t value)
{
    std::vector<char> text(kTextRoom, '\0');
    Dispatch(opcode, index, value, text.data());
    size_t n = strnlen(text.data(), text.size());
    if (n >= kTextLimit)
    {
        std::fprintf(stderr, "vthost: %s wrote %s bytes as its %s; only %zu are taken\n", m_pModule->Path().c_str(),
                     n < text.size() ? std::to_string(n).c_str() : "4096 or more", what.c_str(), kTextLimit - 1);
        // Cut at the start of a character, never inside one.
        n = kTextLimit - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    return std::string(text.data(), n);
}

std::string CVstPlugin::EffectName() { return Text("effect name", effGetEffectName); }
std::string CVstPlugin::VendorName() { return Text("vendor name", effGetVendorString); }
std::string CVstPlugin::ProductName() { return Text("product name", effGetProductString); }
int32_t CVstPlugin::VendorVersion() { return static_cast<int32_t>(Dispatch(effGetVendorVersion)); }
int32_t CVstPlugin::UniqueID() { return m_pEffect->uniqueID; }
uint32_t CVstPlugin::InputCount() { return static_cast<uint32_t>(m_numInputs); }
uint32_t CVstPlugin::OutputCount() { return static_cast<uint32_t>(m_numOutputs); }
int32_t CVstPlugin::ParameterCount() { return m_numParams; }
std::string CVstPlugin::ParameterName(int32_t index)
{
    return Text("name of parameter " + std::to_string(index), effGetParamName, index);
}
std::string CVstPlugin::ParameterLabel(int32_t index)
{
    return Text("unit of parameter " + std::to_string(index), effGetParamLabel, index);
}
std::string CVstPlugin::ParameterDisplay(int32_t index)
{
    return Text("value text of parameter " + std::to_string(index), effGetParamDisplay, index);
}
float CVstPlugin::GetParameter(int32_t index) { return m_pEffect->getParameter(m_pEffect, index); }
void CVstPlugin::SetParameter(int32_t index, float value) { m_pEffect->setParameter(m_pEffect, index, value); }
int32_t CVstPlugin::ProgramCount() { return m_numPrograms; }
int32_t CVstPlugin::CurrentProgram() { return static_cast<int32_t>(Dispatch(effGetProgram)); }

std::string CVstPlugin::ProgramName(int32_t index)
{
    return Text("name of program " + std::to_string(index), effGetProgramNameIndexed, index, -1);
}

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

bool CVstPlugin::Resume()
{
    Dispatch(effMainsChanged, 0, 1);
    m_bResumed = true;
    return true;
}

void CVstPlugin::Suspend()
{
    if (!m_bResumed)
        return;
    Dispatch(effMainsChanged, 0, 0);
    m_bResumed = false;
}

bool CVstPlugin::Process(float** inputs, float** outputs, uint32_t frames)
{
    m_pEffect->processReplacing(m_pEffect, inputs, outputs, static_cast<int32_t>(frames));
    return true;
}

}
