// A plug-in that turns on its host when asked, for the tests of what vthost promises whatever its
// plug-ins do. VSTPluginMain reads VTHOST_HOSTILE: "ACT-in-STAGE" (or "ACT-on-STAGE") does ACT when
// the host reaches STAGE; "impossible-program" claims a current program it does not have. Unset, it
// is a plain unity gain with one parameter and one program. The act "load" loads the module
// VTHOST_HOSTILE_MODULE names, as a plug-in loads its central module; "wait" makes the file
// VTHOST_HOSTILE_WAIT names, once, and waits until it is gone (two minutes at most), so that a test
// holds the host there.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "Platform/VST/VstEffectRecord.h"

#define VT_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

enum class Stage
{
    kNone,
    kEntry,            // VSTPluginMain
    kOpen,             // effOpen
    kProcess,          // the first block
    kSuspend,          // effMainsChanged to off
    kClose,            // effClose
    kNameAfterRender,  // a program's name asked for once audio went through
};

struct CHostility
{
    std::string act;
    Stage stage = Stage::kNone;
    bool bImpossibleProgram = false;
};

CHostility Read()
{
    CHostility h;
    const char* psz = std::getenv("VTHOST_HOSTILE");
    const std::string text = psz ? psz : "";
    h.bImpossibleProgram = text == "impossible-program";
    size_t at = text.find("-in-");
    if (at == std::string::npos)
        at = text.find("-on-");
    if (at == std::string::npos)
        return h;
    h.act = text.substr(0, at);
    const std::string stage = text.substr(at + 4);
    const struct
    {
        const char* name;
        Stage stage;
    } stages[] = {{"entry", Stage::kEntry},     {"open", Stage::kOpen},   {"process", Stage::kProcess},
                  {"suspend", Stage::kSuspend}, {"close", Stage::kClose}, {"name-after-render", Stage::kNameAfterRender}};
    for (const auto& s : stages)
        if (stage == s.name)
            h.stage = s.stage;
    return h;
}

// Real faults, not the sanitizers' reports of them.
__attribute__((no_sanitize("address", "undefined"))) void BadAccess()
{
    volatile int* volatile p = nullptr;
    *p = 1;
}

volatile int g_quotient;

__attribute__((no_sanitize("undefined"))) void DivideByZero()
{
    volatile int dividend = 1000, zero = 0;
    g_quotient = dividend / zero;
}

// The working folder's "mapped.dat", mapped for the life of the process.
void MapFile()
{
    const int fd = open("mapped.dat", O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0)
        mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (fd >= 0)
        close(fd);
}

void WaitForTheTest()
{
    static bool s_bWaited = false;
    const char* pszFlag = std::getenv("VTHOST_HOSTILE_WAIT");
    if (s_bWaited)
        return;
    s_bWaited = true;
    const int fd = pszFlag ? open(pszFlag, O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
    if (fd < 0)
        std::abort();
    close(fd);
    for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
         access(pszFlag, F_OK) == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void Strike(const CHostility& h, Stage stage)
{
    if (h.stage != stage)
        return;
    const std::string& act = h.act;
    if (act == "chdir" && chdir("elsewhere") != 0)
        std::abort();
    if (act == "map")
        MapFile();
    if (act == "wait")
        WaitForTheTest();
    if (act == "load" && !dlopen(std::getenv("VTHOST_HOSTILE_MODULE"), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
        std::abort();
    if (act == "exit0")
        std::exit(0);
    if (act == "exit1")
        std::exit(1);
    if (act == "throw")
        throw std::runtime_error("the hostile plug-in throws");
    if (act == "badalloc")
        throw std::bad_alloc();
    if (act == "segv")
        BadAccess();
    if (act == "abort")
        std::abort();
    if (act == "fpe")
        DivideByZero();
}

struct CHostile
{
    AEffect effect = {};
    CHostility hostility;
    float gain = 0.5f;
    uint64_t frames = 0;
};

CHostile* Of(AEffect* p) { return static_cast<CHostile*>(p->object); }

void Copy(void* ptr, const std::string& text) { std::memcpy(ptr, text.c_str(), text.size() + 1); }

intptr_t Dispatcher(AEffect* p, int32_t opcode, int32_t index, intptr_t value, void* ptr, float)
{
    CHostile* h = Of(p);
    switch (opcode)
    {
    case effOpen:
        Strike(h->hostility, Stage::kOpen);
        return 0;
    case effClose:
        Strike(h->hostility, Stage::kClose);
        delete h;
        return 0;
    case effMainsChanged:
        if (value == 0)
            Strike(h->hostility, Stage::kSuspend);
        return 0;
    case effGetEffectName:
    case effGetProductString:
        Copy(ptr, "Hostile Test");
        return 1;
    case effGetVendorString:
        Copy(ptr, "Vantrel Audio");
        return 1;
    case effGetParamName:
        Copy(ptr, "Gain");
        return 0;
    case effGetParamLabel:
        Copy(ptr, "x");
        return 0;
    case effGetParamDisplay:
        Copy(ptr, std::to_string(2.0f * h->gain));
        return 0;
    case effGetProgram:
        return h->hostility.bImpossibleProgram ? 123456789 : 0;
    case effGetProgramNameIndexed:
        if (h->frames > 0)
            Strike(h->hostility, Stage::kNameAfterRender);
        Copy(ptr, h->hostility.bImpossibleProgram ? "Prog " + std::to_string(index) : std::string("Only"));
        return 1;
    default:
        return 0;
    }
}

void SetParameter(AEffect* p, int32_t index, float value)
{
    if (index == 0)
        Of(p)->gain = value;
}

float GetParameter(AEffect* p, int32_t index) { return index == 0 ? Of(p)->gain : 0.0f; }

void ProcessReplacing(AEffect* p, float** in, float** out, int32_t n)
{
    CHostile* h = Of(p);
    Strike(h->hostility, Stage::kProcess);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t s = 0; s < n; ++s)
            out[c][s] = 2.0f * h->gain * in[c][s];
    h->frames += static_cast<uint64_t>(n);
}

}

VT_TEST_EXPORT AEffect* VSTPluginMain(audioMasterCallback)
{
    const CHostility hostility = Read();
    Strike(hostility, Stage::kEntry);
    CHostile* h = new CHostile;
    h->hostility = hostility;
    AEffect& e = h->effect;
    e.magic = kEffectMagic;
    e.dispatcher = &Dispatcher;
    e.setParameter = &SetParameter;
    e.getParameter = &GetParameter;
    e.processReplacing = &ProcessReplacing;
    e.numPrograms = 1;
    e.numParams = 1;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing;
    e.object = h;
    e.uniqueID = VTFourCC("vtht");
    e.version = 1;
    return &e;
}
