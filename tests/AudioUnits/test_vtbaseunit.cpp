// The Audio Unit wrapper around a small test effect, driven through its component entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "AudioUnits/AUHost/VTBaseUnit.h"
#include "AudioUnits/test_au_effect.h"
#include "AudioUnits/au_test_util.h"
#include "tools/vthost/AuDriver.h"
#include "support/alloc_counter.h"

namespace
{

using vthost::CAuDriver;
using vttest::CAUStereoOnlyEffect;
using vttest::CAUTestEffect;
using vttest::Noise;
using vttest::RenderUnit;
using vttest::UnitOf;

// The description every test opens with. The entry routine, not this value, decides which unit is
// built.
constexpr ComponentDescription kDesc = {kAudioUnitType_Effect, static_cast<OSType>(VTFourCC("vttg")),
                                        static_cast<OSType>(VTFourCC("Vtrl")), 0, 0};

// static_cast does no check, so T must be the same class given to Open<T> for this host.
template <class T>
T* EffectOf(CAuDriver& host)
{
    return static_cast<T*>(UnitOf(host)->GetEffect());
}

// Counts effect objects and Core Foundation objects and checks both return to their start.
class AUWrapper : public testing::Test
{
protected:
    // Baselines for the leak checks in TearDown. This fixture installs no random hook.
    void SetUp() override
    {
        m_lStartFilters = CFilter::m_slAllocated.load();
        m_lStartCF = VTCFGetLiveObjectCount();
    }
    // Both hosts are closed first, so units a test leaves open are released before their counts
    // are compared.
    void TearDown() override
    {
        for (CAuDriver& h : m_Hosts)
            h.Close();
        EXPECT_EQ(CFilter::m_slAllocated.load(), m_lStartFilters);
        EXPECT_EQ(VTCFGetLiveObjectCount(), m_lStartCF);
    }
    // Builds the entry for VTBaseUnit<T>. Without an explicit T it wraps CAUTestEffect.
    template <class T = CAUTestEffect>
    CAuDriver& Open(int i = 0)
    {
        EXPECT_EQ(m_Hosts[i].Open(&VTUnitEntry<VTBaseUnit<T>>, kDesc), noErr);
        return m_Hosts[i];
    }
    // Sets the format and largest slice, then initialises. Its defaults of 48000 Hz and 1156
    // frames match the set-up RunDirectly gives the reference effect.
    static void Ready(CAuDriver& host, uint32_t channels, double rate = 48000.0, uint32_t maxFrames = 1156)
    {
        ASSERT_EQ(host.SetFormat(rate, channels), noErr);
        ASSERT_EQ(host.SetMaxFramesPerSlice(maxFrames), noErr);
        ASSERT_EQ(host.Initialize(), noErr);
    }
    CAuDriver m_Hosts[2];
    int32_t m_lStartFilters = 0;
    CFIndex m_lStartCF = 0;
};

// ---- what a fresh unit publishes --------------------------------------------------------------------

TEST_F(AUWrapper, PublishesOneGlobalParameterPerControlWithPresetZerosValues)
{
    CAuDriver& host = Open();
    ASSERT_EQ(host.ParameterList(), (std::vector<AudioUnitParameterID>{0, 1}));
    struct Expect
    {
        const char* name;
        const char* unit;
        float value;
    };
    // The expected values are preset 0's, the preset named "Unity".
    const Expect expect[] = {{"Gain", "x", 0.25f}, {"Amount", "%", 0.5f}};
    for (AudioUnitParameterID id = 0; id < 2; ++id)
    {
        vthost::AuParamInfo info;
        ASSERT_EQ(host.ParameterInfo(id, info), noErr);
        EXPECT_EQ(info.name, expect[id].name);
        EXPECT_EQ(info.cfName, expect[id].name);
        EXPECT_EQ(info.unitName, expect[id].unit);
        EXPECT_EQ(info.unit, kAudioUnitParameterUnit_CustomUnit);
        EXPECT_EQ(info.minValue, 0.0f);
        EXPECT_EQ(info.maxValue, 1.0f);
        EXPECT_EQ(info.defaultValue, expect[id].value);
        // These exact flags, with no others: a released Core Foundation name, read and write
        // access, and value strings.
        EXPECT_EQ(info.flags, kAudioUnitParameterFlag_HasCFNameString | kAudioUnitParameterFlag_CFNameRelease |
                                  kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable |
                                  kAudioUnitParameterFlag_ValuesHaveStrings);
        float v = -1.0f;
        ASSERT_EQ(host.GetParameter(id, v), noErr);
        EXPECT_EQ(v, expect[id].value);
    }
    vthost::AuPresetInfo preset;
    ASSERT_EQ(host.PresentPreset(preset), noErr);
    EXPECT_EQ(preset.number, 0);
    EXPECT_EQ(preset.name, "Unity");
    std::vector<vthost::AuPresetInfo> presets;
    ASSERT_EQ(host.FactoryPresets(presets), noErr);
    // Three factory presets, numbered by position, so the last one is number 2, "Quiet".
    ASSERT_EQ(presets.size(), 3u);
    EXPECT_EQ(presets[2].number, 2);
    EXPECT_EQ(presets[2].name, "Quiet");
}

TEST_F(AUWrapper, FixedFacts)
{
    CAuDriver& host = Open();
    vttest::ExpectVersionLatencyAndTail(host);
    AUChannelInfo channels[2] = {};
    uint32_t size = sizeof channels;
    // Two channel configurations, one-in/one-out and two-in/two-out, filling the whole buffer
    // given.
    ASSERT_EQ(host.GetProperty(kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, channels, &size), noErr);
    EXPECT_EQ(size, sizeof channels);
    EXPECT_EQ(channels[0].inChannels, 1);
    EXPECT_EQ(channels[0].outChannels, 1);
    EXPECT_EQ(channels[1].inChannels, 2);
    EXPECT_EQ(channels[1].outChannels, 2);
    // Asked with no array, the unit returns only how many configurations it has.
    EXPECT_EQ(UnitOf(host)->SupportedNumChannels(nullptr), 2u);
}

TEST_F(AUWrapper, ParameterInfoOutOfRangeOrScopeIsRefused)
{
    CAuDriver& host = Open();
    vthost::AuParamInfo info;
    testing::internal::CaptureStdout();
    // ID 2 is one past the test effect's two parameters.
    EXPECT_EQ(host.ParameterInfo(2, info), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: filter parameter id out of range!\n");
    // Parameter 0 exists but is asked for in the input scope, so it is refused. The last line
    // shows ID 1 in the global scope is accepted.
    EXPECT_EQ(host.ParameterInfo(0, info, kAudioUnitScope_Input), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(host.ParameterInfo(1, info), noErr);
}

// ---- value strings --------------------------------------------------------------------------------

TEST_F(AUWrapper, ValueStringsFormatGivenValuesHeldToTheRange)
{
    CAuDriver& host = Open();
    struct Case
    {
        AudioUnitParameterID id;
        float value;
        const char* text;
    };
    // Parameter 0 shows four times its value to two decimals, and parameter 1 shows a whole
    // percent. Values outside 0 to 1 are held to the range first: 2.0 becomes 1, giving "4.00",
    // and -1 becomes 0, giving "0.00".
    const Case cases[] = {
        {0, 0.5f, "2.00"}, {0, 0.1f, "0.40"}, {0, 2.0f, "4.00"}, {0, -1.0f, "0.00"},
        {1, 0.29f, "29"},  {1, 1.0f, "100"},  {1, 0.0f, "0"},
    };
    for (const Case& c : cases)
    {
        std::string text;
        ASSERT_EQ(host.ValueString(c.id, &c.value, text), noErr);
        EXPECT_EQ(text, c.text) << "parameter " << c.id << " at " << c.value;
    }
    std::string text;
    // A null value pointer formats the current value instead: 0.25 × 4 gives "1.00".
    ASSERT_EQ(host.ValueString(0, nullptr, text), noErr);
    EXPECT_EQ(text, "1.00") << "the current value";
    const float v = 0.5f;
    EXPECT_EQ(host.ValueString(2, &v, text), kAudioUnitErr_InvalidParameter);
    // NaN is no value, here as in SetParameter: it has no text.
    const float nan = std::nanf("");
    EXPECT_EQ(host.ValueString(0, &nan, text), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(host.SetParameter(0, nan), kAudioUnitErr_InvalidParameter);
    float now = 0.0f;
    // The refused NaN left both the unit's value and the effect's value at preset 0's 0.25.
    ASSERT_EQ(host.GetParameter(0, now), noErr);
    EXPECT_EQ(now, 0.25f);
    EXPECT_EQ(EffectOf<CAUTestEffect>(host)->GetParameter(0), 0.25f);
}

TEST_F(AUWrapper, ValueStringQueriesChangeNothingHeard)
{
    // Two units set up alike. Only the first is asked for a value string before each of the 16
    // slices, and their outputs must match exactly.
    CAuDriver& probed = Open(0);
    CAuDriver& quiet = Open(1);
    Ready(probed, 2);
    Ready(quiet, 2);
    const std::vector<float> x = Noise(4096, 7);
    std::vector<float> a(4096), b(4096);
    for (size_t done = 0; done < x.size(); done += 256)
    {
        const float* in[] = {x.data() + done, x.data() + done};
        float* outA[] = {a.data() + done, a.data() + done};
        float* outB[] = {b.data() + done, b.data() + done};
        std::string text;
        const float probe = 0.9f;
        ASSERT_EQ(probed.ValueString(0, &probe, text), noErr);
        ASSERT_EQ(probed.Render(in, outA, 2, 256), noErr);
        ASSERT_EQ(quiet.Render(in, outB, 2, 256), noErr);
    }
    EXPECT_EQ(a, b);
}

TEST_F(AUWrapper, ValueStringQueriesFromAnotherThreadChangeNothingHeard)
{
    CAuDriver& probed = Open(0);
    CAuDriver& quiet = Open(1);
    Ready(probed, 1);
    Ready(quiet, 1);
    std::atomic<bool> bStop{false};
    // The prober keeps asking for the text of the maximum value until it is stopped, running
    // alongside the renders below.
    std::thread prober([&] {
        const float probe = 1.0f;
        std::string text;
        while (!bStop.load())
            probed.ValueString(0, &probe, text);
    });
    // A constant input of 1.0 makes any change in the applied gain show up in the output.
    const std::vector<float> x(64, 1.0f);
    std::vector<float> a(64), b(64);
    const float* in[] = {x.data()};
    float* outA[] = {a.data()};
    float* outB[] = {b.data()};
    bool bSame = true;
    // Stops at the first slice where the two outputs differ.
    for (int i = 0; i < 2000 && bSame; ++i)
    {
        ASSERT_EQ(probed.Render(in, outA, 1, 64), noErr);
        ASSERT_EQ(quiet.Render(in, outB, 1, 64), noErr);
        bSame = a == b;
    }
    bStop = true;
    // The prober is joined before the result is checked and before TearDown closes the hosts.
    prober.join();
    EXPECT_TRUE(bSame) << "a block was processed with the probed value";
}

// ---- parameters and presets -------------------------------------------------------------------------

TEST_F(AUWrapper, GlobalParametersReachTheEffectHeldToTheRange)
{
    CAuDriver& host = Open();
    CAUTestEffect* effect = EffectOf<CAUTestEffect>(host);
    struct Case
    {
        float set;
        float held;
    };
    // Values inside the range pass through unchanged. 1.5 is held to 1 and -0.25 to 0, on the unit
    // and in the effect alike.
    for (const Case& c : {Case{0.75f, 0.75f}, Case{1.5f, 1.0f}, Case{-0.25f, 0.0f}})
    {
        ASSERT_EQ(host.SetParameter(0, c.set), noErr);
        float v = -1.0f;
        ASSERT_EQ(host.GetParameter(0, v), noErr);
        EXPECT_EQ(v, c.held);
        EXPECT_EQ(effect->GetParameter(0), c.held);
    }
    EXPECT_EQ(host.SetParameter(0, std::nanf("")), kAudioUnitErr_InvalidParameter);
    // The refused NaN leaves the 0 held from the last case.
    EXPECT_EQ(effect->GetParameter(0), 0.0f);
}

TEST_F(AUWrapper, ParametersOnOtherScopesChangeNothingInTheEffect)
{
    CAuDriver& host = Open();
    CAUTestEffect* effect = EffectOf<CAUTestEffect>(host);
    // Input and output scopes give an invalid parameter, element 3 of the global scope gives an
    // invalid element, and ID 7 does not exist. After all of these the effect still has preset 0's
    // 0.25.
    EXPECT_EQ(host.SetParameter(0, 0.9f, kAudioUnitScope_Input, 0), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(host.SetParameter(0, 0.9f, kAudioUnitScope_Output, 0), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(host.SetParameter(0, 0.9f, kAudioUnitScope_Global, 3), kAudioUnitErr_InvalidElement);
    EXPECT_EQ(host.SetParameter(7, 0.9f), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(effect->GetParameter(0), 0.25f);
}

TEST_F(AUWrapper, FactoryPresetsSetTheEffectAndTheGlobalParameters)
{
    CAuDriver& host = Open();
    EXPECT_EQ(host.SetPresentPreset(3), kAudioUnitErr_InvalidPropertyValue);
    // Number -1 is refused through the unit's own preset call, just as number 3 is refused through
    // the property.
    EXPECT_EQ(UnitOf(host)->NewFactoryPresetSet(AUPreset{-1, nullptr}), kAudioUnitErr_InvalidPropertyValue);
    vthost::AuPresetInfo preset;
    ASSERT_EQ(host.PresentPreset(preset), noErr);
    EXPECT_EQ(preset.number, 0) << "refused presets change nothing";

    ASSERT_EQ(host.SetPresentPreset(1), noErr);
    float gain = 0.0f, amount = 0.0f;
    ASSERT_EQ(host.GetParameter(0, gain), noErr);
    ASSERT_EQ(host.GetParameter(1, amount), noErr);
    // Preset 1, "Loud", sets gain 0.5 and amount 0.9, and the gain reaches the effect as well.
    EXPECT_EQ(gain, 0.5f);
    EXPECT_EQ(amount, 0.9f);
    EXPECT_EQ(EffectOf<CAUTestEffect>(host)->GetParameter(0), 0.5f);
    ASSERT_EQ(host.PresentPreset(preset), noErr);
    EXPECT_EQ(preset.number, 1);
    EXPECT_EQ(preset.name, "Loud");
}

// ---- rendering ------------------------------------------------------------------------------------

// The reference: the effect itself, set up the way the wrapper sets it up.
std::vector<std::vector<float>> RunDirectly(const std::vector<std::vector<float>>& in, uint32_t slice, int32_t preset)
{
    // The same order of set-up that the unit's open and Initialize apply: preset, Reset, channel
    // count, then the 48000 Hz rate and 1156-frame block from Ready's defaults.
    CAUTestEffect effect;
    effect.SetPreset(preset);
    effect.Reset();
    effect.SetChannels(static_cast<uint32_t>(in.size()));
    effect.SetSampleRate(48000);
    effect.SetBlockSize(1156);
    return vttest::RenderDirect(effect, in, slice);
}

TEST_F(AUWrapper, MonoAndStereoRenderAsTheEffectDoes)
{
    for (uint32_t channels : {1u, 2u})
    {
        CAuDriver& host = Open();
        Ready(host, channels);
        // Preset 1 is chosen after Initialize, and the reference is built with preset 1 too.
        ASSERT_EQ(host.SetPresentPreset(1), noErr);
        std::vector<std::vector<float>> in;
        // Noise seeds 11 and 12 give each channel its own signal.
        for (uint32_t c = 0; c < channels; ++c)
            in.push_back(Noise(2048, 11 + c));
        EXPECT_EQ(RenderUnit(host, in, 512), RunDirectly(in, 512, 1)) << channels << " channels";
        host.Close();
    }
}

TEST_F(AUWrapper, MonoEffectRunsOnOneChannel)
{
    CAuDriver& host = Open<CAUStereoOnlyEffect>();
    // Turned off before Initialize, so the effect accepts one channel and no second channel is
    // added.
    EffectOf<CAUStereoOnlyEffect>(host)->SetOnlyStereo(false);
    Ready(host, 1);
    RenderUnit(host, {Noise(256, 3)}, 256);
    EXPECT_FALSE(EffectOf<CAUStereoOnlyEffect>(host)->m_bSecondChannel);
}

TEST_F(AUWrapper, StereoOnlyEffectFedMonoGetsASecondChannelOfItsOwn)
{
    CAuDriver& host = Open<CAUStereoOnlyEffect>();
    // A largest slice of 4096 lets the whole input be rendered in one slice.
    Ready(host, 1, 48000.0, 4096);
    const std::vector<float> x = Noise(4096, 5);
    const std::vector<std::vector<float>> out = RenderUnit(host, {x}, 4096);
    CAUStereoOnlyEffect* effect = EffectOf<CAUStereoOnlyEffect>(host);
    EXPECT_TRUE(effect->m_bSecondChannel);
    // The added second channel's output is not written over its input buffer.
    EXPECT_FALSE(effect->m_bSecondOutputIsInput);
    EXPECT_EQ(effect->m_SecondInput, x) << "the second channel reads a copy of the input";
    // The first channel equals the effect run directly on the mono input with preset 0.
    EXPECT_EQ(out, RunDirectly({x}, 4096, 0)) << "the first channel is the effect's";
}

TEST_F(AUWrapper, SilenceIsReportedAfterTheTailTime)
{
    CAuDriver& host = Open();
    Ready(host, 1, 44100.0, 512);
    std::vector<float> x(512), y(512);
    const float* in[] = {x.data()};
    float* out[] = {y.data()};
    AudioUnitRenderActionFlags flags = 0;
    // A sounding slice, so the silence count starts from zero.
    ASSERT_EQ(host.Render(in, out, 1, 512, &flags, false), noErr);
    EXPECT_FALSE(flags & kAudioUnitRenderAction_OutputIsSilence);
    // 0.5 s at 44100 Hz is 22050 frames: 44 slices of 512 still sound, the 45th is silent.
    for (int round = 0; round < 2; ++round)
    {
        for (int slice = 1; slice <= 44; ++slice)
        {
            ASSERT_EQ(host.Render(in, out, 1, 512, &flags, true), noErr);
            ASSERT_FALSE(flags & kAudioUnitRenderAction_OutputIsSilence) << "round " << round << " slice " << slice;
        }
        ASSERT_EQ(host.Render(in, out, 1, 512, &flags, true), noErr);
        EXPECT_TRUE(flags & kAudioUnitRenderAction_OutputIsSilence) << "round " << round;
        // Once reported, silence stays reported for further silent slices.
        ASSERT_EQ(host.Render(in, out, 1, 512, &flags, true), noErr);
        EXPECT_TRUE(flags & kAudioUnitRenderAction_OutputIsSilence);
        // One sounding slice starts the count again.
        ASSERT_EQ(host.Render(in, out, 1, 512, &flags, false), noErr);
        EXPECT_FALSE(flags & kAudioUnitRenderAction_OutputIsSilence);
    }
}

TEST_F(AUWrapper, RenderingAllocatesNothing)
{
    CAuDriver& host = Open<CAUTestEffect>();
    Ready(host, 2, 48000.0, 4096);
    std::vector<float> x = Noise(4096, 1), yl(4096), yr(4096);
    const float* in[] = {x.data(), x.data()};
    float* out[] = {yl.data(), yr.data()};
    // A first render happens outside the counted scope. The counted renders then use the largest
    // slice, a single frame and an uneven size.
    ASSERT_EQ(host.Render(in, out, 2, 64), noErr);
    vttest::CAllocationScope scope;
    // The allocation count comes from the scope object declared just above, and it must stay at
    // zero through these renders.
    for (uint32_t frames : {4096u, 1u, 1000u, 4096u})
        ASSERT_EQ(host.Render(in, out, 2, frames), noErr);
    EXPECT_EQ(scope.Count(), 0u);
}

// ---- saved state ----------------------------------------------------------------------------------

TEST_F(AUWrapper, RestoredStateIsHeard)
{
    CAuDriver& from = Open(0);
    CAuDriver& into = Open(1);
    Ready(from, 2);
    Ready(into, 2);
    // Preset 2 is chosen first, and then parameter 0 is changed away from that preset's value.
    ASSERT_EQ(from.SetPresentPreset(2), noErr);
    ASSERT_EQ(from.SetParameter(0, 0.8f), noErr);
    CFPropertyListRef state = nullptr;
    ASSERT_EQ(from.SaveState(state), noErr);
    ASSERT_EQ(into.RestoreState(state), noErr);
    CFRelease(state);

    float v = 0.0f;
    ASSERT_EQ(into.GetParameter(0, v), noErr);
    EXPECT_EQ(v, 0.8f);
    EXPECT_EQ(EffectOf<CAUTestEffect>(into)->GetParameter(0), 0.8f);
    // Parameter 1 still holds preset 2's amount, while parameter 0 holds the changed 0.8.
    EXPECT_EQ(EffectOf<CAUTestEffect>(into)->GetParameter(1), 0.1f);
    vthost::AuPresetInfo preset;
    ASSERT_EQ(into.PresentPreset(preset), noErr);
    // After a parameter change the restored preset has number -1 but keeps the name "Quiet".
    EXPECT_EQ(preset.number, -1);
    EXPECT_EQ(preset.name, "Quiet");
    const std::vector<std::vector<float>> in = {Noise(1024, 9), Noise(1024, 10)};
    // Neither unit has rendered before this point, so both start from the same condition.
    EXPECT_EQ(RenderUnit(into, in, 256), RenderUnit(from, in, 256));
}

// A host's autosave on one thread while another chooses factory presets: every state saved holds
// one preset's name with that preset's values, as the state saved with that preset chosen alone,
// whether it is asked for as a host does (the class-info property) or by the unit's own call.
TEST_F(AUWrapper, AStateSavedWhilePresetsAreChosenIsOnePresetsWhole)
{
    constexpr int kSaves = 4000;
    CAuDriver& host = Open();
    VTEffectUnit* unit = UnitOf(host);
    std::vector<vthost::AuPresetInfo> presets;
    ASSERT_EQ(host.FactoryPresets(presets), noErr);
    ASSERT_GE(presets.size(), 2u);
    std::vector<CFPropertyListRef> rows;
    // A reference state is saved for each preset while this is the only thread, all of them before
    // the chooser starts.
    for (const vthost::AuPresetInfo& p : presets)
    {
        ASSERT_EQ(host.SetPresentPreset(p.number), noErr);
        CFPropertyListRef row = nullptr;
        ASSERT_EQ(host.SaveState(row), noErr);
        rows.push_back(row);
    }
    ASSERT_FALSE(CFEqual(rows[0], rows[1])) << "the presets must be told apart";

    std::atomic<bool> bStop{false};
    std::atomic<int> nFailures{0};
    // Cycles through the presets until told to stop. Relaxed ordering is enough here because the
    // flag and the counter carry no other data.
    std::thread chooser([&] {
        for (size_t i = 0; !bStop.load(std::memory_order_relaxed); ++i)
            if (host.SetPresentPreset(presets[i % presets.size()].number) != noErr)
                nFailures.fetch_add(1, std::memory_order_relaxed);
    });
    int nMixed = 0;
    for (int i = 0; i < kSaves; ++i)
    {
        CFPropertyListRef state = nullptr;
        // Odd rounds save the way a host does and even rounds use the unit's own call. A save that
        // fails or returns no list counts as a failure.
        if ((i % 2 ? host.SaveState(state) : unit->SaveState(&state)) != noErr || !state)
        {
            nFailures.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        // A state equal to none of the references mixes parts of more than one preset.
        if (std::none_of(rows.begin(), rows.end(), [state](CFPropertyListRef row) { return CFEqual(row, state); }))
            ++nMixed;
        CFRelease(state);
    }
    bStop = true;
    chooser.join();
    // The reference states are released so the Core Foundation count in TearDown balances.
    for (CFPropertyListRef row : rows)
        CFRelease(row);
    EXPECT_EQ(nFailures.load(), 0);
    EXPECT_EQ(nMixed, 0) << "of " << kSaves << " states saved, these mix presets";
}

// ---- the entry ------------------------------------------------------------------------------------

template <int kWhat>
class CThrowingUnit : public VTBaseUnit<CAUTestEffect>
{
public:
    // kWhat picks what fails. 0 throws an int32_t from the constructor. 1 to 3 throw from
    // PostConstructor after the base has done its own part: int16_t, std::bad_alloc, or a string.
    // Any other value throws nothing.
    explicit CThrowingUnit(ComponentInstance ci) : VTBaseUnit<CAUTestEffect>(ci)
    {
        if (kWhat == 0)
            throw int32_t(-10875);
    }
    void PostConstructor() override
    {
        VTBaseUnit<CAUTestEffect>::PostConstructor();
        switch (kWhat)
        {
        case 1:
            throw int16_t(-43);
        case 2:
            throw std::bad_alloc();
        case 3:
            throw "anything";
        default:
            break;
        }
    }
};

TEST_F(AUWrapper, EntryTurnsWhatIsThrownIntoResultsAndLeavesNoUnit)
{
    struct Case
    {
        ComponentRoutine entry;
        OSStatus expected;
    };
    // Thrown integers become the result as they are. bad_alloc becomes memFullErr, and anything
    // else becomes -1.
    const Case cases[] = {
        {&VTUnitEntry<CThrowingUnit<0>>, -10875},
        {&VTUnitEntry<CThrowingUnit<1>>, -43},
        {&VTUnitEntry<CThrowingUnit<2>>, memFullErr},
        {&VTUnitEntry<CThrowingUnit<3>>, -1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(m_Hosts[0].Open(c.entry, kDesc), c.expected);
        EXPECT_FALSE(m_Hosts[0].IsOpen());
        // Each failed open left no unit behind, and the unit's effect was destroyed too.
        EXPECT_EQ(CFilter::m_slAllocated.load(), m_lStartFilters) << "the unit and its effect are gone";
        m_Hosts[0].Close();
    }
}

TEST_F(AUWrapper, EntryWithoutAUnitAnswersEveryRequestWithAnError)
{
    ComponentInstanceRecord record = {nullptr, nullptr};
    ComponentParameters params = {};
    for (int16_t selector : std::initializer_list<int16_t>{kAudioUnitInitializeSelect, kAudioUnitRenderSelect, kComponentCloseSelect,
                             kComponentVersionSelect, kAudioUnitGetPropertySelect})
    {
        params.what = selector;
        // A paramSize of five words, so the size is not what decides the answer. With no instance
        // storage, each of these selectors is refused.
        params.paramSize = 5 * sizeof(uintptr_t);
        EXPECT_EQ(VTUnitEntry<VTBaseUnit<CAUTestEffect>>(&params, nullptr), badComponentInstance) << selector;
    }
    EXPECT_EQ(VTUnitEntry<VTBaseUnit<CAUTestEffect>>(nullptr, nullptr), paramErr);
    params.what = kComponentOpenSelect;
    params.paramSize = 0;
    EXPECT_EQ(VTUnitEntry<VTBaseUnit<CAUTestEffect>>(&params, nullptr), paramErr) << "open without its instance";
    params.paramSize = sizeof(uintptr_t);
    // The open call carries a pointer to the record, and the entry stores the new unit in it.
    params.params[0] = PackComponentParam(&record);
    ASSERT_EQ(VTUnitEntry<VTBaseUnit<CAUTestEffect>>(&params, nullptr), noErr);
    ASSERT_NE(record.storage, nullptr);
    // An open that arrives with storage already set is refused, and the first unit stays in place.
    EXPECT_EQ(VTUnitEntry<VTBaseUnit<CAUTestEffect>>(&params, record.storage), badComponentInstance) << "opened twice";
    params.what = kComponentCloseSelect;
    // Close destroys the unit and clears the record's storage back to null.
    EXPECT_EQ(VTUnitEntry<VTBaseUnit<CAUTestEffect>>(&params, record.storage), noErr);
    EXPECT_EQ(record.storage, nullptr);
}

}
