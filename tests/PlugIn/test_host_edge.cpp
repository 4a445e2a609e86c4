// The host edge through the three formats, as their hosts reach them: the VST 2.4 plug-in through
// its record's entries (and its object's operations, as a dispatcher of another build of the SDK
// base hands them on unchecked), the Audio Unit through the component's selectors, the AudioSuite
// process through its rendering and the record it lends. The same hostile values leave the same
// effect state in all of them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AudioSuite/AudioSuiteHost/NoUIProcess.h"
#include "AudioUnits/AUHost/VTBaseUnit.h"
#include "AudioUnits/au_test_util.h"
#include "PlugIn/edge_probe.h"
#include "tools/vthost/AuDriver.h"
#include "tools/vthost/VstHost.h"

namespace
{

using vthost::CAuDriver;
using vttest::CEdgeStereoProbe;

// Values a host may pass that no control range allows.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Type, subtype and manufacturer the driver opens the unit with. The subtype is the same code the
// probe sets as its unique id.
constexpr ComponentDescription kDesc = {kAudioUnitType_Effect, static_cast<OSType>(VTFourCC("vtep")),
                                        static_cast<OSType>(VTFourCC("Vtrl")), 0, 0};

// Where every format starts: 48000 Hz, blocks of 1024 frames, program 1 ("Loud").
constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 1024;
constexpr int32_t kProgram = 1;
// The "Loud" preset's two values as the probe defines them.
constexpr float kLoudGain = 0.5f, kLoudAmount = 0.9f;

// Builds the text the probe shows for its state, in the same format, so results compare as exact
// strings. %.9g prints a float's exact value, for example 0.9f as 0.899999976 and 0.5 as 0.5.
std::string StateText(unsigned rate, unsigned block, float v0, float v1)
{
    char sz[128];
    std::snprintf(sz, sizeof sz, "%u Hz, %u frames, %.9g, %.9g", rate, block, static_cast<double>(v0),
                  static_cast<double>(v1));
    return sz;
}

// One format as its host reaches it, set up at the start state.
class CFormat
{
public:
    virtual ~CFormat() = default;
    // Each call uses the format's own route. Hostile values are passed on as they are, and State
    // shows what reached the effect.
    virtual void SetParameter(int32_t lIndex, float fValue) = 0;
    virtual void SetProgram(int32_t lProgram) = 0;
    virtual void SetSampleRate(double dRate) = 0;
    virtual void SetBlockSize(int64_t lFrames) = 0;
    // The probe's state, through the format's own text query.
    virtual std::string State() = 0;
};

// A record's dispatcher, the way a VST host calls it.
intptr_t Dispatch(AEffect* e, int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0)
{
    // Forwards to the record's dispatcher, with the arguments an operation does not use left at
    // zero.
    return e->dispatcher(e, op, index, value, ptr, opt);
}

std::string DisplayThroughRecord(AEffect* e)
{
    // Zero-filled, so a query that writes nothing still reads as an empty string.
    char sz[256] = {};
    Dispatch(e, effGetParamDisplay, CEdgeProbe::kState, 0, sz);
    return sz;
}

// The VST 2.4 plug-in of the probe, loaded from its bundle.
class CVstEntries : public CFormat
{
public:
    // Creates a plug-in instance from the shared module and sets the start state in order: rate,
    // block size, program.
    explicit CVstEntries(const std::shared_ptr<vthost::CVstModule>& pModule)
    {
        std::string error;
        m_pPlugin = vthost::CVstPlugin::Create(pModule, {}, &error);
        EXPECT_TRUE(m_pPlugin) << error;
        m_pEffect = m_pPlugin->Record();
        // The rate travels in the float argument, the block size in the integer one.
        Dispatch(m_pEffect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
        Dispatch(m_pEffect, effSetBlockSize, 0, kBlock);
        Dispatch(m_pEffect, effSetProgram, 0, kProgram);
    }
    void SetParameter(int32_t lIndex, float fValue) override { m_pEffect->setParameter(m_pEffect, lIndex, fValue); }
    void SetProgram(int32_t lProgram) override { Dispatch(m_pEffect, effSetProgram, 0, lProgram); }
    void SetSampleRate(double dRate) override
    {
        Dispatch(m_pEffect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(dRate));
    }
    void SetBlockSize(int64_t lFrames) override { Dispatch(m_pEffect, effSetBlockSize, 0, static_cast<intptr_t>(lFrames)); }
    std::string State() override { return DisplayThroughRecord(m_pEffect); }

protected:
    std::unique_ptr<vthost::CVstPlugin> m_pPlugin;
    AEffect* m_pEffect = nullptr;
};

// The same plug-in's operations called as they are: what a dispatcher that checks nothing passes on.
class CVstObject : public CVstEntries
{
public:
    using CVstEntries::CVstEntries;
    // Bypasses the dispatcher and calls the effect object's methods with the raw values, so the
    // object itself must refuse what the record route would.
    void SetParameter(int32_t lIndex, float fValue) override { Object()->setParameter(lIndex, fValue); }
    void SetProgram(int32_t lProgram) override { Object()->setProgram(lProgram); }
    void SetSampleRate(double dRate) override { Object()->setSampleRate(static_cast<float>(dRate)); }
    // Narrowed to 32 bits; -1 stays -1.
    void SetBlockSize(int64_t lFrames) override { Object()->setBlockSize(static_cast<int32_t>(lFrames)); }

private:
    AudioEffect* Object() { return AudioEffect::fromAeffect(m_pEffect); }
};

// The probe's Audio Unit, through its component entry.
class CAudioUnit : public CFormat
{
public:
    CAudioUnit()
    {
        // Opens the probe's unit through its entry template, then sets stereo at 48000 Hz, the
        // slice size, initialisation and program 1.
        EXPECT_EQ(m_host.Open(&VTUnitEntry<VTBaseUnit<CEdgeProbe>>, kDesc), noErr);
        EXPECT_EQ(m_host.SetFormat(kRate, 2), noErr);
        EXPECT_EQ(m_host.SetMaxFramesPerSlice(kBlock), noErr);
        EXPECT_EQ(m_host.Initialize(), noErr);
        EXPECT_EQ(m_host.SetPresentPreset(kProgram), noErr);
    }
    ~CAudioUnit() override { m_host.Close(); }
    void SetParameter(int32_t lIndex, float fValue) override
    {
        m_host.SetParameter(static_cast<AudioUnitParameterID>(lIndex), fValue);
    }
    void SetProgram(int32_t lProgram) override { m_host.SetPresentPreset(lProgram); }
    // A host changes the format while the unit is not initialised.
    void SetSampleRate(double dRate) override
    {
        m_host.Uninitialize();
        // The result is not checked because hostile rates may be refused. Initialize must succeed
        // either way.
        m_host.SetFormat(dRate, 2);
        EXPECT_EQ(m_host.Initialize(), noErr);
    }
    void SetBlockSize(int64_t lFrames) override
    {
        m_host.Uninitialize();
        // The unsigned cast turns -1 into 4294967295.
        m_host.SetMaxFramesPerSlice(static_cast<uint32_t>(lFrames));
        EXPECT_EQ(m_host.Initialize(), noErr);
    }
    std::string State() override
    {
        std::string text;
        // Reads the display text of the state control through the unit's own string query.
        EXPECT_EQ(m_host.ValueString(CEdgeProbe::kState, nullptr, text), noErr);
        return text;
    }

private:
    CAuDriver m_host;
};

// The probe's AudioSuite process: rendering carries the rate, the lent record the rest.
class CAudioSuite : public CFormat
{
public:
    CAudioSuite() : m_process(new CEdgeProbe)
    {
        EXPECT_EQ(m_process.Initialize(), kASNoErr);
        // The effect record the process lends. Block size and program go through it.
        m_pRecord = static_cast<AEffect*>(m_process.QueryPlugInInterface(kVTEffectRecordInterface));
        EXPECT_TRUE(m_pRecord);
        // The process has no rate call; a render of connections at the given rate is what carries
        // it to the effect.
        Render(kRate);
        Dispatch(m_pRecord, effSetBlockSize, 0, kBlock);
        Dispatch(m_pRecord, effSetProgram, 0, kProgram);
    }
    void SetParameter(int32_t lIndex, float fValue) override { m_pRecord->setParameter(m_pRecord, lIndex, fValue); }
    void SetProgram(int32_t lProgram) override { Dispatch(m_pRecord, effSetProgram, 0, lProgram); }
    void SetSampleRate(double dRate) override { Render(dRate); }
    void SetBlockSize(int64_t lFrames) override { Dispatch(m_pRecord, effSetBlockSize, 0, static_cast<intptr_t>(lFrames)); }
    std::string State() override { return DisplayThroughRecord(m_pRecord); }

private:
    void Render(double dRate)
    {
        // 64 frames at 0.25 in, and a render that must report all 64 frames done.
        std::vector<float> in(64, 0.25f), out(64);
        ASSERT_EQ(m_process.ConnectInput(0, ASConnection{in.data(), 64, 64, static_cast<float>(dRate)}), kASNoErr);
        ASSERT_EQ(m_process.ConnectOutput(0, ASConnection{out.data(), 64, 0, static_cast<float>(dRate)}), kASNoErr);
        EXPECT_EQ(m_process.RenderAudio(false), 64);
    }

    CNoUIProcessAS m_process;
    AEffect* m_pRecord = nullptr;
};

std::shared_ptr<vthost::CVstModule> ProbeModule()
{
    std::string error;
    // Finds the executable inside the built probe bundle, then loads it as a module.
    const std::string exe = vthost::BundleExecutable(VT_EDGE_PROBE_VST, &error);
    EXPECT_FALSE(exe.empty()) << error;
    std::shared_ptr<vthost::CVstModule> pModule = vthost::CVstModule::Load(exe, vthost::CVstModule::kLocal, &error);
    EXPECT_TRUE(pModule) << error;
    return pModule;
}

struct SFormatMaker
{
    const char* pszName;
    std::function<std::unique_ptr<CFormat>()> make;
};

std::vector<SFormatMaker> Formats()
{
    // Loaded once on first use and shared by every VST instance in both tests.
    static const std::shared_ptr<vthost::CVstModule> s_pModule = ProbeModule();
    return {
        {"VST 2.4 record", [] { return std::make_unique<CVstEntries>(s_pModule); }},
        {"VST 2.4 object", [] { return std::make_unique<CVstObject>(s_pModule); }},
        {"Audio Unit", [] { return std::make_unique<CAudioUnit>(); }},
        {"AudioSuite", [] { return std::make_unique<CAudioSuite>(); }},
    };
}

TEST(HostEdge, HostileValuesLeaveTheSameEffectStateInEveryFormat)
{
    // One hostile value per case, with the gain expected afterwards.
    struct Case
    {
        const char* pszWhat;
        std::function<void(CFormat&)> apply;
        // NaN is ignored and leaves 0.5. inf and 7 clamp to 1. -inf and -1 clamp to 0.
        float fGain;  // the gain afterwards; everything else stays as it was
    } cases[] = {
        {"value NaN", [](CFormat& f) { f.SetParameter(0, kNaN); }, kLoudGain},
        {"value inf", [](CFormat& f) { f.SetParameter(0, kInf); }, 1.0f},
        {"value -inf", [](CFormat& f) { f.SetParameter(0, -kInf); }, 0.0f},
        {"value -1", [](CFormat& f) { f.SetParameter(0, -1.0f); }, 0.0f},
        {"value 7", [](CFormat& f) { f.SetParameter(0, 7.0f); }, 1.0f},
        {"program -1", [](CFormat& f) { f.SetProgram(-1); }, kLoudGain},
        {"program 3, the count", [](CFormat& f) { f.SetProgram(3); }, kLoudGain},
        {"program 7", [](CFormat& f) { f.SetProgram(7); }, kLoudGain},
        {"rate 0", [](CFormat& f) { f.SetSampleRate(0.0); }, kLoudGain},
        {"rate -5", [](CFormat& f) { f.SetSampleRate(-5.0); }, kLoudGain},
        {"rate NaN", [](CFormat& f) { f.SetSampleRate(std::nan("")); }, kLoudGain},
        {"rate 1e30", [](CFormat& f) { f.SetSampleRate(1e30); }, kLoudGain},
        {"rate just above the highest", [](CFormat& f) { f.SetSampleRate(kVTMaxSampleRate + 1.0); }, kLoudGain},
        {"block 0", [](CFormat& f) { f.SetBlockSize(0); }, kLoudGain},
        {"block -1", [](CFormat& f) { f.SetBlockSize(-1); }, kLoudGain},
    };
    // The start state: 48000 Hz, 1024 frames, gain 0.5, amount 0.9f.
    const std::string start = StateText(48000, kBlock, kLoudGain, kLoudAmount);
    for (const SFormatMaker& format : Formats())
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(format.pszName) + ", " + c.pszWhat);
            // A fresh instance for each case, so a value one case leaves behind cannot change the
            // next.
            std::unique_ptr<CFormat> f = format.make();
            ASSERT_EQ(f->State(), start);
            c.apply(*f);
            EXPECT_EQ(f->State(), StateText(48000, kBlock, c.fGain, kLoudAmount));
        }
}

TEST(HostEdge, TheHighestRateReachesTheEffectInEveryFormatAndOneAboveIsRefused)
{
    const std::string highest = StateText(kVTMaxSampleRate, kBlock, kLoudGain, kLoudAmount);
    for (const SFormatMaker& format : Formats())
    {
        SCOPED_TRACE(format.pszName);
        std::unique_ptr<CFormat> f = format.make();
        // The probe's text truncates the rate to whole hertz, so a rate half a hertz above the
        // highest, if taken, reads as the highest.
        f->SetSampleRate(kVTMaxSampleRate + 0.5);
        EXPECT_EQ(f->State(), highest);
        // One full hertz above must be refused, leaving the rate at the highest.
        f->SetSampleRate(kVTMaxSampleRate + 1.0);
        EXPECT_EQ(f->State(), highest);
    }
}

// ---- a mono host on a stereo-only effect ------------------------------------------------------------

std::vector<float> Signal(size_t n)
{
    // A fixed mix of two sines whose amplitudes sum to at most 0.75.
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = 0.5f * std::sin(0.07f * static_cast<float>(i)) + 0.25f * std::sin(1.3f * static_cast<float>(i));
    return v;
}

// What the effect gives on its first channel with a copy of the input on its second.
std::vector<float> Direct(const std::vector<float>& in)
{
    // The reference: the effect run directly with its second channel given separate buffers and a
    // copy of the input, returning the first output channel.
    CEdgeStereoProbe effect;
    effect.SetPreset(kProgram);
    effect.SetSampleRate(48000);
    effect.Reset();
    std::vector<float> copy = in, out(in.size()), dropped(in.size());
    float* apIn[2] = {const_cast<float*>(in.data()), copy.data()};
    float* apOut[2] = {out.data(), dropped.data()};
    effect.ProcessBlock(apIn, apOut, static_cast<uint32_t>(in.size()), false);
    return out;
}

void ExpectASecondChannelOfItsOwn(const CEdgeStereoProbe& effect, const std::vector<float>& in)
{
    // The effect saw two channels, a second input and output apart from the first channel's
    // buffers, and a second input equal to the mono signal.
    EXPECT_EQ(effect.m_dwChannels, 2u);
    EXPECT_TRUE(effect.m_bSecondInputOfItsOwn);
    EXPECT_TRUE(effect.m_bSecondOutputOfItsOwn);
    EXPECT_EQ(effect.m_SecondInput, in);
}

TEST(HostEdge, AMonoHostFeedsAStereoOnlyEffectASecondChannelOfItsOwnInEveryFormat)
{
    const std::vector<float> in = Signal(700);
    {
        SCOPED_TRACE("Audio Unit");
        CAuDriver host;
        ASSERT_EQ(host.Open(&VTUnitEntry<VTBaseUnit<CEdgeStereoProbe>>, kDesc), noErr);
        // One channel, so the unit must make up the second channel itself.
        ASSERT_EQ(host.SetFormat(kRate, 1), noErr);
        ASSERT_EQ(host.SetMaxFramesPerSlice(700), noErr);
        ASSERT_EQ(host.Initialize(), noErr);
        // Told at once the count its blocks will have.
        EXPECT_EQ(vttest::UnitOf(host)->GetEffect()->GetChannels(), 2u);
        ASSERT_EQ(host.SetPresentPreset(kProgram), noErr);
        // The unit's only output channel must equal the reference's first channel, sample for
        // sample.
        EXPECT_EQ(vttest::RenderUnit(host, {in}, 700)[0], Direct(in));
        ExpectASecondChannelOfItsOwn(*static_cast<CEdgeStereoProbe*>(vttest::UnitOf(host)->GetEffect()), in);
        host.Close();
    }
    // Runs once with separate buffers and once with the output written over the input.
    for (bool bInPlace : {false, true})
    {
        SCOPED_TRACE(bInPlace ? "AudioSuite, in place" : "AudioSuite");
        auto* pEffect = new CEdgeStereoProbe;
        CNoUIProcessAS process(pEffect);
        // The process is told of one channel, while the effect is expected to report two right
        // after Initialize.
        ASSERT_EQ(process.SetNumChannels(1), kASNoErr);
        ASSERT_EQ(process.Initialize(), kASNoErr);
        EXPECT_EQ(pEffect->GetChannels(), 2u);
        process.GetAdaptor()->setProgram(kProgram);
        std::vector<float> io = in, out(in.size());
        float* pOut = bInPlace ? io.data() : out.data();
        ASSERT_EQ(process.ConnectInput(0, ASConnection{io.data(), 700, 700, 48000.0f}), kASNoErr);
        ASSERT_EQ(process.ConnectOutput(0, ASConnection{pOut, 700, 0, 48000.0f}), kASNoErr);
        ASSERT_EQ(process.RenderAudio(false), 700);
        EXPECT_EQ(std::vector<float>(pOut, pOut + 700), Direct(in));
        ExpectASecondChannelOfItsOwn(*pEffect, in);
    }
}

// ---- what the edge prepares --------------------------------------------------------------------------

TEST(HostEdge, ABlockSizeBeyondWhatAHostProcessesAtOncePreparesNoMoreAndLongerBlocksStillRun)
{
    CEdgeProbe effect;
    CHostEdge edge(&effect);
    ASSERT_TRUE(edge.SetBlockSize(4096));
    EXPECT_EQ(effect.GetBlockSize(), 4096u);
    // Ten million is above kMaxPreparedFrames, so the effect is prepared for only that many.
    ASSERT_TRUE(edge.SetBlockSize(10000000));
    EXPECT_EQ(effect.GetBlockSize(), CHostEdge::kMaxPreparedFrames);

    // "Unity": a gain of 1.
    ASSERT_TRUE(edge.SetProgram(0));
    // 1000 frames more than prepared. Both outputs start at 9, so any frame left unwritten would
    // fail the comparison.
    const uint32_t n = CHostEdge::kMaxPreparedFrames + 1000;
    std::vector<float> in(n, 0.5f), left(n, 9.0f), right(n, 9.0f);
    float* apIn[2] = {in.data(), in.data()};
    float* apOut[2] = {left.data(), right.data()};
    ASSERT_TRUE(edge.Process(apIn, apOut, 2, n, false));
    EXPECT_EQ(left, in);
    EXPECT_EQ(right, in);
}

// ---- what a render waits for ------------------------------------------------------------------------

// A child whose text the test forms.
class CTextHook : public vttest::CScaleFilter
{
public:
    // Clone and Create return this class, so copies of the child keep calling the hook.
    IObject* Clone() override { return VTCloneFilter(this); }
    IObject* Create() override { return new (std::nothrow) CTextHook; }
    void GetParameterDisplay(int32_t, char* psz) override { s_Form(psz); }
    // One hook shared by every instance. The test sets it before the text query and clears it
    // afterwards.
    inline static std::function<void(char*)> s_Form;
};

// One control, shown by the child's own text.
class CHookedEffect : public CFilterWrap
{
public:
    CHookedEffect()
    {
        CTextHook hook;
        InstallFilter(&hook, true, 0);
    }
};

TEST(HostEdge, AParameterTextIsFormedOutsideTheRegionARenderWaitsFor)
{
    CHookedEffect effect;
    CHostEdge edge(&effect);
    std::vector<float> left(64, 0.5f), right(64, 0.5f);
    float* apIO[2] = {left.data(), right.data()};
    // While the text is formed, a render on another thread gets through. The render outlives the
    // text when it cannot: it ends once the region is left.
    std::future<bool> render;
    // From inside the text query, starts a render on another thread and waits up to 10 s. If the
    // query held the region Process waits for, the wait would time out and the text would say so.
    CTextHook::s_Form = [&](char* psz) {
        render = std::async(std::launch::async, [&] { return edge.Process(apIO, apIO, 2, 64, false); });
        const bool bRendered = render.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        VTCopyText(psz, bRendered ? "rendered" : "the render waited", kVTMaxDisplayChars);
    };
    char szText[kVTMaxDisplayChars + 1] = {};
    edge.ParameterDisplay(0, szText, sizeof szText);
    // Cleared so no later call runs the hook with references into this test's stack.
    CTextHook::s_Form = nullptr;
    // get waits for the render even if it outlived the wait, then checks that Process succeeded.
    EXPECT_TRUE(render.get());
    EXPECT_STREQ(szText, "rendered");
}

}

