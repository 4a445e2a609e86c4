// Reverb, noise gate, noise reduction, the clip family (clip, fade, mono, noise, rectifier, ring
// modulator) and the steroid filter as building blocks: cloned, copied, and run inside a composite
// the way the effect definitions use children.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "Common/clip.h"
#include "Common/filterwrap.h"
#include "Common/noisegate.h"
#include "Common/noisereduction.h"
#include "Common/reverb.h"
#include "Common/steroidfilter.h"
#include "Common/test_filters.h"
#include "support/alloc_counter.h"
#include "support/stereo.h"

namespace
{

// One generator state shared by the hook and every test. Tests set it to a fixed seed before each
// run they compare, so both runs get the same draws.
uint32_t g_uSeed = 1;
int TestRand()
{
    // The unsigned multiply and add wrap modulo 2^32, and bits 16 to 30 give a value from 0 to
    // 32767. Seed 1 becomes 1103527590, and 1103527590 >> 16 is 16838.
    g_uSeed = g_uSeed * 1103515245u + 12345u;
    return static_cast<int>((g_uSeed >> 16) & 0x7FFF);
}

struct EffectCase
{
    const char* pszName;
    std::function<CFilter*()> make;
    std::vector<float> params;  // set in index order; the rest keep their defaults
    // Only reverb is false. For reverb, the reset test compares with a tolerance instead of
    // exactly.
    bool bResetRestoresAll;     // Reset leaves the state of a new object
};

void PrintTo(const EffectCase& c, std::ostream* os) { *os << c.pszName; }

template <class T>
std::function<CFilter*()> Make()
{
    return [] { return new T; };
}

// The rows are built afresh on each call. ValuesIn copies them into the suite.
std::vector<EffectCase> Cases()
{
    return {
        {"Reverb", Make<CReverb>(), {0.0f, 0.6f, 0.3f, 0.8f, 0.6f, 0.5f}, false},
        {"NoiseGate", Make<CNoiseGate>(), {0.7f, 0.001f, 0.002f}, true},
        {"NoiseReduction", Make<CNoiseReduction>(), {0.7f}, true},
        {"Clip", Make<CClip>(), {0.2f, 0.8f}, true},
        {"Fade", Make<CFade>(), {0.7f}, true},
        {"Mono", Make<CMonoFilter>(), {0.3f}, true},
        {"Noise", Make<CNoise>(), {0.5f, 0.3f}, true},
        {"Rectifier", Make<CRectify>(), {0.6f}, true},
        {"RingMod", Make<CRingMod>(), {0.4f, 0.8f}, true},
        {"SteroidFilter", Make<CSteroidFilter>(), {0.3f, 0.6f, 0.6f, 0.5f, 0.2f, 0.8f, 0.7f, 0.5f, 0.4f, 0.5f, 0.8f},
         true},
    };
}

using vttest::Stereo;

// The input of these tests: two sines and a click every 701 frames, from frame `offset` on.
Stereo Clicks(uint32_t n, uint32_t offset = 0)
{
    // Left is a sine plus 0.4 wherever (i+offset)%701 is 3. Right is a slower sine shifted by 1
    // rad, minus 0.1. With offset 77, the first click is at i=627, because 704%701 is 3.
    return Stereo::Made(n, [offset](int c, uint32_t i) {
        const float t = static_cast<float>(i + offset);
        return c == 0 ? 0.6f * std::sin(0.031f * t) + ((i + offset) % 701 == 3 ? 0.4f : 0.0f)
                      : 0.5f * std::sin(0.017f * t + 1.0f) - 0.1f;
    });
}

class EffectAsChild : public testing::TestWithParam<EffectCase>
{
protected:
    void SetUp() override
    {
        m_pfnOld = VTSetRandHook(&TestRand);
        // The hook is in place and seeded before any effect is built.
        g_uSeed = 5;
    }
    void TearDown() override { VTSetRandHook(m_pfnOld); }

    // Coefficients follow activation: the rate is set before the values.
    std::unique_ptr<CFilter> New(uint32_t dwRate = 48000) const
    {
        // The caller owns the object, and it is not started here. Parameters beyond the listed
        // ones keep their defaults.
        std::unique_ptr<CFilter> f(GetParam().make());
        f->SetSampleRate(dwRate);
        for (size_t i = 0; i < GetParam().params.size(); ++i)
            f->SetParameter(static_cast<int32_t>(i), GetParam().params[i]);
        return f;
    }

    // Blocks of the given sizes through f, separate input and output buffers.
    static Stereo Direct(CFilter& f, const std::vector<uint32_t>& blocks)
    {
        // The total is the sum of the block sizes, so {256, 200} gives 456 frames. The output
        // starts as a copy of the input signal, so an overwrite that skipped a frame would show.
        uint32_t nTotal = 0;
        for (uint32_t n : blocks)
            nTotal += n;
        Stereo in = Clicks(nTotal);
        Stereo out = Clicks(nTotal);
        uint32_t done = 0;
        for (uint32_t n : blocks)
        {
            // Each block's pointers are moved on by the frames already done, so the blocks join
            // into one run over the whole signal.
            float* apIn[2] = {in.ch[0].data() + done, in.ch[1].data() + done};
            float* apOut[2] = {out.ch[0].data() + done, out.ch[1].data() + done};
            EXPECT_TRUE(f.ProcessBlock(apIn, apOut, n, false));
            done += n;
        }
        return out;
    }

    VTRandFunc m_pfnOld = nullptr;
};

TEST_P(EffectAsChild, CloneAndCopyTakeTheSettings)
{
    // The rate, channel count and block size are all set away from their defaults, so a copy that
    // lost any of them would fail.
    auto f = New(44100);
    f->SetChannels(1);
    f->SetBlockSize(256);
    // Two rounds. The first tests a Clone. The null marker makes the second round build with
    // Create and then fill the object with Copy from f.
    for (IObject* pObject : {f->Clone(), static_cast<IObject*>(nullptr)})
    {
        std::unique_ptr<CFilter> g(dynamic_cast<CFilter*>(pObject));
        if (!pObject)
        {
            g.reset(dynamic_cast<CFilter*>(f->Create()));
            ASSERT_TRUE(g);
            ASSERT_TRUE(g->Copy(static_cast<IAudioEffect*>(f.get())));
        }
        ASSERT_TRUE(g);
        EXPECT_EQ(g->GetUniqueID(), f->GetUniqueID());
        EXPECT_EQ(g->GetSampleRate(), 44100u);
        EXPECT_EQ(g->GetChannels(), 1u);
        EXPECT_EQ(g->GetBlockSize(), 256u);
        ASSERT_EQ(g->GetParameterCount(), f->GetParameterCount());
        for (int32_t i = 0; i < f->GetParameterCount(); ++i)
            EXPECT_EQ(g->GetParameter(i), f->GetParameter(i)) << i;

        // Both from a fresh start: the same sound.
        auto fresh = New(44100);
        fresh->SetBlockSize(256);
        fresh->StartProcess();
        g->StartProcess();
        // The seed is reset to 9 before each run, so any effect that draws random numbers gets the
        // same draws in both runs.
        g_uSeed = 9;
        Stereo a = Direct(*fresh, {256, 200});
        g_uSeed = 9;
        Stereo b = Direct(*g, {256, 200});
        EXPECT_EQ(a.ch[0], b.ch[0]);
        EXPECT_EQ(a.ch[1], b.ch[1]);
    }
}

// As the middle node of a chain the child runs in place in the composite's scratch pair.
TEST_P(EffectAsChild, InPlaceMiddleNodeSoundsAsOnItsOwn)
{
    // Uneven sizes, including a single frame, 1458 frames in all.
    const std::vector<uint32_t> blocks = {512, 100, 1, 333, 512};
    auto ref = New();
    ref->StartProcess();
    g_uSeed = 11;
    Stereo expected = Direct(*ref, blocks);

    CFilterWrap wrap;
    vttest::CScaleFilter unity(0.25f);
    auto proto = New();
    // The same scale object goes in first and third, with the effect between them.
    ASSERT_TRUE(wrap.InstallFilter(&unity, false, 0));
    ASSERT_TRUE(wrap.InstallFilter(proto.get(), false, 0));
    ASSERT_TRUE(wrap.InstallFilter(&unity, false, 0));
    g_uSeed = 11;
    uint32_t nTotal = 0;
    for (uint32_t n : blocks)
        nTotal += n;
    Stereo io = Clicks(nTotal);
    uint32_t done = 0;
    for (uint32_t n : blocks)
    {
        // The input and output pointers are the same, so the composite works in place.
        float* ap[2] = {io.ch[0].data() + done, io.ch[1].data() + done};
        ASSERT_TRUE(wrap.ProcessBlock(ap, ap, n, false));
        done += n;
    }
    EXPECT_EQ(io.ch[0], expected.ch[0]);
    EXPECT_EQ(io.ch[1], expected.ch[1]);
}

TEST_P(EffectAsChild, AccumulateAddsToTheOutput)
{
    const uint32_t n = 400;
    auto a = New(), b = New();
    a->StartProcess();
    b->StartProcess();
    Stereo in = Clicks(n);
    // Both outputs start from the same offset signal. With accumulate, the result must equal
    // exactly that signal plus the overwrite result.
    Stereo added = Clicks(n, 77);
    Stereo replaced = Clicks(n, 77);
    g_uSeed = 3;
    ASSERT_TRUE(a->ProcessBlock(in.At(), added.At(), n, true));
    g_uSeed = 3;
    ASSERT_TRUE(b->ProcessBlock(in.At(), replaced.At(), n, false));
    const Stereo base = Clicks(n, 77);
    for (uint32_t i = 0; i < n; ++i)
    {
        ASSERT_EQ(added.ch[0][i], base.ch[0][i] + replaced.ch[0][i]) << i;
        ASSERT_EQ(added.ch[1][i], base.ch[1][i] + replaced.ch[1][i]) << i;
    }

    // The composite's accumulate flag reaches a single child the same way.
    CFilterWrap wrap;
    auto proto = New();
    ASSERT_TRUE(wrap.InstallFilter(proto.get(), false, 0));
    Stereo viaWrap = Clicks(n, 77);
    g_uSeed = 3;
    // The seed is reset to 3 once more, so the composite's child takes the same draws as a and b
    // did.
    ASSERT_TRUE(wrap.ProcessBlock(in.At(), viaWrap.At(), n, true));
    EXPECT_EQ(viaWrap.ch[0], added.ch[0]);
    EXPECT_EQ(viaWrap.ch[1], added.ch[1]);
}

// Any channel pointer may be missing, directly and through a composite; nothing is read or
// written through it (the sanitizers watch) and what is produced stays finite.
TEST_P(EffectAsChild, MissingChannelsAreSafe)
{
    const uint32_t n = 300;
    // Bits 0 and 1 drop the left and right inputs, and bits 2 and 3 drop the left and right
    // outputs, giving all 16 combinations.
    for (int mask = 0; mask < 16; ++mask)
    {
        SCOPED_TRACE(mask);
        Stereo in = Clicks(n);
        Stereo out = Clicks(n, 5);
        float* apIn[2] = {(mask & 1) ? nullptr : in.ch[0].data(), (mask & 2) ? nullptr : in.ch[1].data()};
        float* apOut[2] = {(mask & 4) ? nullptr : out.ch[0].data(), (mask & 8) ? nullptr : out.ch[1].data()};
        auto f = New();
        f->StartProcess();
        // Only the middle call accumulates. The return values of these direct calls are not
        // checked; only the composite's calls below must return true.
        for (int k = 0; k < 3; ++k)
            f->ProcessBlock(apIn, apOut, n, k == 1);

        CFilterWrap wrap;
        auto proto = New();
        ASSERT_TRUE(wrap.InstallFilter(proto.get(), false, 0));
        // The prototype is installed twice, making a two-child chain.
        ASSERT_TRUE(wrap.InstallFilter(proto.get(), false, 0));
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(wrap.ProcessBlock(apIn, apOut, n, k == 1));
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_TRUE(std::isfinite(out.ch[0][i]) && std::isfinite(out.ch[1][i])) << i;
    }
}

TEST_P(EffectAsChild, ResetThroughTheCompositeStartsAfresh)
{
    // The prototype is freed when the lambda returns, yet the composite is still run afterwards.
    // The ASSERT can only leave the lambda.
    auto MakeWrap = [this](CFilterWrap& wrap) {
        auto proto = New();
        ASSERT_TRUE(wrap.InstallFilter(proto.get(), false, 0));
    };
    CFilterWrap used, fresh;
    MakeWrap(used);
    MakeWrap(fresh);
    Stereo warm = Clicks(512);
    // The warm-up draws from the generator without a reset. After Reset, both composites take the
    // same frames with seed 21.
    used.ProcessBlock(warm.At(), warm.At(), 512, false);
    EXPECT_TRUE(used.Reset());

    Stereo a = Clicks(512, 1000);
    Stereo b = Clicks(512, 1000);
    g_uSeed = 21;
    used.ProcessBlock(a.At(), a.At(), 512, false);
    g_uSeed = 21;
    fresh.ProcessBlock(b.At(), b.At(), 512, false);
    if (GetParam().bResetRestoresAll)
    {
        EXPECT_EQ(a.ch[0], b.ch[0]);
        EXPECT_EQ(a.ch[1], b.ch[1]);
    }
    else
    {
        // Only a little filter state survives.
        for (uint32_t i = 0; i < 512; ++i)
            ASSERT_NEAR(a.ch[0][i], b.ch[0][i], 1e-3f) << i;
    }
}

TEST_P(EffectAsChild, ProcessingAllocatesNothing)
{
    auto f = New();
    f->StartProcess();
    CFilterWrap wrap;
    ASSERT_TRUE(wrap.InstallFilter(f.get(), false, 0));
    Stereo s = Clicks(512);
    // Both paths are warmed up before counting: direct, and through the composite with accumulate.
    // The loop switches the direct flag every block and also runs a smaller 100-frame block.
    f->ProcessBlock(s.At(), s.At(), 512, false);
    wrap.ProcessBlock(s.At(), s.At(), 512, true);
    vttest::CAllocationScope scope;
    for (int k = 0; k < 20; ++k)
    {
        f->ProcessBlock(s.At(), s.At(), 512, k % 2 == 0);
        wrap.ProcessBlock(s.At(), s.At(), 512, true);
        wrap.ProcessBlock(s.At(), s.At(), 100, false);
    }
    EXPECT_EQ(scope.Count(), 0u);
}

// A block larger than any before grows the composite and its children.
TEST_P(EffectAsChild, GrowingBlockThroughTheComposite)
{
    auto ref = New();
    ref->StartProcess();
    // The block size is raised only on the reference. The composite is told nothing and must grow
    // itself and its child when the 1500-frame block arrives.
    ref->SetBlockSize(1500);
    g_uSeed = 2;
    Stereo expected = Direct(*ref, {1500});

    CFilterWrap wrap;
    auto proto = New();
    CFilter* pChild = wrap.InstallFilter(proto.get(), false, 0);
    ASSERT_TRUE(pChild);
    Stereo io = Clicks(1500);
    g_uSeed = 2;
    ASSERT_TRUE(wrap.ProcessBlock(io.At(), io.At(), 1500, false));
    EXPECT_EQ(pChild->GetBlockSize(), 1500u);
    EXPECT_EQ(io.ch[0], expected.ch[0]);
    EXPECT_EQ(io.ch[1], expected.ch[1]);
}

// Every parameter swept over its range from another thread while the composite processes.
TEST_P(EffectAsChild, ParameterChangesWhileProcessing)
{
    CFilterWrap wrap;
    auto proto = New();
    CFilter* pChild = wrap.InstallFilter(proto.get(), false, 0);
    ASSERT_TRUE(pChild);
    std::atomic<bool> bDone{false};
    // The index and value follow the same sweep as in the delay and echo suite.
    std::thread changer([&] {
        for (int n = 0; !bDone; ++n)
        {
            const int32_t i = n % pChild->GetParameterCount();
            pChild->SetParameter(i, static_cast<float>((n * 37) % 101) / 100.0f);
            char sz[80];
            pChild->GetParameterDisplay(i, sz);
        }
    });
    Stereo io = Clicks(512);
    // 40 in-place blocks over the same 512 frames, so each block's output becomes the next block's
    // input.
    for (int k = 0; k < 40; ++k)
        wrap.ProcessBlock(io.At(), io.At(), 512, false);
    bDone = true;
    changer.join();
    for (uint32_t i = 0; i < 512; ++i)
        ASSERT_TRUE(std::isfinite(io.ch[0][i]) && std::isfinite(io.ch[1][i])) << i;
}

// The lambda returns a const char*, which becomes the std::string gtest expects for the instance
// name.
INSTANTIATE_TEST_SUITE_P(ReverbGateNoiseReductionClipSteroid, EffectAsChild, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<EffectCase>& info) { return info.param.pszName; });

}
