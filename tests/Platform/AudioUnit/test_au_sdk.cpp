// The Audio Unit bases and the Component Manager, driven like a host through a small gain unit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/AudioUnit/AUComponent.h"
#include "Platform/AudioUnit/AUEffectBase.h"
#include "tools/vthost/AuDriver.h"

namespace
{

using vthost::CAuDriver;

// Description that GainEntry is opened under. The fixture's driver and the Component Manager test
// both use it: an effect type, four-character subtype and manufacturer codes, and zero flags and
// flags mask.
constexpr ComponentDescription kGainDesc = {kAudioUnitType_Effect, static_cast<OSType>(VTFourCC("gain")),
                                            static_cast<OSType>(VTFourCC("Test")), 0, 0};

// Count of CGainUnit objects alive: the constructor adds one and the destructor takes one away.
// TearDown and the Component Manager test use it to prove that closing a component destroyed its
// unit, and the render tests use it to prove that a refused close left the unit standing.
std::atomic<int> g_nLiveUnits{0};

// How long a test waits for what should come at once; a host's own mutex would wait for ever.
constexpr std::chrono::seconds kDeadline{10};

// Multiplies by its one global parameter; remembers the flags and lists it was handed.
class CGainUnit : public AUEffectBase
{
public:
    explicit CGainUnit(ComponentInstance ci) : AUEffectBase(ci)
    {
        // Setting global parameter 0 here is what makes it exist, at unity gain. The parameter
        // test expects every other ID, scope or element to be refused.
        Globals()->SetParameter(0, 1.0f);
        ++g_nLiveUnits;
    }
    ~CGainUnit() override { --g_nLiveUnits; }
    using AUBase::SetSetUpWaitLimitForTesting;

    // The table is static, so the pointer handed out stays valid after the call returns. It lists
    // mono-to-mono and stereo-to-stereo, which is why the format test expects three or zero
    // channels to be refused. A null out asks only for the count of 2.
    uint32_t SupportedNumChannels(const AUChannelInfo** out) override
    {
        static const AUChannelInfo table[] = {{1, 1}, {2, 2}};
        if (out)
            *out = table;
        return 2;
    }
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override
    {
        // Counted before delegating, so the bypass test can check that leaving bypass costs
        // exactly one reset.
        ++m_nResets;
        return AUEffectBase::Reset(scope, element);
    }
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& flags, const AudioBufferList& in, AudioBufferList& out,
                                uint32_t frames) override
    {
        // The flags and buffer addresses are recorded before any processing. Tests read them back
        // to see whether the input's silence flag arrived and whether the output shared the
        // input's memory.
        m_LastInFlags = flags;
        m_pLastIn = in.mBuffers[0].mData;
        m_pLastOut = out.mBuffers[0].mData;
        float gain = 0.0f;
        Globals()->GetParameter(0, gain);
        // Each output buffer c is filled from input buffer c at the same index, scaled by the
        // gain. For example, gain 0.5 on input sample 63 writes 31.5.
        for (uint32_t c = 0; c < out.mNumberBuffers; ++c)
            for (uint32_t s = 0; s < frames; ++s)
                static_cast<float*>(out.mBuffers[c].mData)[s] = gain * static_cast<const float*>(in.mBuffers[c].mData)[s];
        return noErr;
    }

    // What the most recent ProcessBufferLists call saw. Tests reach these fields through Unit()
    // after a render.
    AudioUnitRenderActionFlags m_LastInFlags = 0;
    const void* m_pLastIn = nullptr;
    const void* m_pLastOut = nullptr;
    // Number of Reset calls so far, compared before and after leaving bypass.
    int m_nResets = 0;
};

// Entry point handed to the Component Manager. The open selector builds the unit, runs
// PostConstructor on it, and only then stores it as the instance storage. Every other selector
// goes to AUBase::ComponentEntryDispatch with that storage cast back to AUBase.
ComponentResult GainEntry(ComponentParameters* params, void* storage)
{
    if (params->what == kComponentOpenSelect)
    {
        ComponentInstance ci = ComponentParam<ComponentInstance>(params, 0);
        AUBase* unit = new CGainUnit(ci);
        unit->PostConstructor();
        SetComponentInstanceStorage(ci, unit);
        return noErr;
    }
    return AUBase::ComponentEntryDispatch(params, static_cast<AUBase*>(storage));
}

// GainEntry stored an AUBase pointer, so the storage is cast back to AUBase before the downcast to
// CGainUnit.
CGainUnit* Unit(CAuDriver& host) { return static_cast<CGainUnit*>(static_cast<AUBase*>(host.Unit()->storage)); }

// Each test opens a fresh gain unit through the driver. TearDown closes it, then demands that no
// CGainUnit and no extra CF object is left alive.
class AUSdk : public testing::Test
{
protected:
    void SetUp() override
    {
        // Snapshot taken before Open, so any CF object the unit or the test creates and does not
        // release shows up as a difference in TearDown.
        m_lStartObjects = VTCFGetLiveObjectCount();
        ASSERT_EQ(m_Host.Open(&GainEntry, kGainDesc), noErr);
    }
    void TearDown() override
    {
        // Close comes first so the unit's destructor has run before either count is checked.
        m_Host.Close();
        EXPECT_EQ(g_nLiveUnits.load(), 0);
        EXPECT_EQ(VTCFGetLiveObjectCount(), m_lStartObjects);
    }
    // The usual preparation: format, then slice size, then Initialize. Initialize must come last,
    // because the slice-size test shows that format and slice size can no longer be written once
    // the unit is initialised.
    void Ready(uint32_t channels, uint32_t maxFrames = 512)
    {
        ASSERT_EQ(m_Host.SetFormat(48000.0, channels), noErr);
        ASSERT_EQ(m_Host.SetMaxFramesPerSlice(maxFrames), noErr);
        ASSERT_EQ(m_Host.Initialize(), noErr);
    }

    CAuDriver m_Host;
    CFIndex m_lStartObjects = 0;
};

// ---- formats and life cycle ---------------------------------------------------------------------------

TEST_F(AUSdk, AcceptsOnlyNonInterleavedFloatFormatsOfListedChannelCounts)
{
    // Each case mutates a canonical 44.1 kHz stereo format and names the result expected from
    // setting it on output element 0.
    struct Case
    {
        const char* what;
        void (*change)(AudioStreamBasicDescription&);
        OSStatus expected;
    };
    // The rate cases pin both edges. kVTMaxSampleRate plus 0.5 is still accepted while plus 1.0 is
    // refused, and 0.5 Hz, zero, NaN and 1e12 are all refused.
    const Case cases[] = {
        {"canonical stereo", [](AudioStreamBasicDescription&) {}, noErr},
        {"the highest rate", [](AudioStreamBasicDescription& f) { f.mSampleRate = kVTMaxSampleRate + 0.5; }, noErr},
        {"mono", [](AudioStreamBasicDescription& f) { f.mChannelsPerFrame = 1; }, noErr},
        {"three channels", [](AudioStreamBasicDescription& f) { f.mChannelsPerFrame = 3; }, kAudioUnitErr_FormatNotSupported},
        {"no channels", [](AudioStreamBasicDescription& f) { f.mChannelsPerFrame = 0; }, kAudioUnitErr_FormatNotSupported},
        {"interleaved", [](AudioStreamBasicDescription& f) { f.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved; },
         kAudioUnitErr_FormatNotSupported},
        {"integer", [](AudioStreamBasicDescription& f) { f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsNonInterleaved; },
         kAudioUnitErr_FormatNotSupported},
        {"16 bits", [](AudioStreamBasicDescription& f) { f.mBitsPerChannel = 16; }, kAudioUnitErr_FormatNotSupported},
        {"not PCM", [](AudioStreamBasicDescription& f) { f.mFormatID = static_cast<AudioFormatID>(VTFourCC("aac ")); },
         kAudioUnitErr_FormatNotSupported},
        {"NaN rate", [](AudioStreamBasicDescription& f) { f.mSampleRate = std::nan(""); }, kAudioUnitErr_FormatNotSupported},
        {"zero rate", [](AudioStreamBasicDescription& f) { f.mSampleRate = 0.0; }, kAudioUnitErr_FormatNotSupported},
        {"huge rate", [](AudioStreamBasicDescription& f) { f.mSampleRate = 1e12; }, kAudioUnitErr_FormatNotSupported},
        {"a rate above the highest", [](AudioStreamBasicDescription& f) { f.mSampleRate = kVTMaxSampleRate + 1.0; },
         kAudioUnitErr_FormatNotSupported},
        {"a rate below 1 Hz", [](AudioStreamBasicDescription& f) { f.mSampleRate = 0.5; }, kAudioUnitErr_FormatNotSupported},
    };
    for (const Case& c : cases)
    {
        // Each case starts from a new canonical format, so one case's change never leaks into the
        // next.
        AudioStreamBasicDescription f = AUCanonicalFormat(44100.0, 2);
        c.change(f);
        EXPECT_EQ(m_Host.Set(kAudioUnitProperty_StreamFormat, f, kAudioUnitScope_Output, 0), c.expected) << c.what;
    }
    // Every case after "mono" is refused, so the format read back must still have one channel.
    // This proves that a refused set leaves the stored format untouched.
    AudioStreamBasicDescription f = {};
    ASSERT_EQ(m_Host.Get(kAudioUnitProperty_StreamFormat, f, kAudioUnitScope_Output, 0), noErr);
    EXPECT_EQ(f.mChannelsPerFrame, 1u) << "the last accepted format stays";
    // Stream format lives on input and output elements only. The global scope is refused, and
    // input element 1 is refused because the unit has a single element on each side.
    EXPECT_EQ(m_Host.Set(kAudioUnitProperty_StreamFormat, f, kAudioUnitScope_Global, 0), kAudioUnitErr_InvalidScope);
    EXPECT_EQ(m_Host.Set(kAudioUnitProperty_StreamFormat, f, kAudioUnitScope_Input, 1), kAudioUnitErr_InvalidElement);
}

TEST_F(AUSdk, InitializeRefusesInputAndOutputThatDiffer)
{
    // Output is stereo at 48 kHz while input is set to mono, so Initialize must fail on the
    // channel count.
    ASSERT_EQ(m_Host.SetFormat(48000.0, 2), noErr);
    ASSERT_EQ(m_Host.Set(kAudioUnitProperty_StreamFormat, AUCanonicalFormat(48000.0, 1), kAudioUnitScope_Input, 0), noErr);
    EXPECT_EQ(m_Host.Initialize(), kAudioUnitErr_FormatNotSupported);
    // The channel counts now agree but the rates do not (44.1 kHz against 48 kHz), so Initialize
    // still fails.
    ASSERT_EQ(m_Host.Set(kAudioUnitProperty_StreamFormat, AUCanonicalFormat(44100.0, 2), kAudioUnitScope_Input, 0), noErr);
    EXPECT_EQ(m_Host.Initialize(), kAudioUnitErr_FormatNotSupported);
    ASSERT_EQ(m_Host.SetFormat(44100.0, 2), noErr);
    EXPECT_EQ(m_Host.Initialize(), noErr);
}

TEST_F(AUSdk, FormatAndSliceSizeAreFixedWhileInitialised)
{
    // Both limits are enforced before any Initialize: zero frames, and one frame over
    // kAUMaxFramesPerSliceLimit.
    EXPECT_EQ(m_Host.SetMaxFramesPerSlice(0), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(m_Host.SetMaxFramesPerSlice(kAUMaxFramesPerSliceLimit + 1), kAudioUnitErr_InvalidPropertyValue);
    Ready(2, 256);
    uint32_t frames = 0;
    ASSERT_EQ(m_Host.Get(kAudioUnitProperty_MaximumFramesPerSlice, frames), noErr);
    EXPECT_EQ(frames, 256u);
    bool writable = true;
    // The size pointer is null, so only writability is asked for. While the unit is initialised
    // the stream format must report read-only.
    ASSERT_EQ(m_Host.GetPropertyInfo(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, nullptr, &writable), noErr);
    EXPECT_FALSE(writable);
    EXPECT_EQ(m_Host.SetMaxFramesPerSlice(512), kAudioUnitErr_PropertyNotWritable);
    EXPECT_EQ(m_Host.SetFormat(44100.0, 2), kAudioUnitErr_PropertyNotWritable);
    // Uninitialize makes the slice size writable again.
    ASSERT_EQ(m_Host.Uninitialize(), noErr);
    EXPECT_EQ(m_Host.SetMaxFramesPerSlice(512), noErr);
}

// ---- rendering ------------------------------------------------------------------------------------

TEST_F(AUSdk, RendersTheInputThroughTheUnit)
{
    Ready(2);
    // Gain 0.5 with inputs ramping 0..63 and their negatives. Each output must be exactly half its
    // input (sample 10 gives 5.0), and halving a float is exact, so the exact comparison holds.
    ASSERT_EQ(m_Host.SetParameter(0, 0.5f), noErr);
    std::vector<float> l(64), r(64), outL(64), outR(64);
    for (size_t i = 0; i < 64; ++i)
        l[i] = static_cast<float>(i), r[i] = -static_cast<float>(i);
    const float* in[] = {l.data(), r.data()};
    float* out[] = {outL.data(), outR.data()};
    // The driver's last argument switches between its two ways of providing output buffers. The
    // samples must come out the same either way.
    for (bool own : {true, false})
    {
        ASSERT_EQ(m_Host.Render(in, out, 2, 64, nullptr, false, own), noErr);
        for (size_t i = 0; i < 64; ++i)
        {
            ASSERT_EQ(outL[i], 0.5f * l[i]);
            ASSERT_EQ(outR[i], 0.5f * r[i]);
        }
    }
}

TEST_F(AUSdk, OutputWithoutBuffersGetsTheInputsInPlaceOrTheUnitsOwn)
{
    Ready(1);
    std::vector<float> x(32, 1.0f), y(32);
    const float* in[] = {x.data()};
    float* out[] = {y.data()};
    // With the driver's own flag false the unit chooses the output memory. By default it reuses
    // the input buffer, as the pointer check below shows.
    ASSERT_EQ(m_Host.Render(in, out, 1, 32, nullptr, false, false), noErr);
    EXPECT_EQ(Unit(m_Host)->m_pLastIn, Unit(m_Host)->m_pLastOut) << "in place by default";
    // Once in-place processing is off, the unit must supply separate output memory. y[31] still
    // receives 1.0 × 1.0 back through the driver.
    ASSERT_EQ(m_Host.Set(kAudioUnitProperty_InPlaceProcessing, uint32_t{0}), noErr);
    ASSERT_EQ(m_Host.Render(in, out, 1, 32, nullptr, false, false), noErr);
    EXPECT_NE(Unit(m_Host)->m_pLastIn, Unit(m_Host)->m_pLastOut);
    EXPECT_EQ(y[31], 1.0f);
}

TEST_F(AUSdk, RenderRefusesWhatItCannotServe)
{
    // The buffers hold 2048 floats, so the 513-frame request is limited only by the unit's
    // 512-frame maximum, not by host memory.
    std::vector<float> x(2048), y(2048);
    const float* in[] = {x.data(), x.data()};
    float* out[] = {y.data(), y.data()};
    // Before Ready the unit is not initialised, so the render is refused before any buffer is
    // looked at.
    EXPECT_EQ(m_Host.Render(in, out, 2, 16), kAudioUnitErr_Uninitialized);
    Ready(2, 512);
    EXPECT_EQ(m_Host.Render(in, out, 2, 513), kAudioUnitErr_TooManyFramesToProcess);
    // Two channels are initialised but only one buffer is passed.
    EXPECT_EQ(m_Host.Render(in, out, 1, 16), paramErr) << "one buffer for two channels";

    // A host buffer too small for the slice.
    std::vector<unsigned char> storage(AudioBufferListSize(2));
    // The list is built by hand, so AudioUnitRender is called without the driver's own checks.
    // AudioBufferListSize(2) gives the bytes for a list of two buffers.
    AudioBufferList* list = reinterpret_cast<AudioBufferList*>(storage.data());
    list->mNumberBuffers = 2;
    // Buffer 0 holds 15 floats while 16 frames are asked for, so the render must answer paramErr
    // rather than write past it.
    list->mBuffers[0] = AudioBuffer{1, 15 * sizeof(float), y.data()};
    list->mBuffers[1] = AudioBuffer{1, 16 * sizeof(float), y.data()};
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp stamp = {};
    EXPECT_EQ(AudioUnitRender(m_Host.Unit(), &flags, &stamp, 0, 16, list), paramErr);
    // Bus 1 does not exist on this single-element unit.
    EXPECT_EQ(AudioUnitRender(m_Host.Unit(), &flags, &stamp, 1, 16, list), kAudioUnitErr_InvalidElement);
    // A null flags pointer and a null buffer list are each refused with paramErr.
    EXPECT_EQ(AudioUnitRender(m_Host.Unit(), nullptr, &stamp, 0, 16, list), paramErr);
    EXPECT_EQ(AudioUnitRender(m_Host.Unit(), &flags, &stamp, 0, 16, nullptr), paramErr);
}

// Each of these input callbacks breaks the pull contract in its own way. The test below pairs each
// one with the status the render must return.
OSStatus FailingInput(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t, uint32_t, AudioBufferList*)
{
    return -1234;
}

OSStatus ShrinkingInput(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t, uint32_t frames,
                        AudioBufferList* data)
{
    // Reports one frame fewer than was asked for, for example 15 floats' worth of bytes for a
    // 16-frame pull.
    data->mBuffers[0].mDataByteSize = (frames - 1) * sizeof(float);
    return noErr;
}

OSStatus NullingInput(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t, uint32_t, AudioBufferList* data)
{
    // Takes away the second channel's memory after the unit has handed the buffers over.
    data->mBuffers[1].mData = nullptr;
    return noErr;
}

TEST_F(AUSdk, InputCallbackFaultsAreAnsweredNotUsed)
{
    Ready(2);
    std::vector<float> x(16), y(16);
    const float* in[] = {x.data(), x.data()};
    float* out[] = {y.data(), y.data()};
    struct Case
    {
        AURenderCallback proc;
        OSStatus expected;
    };
    // A null callback means no input connection. The failing callback's -1234 comes back
    // unchanged. Short or missing buffers give paramErr, so their data is never processed.
    for (const Case& c : {Case{nullptr, kAudioUnitErr_NoConnection}, Case{&FailingInput, -1234},
                          Case{&ShrinkingInput, paramErr}, Case{&NullingInput, paramErr}})
    {
        ASSERT_EQ(m_Host.Set(kAudioUnitProperty_SetRenderCallback, AURenderCallbackStruct{c.proc, nullptr},
                             kAudioUnitScope_Input, 0),
                  noErr);
        EXPECT_EQ(m_Host.Render(in, out, 2, 16), c.expected);
    }
}

// A host whose input callback, called by a render, cleans the unit up, hands it another callback or
// closes it (as a host tearing a graph down from its render thread does): nothing that render uses
// may go, so all are refused, the render completes, and the unit stays whole for the host to use
// and close once the render has returned.
TEST_F(AUSdk, SetUpFromInsideTheUnitsOwnRenderIsRefused)
{
    Ready(1);
    struct Pull
    {
        CAuDriver* pHost;
        std::vector<OSStatus> results;
    } pull{&m_Host, {}};
    // The callback fills its 64 samples with 0.5, then tries three set-up calls from inside the
    // render. It records each result for the checks after the render returns.
    const AURenderCallback proc = [](void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t,
                                     uint32_t frames, AudioBufferList* data) -> OSStatus {
        auto* p = static_cast<Pull*>(refCon);
        for (uint32_t s = 0; s < frames; ++s)
            static_cast<float*>(data->mBuffers[0].mData)[s] = 0.5f;
        p->results.push_back(p->pHost->Uninitialize());
        p->results.push_back(p->pHost->Set(kAudioUnitProperty_SetRenderCallback, AURenderCallbackStruct{nullptr, nullptr},
                                           kAudioUnitScope_Input, 0));
        p->results.push_back(CloseComponent(p->pHost->Unit()));
        return noErr;
    };
    ASSERT_EQ(m_Host.Set(kAudioUnitProperty_SetRenderCallback, AURenderCallbackStruct{proc, &pull}, kAudioUnitScope_Input, 0),
              noErr);
    // Two rounds show that the refusals left the callback installed and the unit initialised.
    // Otherwise the second render could not succeed.
    for (int round = 0; round < 2; ++round)
    {
        std::vector<float> y(64, 0.0f);
        float* out[] = {y.data()};
        pull.results.clear();
        ASSERT_EQ(m_Host.Render(nullptr, out, 1, 64), noErr) << "round " << round;
        EXPECT_EQ(pull.results, std::vector<OSStatus>(3, kAudioUnitErr_CannotDoInCurrentContext)) << "round " << round;
        // The render finished with the callback's data, proving that the refused calls did not cut
        // it short.
        EXPECT_EQ(y, std::vector<float>(64, 0.5f)) << "round " << round;
    }
    // Once no render is running, the same Uninitialize succeeds, and the unit is still alive for
    // the host to close.
    EXPECT_EQ(m_Host.Uninitialize(), noErr) << "outside a render it is done";
    EXPECT_EQ(g_nLiveUnits.load(), 1);
    EXPECT_EQ(m_Host.Close(), noErr);
}

// A host whose input callback asks the unit for its format while another thread sets the unit up
// anew: the set-up waits for the render, which gets its answer and ends, or is refused whole.
TEST_F(AUSdk, ARenderWhoseCallbackAsksForAPropertyLetsASetUpThrough)
{
    Ready(2);
    struct Pull
    {
        AudioUnit unit;
        // Shared by the render thread's loop and its callback, and read on the main thread after
        // join.
        std::atomic<int> nFailures{0};
    } pull{m_Host.Unit()};
    const AURenderCallback proc = [](void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t,
                                     uint32_t frames, AudioBufferList* data) -> OSStatus {
        auto* p = static_cast<Pull*>(refCon);
        AudioStreamBasicDescription format = {};
        uint32_t size = sizeof format;
        // The callback compares the reported channel count with the number of buffers it was
        // handed. A mismatch would mean the format changed under a running render.
        if (AudioUnitGetProperty(p->unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &format, &size) != noErr ||
            format.mChannelsPerFrame != data->mNumberBuffers)
            p->nFailures.fetch_add(1);
        for (uint32_t c = 0; c < data->mNumberBuffers; ++c)
            std::memset(data->mBuffers[c].mData, 0, frames * sizeof(float));
        return noErr;
    };
    ASSERT_EQ(m_Host.Set(kAudioUnitProperty_SetRenderCallback, AURenderCallbackStruct{proc, &pull}, kAudioUnitScope_Input, 0),
              noErr);
    std::atomic<bool> bStop{false};
    std::thread render([&] {
        std::vector<float> l(64), r(64);
        float* out[] = {l.data(), r.data()};
        while (!bStop.load())
        {
            const OSStatus result = m_Host.Render(nullptr, out, 2, 64);
            // kAudioUnitErr_Uninitialized is expected when a render lands between one round's
            // Uninitialize and Initialize. Any other error counts as a failure.
            if (result != noErr && result != kAudioUnitErr_Uninitialized)
                pull.nFailures.fetch_add(1);
        }
    });
    // 200 set-up cycles race the render loop. Every Uninitialize and Initialize must succeed, so
    // none may be refused just because a render is in progress.
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_EQ(m_Host.Uninitialize(), noErr);
        ASSERT_EQ(m_Host.Initialize(), noErr);
    }
    bStop = true;
    render.join();
    EXPECT_EQ(pull.nFailures.load(), 0);
}

// A host whose input callback takes the host's graph mutex while its UI thread, holding that
// mutex, uninitialises and then closes the unit: neither can wait for that render, so each is
// refused in time with nothing changed; once the UI thread lets go, the render ends, and the unit
// renders, uninitialises and closes.
TEST_F(AUSdk, ASetUpThatARenderWaitingOnTheHostKeepsOutIsRefusedInTime)
{
    // The callback's own status when it waits out kDeadline. A broken unit then makes the render
    // fail instead of hanging the test.
    constexpr OSStatus kGaveUp = -1;
    Ready(1);
    // The 100 ms set-up wait limit is far below the callback's 10 s wait. Uninitialize and close
    // therefore give up long before the render does.
    Unit(m_Host)->SetSetUpWaitLimitForTesting(std::chrono::milliseconds(100));
    // The host's graph lock, held by its UI thread (a lock any thread may let go of, so that the
    // render can give up waiting on it at the test's deadline).
    struct Graph
    {
        std::mutex mutex;
        std::condition_variable released;
        // The lock starts out held, modelled by this flag under the mutex. bEntered is atomic
        // because the main thread polls it while the render thread sets it.
        bool bHeld = true;
        std::atomic<bool> bEntered{false};
    } graph;
    const AURenderCallback proc = [](void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t,
                                     uint32_t frames, AudioBufferList* data) -> OSStatus {
        auto* g = static_cast<Graph*>(refCon);
        g->bEntered = true;
        std::unique_lock<std::mutex> lock(g->mutex);
        // With its predicate, wait_for returns false only if the deadline passes while bHeld is
        // still true.
        if (!g->released.wait_for(lock, kDeadline, [g] { return !g->bHeld; }))
            return kGaveUp;
        for (uint32_t s = 0; s < frames; ++s)
            static_cast<float*>(data->mBuffers[0].mData)[s] = 0.5f;
        return noErr;
    };
    ASSERT_EQ(m_Host.Set(kAudioUnitProperty_SetRenderCallback, AURenderCallbackStruct{proc, &graph}, kAudioUnitScope_Input, 0),
              noErr);
    // Folds a render into one status: the render's error if there was one, otherwise noErr only
    // when all 64 samples are 0.5, otherwise paramErr. It is run once on another thread and once
    // directly afterwards.
    const auto render = [this] {
        std::vector<float> y(64, 0.0f);
        float* out[] = {y.data()};
        const OSStatus result = m_Host.Render(nullptr, out, 1, 64);
        return result != noErr ? result : y == std::vector<float>(64, 0.5f) ? noErr : paramErr;
    };

    // std::launch::async forces a separate thread, so the main thread is free to try set-ups while
    // the render is blocked.
    std::future<OSStatus> rendered = std::async(std::launch::async, render);
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    // Polls until the callback has started, so the set-up calls below certainly overlap the
    // render.
    while (!graph.bEntered && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(graph.bEntered) << "the render never called its input";
    ASSERT_EQ(m_Host.Uninitialize(), kAudioUnitErr_CannotDoInCurrentContext);
    ASSERT_EQ(CloseComponent(m_Host.Unit()), kAudioUnitErr_CannotDoInCurrentContext);
    // Both refusals must leave the unit exactly as it was, still initialised.
    EXPECT_TRUE(Unit(m_Host)->IsInitialized());
    {
        // The flag changes under the mutex before the notify, so the waiting callback cannot miss
        // the release.
        const std::lock_guard<std::mutex> lock(graph.mutex);
        graph.bHeld = false;
    }
    graph.released.notify_all();
    ASSERT_EQ(rendered.wait_for(kDeadline), std::future_status::ready) << "the render never ended";
    EXPECT_EQ(rendered.get(), noErr);

    // After the refused set-ups the unit still renders correctly, and now uninitialises and closes
    // normally, leaving no unit alive.
    EXPECT_EQ(render(), noErr);
    EXPECT_EQ(m_Host.Uninitialize(), noErr);
    EXPECT_EQ(m_Host.Close(), noErr);
    EXPECT_EQ(g_nLiveUnits.load(), 0);
}

TEST_F(AUSdk, BypassCopiesTheInputAndLeavingItResets)
{
    Ready(2);
    // Gain 0.25 is set first so the bypassed and normal renders can be told apart. Bypassed, 0.75
    // comes out unchanged; after bypass, 0.75 × 0.25 gives 0.1875.
    ASSERT_EQ(m_Host.SetParameter(0, 0.25f), noErr);
    ASSERT_EQ(m_Host.Set(kAudioUnitProperty_BypassEffect, uint32_t{1}), noErr);
    std::vector<float> x(16, 0.75f), y(16);
    const float* in[] = {x.data(), x.data()};
    float* out[] = {y.data(), y.data()};
    AudioUnitRenderActionFlags flags = 0;
    // The sixth argument marks the input as silent, and bypass must pass that flag on to the
    // output.
    ASSERT_EQ(m_Host.Render(in, out, 2, 16, &flags, true), noErr);
    EXPECT_EQ(y[15], 0.75f);
    EXPECT_TRUE(flags & kAudioUnitRenderAction_OutputIsSilence) << "silent input stays silent through bypass";
    const int resets = Unit(m_Host)->m_nResets;
    // Leaving bypass must call Reset exactly once.
    ASSERT_EQ(m_Host.Set(kAudioUnitProperty_BypassEffect, uint32_t{0}), noErr);
    EXPECT_EQ(Unit(m_Host)->m_nResets, resets + 1);
    ASSERT_EQ(m_Host.Render(in, out, 2, 16), noErr);
    EXPECT_EQ(y[15], 0.1875f);
}

TEST_F(AUSdk, SilenceFlagOfTheInputReachesTheUnit)
{
    Ready(1);
    std::vector<float> x(16), y(16);
    const float* in[] = {x.data()};
    float* out[] = {y.data()};
    // The input is marked silent on the first render and not on the second. The unit's recorded
    // flags must follow each call, so the flag never sticks.
    ASSERT_EQ(m_Host.Render(in, out, 1, 16, nullptr, true), noErr);
    EXPECT_TRUE(Unit(m_Host)->m_LastInFlags & kAudioUnitRenderAction_OutputIsSilence);
    ASSERT_EQ(m_Host.Render(in, out, 1, 16, nullptr, false), noErr);
    EXPECT_FALSE(Unit(m_Host)->m_LastInFlags & kAudioUnitRenderAction_OutputIsSilence);
}

// ---- properties and parameters ------------------------------------------------------------------------

TEST_F(AUSdk, PropertyRequestsAnswerTheirErrors)
{
    struct Case
    {
        const char* what;
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        AudioUnitElement element;
        OSStatus expected;
    };
    // Each case asks only GetPropertyInfo and names the error expected. This unit offers no tail
    // time, factory presets or value strings, and scope 7 is unknown.
    const Case cases[] = {
        {"unknown property", 9999, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidProperty},
        {"latency on input scope", kAudioUnitProperty_Latency, kAudioUnitScope_Input, 0, kAudioUnitErr_InvalidScope},
        {"latency on element 1", kAudioUnitProperty_Latency, kAudioUnitScope_Global, 1, kAudioUnitErr_InvalidElement},
        {"unknown scope", kAudioUnitProperty_ParameterList, 7, 0, kAudioUnitErr_InvalidScope},
        {"tail without support", kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidProperty},
        {"no factory presets", kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidProperty},
        {"value strings not served", kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0,
         kAudioUnitErr_InvalidProperty},
    };
    for (const Case& c : cases)
    {
        uint32_t size = 0;
        EXPECT_EQ(m_Host.GetPropertyInfo(c.id, c.scope, c.element, &size, nullptr), c.expected) << c.what;
    }
    double latency = -1.0;
    EXPECT_EQ(m_Host.Get(kAudioUnitProperty_Latency, latency), noErr);
    EXPECT_EQ(latency, 0.0);
    EXPECT_EQ(m_Host.Set(kAudioUnitProperty_Latency, latency), kAudioUnitErr_PropertyNotWritable);
    // A 2-byte buffer cannot hold the double latency, so the read is refused.
    uint32_t small = 2;
    EXPECT_EQ(m_Host.GetProperty(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &latency, &small),
              kAudioUnitErr_InvalidPropertyValue);
    // The same size pointer with null data returns the size needed, 8 bytes.
    EXPECT_EQ(m_Host.GetProperty(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, nullptr, &small), noErr);
    EXPECT_EQ(small, sizeof(double)) << "null data asks for the size";
    // Bypass takes a uint32_t, so a 2-byte value is refused.
    EXPECT_EQ(m_Host.SetProperty(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &small, 2),
              kAudioUnitErr_InvalidPropertyValue);
    // The two entries come straight from CGainUnit's table; the second is {2, 2}.
    AUChannelInfo channels[2] = {};
    ASSERT_EQ(m_Host.Get(kAudioUnitProperty_SupportedNumChannels, channels), noErr);
    EXPECT_EQ(channels[1].inChannels, 2);
}

TEST_F(AUSdk, ParametersExistOnlyWhereTheUnitMadeThem)
{
    float v = -1.0f;
    // 1.0 is the value the constructor set.
    EXPECT_EQ(m_Host.GetParameter(0, v), noErr);
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(m_Host.GetParameter(1, v), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(m_Host.SetParameter(1, 0.5f), kAudioUnitErr_InvalidParameter);
    // Parameter 0 exists only in global scope, element 0. Each other scope or element is refused
    // with its own error.
    EXPECT_EQ(m_Host.SetParameter(0, 0.5f, kAudioUnitScope_Input, 0), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(m_Host.SetParameter(0, 0.5f, kAudioUnitScope_Global, 1), kAudioUnitErr_InvalidElement);
    EXPECT_EQ(m_Host.SetParameter(0, 0.5f, 5, 0), kAudioUnitErr_InvalidScope);
    EXPECT_EQ(m_Host.ParameterList(), std::vector<AudioUnitParameterID>{0});
    vthost::AuParamInfo info;
    // CGainUnit overrides nothing that describes parameters.
    EXPECT_EQ(m_Host.ParameterInfo(0, info), kAudioUnitErr_InvalidParameter) << "the base describes nothing";
}

TEST_F(AUSdk, PresentPresetKeepsANamedUserState)
{
    vthost::AuPresetInfo preset;
    ASSERT_EQ(m_Host.PresentPreset(preset), noErr);
    // The default present preset is a user state numbered -1 and named "Untitled".
    EXPECT_EQ(preset.number, -1);
    EXPECT_EQ(preset.name, "Untitled");
    EXPECT_EQ(m_Host.SetPresentPreset(0), kAudioUnitErr_InvalidProperty) << "no factory presets";
    // Number -1 is accepted only together with a name, which is then reported back.
    EXPECT_EQ(m_Host.SetPresentPreset(-1), kAudioUnitErr_InvalidPropertyValue) << "a user state needs a name";
    ASSERT_EQ(m_Host.SetPresentPreset(-1, "Mine"), noErr);
    ASSERT_EQ(m_Host.PresentPreset(preset), noErr);
    EXPECT_EQ(preset.name, "Mine");
}

// ---- saved state ----------------------------------------------------------------------------------

CFMutableDictionaryRef MutableCopy(CFPropertyListRef state)
{
    // Returns a new mutable copy that the caller owns and must release, treating the saved state
    // as a dictionary.
    return CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(state));
}

void Put(CFMutableDictionaryRef dict, CFStringRef key, CFTypeRef value)
{
    // The dictionary retains the value and the creation reference is released here. Callers pass
    // only freshly created objects, never constants such as CFSTR strings.
    CFDictionarySetValue(dict, key, value);
    CFRelease(value);
}

TEST_F(AUSdk, StateRoundTripsAndRefusesWhatIsNotItsOwn)
{
    // The state is saved with gain 0.125 and preset "Saved", then the gain is moved to 0.75. A
    // refused restore leaves 0.75, while the real restore brings back 0.125.
    ASSERT_EQ(m_Host.SetParameter(0, 0.125f), noErr);
    ASSERT_EQ(m_Host.SetPresentPreset(-1, "Saved"), noErr);
    CFPropertyListRef state = nullptr;
    ASSERT_EQ(m_Host.SaveState(state), noErr);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(m_Host.SetParameter(0, 0.75f), noErr);

    // A foreign subtype code for the first case. The eight bytes below serve as the truncated
    // data.
    const int32_t other = VTFourCC("othr");
    const uint8_t shortData[] = {0, 0, 0, 1, 0, 0, 0, 0};
    struct Case
    {
        const char* what;
        void (*spoil)(CFMutableDictionaryRef, const void*);
    };
    // Each case spoils one key of a copy of the saved state. The cases change "subtype", set
    // "version" to 1, remove "data", make "data" a string, and shorten "data".
    const Case cases[] = {
        {"another subtype", [](CFMutableDictionaryRef d, const void* p) {
             Put(d, CFSTR("subtype"), CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, p));
         }},
        {"another version", [](CFMutableDictionaryRef d, const void*) {
             int32_t v = 1;
             Put(d, CFSTR("version"), CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &v));
         }},
        {"no data", [](CFMutableDictionaryRef d, const void*) { CFDictionaryRemoveValue(d, CFSTR("data")); }},
        {"data of the wrong type", [](CFMutableDictionaryRef d, const void*) { CFDictionarySetValue(d, CFSTR("data"), CFSTR("x")); }},
        {"truncated data", [](CFMutableDictionaryRef d, const void* p) {
             Put(d, CFSTR("data"), CFDataCreate(kCFAllocatorDefault, static_cast<const UInt8*>(p), 8));
         }},
    };
    for (const Case& c : cases)
    {
        CFMutableDictionaryRef spoilt = MutableCopy(state);
        // Only the truncated case gets shortData. The others get &other, which the version and
        // data cases ignore.
        c.spoil(spoilt, std::strcmp(c.what, "truncated data") == 0 ? static_cast<const void*>(shortData) : &other);
        EXPECT_EQ(m_Host.RestoreState(spoilt), kAudioUnitErr_InvalidPropertyValue) << c.what;
        CFRelease(spoilt);
        float v = 0.0f;
        m_Host.GetParameter(0, v);
        // Every refused restore must leave gain 0.75, so nothing is half-applied.
        EXPECT_EQ(v, 0.75f) << c.what << ": nothing changes";
    }
    // State that is not a dictionary at all is refused too.
    EXPECT_EQ(m_Host.RestoreState(CFSTR("not a dictionary")), kAudioUnitErr_InvalidPropertyValue);

    // The unspoilt state restores both the gain and the user preset's name.
    ASSERT_EQ(m_Host.RestoreState(state), noErr);
    float v = 0.0f;
    ASSERT_EQ(m_Host.GetParameter(0, v), noErr);
    EXPECT_EQ(v, 0.125f);
    vthost::AuPresetInfo preset;
    ASSERT_EQ(m_Host.PresentPreset(preset), noErr);
    EXPECT_EQ(preset.number, -1);
    EXPECT_EQ(preset.name, "Saved");
    // SaveState handed over a reference. Releasing it here keeps TearDown's CF object count even.
    CFRelease(state);
}

// ---- the dispatcher and the Component Manager ---------------------------------------------------------

TEST_F(AUSdk, DispatcherChecksSelectorsAndArgumentCounts)
{
    // The dispatcher answers the version and CanDo requests itself: 1 for known selectors such as
    // render and close, 0 for selector 12.
    EXPECT_EQ(m_Host.Version(), 0x00010000);
    EXPECT_EQ(m_Host.CanDo(kAudioUnitRenderSelect), 1);
    EXPECT_EQ(m_Host.CanDo(kComponentCloseSelect), 1);
    EXPECT_EQ(m_Host.CanDo(12), 0);
    EXPECT_EQ(CallComponent(m_Host.Unit(), 12), badComponentSelector);
    // Too few arguments for GetProperty, and GetParameter with a null value pointer, are both
    // refused with paramErr.
    EXPECT_EQ(CallComponent(m_Host.Unit(), kAudioUnitGetPropertySelect, 0u, 0u), paramErr);
    EXPECT_EQ(CallComponent(m_Host.Unit(), kAudioUnitGetParameterSelect, 0u, 0u, 0u, static_cast<float*>(nullptr)),
              paramErr);
    // Null parameters are refused with paramErr. A null unit is refused with badComponentInstance
    // even for a valid selector.
    EXPECT_EQ(AUBase::ComponentEntryDispatch(nullptr, Unit(m_Host)), paramErr);
    ComponentParameters params = {};
    params.what = kAudioUnitInitializeSelect;
    EXPECT_EQ(AUBase::ComponentEntryDispatch(&params, nullptr), badComponentInstance);
}

TEST(AUComponentManager, OpenAndCloseCheckTheirArguments)
{
    // ci starts non-null, so the check below shows that a failed open still writes nullptr.
    ComponentInstance ci = reinterpret_cast<ComponentInstance>(1);
    EXPECT_EQ(OpenAComponent(nullptr, &ci), badComponentInstance);
    EXPECT_EQ(ci, nullptr);
    // Registration refuses a null description or a null entry point by returning no component.
    EXPECT_EQ(RegisterComponent(nullptr, &GainEntry, "x"), nullptr);
    EXPECT_EQ(RegisterComponent(&kGainDesc, nullptr, "x"), nullptr);
    EXPECT_EQ(CloseComponent(nullptr), badComponentInstance);
    EXPECT_EQ(AudioUnitInitialize(nullptr), badComponentInstance);

    Component comp = RegisterComponent(&kGainDesc, &GainEntry, "gain");
    ASSERT_NE(comp, nullptr);
    // A null out pointer is refused before any unit is built.
    EXPECT_EQ(OpenAComponent(comp, nullptr), paramErr);
    ASSERT_EQ(OpenAComponent(comp, &ci), noErr);
    // Opening ran GainEntry's open path, so exactly one unit exists until the close below destroys
    // it.
    EXPECT_EQ(g_nLiveUnits.load(), 1);
    EXPECT_EQ(CloseComponent(ci), noErr);
    EXPECT_EQ(g_nLiveUnits.load(), 0);
    UnregisterComponent(comp);
}

}
