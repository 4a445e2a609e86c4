// The VST shell around a test effect, driven through its effect record from a staged bundle and
// compared with the same effect run directly.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "support/stereo.h"
#include "VST/Mac/staged_plugin.h"
#include "VST/Mac/test_effect.h"

namespace
{

using vthost::CVstPlugin;
using vttest::Stereo;

// The test signal: a tone on the left, noise on the right.
Stereo Signal(uint32_t n) { return Stereo::ToneAndNoise(n, 12345); }

// The effect as the plug-in holds it after construction: preset 0, the SDK's default block size
// and rate.
struct CDirect
{
    CDirect()
    {
        // Reset runs after the settings, so the filter history starts empty, as it does in the
        // plug-in's freshly built effect.
        effect.SetPreset(0);
        effect.SetBlockSize(1024);
        effect.SetSampleRate(44100);
        effect.Reset();
    }
    CTestEffect effect;
};

class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp stops the test body from running, so the tests can use
        // m_pPlugin without checking it.
        m_pModule = vttest::LoadStaged("without/VantrelTestTone.vst");
        ASSERT_TRUE(m_pModule);
        m_pPlugin = vttest::CreatePlugin(m_pModule);
        ASSERT_TRUE(m_pPlugin);
        // The raw effect record, which lets tests call processReplacing or read fields without
        // going through the CVstPlugin wrapper.
        m_pEffect = m_pPlugin->Record();
    }

    intptr_t Dispatch(int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        // The defaults are zero or null, so each test passes only the fields its opcode reads.
        return m_pPlugin->Dispatch(op, index, value, ptr, opt);
    }

    // Runs the blocks through both and expects the same samples; shared passes the outputs as inputs.
    void ExpectSameAsDirect(CDirect& direct, const std::vector<uint32_t>& blocks, bool bShared)
    {
        // One signal spans every block; for example, {512, 100, 2048, 1, 512} gives 3173 samples.
        uint32_t total = 0;
        for (uint32_t n : blocks)
            total += n;
        Stereo in = Signal(total);
        // Both outputs start as copies of the input. In shared mode the plug-in reads from
        // viaPlugin, whose slice at `at` has not yet been processed and still equals the input.
        Stereo viaPlugin = in, viaEffect = in;
        uint32_t at = 0;
        for (uint32_t n : blocks)
        {
            float* apIn[2] = {in.ch[0].data() + at, in.ch[1].data() + at};
            float* apPlug[2] = {viaPlugin.ch[0].data() + at, viaPlugin.ch[1].data() + at};
            float* apDirect[2] = {viaEffect.ch[0].data() + at, viaEffect.ch[1].data() + at};
            // Shared mode passes the same arrays as input and output, which tests in-place
            // processing. The direct effect always reads the untouched `in`.
            m_pPlugin->Process(bShared ? apPlug : apIn, apPlug, n);
            direct.effect.ProcessBlock(apIn, apDirect, n, false);
            at += n;
        }
        // Exact float equality requires bit-identical output. ASSERT stops at the first mismatch,
        // so a divergence reports one sample and not thousands.
        for (uint32_t s = 0; s < total; ++s)
        {
            ASSERT_EQ(viaPlugin.ch[0][s], viaEffect.ch[0][s]) << "left " << s;
            ASSERT_EQ(viaPlugin.ch[1][s], viaEffect.ch[1][s]) << "right " << s;
        }
    }

    // Members are destroyed in reverse order: the plug-in goes before the module whose image it
    // runs from.
    std::shared_ptr<vthost::CVstModule> m_pModule;
    std::unique_ptr<CVstPlugin> m_pPlugin;
    // Points into the plug-in's record, so it is valid only while m_pPlugin lives.
    AEffect* m_pEffect = nullptr;
};

TEST_F(ShellTest, ReportsTheEffectsIdentity)
{
    EXPECT_EQ(m_pPlugin->EffectName(), "Vantrel Test Tone");
    EXPECT_EQ(m_pPlugin->ProductName(), "Vantrel Test Tone");
    EXPECT_EQ(m_pPlugin->VendorName(), "Vantrel Audio");
    EXPECT_EQ(m_pPlugin->VendorVersion(), 1000);
    EXPECT_EQ(Dispatch(effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ(m_pEffect->uniqueID, VTFourCC("vttt"));
    EXPECT_EQ(m_pEffect->numInputs, 2);
    EXPECT_EQ(m_pEffect->numOutputs, 2);
    EXPECT_EQ(m_pEffect->flags, effFlagsCanReplacing | effFlagsHasVu);
    EXPECT_EQ(m_pEffect->numParams, 2);
    EXPECT_EQ(m_pEffect->numPrograms, 3);
    EXPECT_EQ(m_pEffect->initialDelay, 0);
    EXPECT_EQ(Dispatch(effGetVstVersion), 2400);
    char szCanDo[] = "receiveVstEvents";
    // In VST 2 a canDo answer of 0 means "don't know", as distinct from 1 or -1.
    EXPECT_EQ(Dispatch(effCanDo, 0, 0, szCanDo), 0);
    // pRect starts out pointing at itself, a non-null value. Reading nullptr afterwards shows that
    // the call cleared it rather than leaving it untouched.
    void* pRect = &pRect;
    EXPECT_EQ(Dispatch(effEditGetRect, 0, 0, &pRect), 0);
    EXPECT_EQ(pRect, nullptr);
    // A chunk size of 0: the effect offers no chunk.
    EXPECT_EQ(Dispatch(effGetChunk, 0, 0, &pRect), 0);
}

TEST_F(ShellTest, ShowsParametersWithNamesUnitsAndValues)
{
    struct
    {
        int32_t index;
        const char* name;
        const char* label;
        const char* display;
        float value;
    } rows[] = {{0, "Cutoff", "Hz", "20000", 1.0f}, {1, "Level", "%", "50", 0.5f}, {2, "", "", "", 0.0f},
                {-1, "", "", "", 0.0f}};
    // Index 2 and index -1 lie outside the two parameters and give empty strings and 0.
    for (const auto& row : rows)
    {
        EXPECT_EQ(m_pPlugin->ParameterName(row.index), row.name) << row.index;
        EXPECT_EQ(m_pPlugin->ParameterLabel(row.index), row.label) << row.index;
        EXPECT_EQ(m_pPlugin->ParameterDisplay(row.index), row.display) << row.index;
        EXPECT_EQ(m_pPlugin->GetParameter(row.index), row.value) << row.index;
    }
    m_pPlugin->SetParameter(0, 0.0f);
    // Cutoff spans 20 to 20000: 1.0 shows "20000" and 0.0 shows "20".
    EXPECT_EQ(m_pPlugin->ParameterDisplay(0), "20");
    EXPECT_EQ(Dispatch(effCanBeAutomated, 1), 1);
    // Index 2 is past the last parameter, so it cannot be automated.
    EXPECT_EQ(Dispatch(effCanBeAutomated, 2), 0);
}

TEST_F(ShellTest, HostValuesAreHeldToTheParameterRange)
{
    struct
    {
        int32_t index;
        float value;
        float expect0;
        float expect1;
    } steps[] = {
        {0, 0.25f, 0.25f, 0.5f},
        {1, 7.0f, 0.25f, 1.0f},
        {1, -3.0f, 0.25f, 0.0f},
        {0, std::numeric_limits<float>::quiet_NaN(), 0.25f, 0.0f},
        {5, 0.75f, 0.25f, 0.0f},
        {-2, 0.75f, 0.25f, 0.0f},
    };
    // Steps build on one another. Parameter 0 starts at 0.25 and parameter 1 at its default of
    // 0.5. Then 7.0 clamps parameter 1 to 1.0, -3.0 clamps it to 0.0, NaN leaves parameter 0 at
    // 0.25, and indices 5 and -2 change nothing.
    for (const auto& step : steps)
    {
        m_pPlugin->SetParameter(step.index, step.value);
        EXPECT_EQ(m_pPlugin->GetParameter(0), step.expect0) << step.index << "=" << step.value;
        EXPECT_EQ(m_pPlugin->GetParameter(1), step.expect1) << step.index << "=" << step.value;
    }
}

TEST_F(ShellTest, ProgramsAreTheEffectsPresets)
{
    const char* aszNames[] = {"Open", "Dark and Loud", "Muffled"};
    for (int32_t p = 0; p < 3; ++p)
        EXPECT_EQ(m_pPlugin->ProgramName(p), aszNames[p]);
    // Out-of-range program numbers give an empty name.
    EXPECT_EQ(m_pPlugin->ProgramName(3), "");
    EXPECT_EQ(m_pPlugin->ProgramName(-1), "");

    m_pPlugin->SetProgram(1);
    EXPECT_EQ(m_pPlugin->CurrentProgram(), 1);
    EXPECT_EQ(m_pPlugin->GetParameter(0), 0.3f);
    EXPECT_EQ(m_pPlugin->GetParameter(1), 0.9f);
    char szName[64];
    Dispatch(effGetProgramName, 0, 0, szName);
    EXPECT_STREQ(szName, "Dark and Loud");

    // A number outside the programs changes nothing at all.
    m_pPlugin->SetParameter(0, 0.6f);
    // INT32_MAX also passes through the int32_t cast unchanged and is rejected like the others.
    for (intptr_t bad : {intptr_t(3), intptr_t(5), intptr_t(-1), intptr_t(INT32_MAX)})
    {
        m_pPlugin->SetProgram(static_cast<int32_t>(bad));
        EXPECT_EQ(m_pPlugin->CurrentProgram(), 1) << bad;
        EXPECT_EQ(m_pPlugin->GetParameter(0), 0.6f) << bad;
    }

    char szNew[] = "My very own program name that is long";
    Dispatch(effSetProgramName, 0, 0, szNew);
    Dispatch(effGetProgramName, 0, 0, szName);
    // Only 23 characters are kept, with room left for the terminator.
    EXPECT_STREQ(szName, "My very own program nam");
    // The rename reaches effGetProgramName for the current program, while ProgramName(1) still
    // gives the preset's name.
    EXPECT_EQ(m_pPlugin->ProgramName(1), "Dark and Loud");
}

TEST_F(ShellTest, ProcessesLikeTheEffectInEveryBlockAndBufferLayout)
{
    struct
    {
        float rate;
        int32_t blockSize;
        bool bShared;
        std::vector<uint32_t> blocks;
    } cases[] = {
        {44100.0f, 512, false, {512, 100, 2048, 1, 512}},
        {44100.0f, 512, true, {512, 100, 2048, 1, 512}},
        {96000.0f, 64, false, {64, 1000, 63, 65}},
        {22050.0f, 4096, true, {4096, 4095, 17}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, block " << c.blockSize << (c.bShared ? ", shared" : ""));
        // Rate, block size and program are changed only while the plug-in is suspended; the direct
        // effect mirrors them and resets.
        m_pPlugin->Suspend();
        m_pPlugin->SetSampleRate(c.rate);
        m_pPlugin->SetBlockSize(static_cast<uint32_t>(c.blockSize));
        m_pPlugin->SetProgram(1);
        m_pPlugin->Resume();
        CDirect direct;
        direct.effect.SetPreset(1);
        direct.effect.SetSampleRate(static_cast<uint32_t>(c.rate));
        direct.effect.SetBlockSize(static_cast<uint32_t>(c.blockSize));
        direct.effect.Reset();
        ExpectSameAsDirect(direct, c.blocks, c.bShared);
    }
}

// The coefficients follow the host's rate from the start, not only after a parameter change.
TEST_F(ShellTest, RunsAtTheHostsRateFromConstructionOnAndAfterEveryChange)
{
    CDirect direct;
    // Neither side has set a rate yet, so both run at 44100.
    ExpectSameAsDirect(direct, {700}, false);

    m_pPlugin->SetSampleRate(96000.0);
    // Neither side is reset, so history carries across calls while the signal restarts each time.
    direct.effect.SetSampleRate(96000);
    ExpectSameAsDirect(direct, {700}, false);

    m_pPlugin->SetSampleRate(44100.7);
    // The plug-in is given 44100.7 and the direct effect 44100, so matching output shows that the
    // fraction is dropped.
    direct.effect.SetSampleRate(44100);
    ExpectSameAsDirect(direct, {700}, false);
    EXPECT_EQ(m_pPlugin->ParameterDisplay(0), "20000");

    // Rates that are no rates leave the last one in place.
    const float inf = std::numeric_limits<float>::infinity();
    // 0.5, NaN and both infinities are refused along with 0 and negative rates, so 44100 stays.
    for (float bad : {0.0f, -48000.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(), inf, -inf})
        Dispatch(effSetSampleRate, 0, 0, nullptr, bad);
    ExpectSameAsDirect(direct, {700}, false);

    // So do block sizes of 0 or less; a larger block is still processed in full.
    for (intptr_t bad : {intptr_t(0), intptr_t(-512)})
        Dispatch(effSetBlockSize, 0, bad);
    // 3000 is larger than the default 1024 and must still come out whole.
    ExpectSameAsDirect(direct, {3000}, false);
}

// The same output with the rate set while suspended and resumed twice, which hosts do.
TEST_F(ShellTest, SettingsWhileSuspendedAreKept)
{
    m_pPlugin->Suspend();
    m_pPlugin->SetSampleRate(48000.0);
    m_pPlugin->SetParameter(0, 0.4f);
    m_pPlugin->SetParameter(1, 0.8f);
    // A second Resume must not disturb the settings made while suspended.
    m_pPlugin->Resume();
    m_pPlugin->Resume();
    CDirect direct;
    direct.effect.SetSampleRate(48000);
    direct.effect.SetParameter(0, 0.4f);
    direct.effect.SetParameter(1, 0.8f);
    ExpectSameAsDirect(direct, {1024, 1024}, false);
}

TEST_F(ShellTest, SuspendResumeAndStartProcessClearTheHistory)
{
    // A change of program for which the test expects the last output sample of the impulse block
    // to still be non-zero.
    m_pPlugin->SetProgram(2);  // a long tail
    for (int32_t opcode : {effMainsChanged, effStartProcess})
    {
        SCOPED_TRACE(opcode);
        // Both outputs are prefilled with 1.0, so any sample left unwritten fails the zero check.
        std::vector<float> impulse(256, 0.0f), silence(256, 0.0f), out(256, 1.0f), outR(256, 1.0f);
        impulse[0] = 1.0f;
        float* apIn[2] = {impulse.data(), impulse.data()};
        float* apOut[2] = {out.data(), outR.data()};
        m_pPlugin->Process(apIn, apOut, 256);
        // The tail is still ringing at the end of the block. The later all-zero output therefore
        // shows that history was cleared, not that it decayed.
        ASSERT_NE(out[255], 0.0f);
        if (opcode == effMainsChanged)
        {
            // Mains off (0) and then on (1).
            Dispatch(effMainsChanged, 0, 0);
            Dispatch(effMainsChanged, 0, 1);
        }
        else
            Dispatch(effStartProcess);
        float* apSilence[2] = {silence.data(), silence.data()};
        m_pPlugin->Process(apSilence, apOut, 256);
        for (float v : out)
            ASSERT_EQ(v, 0.0f);
        // The stop call must return 0.
        EXPECT_EQ(Dispatch(effStopProcess), 0);
    }
}

TEST_F(ShellTest, BlocksThatCannotBeProcessedLeaveTheBuffersAlone)
{
    // 9.0 marks samples the effect never wrote.
    std::vector<float> in(64, 0.5f), out(64, 9.0f);
    float* apIn[2] = {in.data(), in.data()};
    float* apOut[2] = {out.data(), out.data()};
    // Null inputs, null outputs, and zero or negative counts must each leave out untouched.
    m_pEffect->processReplacing(m_pEffect, nullptr, apOut, 64);
    m_pEffect->processReplacing(m_pEffect, apIn, nullptr, 64);
    m_pEffect->processReplacing(m_pEffect, apIn, apOut, 0);
    m_pEffect->processReplacing(m_pEffect, apIn, apOut, -64);
    // The deprecated accumulating entry does nothing.
    m_pEffect->process(m_pEffect, apIn, apOut, 64);
    for (float v : out)
        ASSERT_EQ(v, 9.0f);
    // A missing channel is left out, the other one processed.
    float* apHalf[2] = {out.data(), nullptr};
    // The left channel points at out and the right is null.
    m_pEffect->processReplacing(m_pEffect, apIn, apHalf, 64);
    EXPECT_NE(out[63], 9.0f);
}

// Parameters and programs change from another thread while blocks run; the last value set stays.
TEST_F(ShellTest, ParameterChangesDuringProcessingAreNotLost)
{
    std::atomic<bool> bStop{false};
    // The audio thread processes in place, using the same arrays for input and output, until told
    // to stop.
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        float* ap[2] = {l.data(), r.data()};
        while (!bStop)
            m_pPlugin->Process(ap, ap, 256);
    });
    for (int i = 0; i < 2000; ++i)
    {
        m_pPlugin->SetParameter(i % 2, static_cast<float>(i % 100) / 100.0f);
        // Programs cycle 0, 1, 2 at i = 0, 250, ..., 1750.
        if (i % 250 == 0)
            m_pPlugin->SetProgram((i / 250) % 3);
        if (i % 500 == 0)
            m_pPlugin->SetSampleRate(i % 1000 ? 48000.0 : 44100.0);
    }
    // Parameter 1 ended the loop at 0.99 (i = 1999), and program 2 overwrites it with the 0.4 the
    // test expects. Only parameter 0 is set after that.
    m_pPlugin->SetProgram(2);
    m_pPlugin->SetParameter(0, 0.33f);
    bStop = true;
    audio.join();
    EXPECT_EQ(m_pPlugin->CurrentProgram(), 2);
    EXPECT_EQ(m_pPlugin->GetParameter(0), 0.33f);
    EXPECT_EQ(m_pPlugin->GetParameter(1), 0.4f);
}

TEST(ShellEntry, AHostWithoutAVersionGetsNoPlugin)
{
    std::shared_ptr<vthost::CVstModule> pModule = vttest::LoadStaged("without/VantrelTestTone.vst");
    ASSERT_TRUE(pModule);
    vthost::CVstHostSettings settings;
    // A zero host version must make creation fail.
    settings.version = 0;
    std::string error;
    EXPECT_EQ(CVstPlugin::Create(pModule, settings, &error), nullptr);
    // The raw entry given no host callback returns null.
    EXPECT_EQ(pModule->Entry()(nullptr), nullptr);
    // The module's entry is the one exported as main_macho.
    EXPECT_EQ(pModule->Entry(), pModule->Symbol("main_macho"));
}

}
