// How long a render waits while other host threads use the effect: every render, parameter set,
// program choice, state restore and read of a program name or parameter text takes the effect's
// critical region, so a render waits while another thread holds it. A rendering thread (at
// SCHED_FIFO priority 70 where the system allows it, reported as "fifo") renders blocks at the
// pace of 48 kHz audio against (a) a writer setting parameters flat out, choosing a program every
// 32nd change and saving and restoring the state every 128th, or (b) a UI reader reading every
// program name, the present program's name and every parameter's name and text each millisecond,
// and choosing a program every 20 ms. Through the VST plug-in loaded from its bundle and through
// the Audio Unit; the Graphic EQ and the Swirl; blocks of 64 and 512 frames.
//
// What is measured is the time the rendering thread spends blocked in pthread_mutex_lock, the call
// under every critical region (this program's own definition takes it for the plug-ins too):
// a lock that a try-lock gets at once costs nothing, any other is timed from before the blocking
// lock to after it. A block's wait is the sum over its render call. Reported: the share of blocks
// that waited, the 99.9th percentile of the blocks' waits, the worst wait, and the blocks whose
// render (wait included) took longer than the block lasts ("missed").
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AudioUnits/AUHost/VTBaseUnit.h"
#include "Effects/GraphicEQ.h"
#include "Effects/Swirl.h"
#include "bench_host.h"
#include "tools/vthost/AuDriver.h"

// ---- the rendering thread's waits for a lock ----------------------------------------------------

namespace
{
thread_local bool t_bTimed = false;
thread_local uint64_t t_ullWaitedNs = 0;
std::atomic<int (*)(pthread_mutex_t*)> g_pfnLock{nullptr};

uint64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}
}

extern "C" __attribute__((visibility("default"))) int pthread_mutex_lock(pthread_mutex_t* pMutex)
{
    int (*pfnLock)(pthread_mutex_t*) = g_pfnLock.load(std::memory_order_relaxed);
    if (!pfnLock)
    {
        pfnLock = reinterpret_cast<int (*)(pthread_mutex_t*)>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
        g_pfnLock.store(pfnLock, std::memory_order_relaxed);
    }
    if (!t_bTimed || pthread_mutex_trylock(pMutex) == 0)
        return t_bTimed ? 0 : pfnLock(pMutex);
    const uint64_t ullFrom = NowNs();
    const int result = pfnLock(pMutex);
    t_ullWaitedNs += NowNs() - ullFrom;
    return result;
}

namespace
{

constexpr double kRate = 48000.0;

// ---- the effect as a host reaches it --------------------------------------------------------------

class CHosted
{
public:
    virtual ~CHosted() = default;
    virtual void Render(float** ppIn, float** ppOut, uint32_t dwFrames) = 0;
    virtual int32_t Parameters() = 0;
    virtual int32_t Programs() = 0;
    virtual void SetParameter(int32_t lIndex, float fValue) = 0;
    virtual void ChooseProgram(int32_t lProgram) = 0;
    virtual void SaveAndRestore() = 0;
    // Every program's name, the present program's, every parameter's name and text.
    virtual void ReadTexts() = 0;
};

// The VST plug-in, whose state is its program and parameter values: a host without chunks saves
// them and sets them back.
class CVstHosted : public CHosted
{
public:
    explicit CVstHosted(std::unique_ptr<vthost::CVstPlugin> pPlugin) : m_pPlugin(std::move(pPlugin)) {}
    ~CVstHosted() override { m_pPlugin.reset(); }
    void Render(float** ppIn, float** ppOut, uint32_t dwFrames) override { m_pPlugin->Process(ppIn, ppOut, dwFrames); }
    int32_t Parameters() override { return m_pPlugin->ParameterCount(); }
    int32_t Programs() override { return m_pPlugin->ProgramCount(); }
    void SetParameter(int32_t lIndex, float fValue) override { m_pPlugin->SetParameter(lIndex, fValue); }
    void ChooseProgram(int32_t lProgram) override { m_pPlugin->SetProgram(lProgram); }
    void SaveAndRestore() override
    {
        const auto lProgram = static_cast<int32_t>(m_pPlugin->Dispatch(effGetProgram));
        char szName[kVstMaxProgNameLen + 1] = {};
        m_pPlugin->Dispatch(effGetProgramName, 0, 0, szName);
        std::vector<float> values(static_cast<size_t>(Parameters()));
        for (int32_t i = 0; i < Parameters(); ++i)
            values[static_cast<size_t>(i)] = m_pPlugin->GetParameter(i);
        m_pPlugin->SetProgram(lProgram);
        m_pPlugin->Dispatch(effSetProgramName, 0, 0, szName);
        for (int32_t i = 0; i < Parameters(); ++i)
            m_pPlugin->SetParameter(i, values[static_cast<size_t>(i)]);
    }
    void ReadTexts() override
    {
        for (int32_t p = 0; p < Programs(); ++p)
            benchmark::DoNotOptimize(m_pPlugin->ProgramName(p));
        char szName[kVstMaxProgNameLen + 1] = {};
        m_pPlugin->Dispatch(effGetProgramName, 0, 0, szName);
        for (int32_t i = 0; i < Parameters(); ++i)
        {
            benchmark::DoNotOptimize(m_pPlugin->ParameterName(i));
            benchmark::DoNotOptimize(m_pPlugin->ParameterDisplay(i));
        }
    }

private:
    std::unique_ptr<vthost::CVstPlugin> m_pPlugin;
};

// The Audio Unit, driven through its component's selectors; its state is its class info.
class CAuHosted : public CHosted
{
public:
    template <class T>
    static std::unique_ptr<CAuHosted> Open(benchmark::State& state, uint32_t dwFrames)
    {
        auto pHosted = std::unique_ptr<CAuHosted>(new CAuHosted);
        vthost::CAuDriver& driver = pHosted->m_Driver;
        const ComponentDescription desc = {kAudioUnitType_Effect, 0, 0, 0, 0};
        if (driver.Open(&VTUnitEntry<VTBaseUnit<T>>, desc, "the benchmark's unit") != noErr ||
            driver.SetFormat(kRate, 2) != noErr || driver.SetMaxFramesPerSlice(dwFrames) != noErr ||
            driver.Initialize() != noErr)
        {
            state.SkipWithError("the Audio Unit did not open and initialise");
            return nullptr;
        }
        pHosted->m_Parameters = driver.ParameterList();
        std::vector<vthost::AuPresetInfo> presets;
        driver.FactoryPresets(presets);
        pHosted->m_lPrograms = static_cast<int32_t>(presets.size());
        return pHosted;
    }
    ~CAuHosted() override { m_Driver.Close(); }
    void Render(float** ppIn, float** ppOut, uint32_t dwFrames) override { m_Driver.Render(ppIn, ppOut, 2, dwFrames); }
    int32_t Parameters() override { return static_cast<int32_t>(m_Parameters.size()); }
    int32_t Programs() override { return m_lPrograms; }
    void SetParameter(int32_t lIndex, float fValue) override
    {
        m_Driver.SetParameter(m_Parameters[static_cast<size_t>(lIndex)], fValue);
    }
    void ChooseProgram(int32_t lProgram) override { m_Driver.SetPresentPreset(lProgram); }
    void SaveAndRestore() override
    {
        CFPropertyListRef pState = nullptr;
        if (m_Driver.SaveState(pState) == noErr && pState)
            m_Driver.RestoreState(pState);
        if (pState)
            CFRelease(pState);
    }
    void ReadTexts() override
    {
        std::vector<vthost::AuPresetInfo> presets;
        m_Driver.FactoryPresets(presets);
        vthost::AuPresetInfo present{};
        m_Driver.PresentPreset(present);
        for (AudioUnitParameterID id : m_Parameters)
        {
            vthost::AuParamInfo info;
            m_Driver.ParameterInfo(id, info);
            std::string text;
            m_Driver.ValueString(id, nullptr, text);
            benchmark::DoNotOptimize(text);
        }
    }

private:
    CAuHosted() = default;
    vthost::CAuDriver m_Driver;
    std::vector<AudioUnitParameterID> m_Parameters;
    int32_t m_lPrograms = 0;
};

// ---- the threads ---------------------------------------------------------------------------------

enum class ELoad
{
    kWriter,
    kReader
};

void Writer(CHosted& rHosted, const std::atomic<bool>& bStop)
{
    std::minstd_rand random(1);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    const int32_t lParameters = rHosted.Parameters(), lPrograms = rHosted.Programs();
    for (uint32_t n = 0; !bStop.load(std::memory_order_relaxed); ++n)
    {
        rHosted.SetParameter(static_cast<int32_t>(n % static_cast<uint32_t>(lParameters)), value(random));
        if (n % 32 == 31 && lPrograms > 0)
            rHosted.ChooseProgram(static_cast<int32_t>(random() % static_cast<uint32_t>(lPrograms)));
        if (n % 128 == 127)
            rHosted.SaveAndRestore();
    }
}

void Reader(CHosted& rHosted, const std::atomic<bool>& bStop)
{
    const int32_t lPrograms = rHosted.Programs();
    auto next = std::chrono::steady_clock::now();
    for (uint32_t ms = 0; !bStop.load(std::memory_order_relaxed); ++ms)
    {
        rHosted.ReadTexts();
        if (ms % 20 == 19 && lPrograms > 0)
            rHosted.ChooseProgram(static_cast<int32_t>((ms / 20) % static_cast<uint32_t>(lPrograms)));
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
    }
}

struct CRenderResult
{
    std::vector<uint64_t> waits;  // per block, in nanoseconds
    uint32_t dwMissed = 0;
    bool bFifo = false;
};

// Renders dwBlocks blocks at the pace of the audio, after a warm-up without load.
void Render(CHosted& rHosted, uint32_t dwFrames, uint32_t dwBlocks, const std::atomic<bool>& bLoaded,
            std::atomic<bool>& bWarm, CRenderResult& rResult)
{
    const sched_param param{70};
    rResult.bFifo = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c)
    {
        in[c].resize(dwFrames);
        out[c].resize(dwFrames);
        for (uint32_t s = 0; s < dwFrames; ++s)
            in[c][s] = static_cast<float>(0.3 * std::sin(0.01 * (s + 7 * c)));
    }
    float* ppIn[2] = {in[0].data(), in[1].data()};
    float* ppOut[2] = {out[0].data(), out[1].data()};
    for (int i = 0; i < 200; ++i)
        rHosted.Render(ppIn, ppOut, dwFrames);
    bWarm = true;
    while (!bLoaded)
        std::this_thread::yield();

    const uint64_t ullPeriod = static_cast<uint64_t>(1e9 * dwFrames / kRate);
    rResult.waits.assign(dwBlocks, 0);
    uint64_t ullNext = NowNs();
    t_bTimed = true;
    for (uint32_t b = 0; b < dwBlocks; ++b)
    {
        const uint64_t ullWaitedBefore = t_ullWaitedNs, ullStart = NowNs();
        rHosted.Render(ppIn, ppOut, dwFrames);
        const uint64_t ullEnd = NowNs();
        rResult.waits[b] = t_ullWaitedNs - ullWaitedBefore;
        if (ullEnd - ullStart > ullPeriod)
            ++rResult.dwMissed;
        ullNext += ullPeriod;
        if (ullNext > ullEnd)
        {
            const timespec ts{static_cast<time_t>(ullNext / 1000000000u), static_cast<long>(ullNext % 1000000000u)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        }
        else
            ullNext = ullEnd;
    }
    t_bTimed = false;
}

void MeasureWaits(benchmark::State& state, CHosted& rHosted, ELoad eLoad)
{
    const auto dwFrames = static_cast<uint32_t>(state.range(0));
    // About 11 s of audio at 64 frames a block, 16 s at 512.
    const uint32_t dwBlocks = dwFrames <= 64 ? 8000 : 1500;
    for (auto _ : state)
    {
        std::atomic<bool> bStop{false}, bLoaded{false}, bWarm{false};
        CRenderResult result;
        std::thread render(Render, std::ref(rHosted), dwFrames, dwBlocks, std::cref(bLoaded), std::ref(bWarm),
                           std::ref(result));
        while (!bWarm)
            std::this_thread::yield();
        std::thread load(eLoad == ELoad::kWriter ? Writer : Reader, std::ref(rHosted), std::cref(bStop));
        bLoaded = true;
        render.join();
        bStop = true;
        load.join();

        std::vector<uint64_t> sorted = result.waits;
        std::sort(sorted.begin(), sorted.end());
        const size_t cWaited = static_cast<size_t>(std::count_if(sorted.begin(), sorted.end(), [](uint64_t w) { return w > 0; }));
        const size_t iP999 = static_cast<size_t>(std::ceil(0.999 * static_cast<double>(sorted.size()))) - 1;
        state.counters["blocks"] = static_cast<double>(sorted.size());
        state.counters["waited_%"] = 100.0 * static_cast<double>(cWaited) / static_cast<double>(sorted.size());
        state.counters["p99.9_us"] = static_cast<double>(sorted[iP999]) / 1000.0;
        state.counters["worst_us"] = static_cast<double>(sorted.back()) / 1000.0;
        state.counters["missed"] = result.dwMissed;
        state.counters["fifo"] = result.bFifo ? 1 : 0;
    }
}

void BM_VstWaits(benchmark::State& state, const char* pszBundle, ELoad eLoad)
{
    std::unique_ptr<vthost::CVstPlugin> pPlugin = vtbench::OpenPlugin(state, VT_BUNDLES, pszBundle);
    if (!pPlugin)
        return;
    pPlugin->SetSampleRate(kRate);
    pPlugin->SetBlockSize(static_cast<uint32_t>(state.range(0)));
    pPlugin->Resume();
    CVstHosted hosted(std::move(pPlugin));
    MeasureWaits(state, hosted, eLoad);
}

void BM_AuWaits(benchmark::State& state, std::unique_ptr<CAuHosted> (*pfnOpen)(benchmark::State&, uint32_t),
                ELoad eLoad)
{
    std::unique_ptr<CAuHosted> pHosted = pfnOpen(state, static_cast<uint32_t>(state.range(0)));
    if (pHosted)
        MeasureWaits(state, *pHosted, eLoad);
}

void Shape(benchmark::internal::Benchmark* pBench)
{
    pBench->Arg(64)->Arg(512)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}

}

BENCHMARK_CAPTURE(BM_VstWaits, GraphicEQ_Writer, "VantrelGraphicEQ", ELoad::kWriter)->Apply(Shape);
BENCHMARK_CAPTURE(BM_VstWaits, GraphicEQ_Reader, "VantrelGraphicEQ", ELoad::kReader)->Apply(Shape);
BENCHMARK_CAPTURE(BM_VstWaits, Swirl_Writer, "VantrelFilterSwirl", ELoad::kWriter)->Apply(Shape);
BENCHMARK_CAPTURE(BM_VstWaits, Swirl_Reader, "VantrelFilterSwirl", ELoad::kReader)->Apply(Shape);
BENCHMARK_CAPTURE(BM_AuWaits, GraphicEQ_Writer, &CAuHosted::Open<CGraphicEQ>, ELoad::kWriter)->Apply(Shape);
BENCHMARK_CAPTURE(BM_AuWaits, GraphicEQ_Reader, &CAuHosted::Open<CGraphicEQ>, ELoad::kReader)->Apply(Shape);
BENCHMARK_CAPTURE(BM_AuWaits, Swirl_Writer, &CAuHosted::Open<CSwirl>, ELoad::kWriter)->Apply(Shape);
BENCHMARK_CAPTURE(BM_AuWaits, Swirl_Reader, &CAuHosted::Open<CSwirl>, ELoad::kReader)->Apply(Shape);
