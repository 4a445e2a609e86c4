// A plug-in that misbehaves on request, for the tests of how vthost survives its plug-ins.
// VSTPluginMain reads VTHOST_TEST_FAULT: unset, it makes a plain gain (one parameter, 0.5 is
// unity); otherwise it breaks its record, writes overlong texts or texts with control characters,
// puts out NaN, is slow, or throws from a call ("throw-<call>": entry, open, name, getparam,
// setparam, process, suspend, close; "throwint-process" throws what is no std::exception), as
// the table below says. The Audio Unit entries answer the Component Manager by hand and fail at
// opening, initialising or rendering.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

#include "Platform/AudioUnit/AudioUnitProperties.h"
#include "Platform/VST/VstEffectRecord.h"

#define VT_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

std::string Fault()
{
    const char* psz = std::getenv("VTHOST_TEST_FAULT");
    return psz ? psz : "";
}

struct CFaulty
{
    AEffect effect = {};
    std::string fault;
    float gain = 0.5f;
    uint64_t frames = 0;
};

// The last instance made: a host that rightly refuses a broken record never closes it.
CFaulty* g_pLast = nullptr;

void ThrowAt(const std::string& fault, const char* pszCall)
{
    if (fault == std::string("throw-") + pszCall)
        throw std::runtime_error(std::string("faulty: ") + pszCall);
    if (fault == std::string("throwint-") + pszCall)
        throw 42;
}

CFaulty* Of(AEffect* p) { return static_cast<CFaulty*>(p->object); }

void Copy(char* pszTo, const std::string& text) { std::memcpy(pszTo, text.c_str(), text.size() + 1); }

// 'é' is two bytes: an overlong text of them must be cut between characters.
std::string Accents(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "\xC3\xA9";
    return s;
}

intptr_t Dispatcher(AEffect* p, int32_t opcode, int32_t, intptr_t value, void* ptr, float)
{
    CFaulty* f = Of(p);
    const bool bLong = f->fault == "longtext";
    // Texts that would break the lines a host prints them in, or steer its terminal.
    const bool bControls = f->fault == "controls";
    switch (opcode)
    {
    case effOpen:
        ThrowAt(f->fault, "open");
        if (f->fault == "openbreaks")
            p->numOutputs = -3;
        return 0;
    case effClose:
        ThrowAt(f->fault, "close");
        if (g_pLast == f)
            g_pLast = nullptr;
        delete f;
        return 0;
    case effMainsChanged:
        if (value == 0)
            ThrowAt(f->fault, "suspend");
        return 0;
    case effGetEffectName:
        ThrowAt(f->fault, "name");
        Copy(static_cast<char*>(ptr), bLong ? std::string(1000, 'x') : bControls ? "Faulty\nname:        Forged" : "Faulty Test");
        return 1;
    case effGetVendorString:
        Copy(static_cast<char*>(ptr), bControls ? "Vantrel\x1b]0;title\x07" : "Vantrel Audio");
        return 1;
    case effGetProductString:
        Copy(static_cast<char*>(ptr), bControls ? "Faulty\rTest" : "Faulty Test");
        return 1;
    case effGetParamName:
        Copy(static_cast<char*>(ptr), bLong ? Accents(300) : bControls ? "Ga\tin\\" : "Gain");
        return 0;
    case effGetParamLabel:
        Copy(static_cast<char*>(ptr), bControls ? "x\x7f" : "x");
        return 0;
    case effGetParamDisplay:
        Copy(static_cast<char*>(ptr), bControls ? "1\x1b[2J" : std::to_string(2.0f * f->gain));
        return 0;
    case effGetProgramNameIndexed:
        Copy(static_cast<char*>(ptr), bControls ? "Only\xc2\x9b" "31m" : "Only");
        return 1;
    default:
        return 0;
    }
}

void SetParameter(AEffect* p, int32_t index, float value)
{
    ThrowAt(Of(p)->fault, "setparam");
    if (index == 0)
        Of(p)->gain = value;
}

float GetParameter(AEffect* p, int32_t index)
{
    ThrowAt(Of(p)->fault, "getparam");
    return index == 0 ? Of(p)->gain : 0.0f;
}

void ProcessReplacing(AEffect* p, float** in, float** out, int32_t n)
{
    CFaulty* f = Of(p);
    ThrowAt(f->fault, "process");
    if (f->fault == "slow")
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t s = 0; s < n; ++s)
            out[c][s] = f->fault == "silent" ? 0.0f : 2.0f * f->gain * in[c][s];
    if (f->fault == "nan")
    {
        // Three, on both channels: NaN at frame 1234, infinities at frames 2000 and 3000.
        const struct
        {
            uint64_t frame;
            int channel;
            float value;
        } bad[] = {{1234, 0, std::numeric_limits<float>::quiet_NaN()},
                   {2000, 1, std::numeric_limits<float>::infinity()},
                   {3000, 0, -std::numeric_limits<float>::infinity()}};
        for (const auto& b : bad)
            if (b.frame >= f->frames && b.frame < f->frames + static_cast<uint64_t>(n))
                out[b.channel][b.frame - f->frames] = b.value;
    }
    f->frames += static_cast<uint64_t>(n);
}

}

VT_TEST_EXPORT AEffect* VSTPluginMain(audioMasterCallback)
{
    const std::string fault = Fault();
    ThrowAt(fault, "entry");
    if (fault == "null")
        return nullptr;
    CFaulty* f = g_pLast = new CFaulty;
    f->fault = fault;
    AEffect& e = f->effect;
    e.magic = fault == "magic" ? VTFourCC("VstX") : kEffectMagic;
    e.dispatcher = fault == "nodispatcher" ? nullptr : &Dispatcher;
    e.setParameter = fault == "noparameters" ? nullptr : &SetParameter;
    e.getParameter = &GetParameter;
    e.processReplacing = fault == "noprocess" ? nullptr : &ProcessReplacing;
    e.numPrograms = fault == "programs" ? 1 << 30 : 1;
    e.numParams = fault == "negative" ? -1 : 1;
    e.numInputs = fault == "inputs" ? 100000 : 2;
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing;
    e.object = f;
    e.uniqueID = VTFourCC("vtft");
    e.version = 1;
    return &e;
}

// ---- Audio Unit entries that fail where their names say ------------------------------------------

namespace
{

ComponentResult Answer(ComponentParameters* params, int16_t failing, OSStatus failure)
{
    if (!params)
        return paramErr;
    if (params->what == failing)
        return failure;
    switch (params->what)
    {
    case kComponentOpenSelect:
    case kComponentCloseSelect:
    case kAudioUnitInitializeSelect:
    case kAudioUnitUninitializeSelect:
    case kAudioUnitSetPropertySelect:
        return noErr;
    case kComponentVersionSelect:
        return 0x00010000;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

}

VT_TEST_EXPORT ComponentResult FaultyOpenEntry(ComponentParameters* params, void*)
{
    return Answer(params, kComponentOpenSelect, -50);
}

VT_TEST_EXPORT ComponentResult FaultyInitializeEntry(ComponentParameters* params, void*)
{
    return Answer(params, kAudioUnitInitializeSelect, -10875);
}

VT_TEST_EXPORT ComponentResult FaultyRenderEntry(ComponentParameters* params, void*)
{
    return Answer(params, kAudioUnitRenderSelect, -10863);
}
