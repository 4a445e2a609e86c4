// Drives an AudioSuite bundle the way an AudioSuite host does: its executable loaded as a module
// and entered through NewMachOPlugIn with the bundle, its group's effect types listed, and
// processes made through a type's creator, given a rate and channels, initialised, and driven
// through their controls, their controls chunk and offline rendering over connections. Only the
// library's host operations are called, so every call runs in the bundle's own copy of the
// library. vthost's AudioSuite side and the tests of the bundle use it. Every call into the
// bundle's code goes through PluginCall: a bundle that throws ends the process with a message, and
// what it hands back (types, their texts) is checked before it is used.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Platform/AudioSuite/PlugInLibrary.h"
#include "tools/vthost/Bundle.h"
#include "tools/vthost/Module.h"

namespace vthost
{

// The notes of a process an instance keeps: far more than one call makes, which is what a reader
// looks at.
constexpr size_t kKeptNotes = 1024;

// Far beyond what real bundles have; a group that declares more is broken.
constexpr int32_t kMaxEffectTypes = 1 << 16;

class CAsBundle
{
public:
    // Loads the bundle's executable and finds its exports; does not enter it. Null with a message.
    static std::shared_ptr<CAsBundle> Open(const CBundle& bundle, std::string* pError);
    static std::shared_ptr<CAsBundle> Open(const std::string& path, std::string* pError);
    // Closes the plug-in when it was entered, and lets the bundle go.
    ~CAsBundle();
    CAsBundle(const CAsBundle&) = delete;
    CAsBundle& operator=(const CAsBundle&) = delete;

    // NewMachOPlugIn with the bundle; its result.
    int32_t Enter();
    // CloseMachOPlugIn.
    void Close();

    CFBundleRef BundleRef() const { return m_rBundle; }
    // The group the entry made, or null.
    CEffectGroup* Group() const;
    // The group's types in order, those it gives as null left out; empty when there is no group
    // or it declares more than kMaxEffectTypes, with *pDeclared (when given) the count it declares.
    std::vector<CEffectType*> Types(int32_t* pDeclared = nullptr) const;
    // The group's type with that ID, or null.
    CEffectType* FindType(OSType typeID) const;
    // A type's ID and texts; a null text is empty, an overlong one cut and reported.
    OSType TypeID(const CEffectType& type) const;
    std::string TypeName(const CEffectType& type) const;
    std::string TypeMaker(const CEffectType& type) const;
    std::string TypeProduct(const CEffectType& type) const;
    // The bundle's library objects alive now.
    int32_t LiveObjects() const;
    // The bundle reference the bundle's library holds.
    CFBundleRef HeldBundleRef() const;
    // A function the bundle exports, or null.
    void* Function(const char* pszName) const;
    // The bundle's executable, which names it in messages.
    const std::string& Who() const { return m_pModule->Path(); }
    // f, a call into the bundle's code, through PluginCall.
    template <class F>
    decltype(auto) Call(const char* pszCall, F&& f) const
    {
        return PluginCall(Who(), pszCall, std::forward<F>(f));
    }

private:
    std::string TypeText(const CEffectType& type, const char* (CEffectType::*get)() const, const char* pszCall,
                         const char* pszWhat) const;

    CAsBundle() = default;

    std::shared_ptr<CModule> m_pModule;
    CFBundleRef m_rBundle = nullptr;
    int32_t (*m_pfnNewMachOPlugIn)(CFBundleRef) = nullptr;
    void (*m_pfnClose)() = nullptr;
    CEffectGroup* (*m_pfnGroup)() = nullptr;
    int32_t (*m_pfnLiveObjects)() = nullptr;
    CFBundleRef (*m_pfnHeldBundle)() = nullptr;
    bool m_bEntered = false;
};

// What a process told its host, in order.
struct AsHostNote
{
    ASHostNote note;
    int32_t index;
    int32_t value;
};

// One process of a type, deleted with the instance.
class CAsInstance
{
public:
    // Null with a message when the type makes no process or one without an AudioSuite side.
    static std::unique_ptr<CAsInstance> Create(std::shared_ptr<CAsBundle> pBundle, const CEffectType& type,
                                               std::string* pError);
    ~CAsInstance();
    CAsInstance(const CAsInstance&) = delete;
    CAsInstance& operator=(const CAsInstance&) = delete;

    CEffectProcess& Process() { return *m_pProcess; }
    CEffectProcessAS& AudioSuite() { return *m_pAS; }
    // The latest notes the process told, oldest first: at most kKeptNotes, so the store stays as
    // it is however long the instance lives.
    const std::deque<AsHostNote>& Notes() const { return m_Notes; }
    // f, a call into the process, through PluginCall.
    template <class F>
    decltype(auto) Call(const char* pszCall, F&& f) const
    {
        return m_pBundle->Call(pszCall, std::forward<F>(f));
    }

    // Rate, channels, then Initialize; the first result that is not 0.
    int32_t Prepare(uint32_t dwRate, uint32_t dwChannels);

    int32_t SetControl(int32_t index, int32_t value);
    int32_t GetControl(int32_t index, int32_t* pValue);
    int32_t GetDefault(int32_t index, int32_t* pValue);

    // The controls chunk; empty with *pResult set when it cannot be had.
    std::vector<unsigned char> SaveChunk(int32_t* pResult = nullptr);
    int32_t RestoreChunk(const std::vector<unsigned char>& chunk);

    // One block: channels inputs and outputs (1 or 2; they may be the same buffers), frames each,
    // connected as inputs and outputs 0 and 1 and rendered; the render's result.
    int32_t Render(float* const* in, float* const* out, uint32_t channels, int32_t frames, float rate,
                   bool bypass = false);

private:
    CAsInstance(std::shared_ptr<CAsBundle> pBundle, CEffectProcess* pProcess, CEffectProcessAS* pAS)
        : m_pBundle(std::move(pBundle)), m_pProcess(pProcess), m_pAS(pAS)
    {
    }
    static void Notify(void* pRefCon, ASHostNote note, int32_t index, int32_t value);

    std::shared_ptr<CAsBundle> m_pBundle;
    CEffectProcess* m_pProcess;
    CEffectProcessAS* m_pAS;
    std::deque<AsHostNote> m_Notes;
};

}
