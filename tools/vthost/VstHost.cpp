/*
 * Loads a VST 2.4 executable, finds its entry and creates the plug-in by calling that entry with
 * the host callback, checking the returned effect record before anything in it is used.
 * CEffectRecord routes every call into the record through PluginCall, naming the plug-in and the
 * request, and reads texts from a zeroed buffer of ours. Create keeps a thread-local pointer to
 * the plug-in being made while the entry runs, so that callbacks arriving before the record's user
 * field is set still find it. Only once the entries pass does it store itself in user, send
 * effOpen and check the counts; the destructor closes only a record that was accepted.
 */
#include "tools/vthost/VstHost.h"

#include <cstdio>
#include <cstring>

#include "Base/vtbase.h"
namespace vthost
{

namespace
{
// The plug-in being created: its entry calls back before we know its record.
thread_local CVstPlugin* t_pCreating = nullptr;

// The requests our host sends, by name, for the message about a plug-in that threw.
const char* OpcodeName(int32_t opcode)
{
    switch (opcode)
    {
    case effOpen: return "effOpen";
    case effClose: return "effClose";
    case effSetProgram: return "effSetProgram";
    case effGetProgram: return "effGetProgram";
    case effGetParamLabel: return "effGetParamLabel";
    case effGetParamDisplay: return "effGetParamDisplay";
    case effGetParamName: return "effGetParamName";
    case effSetSampleRate: return "effSetSampleRate";
    case effSetBlockSize: return "effSetBlockSize";
    case effMainsChanged: return "effMainsChanged";
    case effGetProgramNameIndexed: return "effGetProgramNameIndexed";
    case effGetEffectName: return "effGetEffectName";
    case effGetVendorString: return "effGetVendorString";
    case effGetProductString: return "effGetProductString";
    case effGetVendorVersion: return "effGetVendorVersion";
    // Opcodes not listed here still get a message, just less specific.
    default: return "a request";
    }
}
}

std::string CEffectRecord::EntriesFault(const AEffect& effect)
{
    // The checks run in order and the first that fails is the one reported; an empty string means
    // every entry is present.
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

std::string CEffectRecord::CountsFault(const AEffect& effect)
{
    // Each count must lie from 0 to its limit; a numParams of -1, for one, gives "it declares -1
    // parameters (0 to ... make sense)".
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

intptr_t CEffectRecord::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // The lambda captures by reference and runs at once inside PluginCall, whose result is the
    // dispatcher's answer.
    return PluginCall(m_who, "its dispatcher", OpcodeName(opcode),
                      [&] { return m_pEffect->dispatcher(m_pEffect, opcode, index, value, ptr, opt); });
}

std::string CEffectRecord::Text(const std::string& what, int32_t opcode, int32_t index, intptr_t value)
{
    // The buffer is zeroed so that a plug-in that writes nothing yields empty text; the
    // dispatcher's return value is not used.
    std::vector<char> text(kTextRoom, '\0');
    Dispatch(opcode, index, value, text.data());
    return PluginText(text.data(), text.size(), m_who, what);
}

float CEffectRecord::GetParameter(int32_t index)
{
    return PluginCall(m_who, "getParameter", [&] { return m_pEffect->getParameter(m_pEffect, index); });
}

void CEffectRecord::SetParameter(int32_t index, float value)
{
    PluginCall(m_who, "setParameter", [&] { m_pEffect->setParameter(m_pEffect, index, value); });
}

void CEffectRecord::ProcessReplacing(float** inputs, float** outputs, int32_t frames)
{
    PluginCall(m_who, "processReplacing", [&] { m_pEffect->processReplacing(m_pEffect, inputs, outputs, frames); });
}

std::shared_ptr<CVstModule> CVstModule::Load(const std::string& executable, Scope scope, std::string* pError)
{
    std::shared_ptr<CVstModule> pModule(new CVstModule);
    if (!pModule->Open(executable, scope, pError))
        return nullptr;
    // Names are tried in this order and the first one found wins; m_pszEntry points at a string
    // literal, so it stays valid once the loop ends.
    for (const char* pszEntry : {"VSTPluginMain", "main_macho", "main"})
    {
        pModule->m_pfnEntry = reinterpret_cast<VstPluginMainProc>(pModule->OwnFunction(pszEntry));
        pModule->m_pszEntry = pszEntry;
        if (pModule->m_pfnEntry)
            return pModule;
    }
    *pError = VTPrintable(executable) + " exports no VST entry (VSTPluginMain)";
    return nullptr;
}

std::unique_ptr<CVstPlugin> CVstPlugin::Create(std::shared_ptr<CVstModule> pModule, const CVstHostSettings& settings,
                                               std::string* pError)
{
    std::unique_ptr<CVstPlugin> pPlugin(new CVstPlugin(pModule, settings));
    // Callbacks made from inside the entry have no user pointer yet, so HostCallback falls back to
    // this.
    t_pCreating = pPlugin.get();
    AEffect* pEffect =
        PluginCall(pModule->Path(), pModule->EntryName(), [&] { return pModule->Entry()(&CVstPlugin::HostCallback); });
    t_pCreating = nullptr;
    // The entry answered with no record at all.
    if (!pEffect)
    {
        *pError = VTPrintable(pModule->Path()) + " made no plug-in";
        return nullptr;
    }
    // A record we cannot trust is left alone: not even closed.
    std::string fault = CEffectRecord::EntriesFault(*pEffect);
    if (fault.empty())
    {
        // user is set before effOpen so that callbacks during the open reach this plug-in through
        // the record, now that t_pCreating is cleared.
        pEffect->user = pPlugin.get();
        pPlugin->m_record = CEffectRecord(pEffect, pModule->Path());
        pPlugin->Dispatch(effOpen);
        // Counts are read only after effOpen has answered. Because m_record is already set, a
        // failure from here on destroys pPlugin, which closes the record, unlike an entries fault.
        fault = CEffectRecord::CountsFault(*pEffect);
    }
    if (!fault.empty())
    {
        *pError = VTPrintable(pModule->Path()) + " answered with a broken VST effect record: " + fault;
        return nullptr;
    }
    // The checked counts are copied, so later queries use the values that passed CountsFault even
    // if the record changes afterwards.
    pPlugin->m_numInputs = pEffect->numInputs;
    pPlugin->m_numOutputs = pEffect->numOutputs;
    pPlugin->m_numParams = pEffect->numParams;
    pPlugin->m_numPrograms = pEffect->numPrograms;
    // Failing this still closes the plug-in through the destructor, since the record is already
    // held.
    if (!(pEffect->flags & effFlagsCanReplacing))
    {
        *pError = VTPrintable(pModule->Path()) + " does not process in replacing mode";
        return nullptr;
    }
    return pPlugin;
}

CVstPlugin::~CVstPlugin()
{
    // No record means creation stopped before the record was accepted; nothing may be sent to it.
    if (!m_record.Get())
        return;
    // A resumed plug-in is switched off before it is closed; Suspend does nothing otherwise.
    Suspend();
    Dispatch(effClose);
}

intptr_t CVstPlugin::HostCallback(AEffect* pEffect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // The record's user pointer wins, then the plug-in being created on this thread; callbacks
    // with neither get null.
    CVstPlugin* pHost = pEffect && pEffect->user ? static_cast<CVstPlugin*>(pEffect->user) : t_pCreating;
    // A version request with no plug-in known yet gets the SDK constant, not the settings'
    // version.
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
        // The rate is truncated: 48000.5 answers 48000.
        return static_cast<intptr_t>(m_rate);
    case audioMasterGetBlockSize:
        return m_blockSize;
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
        // strcpy writes seven bytes ("vthost" and its terminator) into the plug-in's buffer; 1 is
        // returned only when something was written.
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
    return m_record.Dispatch(opcode, index, value, ptr, opt);
}

std::string CVstPlugin::EffectName() { return m_record.Text("effect name", effGetEffectName); }
std::string CVstPlugin::VendorName() { return m_record.Text("vendor name", effGetVendorString); }
std::string CVstPlugin::ProductName() { return m_record.Text("product name", effGetProductString); }
int32_t CVstPlugin::VendorVersion() { return static_cast<int32_t>(Dispatch(effGetVendorVersion)); }
// Read straight from the record, not through PluginCall.
int32_t CVstPlugin::UniqueID() { return m_record.Get()->uniqueID; }
// CountsFault guarantees these counts are not negative, so the unsigned cast keeps their value.
uint32_t CVstPlugin::InputCount() { return static_cast<uint32_t>(m_numInputs); }
uint32_t CVstPlugin::OutputCount() { return static_cast<uint32_t>(m_numOutputs); }
int32_t CVstPlugin::ParameterCount() { return m_numParams; }
std::string CVstPlugin::ParameterName(int32_t index)
{
    return m_record.Text("name of parameter " + std::to_string(index), effGetParamName, index);
}
std::string CVstPlugin::ParameterLabel(int32_t index)
{
    return m_record.Text("unit of parameter " + std::to_string(index), effGetParamLabel, index);
}
std::string CVstPlugin::ParameterDisplay(int32_t index)
{
    return m_record.Text("value text of parameter " + std::to_string(index), effGetParamDisplay, index);
}
float CVstPlugin::GetParameter(int32_t index) { return m_record.GetParameter(index); }
void CVstPlugin::SetParameter(int32_t index, float value) { m_record.SetParameter(index, value); }
int32_t CVstPlugin::ProgramCount() { return m_numPrograms; }
int32_t CVstPlugin::CurrentProgram() { return static_cast<int32_t>(Dispatch(effGetProgram)); }

std::string CVstPlugin::ProgramName(int32_t index)
{
    return m_record.Text("name of program " + std::to_string(index), effGetProgramNameIndexed, index, -1);
}

// The program number travels in value, with index 0.
void CVstPlugin::SetProgram(int32_t index) { Dispatch(effSetProgram, 0, index); }

void CVstPlugin::SetSampleRate(double rate)
{
    // The rate is stored before the dispatch so that an audioMasterGetSampleRate asked during the
    // call already answers the new rate.
    m_rate = rate;
    Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void CVstPlugin::SetBlockSize(uint32_t frames)
{
    // Stored first for the same reason: audioMasterGetBlockSize during the call sees the new size.
    m_blockSize = frames;
    Dispatch(effSetBlockSize, 0, static_cast<intptr_t>(frames));
}

bool CVstPlugin::Resume()
{
    // The flag lets Suspend, and so the destructor, send effMainsChanged 0 only once per Resume.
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
    // Failures surface as exceptions from PluginCall, so this always reports true.
    m_record.ProcessReplacing(inputs, outputs, static_cast<int32_t>(frames));
    return true;
}

}
