// The AudioSuite process in one process: its controls and their traffic, the editor's operations,
// the view hooks without a view, rendering cases a bundle effect cannot show, and the group's type
// definition with creators of every kind.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "AudioSuite/AudioSuiteHost/CustomUI.h"
#include "AudioSuite/AudioSuiteHost/NoUIGroup.h"
#include "AudioSuite/AudioSuiteHost/NoUIProcess.h"
#include "Effects/AdjustHighs.h"
#include "Effects/GraphicEQ.h"
#include "Effects/catalogue.h"
#include "support/catalogue_rows.h"

namespace
{

// Counts what reaches it and when it goes.
class CFakeBridge : public ICustomUI
{
public:
    // The deletion counter lives outside the bridge, so a test can see the delete after the bridge
    // is gone. The overrides record what the process sends, closes, idles and each (index, value)
    // pair, and answer with a fixed 204 by 130 rectangle and control 2 for any point.
    explicit CFakeBridge(int* pDeleted) : ICustomUI(nullptr), m_pDeleted(pDeleted) {}
    ~CFakeBridge() override { ++*m_pDeleted; }
    int32_t Open(void*, int32_t, int32_t) override { return 1; }
    // Counts the close and returns 0 through the comma operator.
    int32_t Close() override { return ++closes, 0; }
    int32_t SetControlValue(int32_t index, int32_t value) override
    {
        values.emplace_back(index, value);
        return 0;
    }
    void Idle() override { ++idles; }
    void Draw(int16_t, int16_t, int16_t, int16_t) override {}
    void GetRect(int16_t* l, int16_t* t, int16_t* r, int16_t* b) override
    {
        *l = 0;
        *t = 0;
        *r = 204;
        *b = 130;
    }
    void SetRect(int16_t, int16_t, int16_t, int16_t) override {}
    void Reserved() override {}
    void GetControlAtPoint(int16_t, int16_t, int32_t* pIndex) override { *pIndex = 2; }
    int32_t Click(int16_t, int16_t) override { return 0; }

    int* m_pDeleted;
    int closes = 0;
    int idles = 0;
    std::vector<std::pair<int32_t, int32_t>> values;
};

// SetUp notes how many effects and library objects exist; TearDown destroys the process first and
// expects both counts back, so an effect or library object a test leaves alive fails it.
class Process : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_lFilters = CFilter::m_slAllocated;
        m_lLibrary = VTASGetLiveObjectCount();
    }
    void TearDown() override
    {
        m_pProcess.reset();
        EXPECT_EQ(CFilter::m_slAllocated, m_lFilters) << "effects left";
        EXPECT_EQ(VTASGetLiveObjectCount(), m_lLibrary) << "library objects left";
    }
    // The process is given the effect and must free it: no test deletes an effect it passed in,
    // yet TearDown expects the effect count restored.
    CNoUIProcessAS& Make(CFilterWrap* pEffect)
    {
        m_pProcess = std::make_unique<CNoUIProcessAS>(pEffect);
        EXPECT_EQ(m_pProcess->Initialize(), kASNoErr);
        return *m_pProcess;
    }
    static int32_t Value(CNoUIProcess& p, int32_t index)
    {
        // 12345 stays if GetControlValue writes nothing, so an answer that forgot to write shows.
        int32_t v = 12345;
        EXPECT_EQ(p.GetControlValue(index, &v), kASNoErr);
        return v;
    }
    std::unique_ptr<CNoUIProcessAS> m_pProcess;
    int32_t m_lFilters = 0;
    int32_t m_lLibrary = 0;
};

TEST_F(Process, ControlsAreTheBypassAndOnePerParameterAtPreset0)
{
    for (int32_t i = 0; i < kVTEffectCount; ++i)
    {
        // A catalogue row at position 0 has no AudioSuite type.
        if (g_VTEffects[i].lAudioSuitePosition == 0)
            continue;
        SCOPED_TRACE(g_VTEffects[i].pszDisplayName);
        CFilterWrap* pEffect = VTCreateEffect(i);
        CNoUIProcessAS& p = Make(pEffect);
        const int32_t n = pEffect->GetParameterCount();
        // Control 1 is the master bypass and parameter k is control k + 2, hence n + 1 controls.
        ASSERT_EQ(p.GetNumControls(), n + 1);
        EXPECT_EQ(p.GetMasterBypassControl(), 1);
        EXPECT_EQ(p.GetControl(1)->GetID(), 0x62797061u);
        EXPECT_STREQ(p.GetControl(1)->GetName(), "Master Bypass\nBypass");
        for (int32_t k = 0; k < n; ++k)
        {
            char szName[16];
            std::snprintf(szName, sizeof szName, "VT%04d", k + 2);
            const CPluginControl* c = p.GetControl(k + 2);
            EXPECT_STREQ(c->GetName(), szName);
            // Each parameter's ID is the previous one's with the high byte raised by one.
            EXPECT_EQ(c->GetID(), 0x30646A70u + static_cast<uint32_t>(k) * 0x01000000u);
            // A control's default is its parameter's preset 0 value converted to a control value.
            EXPECT_EQ(c->GetDefaultValue(), NormalizedToControlValue(pEffect->GetPresetParameterIndexed(0, k)));
        }
        // With neither SetSampleRate nor SetNumChannels, Initialize gives the effect 512-sample
        // blocks, 44100 Hz and two channels.
        EXPECT_EQ(pEffect->GetBlockSize(), 512u);
        EXPECT_EQ(pEffect->GetSampleRate(), 44100u);
        EXPECT_EQ(pEffect->GetChannels(), 2u);
        // Freed here, so each effect goes before the next is made.
        m_pProcess.reset();
    }
}

TEST_F(Process, HostValuesReachTheEffectUnlessTheLibraryRefusesThem)
{
    auto* pEffect = new CHighShelf;
    CNoUIProcessAS& p = Make(pEffect);
    // Control value 0 is the middle of the range: control 3, parameter 1, becomes 0.5, and
    // INT32_MIN below gives parameter 0 the value 0.0.
    EXPECT_EQ(p.ApplyControlValue(3, 0), kASNoErr);
    EXPECT_EQ(pEffect->GetParameter(1), 0.5f);
    EXPECT_EQ(Value(p, 3), 0);
    EXPECT_EQ(p.ApplyControlValue(2, INT32_MIN), kASNoErr);
    EXPECT_EQ(pEffect->GetParameter(0), 0.0f);

    const float f0 = pEffect->GetParameter(0), f1 = pEffect->GetParameter(1);
    // The bypass takes 0 or 1 (2 is a bad value); index 4 lies past the shelf's two parameter
    // controls 2 and 3, as do 0 and negatives.
    EXPECT_EQ(p.ApplyControlValue(1, 1), kASNoErr);
    EXPECT_EQ(Value(p, 1), 1);
    struct Case
    {
        int32_t index, value, result;
    } refused[] = {{1, 2, kASErrBadValue}, {4, 0, kASErrBadIndex}, {0, 0, kASErrBadIndex}, {-7, 0, kASErrBadIndex}};
    for (const Case& c : refused)
        EXPECT_EQ(p.ApplyControlValue(c.index, c.value), c.result) << c.index;
    // Refused values change no parameter.
    EXPECT_EQ(pEffect->GetParameter(0), f0);
    EXPECT_EQ(pEffect->GetParameter(1), f1);

    // Before the library made its controls it takes no value, not even one an effect parameter has a place for.
    auto* pFresh = new CHighShelf;
    CNoUIProcessAS fresh(pFresh);
    const float g0 = pFresh->GetParameter(0);
    // A nonzero start makes a wrongly accepted INT32_MIN visible as 0.0.
    ASSERT_NE(g0, 0.0f);
    // Neither path takes a value before Initialize has made the controls.
    EXPECT_EQ(fresh.ApplyControlValue(2, INT32_MIN), kASErrBadIndex);
    EXPECT_EQ(fresh.HostSetControlValue(2, INT32_MIN), kASErrBadIndex);
    EXPECT_EQ(pFresh->GetParameter(0), g0);

    // The editor's way: the effect is already changed, the process only records.
    p.GetAdaptor()->setParameterAutomated(0, 0.25f);
    // SetControlValue only records: the effect keeps the 0.25 it was given, and the control reads
    // back 77 though the two now differ.
    EXPECT_EQ(p.SetControlValue(2, 77), kASNoErr);
    EXPECT_EQ(pEffect->GetParameter(0), 0.25f);
    EXPECT_EQ(Value(p, 2), 77);
}

TEST_F(Process, TheRateAndChannelsTheLibraryHandsANewProcessReachTheEffect)
{
    const struct
    {
        uint32_t rate, channels;
    } cases[] = {{96000, 1}, {22050, 2}, {8000, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels);
        auto* pEffect = new CHighShelf;
        m_pProcess = std::make_unique<CNoUIProcessAS>(pEffect);
        // Rate and channels set before Initialize replace the defaults checked in the first test.
        ASSERT_EQ(m_pProcess->SetSampleRate(c.rate), kASNoErr);
        ASSERT_EQ(m_pProcess->SetNumChannels(c.channels), kASNoErr);
        ASSERT_EQ(m_pProcess->Initialize(), kASNoErr);
        EXPECT_EQ(pEffect->GetSampleRate(), c.rate);
        EXPECT_EQ(pEffect->GetChannels(), c.channels);
        m_pProcess.reset();
    }
}

TEST_F(Process, AChangeThroughTheAdaptorReachesTheControlAndTheDefaultStaysTheControls)
{
    auto* pEffect = new CHighShelf;
    CNoUIProcessAS& p = Make(pEffect);
    std::vector<std::pair<int32_t, int32_t>> notes;
    // Every note reaches the notifier; only control changes are collected, as (index, value).
    p.SetHostNotifier(
        [](void* r, ASHostNote n, int32_t i, int32_t value) {
            if (n == kASNoteControlChanged)
                static_cast<std::vector<std::pair<int32_t, int32_t>>*>(r)->emplace_back(i, value);
        },
        &notes);
    // The editor's two calls: the effect, then the control. The first is the whole change.
    p.GetAdaptor()->setParameterAutomated(0, 0.25f);
    // 0.25 becomes floor(0.25 * 4294967295 - 2147483648 + 0.5) = floor(-1073741823.75) =
    // -1073741824.
    EXPECT_EQ(Value(p, 2), -1073741824) << "the control follows the effect";
    // The same value again is no change, so the host has been told once, by the adaptor's call.
    EXPECT_EQ(p.SetControlValue(2, -1073741824), kASNoErr);
    EXPECT_EQ(notes, (std::vector<std::pair<int32_t, int32_t>>{{2, -1073741824}})) << "the host hears of it once";
    int32_t v = 0;
    EXPECT_EQ(p.GetControlDefaultValue(2, &v), kASNoErr);
    // The default stays the preset value the control started from, not the value just set.
    EXPECT_EQ(v, NormalizedToControlValue(0.746f)) << "the default is where the control began";
    EXPECT_EQ(p.GetControlDefaultValue(1, &v), kASNoErr);
    EXPECT_EQ(v, 0);
    v = 5;
    // A bad index leaves the output as it was; a null output is a bad value.
    EXPECT_EQ(p.GetControlDefaultValue(4, &v), kASErrBadIndex);
    EXPECT_EQ(p.GetControlDefaultValue(0, &v), kASErrBadIndex);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(p.GetControlDefaultValue(2, nullptr), kASErrBadValue);
}

TEST_F(Process, EditorOperationsReachTheLibrary)
{
    CNoUIProcessAS& p = Make(new CHighShelf);
    std::vector<int32_t> notes;
    // Each note is packed as note * 10 + index, so a sequence of notes compares as one vector.
    p.SetHostNotifier([](void* r, ASHostNote n, int32_t i, int32_t) { static_cast<std::vector<int32_t>*>(r)->push_back(n * 10 + i); },
                      &notes);
    // Two nested begin/end pairs on control 2 reach the host as one begin and one end; the bad
    // index 9 sends nothing.
    EXPECT_EQ(p.BeginControlEdit(2), kASNoErr);
    EXPECT_EQ(p.BeginControlEdit(2), kASNoErr);
    EXPECT_EQ(p.EndControlEdit(2), kASNoErr);
    EXPECT_EQ(p.EndControlEdit(2), kASNoErr);
    EXPECT_EQ(p.BeginControlEdit(9), kASErrBadIndex);
    EXPECT_EQ(notes, (std::vector<int32_t>{kASNoteBeginEdit * 10 + 2, kASNoteEndEdit * 10 + 2}));
    EXPECT_EQ(p.GetReservedWord(), 0);

    // Idle time, then the host's pending events through the group.
    int deleted = 0;
    auto* pBridge = new CFakeBridge(&deleted);
    p.SetCustomUI(pBridge);
    // Without a process group the idle call answers kASNoErr.
    EXPECT_EQ(p.IdleNow(), kASNoErr);
    auto* pGroup = new CEffectGroup;
    int32_t pending = 40;
    // The group's pending-events handler raises 40 to 41, and IdleNow returns what the handler
    // returned; the bridge was idled on both calls.
    pGroup->SetPendingEventsHandler([](void* r) { return ++*static_cast<int32_t*>(r); }, &pending);
    CProcessGroupSetGroup(pGroup);
    EXPECT_EQ(p.IdleNow(), 41);
    CProcessGroupSetGroup(nullptr);
    EXPECT_EQ(pBridge->idles, 2);

    // The process reads the resource file the group last restored, and RestoreResourceFile(8) sets
    // it for the next UseResourceFile; it goes back to 0 for later tests.
    CProcessGroupRestoreResourceFile(3);
    EXPECT_EQ(p.UseResourceFile(), 3);
    EXPECT_EQ(p.RestoreResourceFile(8), kASNoErr);
    EXPECT_EQ(p.UseResourceFile(), 8);
    CProcessGroupRestoreResourceFile(0);
}

TEST_F(Process, ABridgeItReplacesIsDeletedAndTheLastGoesWithTheProcess)
{
    CNoUIProcessAS& p = Make(new CHighShelf);
    int deleted = 0;
    auto* a = new CFakeBridge(&deleted);
    auto* b = new CFakeBridge(&deleted);
    p.SetCustomUI(a);
    // Setting the bridge it already holds deletes nothing.
    p.SetCustomUI(a);
    EXPECT_EQ(deleted, 0);
    // Replacing a bridge deletes the old one; the process deletes the last on its own destruction.
    p.SetCustomUI(b);
    EXPECT_EQ(deleted, 1);
    m_pProcess.reset();
    EXPECT_EQ(deleted, 2);
}

TEST_F(Process, ViewHooksServeAnAttachedBridge)
{
    CNoUIProcessAS& p = Make(new CGraphicEQ);
    Rect r{9, 9, 9, 9};
    int32_t index = 9;
    // Without a bridge the view state call answers 0.
    EXPECT_EQ(p.SetControlViewState(2, 1, 1), 0);

    int deleted = 0;
    auto* pBridge = new CFakeBridge(&deleted);
    p.SetCustomUI(pBridge);
    // The view rectangle and the control under a point both come from the bridge.
    p.GetViewRect(&r);
    EXPECT_EQ(r.right, 204);
    EXPECT_EQ(r.bottom, 130);
    EXPECT_EQ(p.GetControlAtPoint(Point{10, 10}, &index), 0);
    EXPECT_EQ(index, 2);
    // A host change reaches the bridge through the library's view report.
    EXPECT_EQ(p.ApplyControlValue(4, 0), kASNoErr);
    ASSERT_EQ(pBridge->values.size(), 1u);
    EXPECT_EQ(pBridge->values[0], std::make_pair(4, 0));
    // A null view port closes the bridge and leaves the process with no window port.
    p.SetViewPort(nullptr);
    EXPECT_EQ(pBridge->closes, 1);
    EXPECT_EQ(p.GetWindowPort(), nullptr);
}

// ---- rendering -------------------------------------------------------------------------------

std::vector<float> Signal(size_t n)
{
    // Two sines of amplitude 0.5 and 0.25 at 0.07 and 1.3 radians per sample, a slow and a fast
    // component, peaking at most at 0.75.
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = 0.5f * std::sin(0.07f * static_cast<float>(i)) + 0.25f * std::sin(1.3f * static_cast<float>(i));
    return v;
}

// A stereo-only effect fed mono: the second channel reads the input too, and its result is not
// added into the mono output.
TEST_F(Process, AStereoOnlyEffectFedMonoKeepsTheLevelOfItsFirstChannel)
{
    auto* pEffect = new CHighShelf;
    // The process must still feed this effect two channels when the host connects one.
    pEffect->SetOnlyStereo(true);
    CNoUIProcessAS& p = Make(pEffect);
    // The reference runs at 48000 Hz, the rate the connections carry, not the 44100 that
    // Initialize set.
    CHighShelf direct;
    direct.SetPreset(0);
    direct.Reset();
    direct.SetSampleRate(48000);

    for (bool bShared : {false, true})
    {
        std::vector<float> in = Signal(700), out(700, 9.0f), want(700), discard(700);
        // The reference reads the mono input on both channels; its second output is thrown away
        // and want is its first channel.
        float* dIn[2] = {in.data(), in.data()};
        float* dOut[2] = {want.data(), discard.data()};
        direct.ProcessBlock(dIn, dOut, 700, false);
        // In the shared case the output overwrites the input; want was computed from that input
        // beforehand.
        float* pOut = bShared ? in.data() : out.data();
        // An input connection carries its sample count and an output starts at 0; RenderAudio
        // returns the samples rendered.
        ASSERT_EQ(p.ConnectInput(0, ASConnection{in.data(), 700, 700, 48000.0f}), kASNoErr);
        ASSERT_EQ(p.ConnectOutput(0, ASConnection{pOut, 700, 0, 48000.0f}), kASNoErr);
        ASSERT_EQ(p.RenderAudio(false), 700);
        EXPECT_EQ(std::vector<float>(pOut, pOut + 700), want) << (bShared ? "shared" : "separate");
    }
}

TEST_F(Process, AHostValueOfAnyNumberIsSeenAndItsChangeResets)
{
    auto* pEffect = new CHighShelf;
    CNoUIProcessAS& p = Make(pEffect);
    CHighShelf direct;
    direct.SetPreset(0);
    direct.Reset();
    direct.SetSampleRate(48000);
    std::vector<float> in = Signal(400);
    // Each block reconnects, because a render consumes the input connection's count.
    auto block = [&](int32_t lHostValue) {
        std::vector<float> out(400);
        p.SetHostValue(lHostValue);
        p.ConnectInput(0, ASConnection{in.data(), 400, 400, 48000.0f});
        p.ConnectOutput(0, ASConnection{out.data(), 400, 0, 48000.0f});
        EXPECT_EQ(p.RenderAudio(false), 400);
        return out;
    };
    auto directBlock = [&](bool bReset) {
        std::vector<float> out(400);
        if (bReset)
            direct.Reset();
        // The reference runs mono, with null second pointers.
        float* apIn[2] = {in.data(), nullptr};
        float* apOut[2] = {out.data(), nullptr};
        direct.ProcessBlock(apIn, apOut, 400, false);
        return out;
    };
    // 4112 is a host value like any other.
    EXPECT_EQ(block(4112), directBlock(false));
    EXPECT_EQ(block(4112), directBlock(false));
    EXPECT_EQ(block(5), directBlock(true));
    EXPECT_EQ(block(5), directBlock(false));
    EXPECT_EQ(block(4112), directBlock(true));
}

// The host's render thread and its user-interface thread meet only in the effect's lock.
TEST_F(Process, ControlChangesWhileRenderingOnAnotherThread)
{
    CNoUIProcessAS& p = Make(new CGraphicEQ);
    std::vector<float> in = Signal(256), out(256);
    // The render thread changes the host value every 50 blocks, 0 to 3, so resets also happen
    // while controls change.
    std::thread render([&] {
        for (int i = 0; i < 200; ++i)
        {
            p.ConnectInput(0, ASConnection{in.data(), 256, 256, 48000.0f});
            p.ConnectOutput(0, ASConnection{out.data(), 256, 0, 48000.0f});
            p.SetHostValue(i / 50);
            EXPECT_EQ(p.RenderAudio(false), 256);
        }
    });
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(p.ApplyControlValue(2 + i % 9, NormalizedToControlValue(static_cast<float>(i % 7) / 6.0f)), kASNoErr);
    render.join();
    // The last write, i = 199, set control 2 + 199 % 9 = 3, parameter 1, to 199 % 7 = 3 sixths;
    // the parameter holds that value after one round trip through a control value.
    EXPECT_EQ(p.GetEffect()->GetParameter(199 % 9), ControlValueToNormalized(NormalizedToControlValue(3.0f / 6.0f)));
}

// ---- the group -------------------------------------------------------------------------------

CEffectProcess* NullCreator() { return nullptr; }
CEffectProcess* PlainProcessCreator() { return new CNoUIProcess; }

TEST_F(Process, DefiningTheTypesKeepsNoProcessOfAnyKind)
{
    CEffectProcessCreator saved[kVTEffectCreatorSlots];
    // The global creator table is saved and replaced; the slots after the five listed are zero.
    std::memcpy(saved, gEffectCreators, sizeof saved);
    CEffectProcessCreator table[kVTEffectCreatorSlots] = {&NullCreator, &PlainProcessCreator, &NewLowPassProcess,
                                                          &PlainProcessCreator, &NewSwirlProcess};
    std::memcpy(gEffectCreators, table, sizeof table);
    {
        CNoUIGroup group;
        EXPECT_EQ(group.Initialize(), kASNoErr);
        // Of five creators only NewLowPassProcess and NewSwirlProcess define types, in table
        // order.
        ASSERT_EQ(group.GetNumEffectTypes(), 2);
        EXPECT_EQ(group.GetEffectType(0)->GetTypeID(), static_cast<OSType>(VTFourCC("vtlp")));
        EXPECT_EQ(group.GetEffectType(1)->GetTypeID(), static_cast<OSType>(VTFourCC("vtsw")));
        // The processes made to read each type went with their effects.
        EXPECT_EQ(CFilter::m_slAllocated, m_lFilters) << "the effects made for the definition are gone";
        EXPECT_EQ(VTASGetLiveObjectCount(), m_lLibrary + 3) << "the group and its two types, no process";
        EXPECT_NE(group.FindCustomViewClass("NoUIView"), nullptr);
        // The view class factory makes a CNoUIView, owned here.
        std::unique_ptr<CCustomView> pView(group.FindCustomViewClass("NoUIView")());
        EXPECT_NE(dynamic_cast<CNoUIView*>(pView.get()), nullptr);
    }
    // Restored after the group's scope, so the group is gone before the table changes back.
    std::memcpy(gEffectCreators, saved, sizeof saved);
}

TEST_F(Process, DefiningTheTypesKeepsNoEffect)
{
    // With the real table: one type per AudioSuite row and no effect left over.
    const auto n = static_cast<int32_t>(vttest::AudioSuiteRows().size());
    CNoUIGroup group;
    EXPECT_EQ(group.Initialize(), kASNoErr);
    EXPECT_EQ(group.GetNumEffectTypes(), n);
    EXPECT_EQ(CFilter::m_slAllocated, m_lFilters);
    EXPECT_EQ(VTASGetLiveObjectCount(), m_lLibrary + 1 + n) << "the group and its types";
}

TEST_F(Process, TheCreatorTableFollowsTheCatalogue)
{
    int32_t lSlot = 0;
    // Positions from 1 upwards fill creator slots from 0 upwards: each slot's process must carry
    // the effect of the row with that position.
    for (int32_t position = 1; position <= kVTEffectCount; ++position)
        for (const VTEffectInfo& info : g_VTEffects)
            if (info.lAudioSuitePosition == position)
            {
                SCOPED_TRACE(info.pszAudioSuiteCreator);
                ASSERT_NE(gEffectCreators[lSlot], nullptr);
                std::unique_ptr<CEffectProcess> p(gEffectCreators[lSlot]());
                auto* pAS = dynamic_cast<CNoUIProcessAS*>(p.get());
                ASSERT_NE(pAS, nullptr);
                EXPECT_EQ(pAS->GetEffect()->GetUniqueID(), info.lUniqueID);
                ++lSlot;
            }
    EXPECT_EQ(lSlot, static_cast<int32_t>(vttest::AudioSuiteRows().size()));
    // Every slot after the last row is empty.
    for (; lSlot < kVTEffectCreatorSlots; ++lSlot)
        EXPECT_EQ(gEffectCreators[lSlot], nullptr) << lSlot;
}

}
