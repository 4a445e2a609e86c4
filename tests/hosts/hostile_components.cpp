// Components that attack their host on request, for the tests of how vthost survives them: one
// executable staged as an AudioSuite bundle, and by the tests as an Audio Unit bundle too.
// VTHOST_TEST_HOSTILE names the misbehaviour (the tables below); unset, both sides are plain gains
// of one parameter.
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/AudioSuite/PlugInLibrary.h"
#include "Platform/AudioUnit/AudioUnitProperties.h"
#include "Platform/VST/VstEffectRecord.h"

#define VT_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

std::string Mode()
{
    const char* psz = std::getenv("VTHOST_TEST_HOSTILE");
    return psz ? psz : "";
}

bool Is(const char* pszMode) { return Mode() == pszMode; }

// "throw-<point>" throws a std::runtime_error there, "throwint-<point>" an int.
void ThrowAt(const char* pszPoint)
{
    const std::string mode = Mode(), point = pszPoint;
    if (mode == "throw-" + point)
        throw std::runtime_error("hostile: " + point);
    if (mode == "throwint-" + point)
        throw 42;
}

void Copy(void* pTo, const std::string& text) { std::memcpy(pTo, text.c_str(), text.size() + 1); }

}

// ---- Audio Unit: answers the Component Manager by hand, pulls its input as the mode says ----------
//
//   pullmore     pulls far more frames than the slice, into buffers that hold them
//   nulldata     pulls into buffers without memory
//   smallbuffer  pulls into buffers half the size the slice needs, and says so
//   nulllist     pulls with no buffer list
//   manyparams   declares 100000 parameters
//   throw-open, throw-initialize, throw-render, throw-close, throwint-render

namespace
{

AURenderCallbackStruct g_input = {};

OSStatus Render(uint32_t frames, AudioBufferList* pOut)
{
    ThrowAt("render");
    uint32_t pulled = Is("pullmore") ? frames + (1u << 20) : frames;
    const uint32_t bytes = static_cast<uint32_t>(pulled * sizeof(float)) / (Is("smallbuffer") ? 2 : 1);
    std::vector<std::vector<char>> memory(2, std::vector<char>(bytes));
    std::vector<unsigned char> raw(AudioBufferListSize(2));
    AudioBufferList* pList = reinterpret_cast<AudioBufferList*>(raw.data());
    pList->mNumberBuffers = 2;
    for (uint32_t c = 0; c < 2; ++c)
        pList->mBuffers[c] = AudioBuffer{1, bytes, Is("nulldata") ? nullptr : memory[c].data()};
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp stamp = {};
    if (!g_input.inputProc)
        return kAudioUnitErr_NoConnection;
    const OSStatus result =
        g_input.inputProc(g_input.inputProcRefCon, &flags, &stamp, 0, pulled, Is("nulllist") ? nullptr : pList);
    if (result != noErr)
        return result;
    for (uint32_t c = 0; c < 2 && c < pOut->mNumberBuffers; ++c)
        std::memcpy(pOut->mBuffers[c].mData, pList->mBuffers[c].mData, frames * sizeof(float));
    return noErr;
}

}

VT_TEST_EXPORT ComponentResult HostileUnitEntry(ComponentParameters* params, void*)
{
    if (!params)
        return paramErr;
    switch (params->what)
    {
    case kComponentOpenSelect:
        ThrowAt("open");
        return noErr;
    case kComponentCloseSelect:
        ThrowAt("close");
        return noErr;
    case kComponentVersionSelect:
        return 0x00010000;
    case kAudioUnitInitializeSelect:
        ThrowAt("initialize");
        return noErr;
    case kAudioUnitUninitializeSelect:
        return noErr;
    case kAudioUnitGetPropertySelect:
        if (ComponentParam<AudioUnitPropertyID>(params, 0) == kAudioUnitProperty_ParameterList && Is("manyparams"))
        {
            *ComponentParam<uint32_t*>(params, 4) = 100000 * sizeof(AudioUnitParameterID);
            return noErr;
        }
        return kAudioUnitErr_InvalidProperty;
    case kAudioUnitSetPropertySelect:
        if (ComponentParam<AudioUnitPropertyID>(params, 0) == kAudioUnitProperty_SetRenderCallback)
            g_input = *ComponentParam<const AURenderCallbackStruct*>(params, 3);
        return noErr;
    case kAudioUnitRenderSelect:
        return Render(ComponentParam<uint32_t>(params, 3), ComponentParam<AudioBufferList*>(params, 4));
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// Data, not code: a host that calls it as an entry crashes.
VT_TEST_EXPORT const char HostileData[64] = "no entry";

// ---- AudioSuite: a group, its type, the process and the effect record it lends -------------------
//
//   extratypes    the group counts three types and gives one
//   notypes       the group holds none
//   manytypes     the group counts 10^9 types
//   nullname      the type's name, maker and product are null
//   nodispatcher  the lent record has no dispatcher
//   manyparams    the lent record declares 100000 parameters
//   longtext      the record writes 600 bytes as a parameter's name
//   unterminated  the record writes 256 bytes without a terminator as a parameter's value text
//   throw-entry, throw-types, throw-name, throw-create, throw-dispatch, throw-render

namespace
{

constexpr OSType kHostileType = static_cast<OSType>(VTFourCC("vtht"));
constexpr OSType kEffectRecordInterface = 0x56535432;  // 'VST2'

intptr_t Dispatcher(AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
    switch (opcode)
    {
    case effGetParamName:
        ThrowAt("dispatch");
        Copy(ptr, Is("longtext") ? std::string(600, 'p') : std::string("Gain"));
        return 0;
    case effGetParamLabel:
        Copy(ptr, "dB");
        return 0;
    case effGetParamDisplay:
        if (Is("unterminated"))
            std::memset(ptr, 'u', 256);
        else
            Copy(ptr, "0.0");
        return 0;
    case effGetProgramNameIndexed:
        Copy(ptr, "Only");
        return 1;
    case effGetVendorVersion:
        return 1;
    default:
        return 0;
    }
}

void SetParameter(AEffect*, int32_t, float) {}
float GetParameter(AEffect*, int32_t) { return 0.5f; }
void ProcessReplacing(AEffect*, float**, float**, int32_t) {}

class CHostileProcess : public CEffectProcessAS
{
public:
    CHostileProcess()
    {
        m_record.magic = kEffectMagic;
        m_record.dispatcher = Is("nodispatcher") ? nullptr : &Dispatcher;
        m_record.setParameter = &SetParameter;
        m_record.getParameter = &GetParameter;
        m_record.processReplacing = &ProcessReplacing;
        m_record.numParams = Is("manyparams") ? 100000 : 1;
        m_record.numPrograms = 1;
        m_record.numInputs = m_record.numOutputs = 2;
        m_record.flags = effFlagsCanReplacing;
        m_record.uniqueID = static_cast<int32_t>(kHostileType);
    }

    void* QueryPlugInInterface(OSType id) override { return id == kEffectRecordInterface ? &m_record : nullptr; }
    int32_t RenderAudio(bool bypass) override
    {
        ThrowAt("render");
        return CEffectProcessAS::RenderAudio(bypass);
    }
    // Passes its input on.
    int32_t ProcessAudio(bool) override
    {
        int32_t n = 0;
        for (int32_t c = 0; c < 2; ++c)
        {
            ASConnection* in = GetInputConnection(c);
            ASConnection* out = GetOutputConnection(c);
            if (!in || !out)
                continue;
            std::memcpy(out->pBuffer, in->pBuffer, sizeof(float) * static_cast<size_t>(in->lSampleCount));
            n = out->lSampleCount = in->lSampleCount;
        }
        return n;
    }

private:
    AEffect m_record = {};
};

class CHostileType : public CEffectTypeAS
{
public:
    CHostileType() : CEffectTypeAS(kHostileType, 0, 0) { SetName("Hostile Test"); }

    const char* GetName() const override
    {
        ThrowAt("name");
        return Is("nullname") ? nullptr : CEffectTypeAS::GetName();
    }
    const char* GetMakerName() const override { return Is("nullname") ? nullptr : CEffectTypeAS::GetMakerName(); }
    const char* GetProductName() const override { return Is("nullname") ? nullptr : CEffectTypeAS::GetProductName(); }
    CEffectProcess* CreateProcess() const override
    {
        ThrowAt("create");
        return new CHostileProcess;
    }
};

class CHostileGroup : public CEffectGroup
{
public:
    CHostileGroup()
    {
        SetMaker("Vantrel Audio", static_cast<OSType>(VTFourCC("VtFx")));
        SetProduct("Hostile Test", 1);
    }

    int32_t GetNumEffectTypes() const override
    {
        ThrowAt("types");
        if (Is("notypes"))
            return 0;
        return Is("extratypes") ? 3 : Is("manytypes") ? 1000000000 : 1;
    }
    CEffectType* GetEffectType(int32_t i) const override { return i == 0 && !Is("notypes") ? m_pType : nullptr; }

protected:
    void DefineEffectTypes() override
    {
        m_pType = new CHostileType;
        AddEffectType(m_pType);
    }

private:
    CHostileType* m_pType = nullptr;
};

}

VT_TEST_EXPORT int32_t NewMachOPlugIn(CFBundleRef bundle)
{
    ThrowAt("entry");
    CProcessGroupSetBundleRef(bundle ? static_cast<CFBundleRef>(const_cast<void*>(CFRetain(bundle))) : nullptr);
    CProcessGroupSetGroup(nullptr);
    CEffectGroup* pGroup = new CHostileGroup;
    CProcessGroupSetGroup(pGroup);
    return pGroup->Initialize();
}
