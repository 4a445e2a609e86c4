// Our host's VST 2.4 side: a plug-in's executable loaded with dlopen and its entry called with our
// callback, the way hosts on Linux do it. Tests reach the record and the dispatcher directly.
// A loaded executable stays mapped for the process, as in many hosts: the platform layers inside
// a plug-in keep a few objects for the life of the process.
#pragma once

#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/VST/VstEffectRecord.h"
#include "tools/vthost/PluginHost.h"

namespace vthost
{

class CVstModule
{
public:
    enum Scope
    {
        kLocal = RTLD_LOCAL,
        kGlobal = RTLD_GLOBAL,
    };
    static std::shared_ptr<CVstModule> Load(const std::string& executable, Scope scope, std::string* pError);
    ~CVstModule();
    CVstModule(const CVstModule&) = delete;
    CVstModule& operator=(const CVstModule&) = delete;

    VstPluginMainProc Entry() const { return m_pfnEntry; }
    void* Symbol(const char* pszName) const { return dlsym(m_hLibrary, pszName); }
    const std::string& Path() const { return m_path; }

private:
    CVstModule() = default;
    void* m_hLibrary = nullptr;
    VstPluginMainProc m_pfnEntry = nullptr;
    std::string m_path;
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

    AEffect* Record() { return m_pEffect; }
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    // What the plug-in reported through audioMasterAutomate, in order.
    std::vector<std::pair<int32_t, float>> Automations();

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
    void Resume() override;
    void Suspend() override;
    void Process(float** inputs, float** outputs, uint32_t frames) override;

private:
    CVstPlugin(std::shared_ptr<CVstModule> pModule, const CVstHostSettings& settings)
        : m_pModule(std::move(pModule)), m_settings(settings)
    {
    }
    static intptr_t HostCallback(AEffect* pEffect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt);
    intptr_t Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    std::string Text(int32_t opcode, int32_t index = 0, intptr_t value = 0);

    std::shared_ptr<CVstModule> m_pModule;
    CVstHostSettings m_settings;
    AEffect* m_pEffect = nullptr;
    double m_rate = 44100.0;
    uint32_t m_blockSize = 1024;
    bool m_bResumed = false;
    std::mutex m_mutex;
    std::vector<std::pair<int32_t, float>> m_automations;
};

}
