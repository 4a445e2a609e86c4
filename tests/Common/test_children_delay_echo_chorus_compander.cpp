// Delay, echo, DJ echo, chorus and compander as children of a composite: cloned in, alone or in the
// middle of an in-place chain, copied with its composite, reset, restarted, accumulating,
// allocation-free.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "Common/chorus.h"
#include "Common/compander.h"
#include "Common/delay.h"
#include "Common/echo.h"
#include "Common/filterwrap.h"
#include "Common/test_filters.h"
#include "support/alloc_counter.h"
#include "support/stereo.h"

namespace
{

using vttest::Stereo;

// One row of the suite: a name for test names and messages, and a factory that returns a new,
// already-configured object that the caller owns.
struct SFxCase
{
    const char* pszName;
    std::function<CFilter*()> make;  // a configured prototype
};

// gtest calls this when it prints a parameter in a failure message, so only the name appears.
void PrintTo(const SFxCase& k, std::ostream* os) { *os << k.pszName; }

// The pairs are copied into the lambda. Each call makes a new T and applies every (index, value)
// pair in order through SetParameter. Indices that are not listed keep their defaults.
template <class T>
std::function<CFilter*()> Make(std::vector<std::pair<int32_t, float>> params)
{
    return [params] {
        T* p = new T;
        for (auto [i, v] : params)
            p->SetParameter(i, v);
        return p;
    };
}

const SFxCase kCases[] = {
    {"Delay", Make<CDelayFilter>({{0, 0.013f}, {1, 0.007f}, {2, 0.6f}})},
    {"Echo", Make<CEcho>({{0, 0.011f}, {1, 0.0037f}, {2, 0.8f}, {3, 0.3f}})},
    {"DJEcho", Make<CDJEcho>({{0, 0.004f}, {1, 0.0011f}, {2, 0.2f}, {4, 0.7f}})},
    // Unmodulated, so the output does not hang on how often each copy's oscillator was stepped.
    {"Chorus", Make<CChorus>({{0, 0.6f}, {1, 0.0123f}, {2, 0.8f}, {4, 0.0f}})},
    {"Compander", Make<CCompander>({{1, 0.6f}, {2, 0.5f}, {5, 0.001f}, {9, 0.3f}})},
};

// Every draw the same, so no result hangs on the order of the draws.
int FixedDraw() { return 321; }

class FxChild : public testing::TestWithParam<SFxCase>
{
protected:
    void SetUp() override
    {
        // VTSetRandHook hands back the previous hook, which TearDown puts back. The prototype is
        // built only after the fixed draw is in place.
        m_pfnOld = VTSetRandHook(&FixedDraw);
        m_pProto.reset(GetParam().make());
    }
    void TearDown() override
    {
        // The prototype is released before the old hook returns.
        m_pProto.reset();
        VTSetRandHook(m_pfnOld);
    }

    // A fresh copy of the prototype, started, run on its own.
    Stereo Reference(const Stereo& in)
    {
        // Each call clones the prototype, so every reference run starts from the same settings and
        // untouched state.
        std::unique_ptr<CFilter> p(dynamic_cast<CFilter*>(m_pProto->Clone()));
        EXPECT_NE(p, nullptr);
        p->StartProcess();
        return vttest::Run(*p, in, kBlock);
    }

    // Each vttest::Run call feeds blocks of 100 frames, so the 6000-frame signal goes through in
    // 60 calls.
    static constexpr uint32_t kBlock = 100;
    std::unique_ptr<CFilter> m_pProto;
    VTRandFunc m_pfnOld = nullptr;
    const Stereo m_In = Stereo::Signal(6000);
};

// The comparison is exact, sample by sample, with no tolerance. A composite must add no rounding
// of its own.
void ExpectSame(const Stereo& a, const Stereo& b)
{
    EXPECT_EQ(a.ch[0], b.ch[0]);
    EXPECT_EQ(a.ch[1], b.ch[1]);
}

TEST_P(FxChild, CloneKeepsSettings)
{
    // The clone must report the same parameter count and every value, index by index. Create must
    // give an object with the same unique ID.
    std::unique_ptr<CFilter> pClone(dynamic_cast<CFilter*>(m_pProto->Clone()));
    ASSERT_NE(pClone, nullptr);
    ASSERT_EQ(pClone->GetParameterCount(), m_pProto->GetParameterCount());
    for (int32_t i = 0; i < m_pProto->GetParameterCount(); ++i)
        EXPECT_EQ(pClone->GetParameter(i), m_pProto->GetParameter(i)) << i;
    std::unique_ptr<CFilter> pNew(dynamic_cast<CFilter*>(m_pProto->Create()));
    ASSERT_NE(pNew, nullptr);
    EXPECT_EQ(pNew->GetUniqueID(), m_pProto->GetUniqueID());
    EXPECT_STREQ(pNew->GetName(), "CFilter");
}

TEST_P(FxChild, AloneAndInTheMiddleOfAnInPlaceChain)
{
    Stereo ref = Reference(m_In);

    CFilterWrap alone;
    // A non-null result means the child was installed. With it as the only child, the composite
    // must sound exactly like the standalone reference.
    ASSERT_NE(alone.InstallFilter(m_pProto.get(), false, 0), nullptr);
    ExpectSame(vttest::Run(alone, m_In, kBlock), ref);

    // Scale x 1 on both sides: the effect runs scratch to scratch, in place.
    vttest::CScaleFilter unity(0.25f);
    // The same scale object goes in first and third, around the effect.
    CFilterWrap chain;
    chain.InstallFilter(&unity, false, 0);
    chain.InstallFilter(m_pProto.get(), false, 0);
    chain.InstallFilter(&unity, false, 0);
    ExpectSame(vttest::RunInPlace(chain, m_In, kBlock), ref);

    // A copy of the composite clones its children anew.
    CFilterWrap copy;
    // Copy reports success. The copy then runs on its own children and must still match the
    // reference.
    ASSERT_TRUE(copy.Copy(static_cast<CFilter*>(&chain)));
    ExpectSame(vttest::Run(copy, m_In, kBlock), ref);
}

TEST_P(FxChild, ResetAndRestartStartOver)
{
    Stereo ref = Reference(m_In);
    CFilterWrap wrap;
    wrap.InstallFilter(m_pProto.get(), false, 0);
    // This first run leaves delay lines and envelopes filled. Reset must clear them, or the second
    // run would differ from the reference.
    vttest::Run(wrap, m_In, kBlock);
    wrap.Reset();
    ExpectSame(vttest::Run(wrap, m_In, kBlock), ref);

    wrap.StopProcess();
    wrap.Reset();  // starts again
    ExpectSame(vttest::Run(wrap, m_In, kBlock), ref);
}

TEST_P(FxChild, AccumulateAdds)
{
    Stereo ref = Reference(m_In);
    std::unique_ptr<CFilter> p(dynamic_cast<CFilter*>(m_pProto->Clone()));
    p->StartProcess();
    // Run is given accumulate mode and the value 1.0. Every frame must then equal exactly 1.0 plus
    // the reference, so the output is added to without any scaling.
    Stereo out = vttest::Run(*p, m_In, kBlock, true, 1.0f);
    for (int c = 0; c < 2; ++c)
        for (uint32_t t = 0; t < m_In.Size(); ++t)
            ASSERT_EQ(out.ch[c][t], 1.0f + ref.ch[c][t]) << c << " " << t;
}

TEST_P(FxChild, MissingChannelIsNotProduced)
{
    CFilterWrap wrap;
    wrap.InstallFilter(m_pProto.get(), false, 0);
    Stereo in = m_In;
    // The output starts at 5.0. The right channel must come back all zeros, so the composite
    // writes zeros where no right channel is produced. The left channel only has to stay finite.
    Stereo out(in.Size(), 5.0f);
    for (uint32_t t = 0; t < in.Size(); t += kBlock)
        wrap.ProcessBlock(in.At(t, true, false), out.At(t), std::min(kBlock, in.Size() - t), false);
    EXPECT_EQ(out.ch[1], std::vector<float>(in.Size(), 0.0f));
    for (float f : out.ch[0])
        ASSERT_TRUE(std::isfinite(f));
}

TEST_P(FxChild, SampleRateReachesTheChild)
{
    std::unique_ptr<CFilter> p(dynamic_cast<CFilter*>(m_pProto->Clone()));
    // The rate is set before ActivatePreset and StartProcess, so the reference runs at 96 kHz. The
    // composite must pass its own rate on to the child to match it.
    p->SetSampleRate(96000);
    p->ActivatePreset();
    p->StartProcess();
    Stereo ref = vttest::Run(*p, m_In, kBlock);

    CFilterWrap wrap;
    wrap.InstallFilter(m_pProto.get(), false, 0);
    wrap.SetSampleRate(96000);
    ExpectSame(vttest::Run(wrap, m_In, kBlock), ref);
}

TEST_P(FxChild, ProcessingAllocatesNothing)
{
    CFilterWrap wrap;
    wrap.InstallFilter(m_pProto.get(), false, 0);
    Stereo io = m_In;
    // The first block runs outside the counting scope, so allocations made on first use are not
    // counted. The loop then counts 10 blocks, at frames 512 through 5120; the next start, 5632,
    // would pass 6000.
    wrap.ProcessBlock(io.At(0), io.At(0), 512, false);
    vttest::CAllocationScope scope;
    for (uint32_t t = 512; t + 512 <= io.Size(); t += 512)
        wrap.ProcessBlock(io.At(t), io.At(t), 512, false);
    EXPECT_EQ(scope.Count(), 0u);
}

TEST_P(FxChild, ParameterChangesWhileProcessing)
{
    CFilterWrap wrap;
    CFilter* pChild = wrap.InstallFilter(m_pProto.get(), false, 0);
    ASSERT_NE(pChild, nullptr);
    std::atomic<bool> bDone{false};
    // Every parameter swept over its range from another thread: lines resize under the region.
    std::thread changer([&] {
        for (int n = 0; !bDone; ++n)
        {
            // The index cycles through every parameter. The value is (n*37)%101/100, so n=3 gives
            // 111%101=10, which is 0.10. Everything stays within [0, 1].
            int32_t i = n % pChild->GetParameterCount();
            pChild->SetParameter(i, static_cast<float>((n * 37) % 101) / 100.0f);
            char sz[80];
            pChild->GetParameterDisplay(i, sz);
        }
    });
    Stereo io = m_In;
    // Ten passes of 11 in-place blocks each, so every pass processes the output of the one before.
    for (int k = 0; k < 10; ++k)
        for (uint32_t t = 0; t + 512 <= io.Size(); t += 512)
            wrap.ProcessBlock(io.At(t), io.At(t), 512, false);
    bDone = true;
    changer.join();
    for (int c = 0; c < 2; ++c)
        for (float f : io.ch[c])
            ASSERT_TRUE(std::isfinite(f));
}

// The name generator uses pszName, so each instance is named after its row, for example Delay.
INSTANTIATE_TEST_SUITE_P(DelayEchoChorusCompander, FxChild, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SFxCase>& info) { return std::string(info.param.pszName); });

TEST(FxChildTempo, DJEchoFollowsTheCompositesTempoReference)
{
    // dTempo is declared before wrap, so it lives as long as the composite that holds a pointer to
    // it.
    double dTempo = 90.0;
    CDJEcho proto;
    proto.SetParameter(0, 0.25f);
    CFilterWrap wrap;
    CDJEcho* pChild = dynamic_cast<CDJEcho*>(wrap.InstallFilter(&proto, false, 0));
    ASSERT_NE(pChild, nullptr);
    // 0.5 s at 48000 frames per second is 24000 frames; the line holds one frame more.
    EXPECT_EQ(pChild->GetUnit(0).GetDelayLine(0).GetLength(), 24001u);  // 0.5 s without a tempo
    wrap.SetTempoReference(&dTempo);
    Stereo io = Stereo::Signal(64);
    // The new tempo is only checked after a block has been processed. At 90 per minute one beat is
    // 60/90 s, and 0.667 s times 48000 is 32000, plus the one extra frame.
    wrap.ProcessBlock(io.At(0), io.At(0), 64, false);
    EXPECT_EQ(pChild->GetUnit(0).GetDelayLine(0).GetLength(), 32001u);  // one beat at 90
}

}
