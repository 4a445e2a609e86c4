// The nine VST plug-ins as a host runs them (48 kHz stereo, program 1 or the one VT_BENCH_PROGRAM
// names, separate input and output buffers), at several block sizes: held still, and with parameter
// 0 moved before every block. Beside them, bare kernels of nine guarded float sections: run as one
// pipeline (section k on sample s - k at step s, the sections in the lanes of one vector per channel)
// and section by section, the yardsticks of the Graphic EQ. VT_BENCH_BUNDLES names the bundles
// folder of another build to measure its plug-ins instead.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/vtbase.h"
#include "Common/filterwrap.h"
#include "Common/sectionpipe.h"
#include "Effects/GraphicEQ.h"
#include "Effects/catalogue.h"
#include "bench_host.h"
#include "bench_util.h"

namespace
{

constexpr double kRate = 48000.0;
constexpr uint32_t kMaxBlock = 4096;
// The program the plug-ins run, and their folder: this build's, or another build's so that two
// builds can be compared. main reads them from the environment.
int32_t g_lProgram = 1;
std::string g_folder = VT_BUNDLES;

int32_t Program() { return g_lProgram; }

const uint32_t kBlocks[] = {16, 64, 256, 512, 1024, 4096};

// Reproducible noise within +-0.5, one buffer per channel, and the outputs beside it.
struct Buffers
{
    Buffers()
    {
        uint32_t seed = 1;
        for (auto& ch : in)
        {
            ch.resize(kMaxBlock);
            for (float& x : ch)
            {
                seed = seed * 1664525u + 1013904223u;
                x = static_cast<float>(static_cast<int32_t>(seed) / 2147483648.0 * 0.5);
            }
        }
        for (int c = 0; c < 2; ++c)
        {
            out[c].assign(kMaxBlock, 0.0f);
            apIn[c] = in[c].data();
            apOut[c] = out[c].data();
        }
    }
    std::vector<float> in[2], out[2];
    float* apIn[2];
    float* apOut[2];
};

// The value parameter 0 takes before block k: it changes every block and stays inside 0.2 .. 0.8.
float Automated(uint64_t k) { return 0.2f + 0.6f * static_cast<float>((k * 29u) % 64u) / 63.0f; }

void BM_Plugin(benchmark::State& state, const VTEffectInfo* pEffect, bool bAutomate)
{
    const uint32_t dwBlock = static_cast<uint32_t>(state.range(0));
    std::unique_ptr<vthost::CVstPlugin> p = vtbench::OpenPlugin(state, g_folder, pEffect->pszVSTDeliverable);
    if (!p)
        return;
    if (Program() >= p->ProgramCount())
    {
        const std::string why = std::string(pEffect->pszDisplayName) + " has no program " + std::to_string(Program()) +
                                " (it has " + std::to_string(p->ProgramCount()) + ")";
        state.SkipWithError(why.c_str());
        return;
    }
    p->SetSampleRate(kRate);
    p->SetBlockSize(dwBlock);
    p->SetProgram(Program());
    p->Resume();
    Buffers b;
    p->Process(b.apIn, b.apOut, dwBlock);
    uint64_t k = 0;
    for (auto _ : state)
    {
        if (bAutomate)
            p->SetParameter(0, Automated(k++));
        p->Process(b.apIn, b.apOut, dwBlock);
        benchmark::DoNotOptimize(b.out[0].data());
        benchmark::ClobberMemory();
    }
    vtbench::ReportFrames(state, dwBlock, kRate);
}

// The Graphic EQ run directly (not through its plug-in, whose module has a width of its own) with
// each pipeline width the machine has, forced.
void BM_GraphicEQWidth(benchmark::State& state, VTVectorWidth eWidth)
{
    if (!VTForcePipelineWidth(eWidth))
    {
        state.SkipWithError("the machine lacks this width");
        return;
    }
    const uint32_t dwBlock = static_cast<uint32_t>(state.range(0));
    CGraphicEQ eq;
    if (Program() >= eq.GetPresetCount())
    {
        VTUnforcePipelineWidth();
        state.SkipWithError("the Graphic EQ has no such program");
        return;
    }
    eq.SetPreset(Program());
    eq.SetBlockSize(dwBlock);
    eq.SetSampleRate(static_cast<uint32_t>(kRate));
    Buffers b;
    eq.ProcessBlock(b.apIn, b.apOut, dwBlock, false);
    for (auto _ : state)
    {
        eq.ProcessBlock(b.apIn, b.apOut, dwBlock, false);
        benchmark::DoNotOptimize(b.out[0].data());
        benchmark::ClobberMemory();
    }
    VTUnforcePipelineWidth();
    vtbench::ReportFrames(state, dwBlock, kRate);
}

// ---- bare kernels of nine guarded float sections ----------------------------------------------

constexpr int kSections = 9;

// The sections of the Graphic EQ's "Clear" program, near enough: peaking sections of a few dB.
struct Coefs
{
    float b0, b1, b2, a1, a2;
};
Coefs Section(int k)
{
    const double w = 2.0 * 3.141592653589793 * 62.0 * std::pow(2.0, k) / kRate;
    const double A = std::pow(10.0, (k % 2 ? -3.0 : 2.5) / 40.0), alpha = std::sin(w) / 2.0, cs = std::cos(w);
    const double a0 = 1.0 + alpha / A;
    return {static_cast<float>((1.0 + alpha * A) / a0), static_cast<float>(-2.0 * cs / a0),
            static_cast<float>((1.0 - alpha * A) / a0), static_cast<float>(-2.0 * cs / a0),
            static_cast<float>((1.0 - alpha / A) / a0)};
}

// The helpers below are always inlined into the kernel's clones, so the calling convention of a
// 64-byte vector without AVX-512 never applies (bench/CMakeLists.txt says so to the compiler).

typedef float V16 __attribute__((vector_size(64)));
typedef int32_t M16 __attribute__((vector_size(64)));

struct PipeState
{
    V16 x1{}, x2{}, y1{}, y2{}, y{};
};

// -1 in the lanes where a > b, else 0, for non-negative a and b: the sign of b - a. Comparisons
// proper would leave GCC's lowering of wide vectors per lane.
[[gnu::always_inline]] inline M16 Above(M16 a, int32_t b) { return (b - a) >> 31; }

// One step of all lanes: sum in the fixed order, then the guards of the biquad's step as masks;
// lanes in hold keep their state.
[[gnu::always_inline]] inline void PipeStep(const V16 (&t)[5], PipeState& s, float fIn, M16 hold)
{
    // Lane 0 takes the new sample, lane k the previous output of lane k - 1.
    const M16 shift = {16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    const V16 x = __builtin_shuffle(s.y, V16{fIn}, shift);
    V16 y = t[0] * x + t[1] * s.x1 + t[2] * s.x2 - t[3] * s.y1 - t[4] * s.y2;
    const M16 bits = (M16)y & 0x7fffffff;
    const M16 above = Above(bits, std::bit_cast<int32_t>(50.0f));
    const M16 keep = Above(bits, std::bit_cast<int32_t>(FLT_MIN) - 1) & ~above;
    const M16 clear = ~(above & ~Above(bits, std::bit_cast<int32_t>(FLT_MAX))) & ~hold;
    y = (V16)((M16)y & keep);
    s.x2 = (V16)(((M16)s.x1 & clear) | ((M16)s.x2 & hold));
    s.x1 = (V16)(((M16)x & clear) | ((M16)s.x1 & hold));
    s.y2 = (V16)(((M16)s.y1 & clear) | ((M16)s.y2 & hold));
    s.y1 = (V16)(((M16)y & ~hold) | ((M16)s.y1 & hold));
    s.y = y;
}

[[gnu::always_inline]] inline float Finite(float x) { return std::fabs(x) <= FLT_MAX ? x : 0.0f; }

// A block of n >= kSections frames in n + kSections - 1 steps; lanes outside their range keep their
// state during the first and last kSections - 1 steps.
__attribute__((target_clones("avx512f", "avx2", "default"))) void BarePipeline(const V16 (&t)[5], PipeState (&rs)[2],
                                                                            const float* const* in, float* const* out,
                                                                            uint32_t n)
{
    const M16 lane = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const M16 none = {};
    const int32_t last = kSections - 1, steps = static_cast<int32_t>(n) + last;
    PipeState s0 = rs[0], s1 = rs[1];
    for (int32_t step = 0; step < steps; ++step)
    {
        const bool bEdge = step < last || step >= static_cast<int32_t>(n);
        const float x0 = step < static_cast<int32_t>(n) ? Finite(in[0][step]) : 0.0f;
        const float x1 = step < static_cast<int32_t>(n) ? Finite(in[1][step]) : 0.0f;
        // Lane k works on sample step - k, which must lie in the block.
        const M16 hold = bEdge ? Above(lane, step) | ~Above(lane, step - static_cast<int32_t>(n)) : none;
        PipeStep(t, s0, x0, hold);
        PipeStep(t, s1, x1, hold);
        if (step >= last)
        {
            out[0][step - last] = s0.y[last];
            out[1][step - last] = s1.y[last];
        }
    }
    rs[0] = s0;
    rs[1] = s1;
}

void BM_BarePipeline(benchmark::State& state)
{
    const uint32_t dwBlock = static_cast<uint32_t>(state.range(0));
    V16 t[5] = {};
    for (int k = 0; k < kSections; ++k)
    {
        const Coefs c = Section(k);
        t[0][k] = c.b0, t[1][k] = c.b1, t[2][k] = c.b2, t[3][k] = c.a1, t[4][k] = c.a2;
    }
    PipeState s[2] = {};
    Buffers b;
    for (auto _ : state)
    {
        BarePipeline(t, s, b.apIn, b.apOut, dwBlock);
        benchmark::DoNotOptimize(b.out[0].data());
        benchmark::ClobberMemory();
    }
    vtbench::ReportFrames(state, dwBlock, kRate);
}

// The same sections one after the other over the whole block, both channels of a frame together.
void BM_BareCascade(benchmark::State& state)
{
    const uint32_t dwBlock = static_cast<uint32_t>(state.range(0));
    typedef float V4 __attribute__((vector_size(16)));
    typedef int32_t M4 __attribute__((vector_size(16)));
    V4 t[kSections][5];
    for (int k = 0; k < kSections; ++k)
    {
        const Coefs c = Section(k);
        const float a[5] = {c.b0, c.b1, c.b2, c.a1, c.a2};
        for (int j = 0; j < 5; ++j)
            t[k][j] = V4{} + a[j];
    }
    V4 s[kSections][4] = {};
    Buffers b;
    for (auto _ : state)
    {
        for (int k = 0; k < kSections; ++k)
        {
            const float* pIn0 = k ? b.apOut[0] : b.apIn[0];
            const float* pIn1 = k ? b.apOut[1] : b.apIn[1];
            V4 x1 = s[k][0], x2 = s[k][1], y1 = s[k][2], y2 = s[k][3];
            for (uint32_t i = 0; i < dwBlock; ++i)
            {
                const V4 x = {Finite(pIn0[i]), Finite(pIn1[i])};
                V4 y = t[k][0] * x + t[k][1] * x1 + t[k][2] * x2 - t[k][3] * y1 - t[k][4] * y2;
                const M4 bits = (M4)y & 0x7fffffff;
                const M4 above = bits > std::bit_cast<int32_t>(50.0f);
                const M4 keep = (bits > std::bit_cast<int32_t>(FLT_MIN) - 1) & ~above;
                const M4 trip = above & ~(bits > std::bit_cast<int32_t>(FLT_MAX));
                y = (V4)((M4)y & keep);
                x2 = (V4)((M4)x1 & ~trip);
                x1 = (V4)((M4)x & ~trip);
                y2 = (V4)((M4)y1 & ~trip);
                y1 = y;
                b.apOut[0][i] = y[0];
                b.apOut[1][i] = y[1];
            }
            s[k][0] = x1, s[k][1] = x2, s[k][2] = y1, s[k][3] = y2;
        }
        benchmark::DoNotOptimize(b.out[0].data());
        benchmark::ClobberMemory();
    }
    vtbench::ReportFrames(state, dwBlock, kRate);
}

const bool s_bRegistered = [] {
    for (const VTEffectInfo& r : g_VTEffects)
        for (bool bAutomate : {false, true})
        {
            auto* pBench = benchmark::RegisterBenchmark(
                (std::string(bAutomate ? "Automated/" : "Static/") + r.pszSource).c_str(),
                [pEffect = &r, bAutomate](benchmark::State& state) { BM_Plugin(state, pEffect, bAutomate); });
            for (uint32_t n : kBlocks)
                pBench->Arg(n);
        }
    for (auto [eWidth, pszName] : {std::pair{VTVectorWidth::kBaseline, "Width/GraphicEQ/baseline"},
                                   std::pair{VTVectorWidth::kAVX2, "Width/GraphicEQ/AVX2"},
                                   std::pair{VTVectorWidth::kAVX512, "Width/GraphicEQ/AVX-512"}})
        benchmark::RegisterBenchmark(pszName, [eWidth](benchmark::State& state) { BM_GraphicEQWidth(state, eWidth); })
            ->Arg(64)
            ->Arg(512);
    benchmark::RegisterBenchmark("BarePipeline9", BM_BarePipeline)->Arg(64)->Arg(512)->Arg(4096);
    benchmark::RegisterBenchmark("BareCascade9", BM_BareCascade)->Arg(64)->Arg(512)->Arg(4096);
    return true;
}();

// What is wrong with VT_BENCH_PROGRAM and VT_BENCH_BUNDLES, or nothing; the settings taken.
std::string ReadSettings()
{
    const char* pszProgram = std::getenv("VT_BENCH_PROGRAM");
    if (pszProgram && *pszProgram)
    {
        const std::string text = pszProgram;
        char* pEnd = nullptr;
        errno = 0;
        const long program = std::isdigit(static_cast<unsigned char>(text[0])) ? std::strtol(pszProgram, &pEnd, 10) : -1;
        if (program < 0 || *pEnd || errno || program > INT32_MAX)
            return "VT_BENCH_PROGRAM=" + VTPrintable(text, kVTQuoteChars) + " is no program number: give a whole number from 0 (the default is 1)";
        int32_t lMost = 0;
        for (int32_t i = 0; i < kVTEffectCount; ++i)
            if (std::unique_ptr<CFilterWrap> pEffect{VTCreateEffect(i)})
                lMost = std::max(lMost, pEffect->GetPresetCount());
        if (program >= lMost)
            return "VT_BENCH_PROGRAM=" + VTPrintable(text, kVTQuoteChars) + ": no plug-in has program " + text + " (the most any has is " +
                   std::to_string(lMost) + ", 0 to " + std::to_string(lMost - 1) + ")";
        g_lProgram = static_cast<int32_t>(program);
    }
    const char* pszFolder = std::getenv("VT_BENCH_BUNDLES");
    if (pszFolder && *pszFolder)
    {
        const std::string folder = pszFolder, hint = ": name the bundles folder of a build, as " VT_BUNDLES " is this one's";
        struct stat st;
        if (stat(pszFolder, &st) != 0 || !S_ISDIR(st.st_mode))
            return "VT_BENCH_BUNDLES=" + VTPrintable(folder) + " is no folder" + hint;
        const bool bAny = std::any_of(std::begin(g_VTEffects), std::end(g_VTEffects), [&](const VTEffectInfo& r) {
            return stat((folder + "/" + r.pszVSTDeliverable + ".vst").c_str(), &st) == 0;
        });
        if (!bAny)
            return "VT_BENCH_BUNDLES=" + VTPrintable(folder) + " holds none of the VST bundles (" +
                   g_VTEffects[0].pszVSTDeliverable + ".vst, ...)" + hint;
        g_folder = folder;
    }
    return {};
}

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    const std::string wrong = ReadSettings();
    if (!wrong.empty())
    {
        std::fprintf(stderr, "bench_plugins: %s\n", wrong.c_str());
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
