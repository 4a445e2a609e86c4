/*
 * Presents one effect type of an AudioSuite bundle as an IHostedPlugin. OpenAudioSuiteProcess
 * opens and enters the bundle, chooses a type by its --type ID or as the only type there is, and
 * makes and prepares a stereo process from it. OpenAudioSuite then asks that process for its VST
 * effect record, checks the record as a VST host would, and wraps the bundle, type, instance and
 * record in CAsPlugin. The plugin takes names and its ID from the type, parameter and program
 * texts from the record, writes parameters through the process's controls, and renders through the
 * instance at the rate last set.
 */
#include "tools/vthost/AsHost.h"

#include <algorithm>
#include <filesystem>

#include "Base/vtbase.h"
#include "Platform/VST/VstEffectRecord.h"
#include "tools/vthost/AsDriver.h"
#include "tools/vthost/VstHost.h"

namespace vthost
{

namespace
{

// The process renders stereo; mono files reach it on both channels (Render.cpp).
constexpr uint32_t kChannels = 2;
// The library's rate until the first block: the effect follows the rate each block carries.
constexpr uint32_t kPrepareRate = 44100;
constexpr OSType kEffectRecordInterface = 0x56535432;  // 'VST2', the process's adaptor record
// Parameter i of the record is control i + 2 of the process; parameter 0 is control 2.
constexpr int32_t kFirstParameterControl = 2;

// Packs four characters with the first in the top byte, so "ABCD" gives 0x41424344; any other
// length, the empty text included, gives 0, which the caller treats as no type chosen.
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
    // The record's counts are taken as they were checked.
    CAsPlugin(std::shared_ptr<CAsBundle> pBundle, const CEffectType& type, std::unique_ptr<CAsInstance> pInstance,
              AEffect* pRecord)
        : m_pBundle(std::move(pBundle)),
          m_type(type),
          m_pInstance(std::move(pInstance)),
          m_record(pRecord, m_pBundle->Who()),
          m_numParams(pRecord->numParams),
          m_numPrograms(pRecord->numPrograms)
    {
    }
    // The process is deleted before the plug-in is closed; left to member order, m_pBundle's Close
    // could otherwise run while the process still existed.
    ~CAsPlugin() override
    {
        m_pInstance.reset();
        m_pBundle->Close();
    }

    std::string EffectName() override { return m_pBundle->TypeName(m_type); }
    std::string VendorName() override { return m_pBundle->TypeMaker(m_type); }
    std::string ProductName() override { return m_pBundle->TypeProduct(m_type); }
    // The vendor version comes from the record, while the names and the ID come from the effect
    // type.
    int32_t VendorVersion() override { return static_cast<int32_t>(m_record.Dispatch(effGetVendorVersion)); }
    int32_t UniqueID() override { return static_cast<int32_t>(m_pBundle->TypeID(m_type)); }
    uint32_t InputCount() override { return kChannels; }
    uint32_t OutputCount() override { return kChannels; }

    int32_t ParameterCount() override { return m_numParams; }
    std::string ParameterName(int32_t index) override
    {
        return m_record.Text("name of parameter " + std::to_string(index), effGetParamName, index);
    }
    std::string ParameterLabel(int32_t index) override
    {
        return m_record.Text("unit of parameter " + std::to_string(index), effGetParamLabel, index);
    }
    std::string ParameterDisplay(int32_t index) override
    {
        return m_record.Text("value text of parameter " + std::to_string(index), effGetParamDisplay, index);
    }
    // Reads go through the record, while SetParameter writes through the process's control.
    float GetParameter(int32_t index) override { return m_record.GetParameter(index); }
    // Through the parameter's control, spread over its range as the library does.
    void SetParameter(int32_t index, float value) override
    {
        const int32_t control = index + kFirstParameterControl;
        CEffectProcess& process = m_pInstance->Process();
        // A negative index gets no control lookup, so the call does nothing.
        const CPluginControl* pControl =
            index >= 0 ? m_pInstance->Call("CEffectProcess::GetControl", [&] { return process.GetControl(control); })
                       : nullptr;
        double min, max, step;
        // A missing control or a failed GetRange also leaves the value unset, and nothing is
        // reported. The step is fetched but not used; min and max are read only once GetRange has
        // succeeded.
        if (pControl && m_pInstance->Call("CPluginControl::GetRange", [&] { return pControl->GetRange(&min, &max, &step); }))
            m_pInstance->SetControl(control, CPluginControl_LinearGain::ContinuousToValue(value, min, max));
    }

    int32_t ProgramCount() override { return m_numPrograms; }
    int32_t CurrentProgram() override { return static_cast<int32_t>(m_record.Dispatch(effGetProgram)); }
    std::string ProgramName(int32_t index) override
    {
        return m_record.Text("name of program " + std::to_string(index), effGetProgramNameIndexed, index);
    }
    // The program number travels as Dispatch's third argument, with 0 before it.
    void SetProgram(int32_t index) override { m_record.Dispatch(effSetProgram, 0, index); }

    // The rate travels with the connections; blocks are as long as each render asks.
    void SetSampleRate(double rate) override { m_fRate = static_cast<float>(rate); }
    void SetBlockSize(uint32_t) override {}
    bool Resume() override { return true; }
    void Suspend() override {}
    bool Process(float** inputs, float** outputs, uint32_t frames) override
    {
        const int32_t n = static_cast<int32_t>(frames);
        // Always connects two channels, so inputs and outputs must each hold two buffer pointers.
        const int32_t done = m_pInstance->Render(inputs, outputs, kChannels, n, m_fRate);
        if (done == n)
            return true;
        // A short render fails the block and leaves its counts for Failure: 256 rendered of 512
        // reads "... rendered 256 of 512 samples".
        m_failure = VTPrintable(m_pBundle->TypeName(m_type)) + " rendered " + std::to_string(done) + " of " +
                    std::to_string(n) + " samples";
        return false;
    }
    std::string Failure() override { return m_failure; }

    // Raw pointers, valid only while this plugin lives.
    CAsParts Parts() { return {m_pBundle.get(), &m_type, m_pInstance.get()}; }

private:
    std::shared_ptr<CAsBundle> m_pBundle;
    const CEffectType& m_type;
    std::unique_ptr<CAsInstance> m_pInstance;
    CEffectRecord m_record;
    const int32_t m_numParams, m_numPrograms;
    float m_fRate = static_cast<float>(kPrepareRate);
    std::string m_failure;
};

std::string TypeCode(const CAsBundle& bundle, const CEffectType& type)
{
    return FourCCText(static_cast<int32_t>(bundle.TypeID(type)));
}

// The types, one a line, for a message.
std::string TypeList(const CAsBundle& bundle, const std::vector<CEffectType*>& types)
{
    std::string list;
    for (const CEffectType* t : types)
        list += "\n  " + TypeCode(bundle, *t) + "  (" + VTPrintable(bundle.TypeName(*t)) + ")";
    return list;
}

}

// Decided only by the folder's extension; a bundle with no folder gives an empty extension and is
// not taken.
bool IsAudioSuiteBundle(const CBundle& bundle) { return std::filesystem::path(bundle.Folder()).extension() == ".dpm"; }

bool OpenAudioSuiteProcess(const CBundle& bundle, const std::string& type, CAsOpened* pOut, std::string* pError)
{
    const OSType typeID = TypeID(type);
    // A non-empty text that does not pack to an ID, such as one of five characters, is refused; an
    // empty one means no type was chosen.
    if (!type.empty() && !typeID)
    {
        *pError = "--type takes a four-character effect type ID, not " + VTQuoted(type);
        return false;
    }
    std::shared_ptr<CAsBundle> pBundle = CAsBundle::Open(bundle, pError);
    if (!pBundle)
        return false;
    const int32_t result = pBundle->Enter();
    const CEffectGroup* pGroup = pBundle->Group();
    // On this and every later failure pBundle is released; since Enter has already run, its
    // destructor calls CloseMachOPlugIn.
    if (result != kASNoErr || !pGroup)
    {
        *pError = VTPrintable(bundle.Folder()) + " did not start (error " + std::to_string(result) + ")";
        return false;
    }
    int32_t declared = 0;
    const std::vector<CEffectType*> types = pBundle->Types(&declared);
    // Checked before the empty case, because an over-large declaration also leaves the list empty
    // and should get its own message.
    if (declared > kMaxEffectTypes)
    {
        *pError = VTPrintable(bundle.Folder()) + " declares " + std::to_string(declared) + " effect types (0 to " +
                  std::to_string(kMaxEffectTypes) + " make sense)";
        return false;
    }
    if (types.empty())
    {
        *pError = VTPrintable(bundle.Folder()) + " holds no effect types";
        return false;
    }
    // An explicit ID must match one of the types; without one, a bundle must hold exactly one
    // type.
    const CEffectType* pType = typeID ? pBundle->FindType(typeID) : types.size() == 1 ? types[0] : nullptr;
    if (!pType)
    {
        *pError = (typeID ? VTPrintable(bundle.Folder()) + " has no effect type " + VTQuoted(type) + "; its types:"
                          : VTPrintable(bundle.Folder()) + " holds several effect types; choose one with --type:") +
                  TypeList(*pBundle, types);
        return false;
    }
    std::unique_ptr<CAsInstance> pInstance = CAsInstance::Create(pBundle, *pType, pError);
    if (!pInstance)
        return false;
    const int32_t prepared = pInstance->Prepare(kPrepareRate, kChannels);
    if (prepared != kASNoErr)
    {
        *pError = "the effect type " + TypeCode(*pBundle, *pType) + " did not initialise (error " +
                  std::to_string(prepared) + ")";
        return false;
    }
    // The outputs are filled only on success, so *pOut is left alone by every failure.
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
    CEffectProcess& process = opened.pInstance->Process();
    // The process answers with an untyped pointer, which is taken as a VST effect record.
    auto* pRecord = static_cast<AEffect*>(opened.pInstance->Call(
        "CEffectProcess::QueryPlugInInterface", [&] { return process.QueryPlugInInterface(kEffectRecordInterface); }));
    const std::string name = "the effect type " + TypeCode(*opened.pBundle, *opened.pType);
    if (!pRecord)
    {
        *pError = name + " offers no effect record";
        return nullptr;
    }
    // The record is the process's own, lent: it is checked as a VST host checks one, and never closed.
    std::string fault = CEffectRecord::EntriesFault(*pRecord);
    if (fault.empty())
        fault = CEffectRecord::CountsFault(*pRecord);
    if (!fault.empty())
    {
        *pError = name + " lends a broken VST effect record: " + fault;
        return nullptr;
    }
    // The bundle is shared with the plugin, while the instance moves into it.
    return std::make_unique<CAsPlugin>(opened.pBundle, *opened.pType, std::move(opened.pInstance), pRecord);
}

bool AudioSuiteParts(IHostedPlugin& plugin, CAsParts* pParts)
{
    // Only plugins made by OpenAudioSuite match; for any other, *pParts is left untouched and
    // false is returned.
    CAsPlugin* p = dynamic_cast<CAsPlugin*>(&plugin);
    if (p)
        *pParts = p->Parts();
    return p != nullptr;
}

}
