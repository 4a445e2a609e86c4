// The components of the Audio Unit bundle, one per row of the catalogue, driven the way a host
// drives them and compared with the effects run directly.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "AudioUnits/AUHost/TonevariumAU.h"
#include "AudioUnits/AUHost/VTBaseUnit.h"
#include "Effects/catalogue.h"
#include "Effects/effects.h"
#include "AudioUnits/au_test_util.h"
#include "tools/vthost/AuDriver.h"

namespace
{

using vthost::CAuDriver;

// A component entry of the bundle, with its catalogue row and the effect class it opens a unit
// around, as the catalogue names them.
struct Row
{
    // The entry function's name as written in the catalogue, turned into a string; it names each
    // instantiated test and is what PrintTo prints.
    const char* entryName;
    // The component routine the host calls. Every test opens its unit through this entry, and the
    // entry tests also call it directly.
    ComponentRoutine entry;
    // The catalogue constant built from the row's source token. The tests use it as an index into
    // g_VTEffects to find the expected display name and unique ID.
    int32_t lRow;
    // Creates a fresh effect of the row's class through new. Direct takes ownership of it in a
    // unique_ptr.
    std::function<CFilterWrap*()> make;
};

// googletest calls this overload to print a parameter in failure messages, so a failing row shows
// only its entry name and not the whole struct.
void PrintTo(const Row& row, std::ostream* os) { *os << row.entryName; }

// Each VT_EFFECT line in catalogue.def expands to one Row here. The macro is undefined right after
// the include, so only this table sees that expansion.
const Row kRows[] = {
#define VT_EFFECT(cls, source, name, id, children, unitEntry, ...) \
    {#unitEntry, &unitEntry, kVT##source, [] { return static_cast<CFilterWrap*>(new cls); }},
#include "Effects/catalogue.def"
#undef VT_EFFECT
};

// The random draws of the effects, made the same for every instance a test starts.
uint32_t g_dwRandState = 1;
// A linear congruential step that returns bits 16 to 30 of the new state, a value from 0 to 32767.
// From state 1 the next state is 1103527590, and 1103527590 >> 16 is 16838, which is the value
// returned.
int TestRand()
{
    g_dwRandState = g_dwRandState * 1103515245u + 12345u;
    return static_cast<int>((g_dwRandState >> 16) & 0x7fff);
}
// After this call the sequence of draws starts over from state 1, so two instances reset after it
// make identical draws.
void RestartRand() { g_dwRandState = 1; }

using vttest::Channels;
using vttest::Noise;
using vttest::RenderDirect;
using vttest::RenderUnit;

// Runs once per catalogue row. It routes the effects' random draws through TestRand and checks
// that every effect and Core Foundation object is released by the end.
class TonevariumUnits : public testing::TestWithParam<Row>
{
protected:
    // The previous hook is kept so TearDown can put it back. The two counts are the baselines that
    // TearDown compares against.
    void SetUp() override
    {
        m_pfnPreviousRand = VTSetRandHook(&TestRand);
        m_lStartFilters = CFilter::m_slAllocated.load();
        m_lStartCF = VTCFGetLiveObjectCount();
    }
    // Both hosts are closed before the counts are compared, so a unit a test left open is released
    // first and is not reported as left over.
    void TearDown() override
    {
        for (CAuDriver& h : m_Hosts)
            h.Close();
        EXPECT_EQ(CFilter::m_slAllocated.load(), m_lStartFilters) << "effects left after close";
        EXPECT_EQ(VTCFGetLiveObjectCount(), m_lStartCF) << "Core Foundation objects left after close";
        VTSetRandHook(m_pfnPreviousRand);
    }

    const Row& R() const { return GetParam(); }
    ComponentDescription Desc() const
    {
        // Every row uses this same description. Only the entry routine passed alongside it differs
        // from row to row.
        return {kAudioUnitType_Effect, static_cast<OSType>(VTFourCC("vtxx")), static_cast<OSType>(VTFourCC("Vtrl")), 0, 0};
    }
    CAuDriver& Open(int i = 0)
    {
        // EXPECT rather than ASSERT, so a failed open is reported and the host is still returned.
        // The index must be 0 or 1 because m_Hosts holds two hosts.
        EXPECT_EQ(m_Hosts[i].Open(R().entry, Desc()), noErr);
        return m_Hosts[i];
    }
    static CFilterWrap* EffectOf(CAuDriver& host) { return vttest::UnitOf(host)->GetEffect(); }
    // Initialises the unit; its effect's Reset draws from a restarted generator.
    static void Ready(CAuDriver& host, uint32_t channels, double rate = 48000.0, uint32_t maxFrames = 1156)
    {
        ASSERT_EQ(host.SetFormat(rate, channels), noErr);
        ASSERT_EQ(host.SetMaxFramesPerSlice(maxFrames), noErr);
        // The generator restarts after the format and slice size are set and just before
        // Initialize. That way the draws made by the effect's Reset during Initialize start from
        // state 1, as Direct's do.
        RestartRand();
        ASSERT_EQ(host.Initialize(), noErr);
    }
    // The reference: the effect as the unit sets it up when opened and initialised, its Reset
    // drawing from a restarted generator as the unit's did.
    std::unique_ptr<CFilterWrap> Direct(uint32_t channels, uint32_t rate = 48000)
    {
        // The set-up steps follow the unit's order: preset 0 if there is one, a Reset after a
        // restart, then channels, rate and the block size 1156. That size matches Ready's default
        // maxFrames.
        std::unique_ptr<CFilterWrap> p(R().make());
        if (p->GetPresetCount() > 0)
            p->SetPreset(0);
        RestartRand();
        p->Reset();
        p->SetChannels(channels);
        p->SetSampleRate(rate);
        p->SetBlockSize(1156);
        return p;
    }
    // Two hosts, so a state saved from one unit can be restored into a second.
    CAuDriver m_Hosts[2];
    VTRandFunc m_pfnPreviousRand = nullptr;
    int32_t m_lStartFilters = 0;
    CFIndex m_lStartCF = 0;
};

TEST_P(TonevariumUnits, EntryCreatesItsEffect)
{
    CAuDriver& host = Open();
    // One extra zeroed character keeps the name terminated even when it fills
    // kVTMaxEffectNameChars.
    char szName[kVTMaxEffectNameChars + 1] = {};
    EffectOf(host)->GetEffectName(szName);
    EXPECT_STREQ(szName, g_VTEffects[R().lRow].pszDisplayName);
    EXPECT_EQ(EffectOf(host)->GetUniqueID(), g_VTEffects[R().lRow].lUniqueID);
    vttest::ExpectVersionLatencyAndTail(host);
}

TEST_P(TonevariumUnits, PublishesTheEffectsParametersAndPresets)
{
    CAuDriver& host = Open();
    // A direct instance with preset 0 applied supplies the expected names, labels and starting
    // values.
    std::unique_ptr<CFilterWrap> ref = Direct(2);
    const int32_t lParams = ref->GetParameterCount();
    ASSERT_GT(lParams, 0);
    std::vector<AudioUnitParameterID> ids = host.ParameterList();
    ASSERT_EQ(ids.size(), static_cast<size_t>(lParams));
    for (int32_t i = 0; i < lParams; ++i)
    {
        // The unit lists its parameters as IDs 0 to n-1, in the effect's own order.
        EXPECT_EQ(ids[static_cast<size_t>(i)], static_cast<AudioUnitParameterID>(i));
        char szName[kVTMaxNameChars + 1] = {}, szLabel[kVTMaxNameChars + 1] = {};
        ref->GetParameterName(i, szName);
        ref->GetParameterLabel(i, szLabel);
        vthost::AuParamInfo info;
        ASSERT_EQ(host.ParameterInfo(static_cast<AudioUnitParameterID>(i), info), noErr);
        EXPECT_EQ(info.cfName, szName);
        EXPECT_EQ(info.name, szName);
        EXPECT_EQ(info.unitName, szLabel);
        EXPECT_EQ(info.unit, kAudioUnitParameterUnit_CustomUnit);
        EXPECT_EQ(info.minValue, 0.0f);
        EXPECT_EQ(info.maxValue, 1.0f);
        // Direct applied preset 0, so the default the unit reports must equal preset 0's value for
        // this parameter.
        EXPECT_EQ(info.defaultValue, ref->GetParameter(i)) << szName;
        float v = -1.0f;
        ASSERT_EQ(host.GetParameter(static_cast<AudioUnitParameterID>(i), v), noErr);
        EXPECT_EQ(v, ref->GetParameter(i)) << szName << ": preset 0's value";
    }
    vthost::AuParamInfo info;
    // The out-of-range query prints a message to stdout, and the test checks that text exactly.
    testing::internal::CaptureStdout();
    EXPECT_EQ(host.ParameterInfo(static_cast<AudioUnitParameterID>(lParams), info), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: filter parameter id out of range!\n");
    EXPECT_EQ(host.SetParameter(static_cast<AudioUnitParameterID>(lParams), 0.5f), kAudioUnitErr_InvalidParameter);

    std::vector<vthost::AuPresetInfo> presets;
    ASSERT_EQ(host.FactoryPresets(presets), noErr);
    ASSERT_EQ(presets.size(), static_cast<size_t>(ref->GetPresetCount()));
    for (int32_t i = 0; i < ref->GetPresetCount(); ++i)
    {
        char szPreset[kVTMaxPresetNameChars + 1] = {};
        ref->GetPresetNameIndexed(i, szPreset);
        EXPECT_EQ(presets[static_cast<size_t>(i)].number, i);
        EXPECT_EQ(presets[static_cast<size_t>(i)].name, szPreset);
    }
    vthost::AuPresetInfo present;
    ASSERT_EQ(host.PresentPreset(present), noErr);
    // An effect with no factory presets reports preset number -1 named "Untitled".
    EXPECT_EQ(present.number, presets.empty() ? -1 : 0);
    EXPECT_EQ(present.name, presets.empty() ? "Untitled" : presets[0].name);
    // The preset count itself is one past the last valid index, so it must be refused.
    EXPECT_EQ(host.SetPresentPreset(ref->GetPresetCount()), kAudioUnitErr_InvalidPropertyValue);
    // Only with at least two presets does choosing the last one differ from the preset 0 already
    // in place.
    if (ref->GetPresetCount() > 1)
    {
        const int32_t last = ref->GetPresetCount() - 1;
        ASSERT_EQ(host.SetPresentPreset(last), noErr);
        ref->SetPreset(last);
        for (int32_t i = 0; i < lParams; ++i)
        {
            float v = -1.0f;
            ASSERT_EQ(host.GetParameter(static_cast<AudioUnitParameterID>(i), v), noErr);
            EXPECT_EQ(v, ref->GetParameter(i));
        }
    }
}

TEST_P(TonevariumUnits, ValueStringsAreTheEffectsTextsAndChangeNothingHeard)
{
    // This instance is only used to format texts and is never rendered. Each probe restores its
    // value afterwards, so it stays at preset 0.
    std::unique_ptr<CFilterWrap> texts = Direct(2);
    CAuDriver& host = Open();
    Ready(host, 2);
    const uint32_t dwUnitRand = g_dwRandState;
    std::unique_ptr<CFilterWrap> ref = Direct(2);
    const int32_t lParams = ref->GetParameterCount();
    const std::vector<float> x = Noise(2048, 3);
    const Channels in = {x, x};
    Channels heard(2, std::vector<float>(x.size()));
    // 2048 frames in slices of 256 make eight slices. Before each slice every parameter is probed
    // at 0, 0.37 and 1.
    for (size_t done = 0; done < x.size(); done += 256)
    {
        for (int32_t i = 0; i < lParams; ++i)
            for (float v : {0.0f, 0.37f, 1.0f})
            {
                std::string text;
                ASSERT_EQ(host.ValueString(static_cast<AudioUnitParameterID>(i), &v, text), noErr);
                const float kept = texts->GetParameter(i);
                texts->SetParameter(i, v);
                char szExpected[kVTMaxDisplayChars + 1] = {};
                texts->GetParameterDisplay(i, szExpected);
                texts->SetParameter(i, kept);
                EXPECT_EQ(text, szExpected) << "parameter " << i << " at " << v;
            }
        // The same noise feeds both channels, and each slice moves the input and output pointers
        // forward by done frames.
        const float* pin[2] = {x.data() + done, x.data() + done};
        float* pout[2] = {heard[0].data() + done, heard[1].data() + done};
        ASSERT_EQ(host.Render(pin, pout, 2, 256), noErr);
    }
    g_dwRandState = dwUnitRand;
    // What the unit produced must equal an uninterrupted direct render, which shows the
    // value-string queries left nothing in the sound.
    EXPECT_EQ(heard, RenderDirect(*ref, in, 256)) << "probing changed what was heard";
    const float v = 0.5f;
    std::string text;
    // Asking for the text of the ID one past the last parameter is refused.
    EXPECT_EQ(host.ValueString(static_cast<AudioUnitParameterID>(lParams), &v, text), kAudioUnitErr_InvalidParameter);
}

TEST_P(TonevariumUnits, MonoAndStereoRenderAsTheEffectRunDirectly)
{
    for (uint32_t channels : {1u, 2u})
    {
        CAuDriver& host = Open();
        Ready(host, channels);
        const uint32_t dwUnitRand = g_dwRandState;
        std::unique_ptr<CFilterWrap> ref = Direct(channels);
        // Reset draws from the generator, so equal states after both set-ups show the unit and the
        // reference drew the same amount.
        ASSERT_EQ(g_dwRandState, dwUnitRand) << "both made the same draws while setting up";
        Channels in;
        for (uint32_t c = 0; c < channels; ++c)
            in.push_back(Noise(4096, 20 + c));
        const Channels viaUnit = RenderUnit(host, in, 512);
        // The unit's render advanced the generator, so it is wound back for the reference to draw
        // the same values.
        g_dwRandState = dwUnitRand;
        EXPECT_EQ(viaUnit, RenderDirect(*ref, in, 512)) << channels << " channels";
        // Host 0 is closed before the next pass opens it again with another channel count.
        host.Close();
    }
}

TEST_P(TonevariumUnits, SilenceIsFlaggedAfterTheTail)
{
    CAuDriver& host = Open();
    Ready(host, 2, 44100.0, 512);
    std::vector<float> zero(512), out(512);
    const float* in[] = {zero.data(), zero.data()};
    // Both outputs point at one buffer, since only the silence flag is checked here.
    float* outs[] = {out.data(), out.data()};
    AudioUnitRenderActionFlags flags = 0;
    for (int slice = 1; slice <= 44; ++slice)
    {
        // Silent input flagged as silent: the first 44 slices of 512 frames (22528 frames) must
        // still not be reported as silence.
        ASSERT_EQ(host.Render(in, outs, 2, 512, &flags, true), noErr);
        ASSERT_FALSE(flags & kAudioUnitRenderAction_OutputIsSilence) << "slice " << slice;
    }
    ASSERT_EQ(host.Render(in, outs, 2, 512, &flags, true), noErr);
    // The 45th slice is the first one reported as silent.
    EXPECT_TRUE(flags & kAudioUnitRenderAction_OutputIsSilence);
}

TEST_P(TonevariumUnits, RestoredStateIsHeard)
{
    CAuDriver& from = Open(0);
    Ready(from, 2);
    const int32_t lParams = EffectOf(from)->GetParameterCount();
    const int32_t last = EffectOf(from)->GetPresetCount() - 1;
    // Only when there are at least two presets is there a last preset other than the one already
    // chosen.
    if (last > 0)
    {
        ASSERT_EQ(from.SetPresentPreset(last), noErr);
    }
    for (int32_t i = 0; i < lParams; i += 2)
        ASSERT_EQ(from.SetParameter(static_cast<AudioUnitParameterID>(i), 0.3f + 0.05f * static_cast<float>(i % 7)), noErr);
    CFPropertyListRef state = nullptr;
    ASSERT_EQ(from.SaveState(state), noErr);

    CAuDriver& into = Open(1);
    // The second unit is initialised before the state is restored into it.
    Ready(into, 2);
    ASSERT_EQ(into.RestoreState(state), noErr);
    // The test owns the saved list. Releasing it keeps the Core Foundation count in TearDown
    // balanced.
    CFRelease(state);
    for (int32_t i = 0; i < lParams; ++i)
        EXPECT_EQ(EffectOf(into)->GetParameter(i), EffectOf(from)->GetParameter(i)) << "parameter " << i;

    // Both start from rest, then hear the same input.
    const Channels in = {Noise(2048, 5), Noise(2048, 6)};
    // Each unit is reset right after a restart, so both make the same random draws before hearing
    // the same input.
    RestartRand();
    ASSERT_EQ(from.Reset(), noErr);
    const Channels a = RenderUnit(from, in, 256);
    RestartRand();
    ASSERT_EQ(into.Reset(), noErr);
    EXPECT_EQ(RenderUnit(into, in, 256), a);
}

TEST_P(TonevariumUnits, EntryAnswersRequestsItCannotServe)
{
    ComponentParameters params = {};
    params.what = kAudioUnitInitializeSelect;
    // With no instance storage, any request other than open is refused.
    EXPECT_EQ(R().entry(&params, nullptr), badComponentInstance) << "no unit was opened";
    params.what = kComponentOpenSelect;
    // An open request that carries no instance record is refused with paramErr.
    EXPECT_EQ(R().entry(&params, nullptr), paramErr) << "open without its instance";
    EXPECT_EQ(R().entry(nullptr, nullptr), paramErr);
    CAuDriver& host = Open();
    // A selector this entry does not serve gets badComponentSelector, while render is reported as
    // one it can do.
    EXPECT_EQ(CallComponent(host.Unit(), 12), badComponentSelector);
    EXPECT_EQ(host.CanDo(kAudioUnitRenderSelect), 1);
}

// Each instance of the suite is named after its row's entry function.
INSTANTIATE_TEST_SUITE_P(Entries, TonevariumUnits, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.entryName); });

}
