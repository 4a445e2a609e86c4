// Our host's VST 2.4 side: a plug-in's executable loaded with dlopen and its entry called with our
// callback, the way hosts on Linux do it. The effect record is checked before anything in it is
// used. Tests reach the record and the dispatcher directly. The AudioSuite side uses the effect
// record its processes lend in the same way.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/VST/VstEffectRecord.h"
#include "tools/vthost/Module.h"
#include "tools/vthost/PluginHost.h"

namespace vthost
{

// An effect record as our host uses it, whoever made it: every call into it goes through
// PluginCall, and its texts are written into a buffer of ours and read with PluginText.
class CEffectRecord
{
public:
    CEffectRecord() = default;
    // who names the plug-in in messages.
    CEffectRecord(AEffect* pEffect, std::string who) : m_pEffect(pEffect), m_who(std::move(who)) {}

    // Why a record cannot be used at all (its magic and entries), and why its counts cannot be
    // trusted; empty when they can.
    static std::string EntriesFault(const AEffect& effect);
    static std::string CountsFault(const AEffect& effect);

    AEffect* Get() const { return m_pEffect; }
    const std::string& Who() const { return m_who; }
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    // A text the plug-in writes into a buffer of ours; what the text is for names it in a report.
    std::string Text(const std::string& what, int32_t opcode, int32_t index = 0, intptr_t value = 0);
    float GetParameter(int32_t index);
    void SetParameter(int32_t index, float value);
    void ProcessReplacing(float** inputs, float** outputs, int32_t frames);

private:
    AEffect* m_pEffect = nullptr;
    std::string m_who;
};

class CVstModule : public CModule
{
public:
    // Null with a message when the executable cannot be loaded or defines no VST entry itself.
    static std::shared_ptr<CVstModule> Load(const std::string& executable, Scope scope, std::string* pError);

    VstPluginMainProc Entry() const { return m_pfnEntry; }
    // The name the entry was found by.
    const char* EntryName() const { return m_pszEntry; }

private:
    CVstModule() = default;
    VstPluginMainProc m_pfnEntry = nullptr;
    const char* m_pszEntry = nullptr;
};

struct CVstHostSettings
{
    // What the host answers to the plug-in's version request.
    intptr_t version = kVstVersion;
};

class CVstPlugin : public IHostedPlugin
{
public:
    static std::unique_ptr<CVstPlugin> Create(std::shared_ptr<CVstModule> pModule, const CVstHostSettings& settings,
                                              std::string* pError);
    // Suspends a resumed plug-in, then closes it; the plug-in frees itself.
    ~CVstPlugin() override;

    AEffect* Record() { return m_record.Get(); }
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

    std::string EffectName() override;
    std::string VendorName() override;
    std::string ProductName() override;
    int32_t VendorVersion() override;
    int32_t UniqueID() override;
    uint32_t InputCount() override;
    uint32_t OutputCount() override;
    int32_t ParameterCount() override;
    std::string ParameterName(int32_t index) override;
    std::string ParameterLabel(int32_t index) override;
    std::string ParameterDisplay(int32_t index) override;
    float GetParameter(int32_t index) override;
    void SetParameter(int32_t index, float value) override;
    int32_t ProgramCount() override;
    int32_t CurrentProgram() override;
    std::string ProgramName(int32_t index) override;
    void SetProgram(int32_t index) override;
    void SetSampleRate(double rate) override;
    void SetBlockSize(uint32_t frames) override;
    bool Resume() override;
    void Suspend() override;
    bool Process(float** inputs, float** outputs, uint32_t frames) override;
    std::string Failure() override { return std::string(); }

private:
    CVstPlugin(std::shared_ptr<CVstModule> pModule, const CVstHostSettings& settings)
        : m_pModule(std::move(pModule)), m_settings(settings)
    {
    }
    static intptr_t HostCallback(AEffect* pEffect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt);
    intptr_t Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    std::shared_ptr<CVstModule> m_pModule;
    CVstHostSettings m_settings;
    CEffectRecord m_record;
    double m_rate = 44100.0;
    uint32_t m_blockSize = 1024;
    bool m_bResumed = false;
    // The record's counts as checked when the plug-in was opened.
    int32_t m_numInputs = 0, m_numOutputs = 0, m_numParams = 0, m_numPrograms = 0;
};

}
