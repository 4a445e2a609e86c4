// The AudioSuite plug-in library in one process: controls, processes with their control traffic
// and chunk, connections, types, the group and the bundle globals.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Platform/AudioSuite/PlugInLibrary.h"

namespace
{

// Control IDs of the two gains; they appear in the controls chunk as these four bytes, high byte
// first.
constexpr OSType kGainA = 0x47614141;  // 'GaAA'
constexpr OSType kGainB = 0x47614242;  // 'GaBB'

// One call to the host notifier or to the view hook; the defaulted == lets whole vectors of them
// be compared.
struct Note
{
    ASHostNote note;
    int32_t index;
    int32_t value;
    bool operator==(const Note&) const = default;
};

// A bypass and two gains; records what reaches its hooks and can be told to throw.
class CTestProcess : public CEffectProcessAS
{
public:
    // How the hooks fail when asked: with a CDAEError, whose code the library returns, or with any
    // other exception.
    enum Throw
    {
        kNone,
        kDAE,
        kOther
    };
    // The process is its own notifier context, so every host note lands in m_Notes; CMeetingHost
    // replaces this notifier with its own.
    CTestProcess() { SetHostNotifier(&Record, this); }

    // Controls are numbered from 1 in the order they are added: the bypass is 1, gain A is 2 and
    // gain B is 3.
    void CreateControls() override
    {
        ++m_nCreates;
        // A requested failure throws before any control is added, so a failed Initialize leaves no
        // controls behind.
        ThrowIfAsked();
        AddControl(new CPluginControl_OnOff(0x62797061, "Bypass", false, true));
        SetMasterBypassControl(1);
        AddControl(new CPluginControl_LinearGain(kGainA, "A", 0.0, 1.0, 0.01, 0.25, true));
        AddControl(new CPluginControl_LinearGain(kGainB, "B", 0.0, 1.0, 0.01, 1.0, true));
    }
    // Every host set passes through here; the two special values are refused before the base class
    // stores anything, so the old value stays.
    int32_t ApplyControlValue(int32_t index, int32_t value) override
    {
        ++m_nApplies;
        ThrowIfAsked();
        if (value == kThrowingValue)
            throw std::runtime_error("value refused by throwing");
        if (value == kRefusedValue)
            return kASErrBadValue;
        return CEffectProcess::ApplyControlValue(index, value);
    }
    // The view's calls are recorded as control-changed notes, so the same expected list can check
    // both the view and the host.
    int32_t UpdateControlView(int32_t index, int32_t value) override
    {
        m_Views.push_back({kASNoteControlChanged, index, value});
        return 0;
    }
    // The result 7 only marks that the hook ran; RenderAudio passes it back unchanged.
    int32_t ProcessAudio(bool bypass) override
    {
        ThrowIfAsked();
        m_bLastBypass = bypass;
        return 7;
    }
    // This static trampoline turns the notifier's context pointer back into the process.
    static void Record(void* p, ASHostNote note, int32_t index, int32_t value)
    {
        static_cast<CTestProcess*>(p)->m_Notes.push_back({note, index, value});
    }
    void ThrowIfAsked()
    {
        if (m_eThrow == kDAE)
            throw CDAEError(-1234);
        if (m_eThrow == kOther)
            throw std::runtime_error("hook failed");
    }

    // Values the hook refuses: by its result, and by throwing.
    static constexpr int32_t kRefusedValue = 13;
    // A value the hook refuses by throwing a std::runtime_error; 13 is refused by the returned
    // kASErrBadValue instead.
    static constexpr int32_t kThrowingValue = 666;

    Throw m_eThrow = kNone;
    int m_nCreates = 0;
    int m_nApplies = 0;
    bool m_bLastBypass = false;
    std::vector<Note> m_Notes;
    std::vector<Note> m_Views;
};

// Every test must leave the library's live object count where it found it, so a control, view,
// process or group that is never freed fails the test.
class PlugInLibrary : public ::testing::Test
{
protected:
    void SetUp() override { m_lLive = VTASGetLiveObjectCount(); }
    void TearDown() override { EXPECT_EQ(VTASGetLiveObjectCount(), m_lLive) << "library objects left"; }
    int32_t m_lLive = 0;
};

// ---- controls --------------------------------------------------------------------------------

TEST_F(PlugInLibrary, ContinuousValuesSpreadOverTheWholeControlRange)
{
    // ContinuousToValue spreads min..max over the whole int32 range: 0.5 of 0..1 gives 0, 0.25
    // gives -1073741824, and values outside the range are clamped to the ends. NaN gives
    // INT32_MAX.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double d, min, max;
        int32_t value;
    } cases[] = {
        {0.0, 0.0, 1.0, INT32_MIN}, {0.5, 0.0, 1.0, 0},          {1.0, 0.0, 1.0, INT32_MAX},
        {0.25, 0.0, 1.0, -1073741824}, {-3.0, 0.0, 1.0, INT32_MIN}, {7.0, 0.0, 1.0, INT32_MAX},
        {nan, 0.0, 1.0, INT32_MAX}, {0.0, -2.0, 2.0, 0},          {-2.0, -2.0, 2.0, INT32_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPluginControl_LinearGain::ContinuousToValue(c.d, c.min, c.max), c.value) << c.d << " in " << c.min;

    // The default of 0.5 lies in the middle of 0..1, so it is stored as 0.
    CPluginControl_LinearGain gain(kGainA, "Gain", 0.0, 1.0, 0.01, 0.5, true);
    EXPECT_EQ(gain.GetDefaultValue(), 0);
    double min = -1, max = -1, step = -1;
    ASSERT_TRUE(gain.GetRange(&min, &max, &step));
    EXPECT_EQ(min, 0.0);
    EXPECT_EQ(max, 1.0);
    EXPECT_EQ(step, 0.01);
    // Every int32 is a valid gain value, because the whole range maps onto min..max.
    EXPECT_TRUE(gain.IsValidValue(INT32_MIN));

    // An on/off control has no continuous range and takes only 0 and 1 among the values tried.
    CPluginControl_OnOff bypass(0x62797061, "Bypass", false, true);
    EXPECT_EQ(bypass.GetDefaultValue(), 0);
    EXPECT_FALSE(bypass.GetRange(&min, &max, &step));
    EXPECT_TRUE(bypass.IsValidValue(1));
    EXPECT_FALSE(bypass.IsValidValue(2));
    EXPECT_FALSE(bypass.IsValidValue(-1));
    EXPECT_STREQ(bypass.GetName(), "Bypass");
    EXPECT_EQ(bypass.GetID(), 0x62797061u);
}

// ---- processes -------------------------------------------------------------------------------

TEST_F(PlugInLibrary, InitializeMakesTheControlsOnceNumberedFromOne)
{
    // Before Initialize there are no controls, so even index 1 is refused.
    CTestProcess p;
    EXPECT_EQ(p.GetNumControls(), 0);
    int32_t v;
    EXPECT_EQ(p.HostGetControlValue(1, &v), kASErrBadIndex);
    ASSERT_EQ(p.Initialize(), kASNoErr);
    // A second Initialize succeeds without calling CreateControls again.
    ASSERT_EQ(p.Initialize(), kASNoErr);
    EXPECT_EQ(p.m_nCreates, 1);
    ASSERT_EQ(p.GetNumControls(), 3);
    EXPECT_EQ(p.GetMasterBypassControl(), 1);
    // Valid indexes run from 1 to the control count; 0 and 4 give null.
    EXPECT_EQ(p.GetControl(0), nullptr);
    EXPECT_EQ(p.GetControl(4), nullptr);
    EXPECT_EQ(p.GetControl(2)->GetID(), kGainA);
    ASSERT_EQ(p.HostGetControlValue(2, &v), kASNoErr);
    // Gain A's default of 0.25 reads back through the same mapping as -1073741824.
    EXPECT_EQ(v, -1073741824);
    ASSERT_EQ(p.HostGetControlDefaultValue(3, &v), kASNoErr);
    EXPECT_EQ(v, INT32_MAX);
    // A null out pointer is refused with kASErrBadValue rather than being written through.
    EXPECT_EQ(p.HostGetControlDefaultValue(3, nullptr), kASErrBadValue);
}

TEST_F(PlugInLibrary, SettingsAreCheckedBeforeTheyAreKept)
{
    CTestProcess p;
    // A rate of 0, one above INT32_MAX or one above kVTMaxSampleRate is refused, and so are 0 and
    // 3 channels.
    EXPECT_EQ(p.SetSampleRate(0), kASErrBadSetting);
    EXPECT_EQ(p.SetSampleRate(uint32_t(INT32_MAX) + 1), kASErrBadSetting);
    EXPECT_EQ(p.SetSampleRate(kVTMaxSampleRate + 1), kASErrBadSetting);
    EXPECT_EQ(p.SetNumChannels(0), kASErrBadSetting);
    EXPECT_EQ(p.SetNumChannels(3), kASErrBadSetting);
    // Refused settings leave the defaults of 44100 Hz and 2 channels in place.
    EXPECT_EQ(p.GetSampleRate(), 44100u);
    EXPECT_EQ(p.GetNumChannels(), 2u);
    EXPECT_EQ(p.SetSampleRate(96000), kASNoErr);
    EXPECT_EQ(p.SetNumChannels(1), kASNoErr);
    EXPECT_EQ(p.GetSampleRate(), 96000u);
    EXPECT_EQ(p.GetNumChannels(), 1u);
    // kVTMaxSampleRate itself is accepted; only rates above it are refused.
    EXPECT_EQ(p.SetSampleRate(kVTMaxSampleRate), kASNoErr);
    EXPECT_EQ(p.GetSampleRate(), kVTMaxSampleRate);
}

TEST_F(PlugInLibrary, AHostsValueGoesThroughTheHookAndIsReportedToViewAndHost)
{
    CTestProcess p;
    ASSERT_EQ(p.Initialize(), kASNoErr);
    struct Case
    {
        int32_t index, value, result;
    } cases[] = {
        {2, 12345, kASNoErr}, {1, 1, kASNoErr},          {1, 2, kASErrBadValue},
        {0, 5, kASErrBadIndex}, {4, 5, kASErrBadIndex},  {-1, 5, kASErrBadIndex},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.HostSetControlValue(c.index, c.value), c.result) << c.index << " " << c.value;
    // All six calls reach the hook, including the ones that end in an error, so a hook sees even
    // values that are then refused.
    EXPECT_EQ(p.m_nApplies, 6);
    // Only the two sets that succeeded are told to the host and the view, in the same order.
    const std::vector<Note> expected = {{kASNoteControlChanged, 2, 12345}, {kASNoteControlChanged, 1, 1}};
    EXPECT_EQ(p.m_Notes, expected);
    EXPECT_EQ(p.m_Views, expected);
    int32_t v;
    ASSERT_EQ(p.HostGetControlValue(1, &v), kASNoErr);
    EXPECT_EQ(v, 1);

    // Nothing the plug-in throws reaches the host.
    p.m_eThrow = CTestProcess::kDAE;
    // A CDAEError thrown by the hook comes back as its own code; any other exception becomes
    // kASErrUnexpected.
    EXPECT_EQ(p.HostSetControlValue(2, 0), -1234);
    p.m_eThrow = CTestProcess::kOther;
    EXPECT_EQ(p.HostSetControlValue(2, 0), kASErrUnexpected);
    // A throwing render hook gives 0 instead of its result.
    EXPECT_EQ(p.RenderAudio(false), 0);
    p.m_eThrow = CTestProcess::kNone;
    // With no failure asked, the hook runs and its 7 comes back.
    EXPECT_EQ(p.RenderAudio(true), 7);
    EXPECT_TRUE(p.m_bLastBypass);
}

// The render hook is told to bypass while the master bypass control is on, whatever the host asks.
TEST_F(PlugInLibrary, TheMasterBypassControlBypassesTheRender)
{
    CTestProcess p;
    ASSERT_EQ(p.Initialize(), kASNoErr);
    // Each row sets one control and renders once; the bypass control keeps its value into the next
    // row.
    const struct
    {
        int32_t index, value;
        bool bHostBypass, bBypassed;
    } cases[] = {
        {1, 0, false, false}, {1, 0, true, true}, {1, 1, false, true}, {1, 1, true, true},
        {1, 0, false, false}, {2, 1, false, false},  // another control is no bypass
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.value << " " << c.bHostBypass);
        // The render hook's bypass flag is the host's flag or'ed with the master bypass control
        // being on.
        ASSERT_EQ(p.HostSetControlValue(c.index, c.value), kASNoErr);
        // The flag is preset to the opposite of the expected value, so the check proves that the
        // hook ran and wrote it.
        p.m_bLastBypass = !c.bBypassed;
        EXPECT_EQ(p.RenderAudio(c.bHostBypass), 7);
        EXPECT_EQ(p.m_bLastBypass, c.bBypassed);
    }
}

// Each failed Initialize leaves the process uninitialised, so the next one calls CreateControls
// again.
TEST_F(PlugInLibrary, FailedInitialisationIsReportedAndCanBeRepeated)
{
    CTestProcess p;
    p.m_eThrow = CTestProcess::kDAE;
    EXPECT_EQ(p.Initialize(), -1234);
    p.m_eThrow = CTestProcess::kOther;
    EXPECT_EQ(p.Initialize(), kASErrUnexpected);
    EXPECT_FALSE(p.IsInitialized());
    int32_t size = 0;
    // The chunk is only available after a successful Initialize.
    EXPECT_EQ(p.GetControlsChunk(nullptr, &size), kASErrNotInitialized);
}

// Begins are counted per control: the host hears of a control's first begin and of its last end.
// Here 2, 2, 3 begin and 2, 3, 2 end, giving begin 2, begin 3, end 3 and end 2.
TEST_F(PlugInLibrary, NestedEditsAreToldOnceAtTheOuterBeginAndEnd)
{
    CTestProcess p;
    ASSERT_EQ(p.Initialize(), kASNoErr);
    EXPECT_EQ(p.BeginEdit(2), kASNoErr);
    EXPECT_EQ(p.BeginEdit(2), kASNoErr);
    EXPECT_EQ(p.BeginEdit(3), kASNoErr);
    EXPECT_EQ(p.EndEdit(2), kASNoErr);
    EXPECT_EQ(p.EndEdit(3), kASNoErr);
    EXPECT_EQ(p.EndEdit(2), kASNoErr);
    // A control's fourth end, after its three begins are all closed, is refused and tells the host
    // nothing.
    EXPECT_EQ(p.EndEdit(2), kASErrBadValue) << "an end without a begin";
    EXPECT_EQ(p.BeginEdit(9), kASErrBadIndex);
    EXPECT_EQ(p.EndEdit(0), kASErrBadIndex);
    const std::vector<Note> expected = {
        {kASNoteBeginEdit, 2, 0}, {kASNoteBeginEdit, 3, 0}, {kASNoteEndEdit, 3, 0}, {kASNoteEndEdit, 2, 0}};
    EXPECT_EQ(p.m_Notes, expected);
}

// The chunk is read in two calls: first with a null buffer to learn its size, then into a buffer
// of exactly that size, which the size written back must match.
std::vector<unsigned char> Chunk(CEffectProcess& p)
{
    int32_t size = -1;
    EXPECT_EQ(p.GetControlsChunk(nullptr, &size), kASNoErr);
    std::vector<unsigned char> chunk(static_cast<size_t>(size));
    EXPECT_EQ(p.GetControlsChunk(chunk.data(), &size), kASNoErr);
    EXPECT_EQ(size, static_cast<int32_t>(chunk.size()));
    return chunk;
}

// The chunk is the 24-byte chunk name, then the count and each control's ID and value, all high
// byte first; the bypass is left out. The result is 24 + 4 + 2 × 8 = 44 bytes, and -2 is stored as
// ff ff ff fe.
TEST_F(PlugInLibrary, TheControlsChunkKeepsEveryControlButTheBypassByID)
{
    CTestProcess a;
    ASSERT_EQ(a.Initialize(), kASNoErr);
    ASSERT_EQ(a.HostSetControlValue(1, 1), kASNoErr);
    ASSERT_EQ(a.HostSetControlValue(2, 0x01020304), kASNoErr);
    ASSERT_EQ(a.HostSetControlValue(3, -2), kASNoErr);
    const std::vector<unsigned char> chunk = Chunk(a);
    std::vector<unsigned char> expected(kASControlsChunkName, kASControlsChunkName + 24);
    for (unsigned char b : std::initializer_list<unsigned char>{0, 0, 0, 2, 'G', 'a', 'A', 'A', 1, 2, 3, 4, 'G', 'a', 'B', 'B', 0xff, 0xff, 0xff, 0xfe})
        expected.push_back(b);
    EXPECT_EQ(chunk, expected);

    // A buffer one byte too small is refused with kASErrSmallBuffer, and a null size pointer with
    // kASErrBadValue.
    std::vector<unsigned char> small(chunk.size() - 1);
    int32_t size = static_cast<int32_t>(small.size());
    EXPECT_EQ(a.GetControlsChunk(small.data(), &size), kASErrSmallBuffer);
    EXPECT_EQ(a.GetControlsChunk(small.data(), nullptr), kASErrBadValue);

    CTestProcess b;
    // A restore before Initialize is refused with kASErrNotInitialized.
    EXPECT_EQ(b.SetControlsChunk(chunk.data(), static_cast<int32_t>(chunk.size())), kASErrNotInitialized);
    ASSERT_EQ(b.Initialize(), kASNoErr);
    ASSERT_EQ(b.SetControlsChunk(chunk.data(), static_cast<int32_t>(chunk.size())), kASNoErr);
    EXPECT_EQ(b.m_nApplies, 2) << "restored values go through the hook";
    int32_t v;
    ASSERT_EQ(b.HostGetControlValue(2, &v), kASNoErr);
    EXPECT_EQ(v, 0x01020304);
    ASSERT_EQ(b.HostGetControlValue(3, &v), kASNoErr);
    EXPECT_EQ(v, -2);
    ASSERT_EQ(b.HostGetControlValue(1, &v), kASNoErr);
    // The bypass stays at its default of 0 even though a had it on.
    EXPECT_EQ(v, 0) << "the bypass is not saved";
}

// A restore answers the first value its hook refuses, and still takes every value it can.
TEST_F(PlugInLibrary, ARestoreAnswersItsFirstRefusalAndTakesTheRest)
{
    // Each gain value that is refused or throws keeps its default.
    constexpr int32_t kRefused = CTestProcess::kRefusedValue, kThrows = CTestProcess::kThrowingValue;
    constexpr int32_t kDefaultA = -1073741824, kDefaultB = INT32_MAX;
    const struct
    {
        int32_t a, b, result, afterA, afterB;
    } cases[] = {
        {kRefused, 5, kASErrBadValue, kDefaultA, 5},
        {5, kRefused, kASErrBadValue, 5, kDefaultB},
        {kThrows, kRefused, kASErrUnexpected, kDefaultA, kDefaultB},
        {kRefused, kThrows, kASErrBadValue, kDefaultA, kDefaultB},
        {7, 8, kASNoErr, 7, 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        CTestProcess p;
        ASSERT_EQ(p.Initialize(), kASNoErr);
        std::vector<unsigned char> chunk = Chunk(p);
        // With 44 bytes, gain A's value lies at offset 32 (24 name + 4 count + 4 ID) and gain B's
        // at 40.
        ASSERT_EQ(chunk.size(), 44u);
        for (int i = 0; i < 4; ++i)
        {
            // The values are written high byte first, as the chunk stores them.
            chunk[32 + i] = static_cast<unsigned char>(static_cast<uint32_t>(c.a) >> (24 - 8 * i));
            chunk[40 + i] = static_cast<unsigned char>(static_cast<uint32_t>(c.b) >> (24 - 8 * i));
        }
        // The first failure decides the result: with a throw on A and a refusal on B the answer is
        // kASErrUnexpected, and with the order reversed it is kASErrBadValue. A later value is
        // still tried after an earlier one fails.
        EXPECT_EQ(p.SetControlsChunk(chunk.data(), static_cast<int32_t>(chunk.size())), c.result);
        int32_t v = 0;
        ASSERT_EQ(p.HostGetControlValue(2, &v), kASNoErr);
        EXPECT_EQ(v, c.afterA);
        ASSERT_EQ(p.HostGetControlValue(3, &v), kASNoErr);
        EXPECT_EQ(v, c.afterB);
    }
}

TEST_F(PlugInLibrary, AChunkThatCannotBeReadChangesNothing)
{
    CTestProcess a;
    ASSERT_EQ(a.Initialize(), kASNoErr);
    ASSERT_EQ(a.HostSetControlValue(2, 99), kASNoErr);
    const std::vector<unsigned char> good = Chunk(a);

    // Byte 27 is the low byte of the entry count, which follows the 24-byte name.
    auto withCount = [&](unsigned char n) {
        std::vector<unsigned char> c = good;
        c[27] = n;
        return c;
    };
    std::vector<unsigned char> renamed = good;
    renamed[0] = 'X';
    // The chunks below are malformed in several ways: a changed name, a missing or extra byte, a
    // count larger or smaller than the entries present, ten zero bytes, a null pointer and a
    // negative size.
    std::vector<unsigned char> truncated(good.begin(), good.end() - 1);
    std::vector<unsigned char> tail = good;
    tail.push_back(0);
    // An entry for the bypass and one for an unknown ID are passed over.
    std::vector<unsigned char> skipped = withCount(4);
    for (unsigned char b : std::initializer_list<unsigned char>{'b', 'y', 'p', 'a', 0, 0, 0, 1, 'n', 'o', 'n', 'e', 0, 0, 0, 5})
        skipped.push_back(b);

    CTestProcess b;
    ASSERT_EQ(b.Initialize(), kASNoErr);
    for (const auto& bad : {renamed, truncated, tail, withCount(3), withCount(1), std::vector<unsigned char>(10)})
        EXPECT_EQ(b.SetControlsChunk(bad.data(), static_cast<int32_t>(bad.size())), kASErrBadChunk);
    EXPECT_EQ(b.SetControlsChunk(nullptr, 40), kASErrBadChunk);
    EXPECT_EQ(b.SetControlsChunk(good.data(), -1), kASErrBadChunk);
    // No malformed chunk reached the hook, so a chunk is checked whole before any of its values is
    // taken.
    EXPECT_EQ(b.m_nApplies, 0);
    int32_t v;
    ASSERT_EQ(b.HostGetControlValue(2, &v), kASNoErr);
    EXPECT_EQ(v, -1073741824);

    ASSERT_EQ(b.SetControlsChunk(skipped.data(), static_cast<int32_t>(skipped.size())), kASNoErr);
    // Only the two gains were applied; the bypass entry's 1 is ignored, and so is the unknown ID.
    EXPECT_EQ(b.m_nApplies, 2);
    ASSERT_EQ(b.HostGetControlValue(2, &v), kASNoErr);
    EXPECT_EQ(v, 99);
    ASSERT_EQ(b.HostGetControlValue(1, &v), kASNoErr);
    EXPECT_EQ(v, 0);
}

TEST_F(PlugInLibrary, ConnectionsAreNumberedUpTo48)
{
    CTestProcess p;
    float buf[4] = {};
    const ASConnection c{buf, 4, 4, 48000.0f};
    EXPECT_EQ(p.GetInputConnection(0), nullptr);
    // Connections are numbered 0 to 47 on each side; -1 and 48 are refused everywhere.
    EXPECT_EQ(p.ConnectInput(47, c), kASNoErr);
    // An output with a null buffer and zero sizes is still accepted as a connection.
    EXPECT_EQ(p.ConnectOutput(0, ASConnection{nullptr, 0, 0, 0.0f}), kASNoErr);
    for (int32_t n : {-1, 48})
    {
        EXPECT_EQ(p.ConnectInput(n, c), kASErrBadIndex);
        EXPECT_EQ(p.ConnectOutput(n, c), kASErrBadIndex);
        EXPECT_EQ(p.Disconnect(true, n), kASErrBadIndex);
        EXPECT_EQ(p.GetInputConnection(n), nullptr);
        EXPECT_EQ(p.GetOutputConnection(n), nullptr);
    }
    // A negative size is refused with kASErrBadValue, and slot 1 stays unconnected.
    EXPECT_EQ(p.ConnectInput(1, ASConnection{buf, -1, 0, 0.0f}), kASErrBadValue);
    ASSERT_NE(p.GetInputConnection(47), nullptr);
    EXPECT_EQ(p.GetInputConnection(47)->pBuffer, buf);
    EXPECT_EQ(p.GetOutputConnection(0)->pBuffer, nullptr);
    EXPECT_EQ(p.GetInputConnection(1), nullptr);
    EXPECT_EQ(p.Disconnect(true, 47), kASNoErr);
    EXPECT_EQ(p.GetInputConnection(47), nullptr);
    EXPECT_EQ(p.GetAudioSuiteProcess(), &p);
}

// The default hooks report no view: an empty rectangle, no custom view and index 0, which names no
// control because controls start at 1.
TEST_F(PlugInLibrary, TheLibrarysViewHooksAnswerNoView)
{
    CTestProcess p;
    Rect r{1, 2, 3, 4};
    p.GetViewRect(&r);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(r.bottom, 0);
    EXPECT_EQ(p.CreateCustomView(), nullptr);
    int32_t index = 9;
    EXPECT_EQ(p.GetControlAtPoint(Point{5, 5}, &index), kASNoErr);
    EXPECT_EQ(index, 0);
    int dummy;
    p.SetViewPort(reinterpret_cast<GrafPtr>(&dummy));
    // The port given to SetViewPort is the one GetWindowPort returns.
    EXPECT_EQ(p.GetWindowPort(), reinterpret_cast<GrafPtr>(&dummy));
}

// A view that counts its drawings and clicks.
class CCountingView : public CCustomView
{
public:
    // Draws and clicks are recorded as they arrive, so the test can see the rectangle and event
    // the library passes on.
    void DrawContents(Rect* pRect) override { drawn.push_back(*pRect); }
    void MouseDown(EventRecord* pEvent) override { clicks.push_back(pEvent->where); }
    std::vector<Rect> drawn;
    std::vector<Point> clicks;
};
// The factory registered under "Counter"; the library makes a view of this class from a
// description that names it.
CCustomView* NewCountingView() { return new CCountingView; }

class CViewProcess : public CTestProcess
{
public:
    // The root is made here, but the library owns it once HostCreateView returns it and deletes
    // it, as the check after the scope shows.
    CCustomView* CreateCustomView() override
    {
        auto* pRoot = new CCustomView;
        pRoot->SetRect(Rect{0, 0, 100, 200});
        child = pRoot->CreateChild(description, 20, 10, 50, 40, 1);
        return pRoot;
    }
    // The description is "!", a registered class name and one four-character ID in [('...')]; the
    // bad ones below break each part and give the root no child.
    const char* description = "!Counter[('Cnt1')]";
    CCustomView* child = nullptr;
};

TEST_F(PlugInLibrary, ViewsAreMadeFromDescriptionsDrawnAndClickedAndOwnedByTheLibrary)
{
    // The group knows "Counter" and is handed to the global, which owns it until it is set to null
    // at the end.
    auto* g = new CEffectGroup;
    g->RegisterCustomViewClass("Counter", NewCountingView);
    CProcessGroupSetGroup(g);
    // The count is taken after the group exists, so the final check covers only the process and
    // its views.
    const int32_t live = VTASGetLiveObjectCount();
    {
        CViewProcess p;
        int dummy;
        // Before any view exists, setting a port is refused.
        EXPECT_EQ(p.HostSetViewPort(reinterpret_cast<GrafPtr>(&dummy)), kASErrBadValue) << "no view for the port";
        CCustomView* pRoot = p.HostCreateView();
        ASSERT_NE(pRoot, nullptr);
        ASSERT_EQ(pRoot->GetNumChildren(), 1);
        auto* pChild = static_cast<CCountingView*>(pRoot->GetChild(0));
        EXPECT_EQ(pChild, p.child);
        EXPECT_STREQ(pChild->GetTypeName(), "Counter");
        EXPECT_EQ(pChild->GetID(), static_cast<OSType>(0x436E7431));  // 'Cnt1'
        EXPECT_EQ(pChild->GetFlags(), 1);
        // The child is drawn in its own coordinates, from (0, 0), with its own width and height.
        pRoot->HostDraw();
        ASSERT_EQ(pChild->drawn.size(), 1u);
        EXPECT_EQ(pChild->drawn[0].right, 50) << "its own rectangle, from (0, 0)";
        EXPECT_EQ(pChild->drawn[0].bottom, 40);
        // The root lies at (0, 80) of the window; the child at (20, 10) in the root.
        EXPECT_TRUE(pRoot->HostMouseDown(EventRecord{mouseDown, 0, 0, Point{95, 25}, 0}, Point{80, 0}));
        ASSERT_EQ(pChild->clicks.size(), 1u);
        EXPECT_EQ(pChild->clicks[0].v, 95) << "the event as the host gave it";
        EXPECT_TRUE(pRoot->HostMouseDown(EventRecord{mouseDown, 0, 0, Point{81, 1}, 0}, Point{80, 0}));
        EXPECT_EQ(pChild->clicks.size(), 1u) << "the root took it";
        EXPECT_FALSE(pRoot->HostMouseDown(EventRecord{mouseDown, 0, 0, Point{300, 1}, 0}, Point{80, 0}));

        for (const char* bad : {"Counter[('Cnt1')]", "!Counter[('Cnt')]", "!Counter", "!Nobody[('Cnt1')]", "![('Cnt1')]"})
        {
            p.description = bad;
            testing::internal::CaptureStderr();
            CCustomView* pOther = p.HostCreateView();
            // Whatever the library writes on standard error about a bad description is captured
            // and dropped.
            testing::internal::GetCapturedStderr();
            ASSERT_NE(pOther, nullptr);
            EXPECT_EQ(pOther->GetNumChildren(), 0) << bad;
        }
        // Closing the view deletes it, and the process then holds no view.
        p.HostCloseView();
        EXPECT_EQ(p.HostGetView(), nullptr);
        p.description = "!Counter[('Cnt1')]";
        // This last view is left open on purpose, so the process's destruction has to delete it.
        p.HostCreateView();
    }
    EXPECT_EQ(VTASGetLiveObjectCount(), live) << "the library deleted its views";
    CProcessGroupSetGroup(nullptr);
}

// ---- types and the group ---------------------------------------------------------------------

CEffectProcess* NewTestProcess() { return new CTestProcess; }
// CreateProcess catches what a creator throws and returns null.
CEffectProcess* ThrowingCreator() { throw std::runtime_error("no memory"); }

TEST_F(PlugInLibrary, ATypeKeepsItsIdentityAndMakesProcesses)
{
    // The third constructor argument appears as numeric property 21; property 32 is absent until
    // it is set, and setting 21 again replaces it.
    CEffectTypeAS t(0x76746771, 0xABCDEF00, 3);
    int32_t v = 0;
    EXPECT_TRUE(t.GetNumericProperty(21, &v));
    EXPECT_EQ(v, 3);
    EXPECT_FALSE(t.GetNumericProperty(32, &v));
    t.SetNumericProperty(32, 6);
    t.SetNumericProperty(21, 4);
    EXPECT_TRUE(t.GetNumericProperty(32, &v));
    EXPECT_EQ(v, 6);
    EXPECT_TRUE(t.GetNumericProperty(21, &v));
    EXPECT_EQ(v, 4);
    t.AddCapability(61);
    t.AddCapability(8);
    t.DefineChannelFormats(1, 1, 0);
    std::vector<int32_t> caps;
    for (int32_t i = 0; i < t.GetNumCapabilities(); ++i)
        caps.push_back(t.GetCapability(i));
    // The two capabilities added appear in the order they were added, between 7 and 29, which no
    // AddCapability call here added; indexes out of range give 0.
    EXPECT_EQ(caps, (std::vector<int32_t>{7, 61, 8, 29}));
    EXPECT_EQ(t.GetCapability(-1), 0);
    EXPECT_EQ(t.GetCapability(4), 0);
    int32_t in = -1, out = -1, third = -1;
    t.GetChannelFormats(&in, &out, &third);
    EXPECT_EQ(in, 1);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(third, 0);

    // Without a creator, and with one that throws, no process is made; with a working creator a
    // process is made and handed to the caller to delete.
    EXPECT_FALSE(t.HasCreator());
    EXPECT_EQ(t.CreateProcess(), nullptr);
    t.SetCreator(&ThrowingCreator);
    EXPECT_EQ(t.CreateProcess(), nullptr);
    t.SetCreator(&NewTestProcess);
    CEffectProcess* p = t.CreateProcess();
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->GetAudioSuiteProcess(), nullptr);
    delete p;
}

// The maker and product set here are given to every type the group defines.
class CTestGroup : public CEffectGroup
{
public:
    CTestGroup()
    {
        SetMaker("Maker", 0x4D616B72);
        SetProduct("Product", 3);
    }
    int m_nDefines = 0;

protected:
    // A null type is dropped, so two types remain; m_nDefines shows this runs once per Initialize.
    void DefineEffectTypes() override
    {
        ++m_nDefines;
        for (OSType id : {0x61616161u, 0x62626262u})
            AddEffectType(new CEffectTypeAS(id, 0, 0));
        AddEffectType(nullptr);
    }
};

CCustomView* NoView() { return nullptr; }
// The counter is raised and its new value returned, so HandlePendingEvents passes the handler's
// result back: 1, then 2.
int32_t Pending(void* p) { return ++*static_cast<int32_t*>(p); }

TEST_F(PlugInLibrary, TheGroupDefinesItsTypesAndGivesThemItsIdentity)
{
    auto* g = new CTestGroup;
    ASSERT_EQ(g->Initialize(), kASNoErr);
    EXPECT_EQ(g->m_nDefines, 1);
    ASSERT_EQ(g->GetNumEffectTypes(), 2);
    EXPECT_EQ(g->GetEffectType(-1), nullptr);
    EXPECT_EQ(g->GetEffectType(2), nullptr);
    for (int32_t i = 0; i < 2; ++i)
    {
        const CEffectType* t = g->GetEffectType(i);
        EXPECT_STREQ(t->GetMakerName(), "Maker");
        EXPECT_EQ(t->GetMakerID(), 0x4D616B72u);
        EXPECT_STREQ(t->GetProductName(), "Product");
        EXPECT_EQ(t->GetProductVersion(), 3);
    }
    EXPECT_EQ(g->GetEffectType(1)->GetTypeID(), 0x62626262u);

    EXPECT_EQ(g->FindCustomViewClass("NoUIView"), nullptr);
    g->RegisterCustomViewClass("NoUIView", &NoView);
    EXPECT_EQ(g->FindCustomViewClass("NoUIView"), &NoView);
    EXPECT_EQ(g->FindCustomViewClass(nullptr), nullptr);

    // With no handler set, pending events are answered with kASNoErr.
    EXPECT_EQ(g->HandlePendingEvents(), kASNoErr);
    int32_t calls = 0;
    g->SetPendingEventsHandler(&Pending, &calls);
    EXPECT_EQ(g->HandlePendingEvents(), 1);
    EXPECT_EQ(g->HandlePendingEvents(), 2);

    // The global takes the group over and deletes it with its types.
    CProcessGroupSetGroup(g);
    EXPECT_EQ(CProcessGroupGetGroup(), g);
    // CloseMachOPlugIn deletes the group and its types and clears the global; TearDown's live
    // count confirms that nothing is left.
    CloseMachOPlugIn();
    EXPECT_EQ(CProcessGroupGetGroup(), nullptr);
}

TEST_F(PlugInLibrary, TheBundleReferenceIsKeptBalancedAndGivesTheResourceFile)
{
    // mkdtemp gives a fresh folder; a bundle folder with Contents inside is enough for
    // CFBundleCreate to return a bundle.
    char szTemplate[] = "/tmp/as-lib-XXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    const std::string path = std::string(szTemplate) + "/X.dpm";
    ASSERT_EQ(system(("mkdir -p " + path + "/Contents").c_str()), 0);
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.c_str()),
                                                           static_cast<CFIndex>(path.size()), true);
    CFBundleRef bundle = CFBundleCreate(nullptr, url);
    CFRelease(url);
    ASSERT_NE(bundle, nullptr);
    // The retain count is taken after creation, to check that the globals neither keep nor lose
    // references.
    const CFIndex start = CFGetRetainCount(bundle);

    // With no bundle, UseResourceFile keeps returning the file restored last.
    CProcessGroupRestoreResourceFile(5);
    EXPECT_EQ(CProcessGroupUseResourceFile(), 5);
    EXPECT_EQ(CProcessGroupUseResourceFile(), 5) << "no bundle, no resource map";

    for (int i = 0; i < 2; ++i)
    {
        // Each set hands over one retained reference; the count stays at start + 1, so setting the
        // same bundle again releases the reference held before.
        CProcessGroupSetBundleRef(static_cast<CFBundleRef>(const_cast<void*>(CFRetain(bundle))));
        EXPECT_EQ(CFGetRetainCount(bundle), start + 1);
    }
    EXPECT_EQ(CProcessGroupGetBundleRef(), bundle);
    // With a bundle set, the first UseResourceFile returns the file in use before it and switches
    // to the bundle's; the second returns kASBundleResourceFile.
    EXPECT_EQ(CProcessGroupUseResourceFile(), 5);
    EXPECT_EQ(CProcessGroupUseResourceFile(), kASBundleResourceFile);
    CProcessGroupRestoreResourceFile(5);
    EXPECT_EQ(CProcessGroupUseResourceFile(), 5);

    // Closing releases the bundle and clears the global; a second close has nothing to release.
    CloseMachOPlugIn();
    EXPECT_EQ(CFGetRetainCount(bundle), start);
    EXPECT_EQ(CProcessGroupGetBundleRef(), nullptr);
    CloseMachOPlugIn();
    // The resource file global is reset to 0, so later tests start from the same value.
    CProcessGroupRestoreResourceFile(0);
    CFRelease(bundle);
    std::filesystem::remove_all(szTemplate);
}

// ---- host threads ----------------------------------------------------------------------------

// Every wait of a host thread below ends by then: a test that meets a deadlock fails.
constexpr auto kHostDeadline = std::chrono::seconds(5);

// Steps two host threads take in turn, each wait bounded.
class CHostSteps
{
public:
    // Whether step n was reached before the deadline.
    bool WaitFor(int n)
    {
        // Returns false on timeout, so a waiting thread gives up at the deadline instead of
        // hanging.
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Reached.wait_for(lock, kHostDeadline, [&] { return m_nStep >= n; });
    }
    void Reach(int n)
    {
        {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            // max keeps the step from going back if a lower step is reached late.
            m_nStep = std::max(m_nStep, n);
        }
        m_Reached.notify_all();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Reached;
    int m_nStep = 0;
};

// A host whose notifier meets another of its threads, which reads control 2.
struct CMeetingHost
{
    explicit CMeetingHost(ASHostNotifier pfnNotifier)
    {
        // Initialize runs before the notifier is replaced, so CreateControls needs no host; from
        // then on notes go to the test's notifier, not to m_Notes.
        EXPECT_EQ(p.Initialize(), kASNoErr);
        p.SetHostNotifier(pfnNotifier, this);
    }

    CTestProcess p;
    CHostSteps steps;
    std::mutex automation;
    bool bNotifierThrough = false;
    int32_t seen = 0;
    int32_t result = -1;

    // The result and the value read are kept for SetAndExpectBothThrough to check after the join.
    void Read() { result = p.HostGetControlValue(2, &seen); }
    // The host sets control 2 while the other thread runs; both get through, and it read the value.
    void SetAndExpectBothThrough(std::thread& other, const char* pszWhy)
    {
        // The set calls the notifier, which meets the other thread before returning.
        EXPECT_EQ(p.HostSetControlValue(2, 77), kASNoErr);
        // The thread is joined before any field is read, so its writes are visible here.
        other.join();
        EXPECT_TRUE(bNotifierThrough) << pszWhy << " waited on the lock the notifier's caller held";
        EXPECT_EQ(result, kASNoErr);
        EXPECT_EQ(seen, 77);
    }
};

// A notifier that hands the note to the host's UI thread and waits for it, while that thread reads
// the control.
TEST_F(PlugInLibrary, ANotifierWaitingForTheUIThreadThatReadsTheControlIsAnswered)
{
    // The notifier waits for the UI thread's read to finish before it returns. If the set held a
    // lock the read needs while calling the notifier, the read would stall, the wait would time
    // out and bNotifierThrough would be false.
    CMeetingHost host([](void* r, ASHostNote, int32_t, int32_t) {
        auto* h = static_cast<CMeetingHost*>(r);
        h->steps.Reach(1);
        h->bNotifierThrough = h->steps.WaitFor(2);
    });
    // The read starts only once the notifier is running, so it overlaps the set.
    std::thread ui([&] {
        if (!host.steps.WaitFor(1))
            return;
        host.Read();
        host.steps.Reach(2);
    });
    host.SetAndExpectBothThrough(ui, "the UI thread's read");
}

// A notifier that takes the host's automation mutex while another host thread, holding it, reads
// a control.
TEST_F(PlugInLibrary, ANotifierTakingAMutexThatAReadingHostThreadHoldsGetsIt)
{
    // The notifier needs the automation mutex that the reading thread holds. The reading thread
    // releases it only after its read returns, so the read must not wait on the set.
    CMeetingHost host([](void* r, ASHostNote, int32_t, int32_t) {
        auto* h = static_cast<CMeetingHost*>(r);
        h->steps.Reach(2);
        // Tried until the deadline (a timed mutex's wait is one the race detector cannot follow).
        const auto deadline = std::chrono::steady_clock::now() + kHostDeadline;
        // The assignment records whether the lock was taken; the loop ends at the deadline if it
        // was not.
        while (!(h->bNotifierThrough = h->automation.try_lock()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (h->bNotifierThrough)
            h->automation.unlock();
    });
    std::thread automation([&] {
        // The mutex is held until the read is done, then released when the thread returns.
        const std::lock_guard<std::mutex> held(host.automation);
        host.steps.Reach(1);
        if (host.steps.WaitFor(2))
            host.Read();
    });
    // The set starts only once the reading thread holds the mutex.
    EXPECT_TRUE(host.steps.WaitFor(1));
    host.SetAndExpectBothThrough(automation, "the reading thread");
}

// A host's sets meet saves and restores of the chunk on another thread one whole call at a time.
TEST_F(PlugInLibrary, AHostsSetsMeetSavesAndRestoresOfTheChunkWhole)
{
    // One thread restores and saves the chunk over and over while the host sets the two gains in
    // turn; every call must succeed, and each save must keep the full size.
    CTestProcess p;
    ASSERT_EQ(p.Initialize(), kASNoErr);
    const std::vector<unsigned char> saved = Chunk(p);
    constexpr int kSets = 2000;
    std::atomic<bool> bStop{false};
    std::atomic<int> nFailures{0};
    std::thread chunks([&] {
        while (!bStop.load(std::memory_order_relaxed))
        {
            if (p.SetControlsChunk(saved.data(), static_cast<int32_t>(saved.size())) != kASNoErr)
                nFailures.fetch_add(1);
            // The size is reset before each save, because GetControlsChunk writes it back.
            int32_t size = static_cast<int32_t>(saved.size());
            std::vector<unsigned char> chunk(saved.size());
            if (p.GetControlsChunk(chunk.data(), &size) != kASNoErr || size != static_cast<int32_t>(saved.size()))
                nFailures.fetch_add(1);
        }
    });
    for (int i = 0; i < kSets; ++i)
        EXPECT_EQ(p.HostSetControlValue(2 + i % 2, i + 1000), kASNoErr);
    bStop = true;
    chunks.join();
    EXPECT_EQ(nFailures.load(), 0);
    // The restores also apply values through the hook, so the count of applies can only be at
    // least the number of sets.
    EXPECT_GE(p.m_nApplies, kSets);
}

}
