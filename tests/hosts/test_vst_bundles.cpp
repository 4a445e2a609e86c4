// The VST plug-ins, one per row of the catalogue, as built and staged, loaded with dlopen from their
// bundle folders the way a host loads them, and compared with their effects run directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/filterwrap.h"
#include "Effects/catalogue.h"
#include "hosts/exported_names.h"
#include "support/dsp_reference.h"
#include "support/stereo.h"
#include "tools/vthost/VstHost.h"

namespace
{

namespace fs = std::filesystem;
using vthost::CVstModule;
using vthost::CVstPlugin;
using vttest::Stereo;

// The catalogue row that names a bundle as its VST deliverable, or -1.
int32_t RowOf(const std::string& bundle)
{
    for (int32_t i = 0; i < kVTEffectCount; ++i)
        if (bundle == g_VTEffects[i].pszVSTDeliverable)
            return i;
    return -1;
}

// The central module beside the plug-ins reads the shared preferences: keep them in a folder of
// the test's own.
class CPreferencesFolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
        char szTemplate[] = "/tmp/vst-bundles-prefs-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_dir = szTemplate;
        setenv("VANTREL_PREFS_ANY_USER_DIR", (m_dir / "any").c_str(), 1);
        setenv("VANTREL_PREFS_USER_DIR", (m_dir / "user").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(m_dir); }

private:
    fs::path m_dir;
};
[[maybe_unused]] ::testing::Environment* const g_pPreferences = ::testing::AddGlobalTestEnvironment(new CPreferencesFolder);

std::string BundlePath(const char* pszBundle) { return std::string(VT_BUNDLES) + "/" + pszBundle + ".vst"; }

std::shared_ptr<CVstModule> Load(const char* pszBundle, CVstModule::Scope scope = CVstModule::kLocal)
{
    std::string error;
    std::string exe = vthost::BundleExecutable(BundlePath(pszBundle), &error);
    EXPECT_FALSE(exe.empty()) << error;
    std::shared_ptr<CVstModule> pModule = exe.empty() ? nullptr : CVstModule::Load(exe, scope, &error);
    EXPECT_TRUE(pModule) << error;
    return pModule;
}

std::unique_ptr<CVstPlugin> Create(const std::shared_ptr<CVstModule>& pModule)
{
    std::string error;
    std::unique_ptr<CVstPlugin> pPlugin = pModule ? CVstPlugin::Create(pModule, {}, &error) : nullptr;
    EXPECT_TRUE(pPlugin) << error;
    return pPlugin;
}

// The effect of a catalogue row as the plug-in holds it after construction: preset 0, the SDK's
// defaults.
std::unique_ptr<CFilterWrap> Direct(int32_t lRow)
{
    std::unique_ptr<CFilterWrap> pEffect(VTCreateEffect(lRow));
    pEffect->SetPreset(0);
    pEffect->SetBlockSize(1024);
    pEffect->SetSampleRate(44100);
    pEffect->Reset();
    return pEffect;
}

// The test signal: a tone on the left, noise on the right.
Stereo Signal(uint32_t n) { return Stereo::ToneAndNoise(n, 777); }

// Blocks through one processor; the random draws of the swept filters start from one seed.
template <typename Process>
Stereo RunBlocks(const Stereo& in, const std::vector<uint32_t>& blocks, bool bShared, Process process)
{
    Stereo out = in, source = in;
    std::srand(4242);
    uint32_t at = 0;
    for (uint32_t n : blocks)
    {
        float* apIn[2] = {source.ch[0].data() + at, source.ch[1].data() + at};
        float* apOut[2] = {out.ch[0].data() + at, out.ch[1].data() + at};
        process(bShared ? apOut : apIn, apOut, n);
        at += n;
    }
    return out;
}

void ExpectSame(const Stereo& a, const Stereo& b)
{
    ASSERT_EQ(a.ch[0].size(), b.ch[0].size());
    for (size_t s = 0; s < a.ch[0].size(); ++s)
    {
        ASSERT_EQ(a.ch[0][s], b.ch[0][s]) << "left " << s;
        ASSERT_EQ(a.ch[1][s], b.ch[1][s]) << "right " << s;
    }
}

constexpr unsigned kResetSeed = 99;

TEST(Bundles, TheCatalogueDeliversEveryPluginOnce)
{
    for (const VTEffectInfo& e : g_VTEffects)
    {
        int32_t lRows = 0;
        for (const VTEffectInfo& other : g_VTEffects)
            lRows += std::string(other.pszVSTDeliverable) == e.pszVSTDeliverable;
        EXPECT_EQ(lRows, 1) << e.pszVSTDeliverable;
        EXPECT_EQ(RowOf(e.pszVSTDeliverable), &e - g_VTEffects) << e.pszVSTDeliverable;
        EXPECT_TRUE(fs::is_regular_file(BundlePath(e.pszVSTDeliverable) + "/Contents/Info.plist")) << e.pszVSTDeliverable;
    }
}

// One case per catalogue row: the plug-in its row names, held to what the row says of it.
class BundleTest : public ::testing::TestWithParam<int32_t>
{
protected:
    void SetUp() override
    {
        m_pExpected = &g_VTEffects[GetParam()];
        const char* pszBundle = m_pExpected->pszVSTDeliverable;
        m_pModule = Load(pszBundle);
        ASSERT_TRUE(m_pModule);
        // The swept filters draw random targets when they reset: both sides start from one seed.
        std::srand(kResetSeed);
        m_pPlugin = Create(m_pModule);
        ASSERT_TRUE(m_pPlugin);
        std::srand(kResetSeed);
        m_pDirect = Direct(GetParam());
    }

    Stereo ViaPlugin(const Stereo& in, const std::vector<uint32_t>& blocks, bool bShared)
    {
        return RunBlocks(in, blocks, bShared, [&](float** i, float** o, uint32_t n) { m_pPlugin->Process(i, o, n); });
    }
    Stereo ViaEffect(const Stereo& in, const std::vector<uint32_t>& blocks, bool bShared)
    {
        return RunBlocks(in, blocks, bShared, [&](float** i, float** o, uint32_t n) { m_pDirect->ProcessBlock(i, o, n, false); });
    }

    const VTEffectInfo* m_pExpected = nullptr;
    std::shared_ptr<CVstModule> m_pModule;
    std::unique_ptr<CVstPlugin> m_pPlugin;
    std::unique_ptr<CFilterWrap> m_pDirect;
};

TEST_P(BundleTest, ReportsItsIdentity)
{
    const VTEffectInfo& row = *m_pExpected;
    AEffect* pEffect = m_pPlugin->Record();
    EXPECT_EQ(m_pPlugin->EffectName(), row.pszDisplayName);
    EXPECT_EQ(m_pPlugin->ProductName(), row.pszDisplayName);
    EXPECT_EQ(m_pPlugin->VendorName(), "Vantrel Audio");
    EXPECT_EQ(m_pPlugin->VendorVersion(), 1000);
    EXPECT_EQ(m_pPlugin->Dispatch(effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ(pEffect->uniqueID, row.lUniqueID);
    EXPECT_EQ(pEffect->numInputs, 2);
    EXPECT_EQ(pEffect->numOutputs, 2);
    EXPECT_EQ(pEffect->flags, effFlagsCanReplacing | effFlagsHasVu);
    EXPECT_EQ(pEffect->numParams, m_pDirect->GetParameterCount());
    EXPECT_EQ(pEffect->numPrograms, m_pDirect->GetPresetCount());
    EXPECT_GT(pEffect->numParams, 0);
    EXPECT_GT(pEffect->numPrograms, 0);
}

TEST_P(BundleTest, ShowsTheEffectsParametersAndPrograms)
{
    char sz[256];
    for (int32_t i = -1; i <= m_pDirect->GetParameterCount(); ++i)
    {
        SCOPED_TRACE(i);
        m_pDirect->GetParameterName(i, (sz[0] = 0, sz));
        EXPECT_EQ(m_pPlugin->ParameterName(i), sz);
        m_pDirect->GetParameterLabel(i, (sz[0] = 0, sz));
        EXPECT_EQ(m_pPlugin->ParameterLabel(i), sz);
        m_pDirect->GetParameterDisplay(i, (sz[0] = 0, sz));
        EXPECT_EQ(m_pPlugin->ParameterDisplay(i), sz);
        EXPECT_EQ(m_pPlugin->GetParameter(i), m_pDirect->GetParameter(i));
    }
    for (int32_t p = 0; p < m_pDirect->GetPresetCount(); ++p)
    {
        SCOPED_TRACE(p);
        ASSERT_TRUE(m_pDirect->GetPresetNameIndexed(p, sz));
        EXPECT_EQ(m_pPlugin->ProgramName(p), sz);
        m_pPlugin->SetProgram(p);
        EXPECT_EQ(m_pPlugin->CurrentProgram(), p);
        for (int32_t i = 0; i < m_pDirect->GetParameterCount(); ++i)
            EXPECT_EQ(m_pPlugin->GetParameter(i), m_pDirect->GetPresetParameterIndexed(p, i)) << i;
    }
    EXPECT_EQ(m_pPlugin->ProgramName(m_pDirect->GetPresetCount()), "");
}

TEST_P(BundleTest, ProcessesLikeItsEffect)
{
    struct
    {
        float rate;
        uint32_t blockSize;
        int32_t program;
        bool bShared;
        std::vector<uint32_t> blocks;
    } cases[] = {
        {44100.0f, 512, 0, false, {512, 100, 2048, 1, 777}},
        {96000.0f, 256, 1, true, {256, 255, 1000, 3}},
        {22050.0f, 1024, -1, false, {1024, 4096, 17}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, block " << c.blockSize << ", program " << c.program);
        int32_t program = c.program < 0 ? m_pDirect->GetPresetCount() - 1 : c.program;
        m_pPlugin->Suspend();
        m_pPlugin->SetSampleRate(c.rate);
        m_pPlugin->SetBlockSize(c.blockSize);
        m_pPlugin->SetProgram(program);
        std::srand(kResetSeed);
        m_pPlugin->Resume();
        m_pDirect->SetSampleRate(static_cast<uint32_t>(c.rate));
        m_pDirect->SetBlockSize(c.blockSize);
        m_pDirect->SetPreset(program);
        std::srand(kResetSeed);
        m_pDirect->Reset();
        uint32_t total = 0;
        for (uint32_t n : c.blocks)
            total += n;
        Stereo in = Signal(total);
        ExpectSame(ViaPlugin(in, c.blocks, c.bShared), ViaEffect(in, c.blocks, c.bShared));
    }
}

// Straight after loading, without any parameter change, and after resets.
TEST_P(BundleTest, StartsAtTheHostsRateAndResetsOnResume)
{
    Stereo in = Signal(3000);
    ExpectSame(ViaPlugin(in, {1000, 2000}, false), ViaEffect(in, {1000, 2000}, false));
    m_pPlugin->Resume();
    std::srand(kResetSeed);
    m_pPlugin->Resume();
    std::srand(kResetSeed);
    m_pDirect->Reset();
    ExpectSame(ViaPlugin(in, {3000}, false), ViaEffect(in, {3000}, false));
    std::srand(kResetSeed);
    m_pPlugin->Dispatch(effStartProcess);
    std::srand(kResetSeed);
    m_pDirect->Reset();
    ExpectSame(ViaPlugin(in, {3000}, true), ViaEffect(in, {3000}, true));
}

TEST_P(BundleTest, ExportsTheEntriesAndTheLoadersGlobalsOnly)
{
    EXPECT_EQ(vttest::ExportedNames(m_pModule->Path()), vttest::kVstBundleExports);
    // The central module is found exactly when it is staged beside the plug-ins.
    bool bStaged = fs::exists(std::string(VT_BUNDLES) + "/TVR.pkc/Contents/Info.plist");
    EXPECT_EQ(*static_cast<void**>(m_pModule->Symbol("rPakCentral")) != nullptr, bStaged);
    EXPECT_EQ(*static_cast<void**>(m_pModule->Symbol("fpRoutine")) != nullptr, bStaged);
}

INSTANTIATE_TEST_SUITE_P(EachRow, BundleTest, ::testing::Range(0, static_cast<int32_t>(kVTEffectCount)),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return std::string(g_VTEffects[info.param].pszVSTDeliverable);
                         });

TEST(Bundles, TwoInOneProcessOneLoadedGloballyKeepTheirOwnIdentity)
{
    std::shared_ptr<CVstModule> pGlobal = Load("VantrelGraphicEQ", CVstModule::kGlobal);
    std::shared_ptr<CVstModule> pLocal = Load("VantrelLowPass");
    std::unique_ptr<CVstPlugin> pEq = Create(pGlobal), pLow = Create(pLocal);
    ASSERT_TRUE(pEq && pLow);
    EXPECT_EQ(pEq->EffectName(), "Vantrel Graphic EQ");
    EXPECT_EQ(pLow->EffectName(), "Vantrel Remove Highs");
    EXPECT_EQ(pEq->Record()->uniqueID, VTFourCC("vtgq"));
    EXPECT_EQ(pLow->Record()->uniqueID, VTFourCC("vtlp"));
    ASSERT_GE(RowOf("VantrelLowPass"), 0);
    std::unique_ptr<CFilterWrap> pDirectLow = Direct(RowOf("VantrelLowPass"));
    Stereo in = Signal(2048);
    ExpectSame(RunBlocks(in, {2048}, false, [&](float** i, float** o, uint32_t n) { pLow->Process(i, o, n); }),
               RunBlocks(in, {2048}, false, [&](float** i, float** o, uint32_t n) { pDirectLow->ProcessBlock(i, o, n, false); }));
}

TEST(Bundles, AdjustHighsOffersItsFactoryPresetsAsPrograms)
{
    std::unique_ptr<CVstPlugin> pPlugin = Create(Load("VantrelHighShelf"));
    ASSERT_TRUE(pPlugin);
    EXPECT_EQ(pPlugin->ProgramCount(), 3);
    EXPECT_EQ(pPlugin->ProgramName(0), "Brighten");
    pPlugin->SetProgram(1);
    char szName[64];
    pPlugin->Dispatch(effGetProgramName, 0, 0, szName);
    EXPECT_STREQ(szName, "Remove Hiss");
    EXPECT_EQ(pPlugin->GetParameter(0), 0.731f);
    EXPECT_EQ(pPlugin->GetParameter(1), 0.388f);
    pPlugin->SetProgram(5);
    EXPECT_EQ(pPlugin->CurrentProgram(), 1);
    EXPECT_EQ(pPlugin->GetParameter(0), 0.731f);
}

// The low pass's gain at 2 kHz against the Cookbook response evaluated here: the coefficients
// follow the host's rate from the first block on, with no parameter change in between.
double CookbookLowPassGain(double f0, double q, double rate, double f)
{
    return vtref::Magnitude(vtref::Cookbook(vtref::LowPass, f0, q, 0.0, rate), f, rate);
}

double MeasuredGain(CVstPlugin& plugin, double rate, double f)
{
    const uint32_t n = static_cast<uint32_t>(rate);  // one second; the last half is measured
    std::vector<float> l(n), r(n);
    for (uint32_t s = 0; s < n; ++s)
        l[s] = r[s] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * f * s / rate));
    float* ap[2] = {l.data(), r.data()};
    plugin.Process(ap, ap, n);
    double sumOut = 0.0, sumIn = 0.0;
    for (uint32_t s = n / 2; s < n; ++s)
    {
        double x = 0.5 * std::sin(2.0 * M_PI * f * s / rate);
        sumOut += static_cast<double>(l[s]) * l[s];
        sumIn += x * x;
    }
    return std::sqrt(sumOut / sumIn);
}

TEST(Bundles, RemoveHighsRunsWithTheCoefficientsOfTheHostsRate)
{
    std::unique_ptr<CVstPlugin> pPlugin = Create(Load("VantrelLowPass"));
    ASSERT_TRUE(pPlugin);
    // Program 0 "Lose Highs": Frequency 0.642, Resonance 0.5 (Q 1).
    const double f0 = std::pow(10.0, 1.0 + static_cast<float>(0.642f * std::log10(2394.0151)));
    struct
    {
        double rate;
    } steps[] = {{44100.0}, {96000.0}, {32000.0}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.rate);
        if (step.rate != 44100.0)
            pPlugin->SetSampleRate(step.rate);
        pPlugin->Resume();
        double measured = MeasuredGain(*pPlugin, step.rate, 2000.0);
        EXPECT_NEAR(20.0 * std::log10(measured), 20.0 * std::log10(CookbookLowPassGain(f0, 1.0, step.rate, 2000.0)),
                    0.05);
        // Coefficients of the default 48000 Hz would be audibly off.
        EXPECT_GT(std::fabs(20.0 * std::log10(CookbookLowPassGain(f0 * step.rate / 48000.0, 1.0, step.rate, 2000.0)) -
                            20.0 * std::log10(measured)),
                  0.3);
    }
}

// At the highest rate a host offers, 384 kHz, the nine run as designed: finite from the first block
// on, the Graphic EQ's "Flat" passes its input, a high pass cuts at its frequency; a rate above it is
// ignored (VST 2 cannot refuse one), and the plug-in keeps the rate it had.
constexpr double kHighest = 384000.0;
static_assert(kVTMaxSampleRate == 384000);

TEST(Bundles, AllNineRunFiniteAtTheHighestRate)
{
    for (const VTEffectInfo& e : g_VTEffects)
    {
        SCOPED_TRACE(e.pszVSTDeliverable);
        std::unique_ptr<CVstPlugin> pPlugin = Create(Load(e.pszVSTDeliverable));
        ASSERT_TRUE(pPlugin);
        for (int32_t program = 0; program < pPlugin->ProgramCount(); ++program)
        {
            SCOPED_TRACE(program);
            pPlugin->Suspend();
            pPlugin->SetSampleRate(kHighest);
            pPlugin->SetBlockSize(4096);
            pPlugin->SetProgram(program);
            pPlugin->Resume();
            // Half a second of a tone and noise, the swept filters sweeping.
            Stereo signal = Signal(192000);
            for (uint32_t at = 0; at < 192000; at += 4096)
            {
                float* ap[2] = {signal.ch[0].data() + at, signal.ch[1].data() + at};
                pPlugin->Process(ap, ap, std::min<uint32_t>(4096, 192000 - at));
            }
            float fPeak = 0.0f;
            for (const std::vector<float>& ch : signal.ch)
                for (float f : ch)
                {
                    ASSERT_TRUE(std::isfinite(f));
                    fPeak = std::max(fPeak, std::fabs(f));
                }
            EXPECT_LT(fPeak, 8.0f) << "no runaway";
        }
    }
}

TEST(Bundles, TheGraphicEqsFlatPassesItsInputAtTheHighestRate)
{
    std::unique_ptr<CVstPlugin> pPlugin = Create(Load("VantrelGraphicEQ"));
    ASSERT_TRUE(pPlugin);
    ASSERT_EQ(pPlugin->ProgramName(0), "Flat");
    pPlugin->SetSampleRate(kHighest);
    pPlugin->SetProgram(0);
    pPlugin->Resume();
    for (double f : {20.0, 62.0, 1000.0, 10000.0, 20000.0, 80000.0})
    {
        SCOPED_TRACE(f);
        EXPECT_NEAR(20.0 * std::log10(MeasuredGain(*pPlugin, kHighest, f)), 0.0, 0.1);
    }
}

TEST(Bundles, RemoveLowsCutsAtItsFrequencyAtTheHighestRate)
{
    std::unique_ptr<CVstPlugin> pPlugin = Create(Load("VantrelHighPass"));
    ASSERT_TRUE(pPlugin);
    pPlugin->SetSampleRate(kHighest);
    pPlugin->SetParameter(0, 0.5f);  // Frequency: 199.9 Hz
    pPlugin->SetParameter(1, 0.5f);  // Resonance: Q 1
    pPlugin->Resume();
    const double f0 = std::pow(10.0, 1.0 + static_cast<float>(0.5f * std::log10(2394.0151)));
    auto expected = [&](double rate, double f) {
        return 20.0 * std::log10(vtref::Magnitude(vtref::Cookbook(vtref::HighPass, f0, 1.0, 0.0, rate), f, rate));
    };
    for (double f : {f0 / 4.0, f0, f0 * 4.0})
    {
        SCOPED_TRACE(f);
        const double measured = 20.0 * std::log10(MeasuredGain(*pPlugin, kHighest, f));
        EXPECT_NEAR(measured, expected(kHighest, f), 0.1);
    }
    // Two octaves below f0 the high pass cuts 24 dB; designed for 44.1 kHz it would cut 8 times as high.
    EXPECT_NEAR(expected(kHighest, f0 / 4.0), -23.8, 0.1);
    // A rate above the highest is ignored: the plug-in keeps cutting at 384 kHz's f0.
    pPlugin->Suspend();
    pPlugin->SetSampleRate(kHighest + 1.0);
    pPlugin->Resume();
    EXPECT_NEAR(20.0 * std::log10(MeasuredGain(*pPlugin, kHighest + 1.0, f0 / 4.0)), expected(kHighest, f0 / 4.0), 0.1);
    pPlugin->Suspend();
    pPlugin->SetSampleRate(768000.0);
    pPlugin->Resume();
    // Still designed for 384 kHz: what a 768 kHz host plays at f0 / 4 it filters as f0 / 8.
    EXPECT_NEAR(20.0 * std::log10(MeasuredGain(*pPlugin, 768000.0, f0 / 4.0)), expected(kHighest, f0 / 8.0), 0.1);
}

}
