// The AudioSuite bundle as built and staged, driven the way an AudioSuite host drives it: entered
// through NewMachOPlugIn, its types listed, processes made through their creators and rendered
// offline, and compared sample for sample with the effects run directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Common/filterwrap.h"
#include "Effects/catalogue.h"
#include "Platform/LaunchServices/opener_recorder.h"
#include "Services/services_test_util.h"
#include "Platform/VST/VstEffectRecord.h"
#include "hosts/exported_names.h"
#include "support/catalogue_rows.h"
#include "support/stereo.h"
#include "tools/vthost/AsDriver.h"
#include "tools/vthost/PluginHost.h"

namespace
{

namespace fs = std::filesystem;
using vthost::AsHostNote;
using vthost::CAsBundle;
using vthost::CAsInstance;
using vttest::Stereo;

// srand runs before each reset and before each render, in the process and in the reference alike,
// so an effect that draws from rand gets the same numbers on both sides.
constexpr unsigned kResetSeed = 99;
constexpr unsigned kProcessSeed = 4242;

// The library's control value of a parameter value, written out here on its own.
int32_t ControlValueOf(float v) { return static_cast<int32_t>(std::floor(double(v) * 4294967295.0 - 2147483648.0 + 0.5)); }

// The value of the controls chunk's entry i (the chunk's name, a count, then ID and value each).
int32_t ChunkValue(const std::vector<unsigned char>& chunk, int32_t i)
{
    // 24 bytes of name and 4 of count, then 8 per entry with the value in its second half: entry
    // 0's value is bytes 32 to 35, high byte first.
    const size_t at = 24 + 4 + 8 * static_cast<size_t>(i) + 4;
    // A chunk too short for entry i gives INT32_MIN + 1 rather than reading past its end.
    if (chunk.size() < at + 4)
        return INT32_MIN + 1;
    return static_cast<int32_t>(uint32_t{chunk[at]} << 24 | uint32_t{chunk[at + 1]} << 16 | uint32_t{chunk[at + 2]} << 8 |
                                uint32_t{chunk[at + 3]});
}

AEffect* LentRecord(CAsInstance& p)
{
    // The VST2 record the process lends; null when it lends none.
    return static_cast<AEffect*>(p.Process().QueryPlugInInterface(static_cast<OSType>(VTFourCC("VST2"))));
}

// Control values that come back as exact parameter values.
const std::pair<int32_t, float> kExactValues[] = {{-1073741824, 0.25f}, {0, 0.5f}, {INT32_MIN, 0.0f}, {INT32_MAX, 1.0f}};

// The bundle's services read the shared preferences: keep them in a folder of the test's own.
class CPreferencesFolder : public ::testing::Environment
{
public:
    // Set up once for the whole program, before any test, and removed after the last.
    void SetUp() override { m_pRoots = std::make_unique<vttest::CPreferenceRoots>(); }
    void TearDown() override { m_pRoots.reset(); }

private:
    std::unique_ptr<vttest::CPreferenceRoots> m_pRoots;
};
// Registering during static initialisation hands the environment to gtest, which owns and deletes
// it.
[[maybe_unused]] ::testing::Environment* const g_pPreferences = ::testing::AddGlobalTestEnvironment(new CPreferencesFolder);

std::shared_ptr<CAsBundle> OpenBundle(const std::string& path)
{
    std::string error;
    std::shared_ptr<CAsBundle> pBundle = CAsBundle::Open(path, &error);
    // The error text goes into the failure; callers still assert on the result.
    EXPECT_TRUE(pBundle) << error;
    return pBundle;
}

// Left a rising chirp, right decaying clicks over a low hum: something every filter changes.
Stereo Chirp(size_t n)
{
    // The left chirp's frequency rises from 40 Hz by 18000 Hz per second at 48000 samples per
    // second; the right adds 0.5 on 3 of every 97 samples to a 60 Hz hum.
    return Stereo::Made(static_cast<uint32_t>(n), [](int c, uint32_t s) {
        const double t = double(s) / 48000.0;
        return c == 0 ? static_cast<float>(0.6 * std::sin(2.0 * M_PI * (40.0 + 9000.0 * t) * t))
                      : static_cast<float>(0.2 * std::sin(2.0 * M_PI * 60.0 * t) + ((s % 97) < 3 ? 0.5 : 0.0));
    });
}

void ExpectSame(const Stereo& a, const Stereo& b, uint32_t channels)
{
    // Exact equality, sample for sample; ASSERT stops at the first difference, so one fault gives
    // one message, and the right channel counts only for stereo.
    ASSERT_EQ(a.ch[0].size(), b.ch[0].size());
    for (size_t s = 0; s < a.ch[0].size(); ++s)
    {
        ASSERT_EQ(a.ch[0][s], b.ch[0][s]) << "left " << s;
        if (channels == 2)
        {
            ASSERT_EQ(a.ch[1][s], b.ch[1][s]) << "right " << s;
        }
    }
}

// ---- the group -------------------------------------------------------------------------------

class TonevariumAudioSuite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test opens its own bundle; no library object may be alive before Enter.
        m_pBundle = OpenBundle(VT_AS_PRODUCT_BUNDLE);
        ASSERT_TRUE(m_pBundle);
        EXPECT_EQ(m_pBundle->LiveObjects(), 0);
    }
    void TearDown() override
    {
        // Close must destroy every library object, drop the group and release the bundle the entry
        // held.
        m_pBundle->Close();
        EXPECT_EQ(m_pBundle->LiveObjects(), 0) << "library objects left after close";
        EXPECT_EQ(m_pBundle->Group(), nullptr);
        EXPECT_EQ(m_pBundle->HeldBundleRef(), nullptr);
    }
    std::shared_ptr<CAsBundle> m_pBundle;
};

TEST_F(TonevariumAudioSuite, TheGroupHoldsATypePerAudioSuiteRowInTheCataloguesOrder)
{
    // Enter calls the bundle's entry, which builds the group.
    ASSERT_EQ(m_pBundle->Enter(), 0);
    const CEffectGroup* g = m_pBundle->Group();
    ASSERT_TRUE(g);
    EXPECT_STREQ(g->GetMakerName(), "Vantrel Audio");
    EXPECT_EQ(g->GetMakerID(), static_cast<OSType>(VTFourCC("VtFx")));
    EXPECT_STREQ(g->GetProductName(), "Vantrel Audio Tonevarium");
    EXPECT_EQ(g->GetProductVersion(), 1);
    EXPECT_NE(g->FindCustomViewClass("NoUIView"), nullptr);

    // The catalogue rows that have AudioSuite types, in the group's order.
    const std::vector<int32_t> entries = vttest::AudioSuiteRows();
    const auto n = static_cast<int32_t>(entries.size());
    ASSERT_GT(n, 0);
    ASSERT_EQ(g->GetNumEffectTypes(), n);
    // One past the last type answers null.
    EXPECT_EQ(g->GetEffectType(n), nullptr);
    for (int32_t k = 0; k < n; ++k)
    {
        const VTEffectInfo& info = g_VTEffects[entries[static_cast<size_t>(k)]];
        SCOPED_TRACE(info.pszDisplayName);
        const CEffectType* t = g->GetEffectType(k);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->GetTypeID(), static_cast<OSType>(info.lUniqueID));
        EXPECT_STREQ(t->GetName(), info.pszDisplayName);
        // Every type carries the same second ID, numeric properties, capabilities in this order
        // and one-in, one-out channel formats.
        EXPECT_EQ(t->GetSecondTypeID(), 0xABCDEF00u);
        int32_t v = -1;
        EXPECT_TRUE(t->GetNumericProperty(32, &v));
        EXPECT_EQ(v, 6);
        EXPECT_TRUE(t->GetNumericProperty(21, &v));
        EXPECT_EQ(v, 0);
        std::vector<int32_t> caps;
        for (int32_t i = 0; i < t->GetNumCapabilities(); ++i)
            caps.push_back(t->GetCapability(i));
        EXPECT_EQ(caps, (std::vector<int32_t>{7, 61, 8, 55, 29}));
        int32_t in = -1, out = -1, third = -1;
        static_cast<const CEffectTypeAS*>(t)->GetChannelFormats(&in, &out, &third);
        EXPECT_EQ(in, 1);
        EXPECT_EQ(out, 1);
        EXPECT_EQ(third, 0);
        EXPECT_STREQ(t->GetMakerName(), "Vantrel Audio");
        EXPECT_EQ(t->GetMakerID(), static_cast<OSType>(VTFourCC("VtFx")));
        EXPECT_STREQ(t->GetProductName(), "Vantrel Audio Tonevarium");
        EXPECT_EQ(t->GetProductVersion(), 1);
        EXPECT_TRUE(t->HasCreator());
    }
    // A row without an AudioSuite type has none.
    for (const VTEffectInfo& e : g_VTEffects)
        EXPECT_TRUE(e.lAudioSuitePosition > 0 || !m_pBundle->FindType(static_cast<OSType>(e.lUniqueID)))
            << e.pszDisplayName;
    EXPECT_EQ(m_pBundle->FindType(static_cast<OSType>(VTFourCC("vtpq"))), nullptr);
    // Defining the types left no process behind: the group and its types.
    EXPECT_EQ(m_pBundle->LiveObjects(), 1 + n);
}

TEST_F(TonevariumAudioSuite, EnteringAgainReplacesTheGroupAndHoldsTheBundleOnce)
{
    // The retain count before the library holds the bundle.
    const CFIndex start = CFGetRetainCount(m_pBundle->BundleRef());
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(m_pBundle->Enter(), 0);
        EXPECT_EQ(m_pBundle->HeldBundleRef(), m_pBundle->BundleRef());
        // However often it is entered, the library holds the bundle once: one retain above the
        // start.
        EXPECT_EQ(CFGetRetainCount(m_pBundle->BundleRef()), start + 1);
        ASSERT_TRUE(m_pBundle->Group());
        const auto n = static_cast<int32_t>(vttest::AudioSuiteRows().size());
        EXPECT_EQ(m_pBundle->Group()->GetNumEffectTypes(), n);
        // Each Enter replaces the group; the earlier group and its types go, so the count stays 1
        // + n.
        EXPECT_EQ(m_pBundle->LiveObjects(), 1 + n) << "the earlier group went with its types";
    }
    m_pBundle->Close();
    // Close gives back the one retain.
    EXPECT_EQ(CFGetRetainCount(m_pBundle->BundleRef()), start);
}

TEST_F(TonevariumAudioSuite, ExportsItsEntryTheLibrarysGlobalsAndItsServices)
{
    const std::string exe = std::string(VT_AS_PRODUCT_BUNDLE) + "/Contents/MacOS/TonevariumAudioSuite.so";
    const std::set<std::string> expected = {
        "NewMachOPlugIn",         "InitializeProductServices",        "CloseMachOPlugIn",
        "CProcessGroupGetGroup",  "CProcessGroupGetBundleRef",        "CProcessGroupUseResourceFile",
        "CProcessGroupRestoreResourceFile", "VTASGetLiveObjectCount", "GetLibProductServices",
        "g_VersionInf",           "IID_IUnknown",                     "IID_Object",
        "IID_AudioEffect",        "VTGUISetMouseTrack",               "VTGUIMouseSamplesLeft",
        "VTGUISetMenuChooser",    "VTGUIWritePicture",                "VTGUIWriteDump",
    };
    // The exported set must be exactly these names, no more and no fewer.
    EXPECT_EQ(vttest::ExportedNames(exe), expected);
}

// A private copy of the bundle, so that its services start fresh.
TEST(TonevariumAudioSuiteServices, TheEntrySetsUpTheBundlesOwnServices)
{
    vttest::CPreferenceRoots roots;
    // The comparison at 967 needs services no earlier test has set up, hence a copy of its own.
    const fs::path copy = fs::path(roots.tmp().path()) / "TonevariumAudioSuite.dpm";
    fs::copy(VT_AS_PRODUCT_BUNDLE, copy, fs::copy_options::recursive);
    std::shared_ptr<CAsBundle> pBundle = OpenBundle(copy.string());
    ASSERT_TRUE(pBundle);
    auto get = reinterpret_cast<IProductServices* (*)()>(pBundle->Function("GetLibProductServices"));
    ASSERT_TRUE(get);
    auto* services = static_cast<CBaseProductServices*>(get());
    // Before Enter the services hold no product name.
    EXPECT_STREQ(services->GetProductName(), "");
    ASSERT_EQ(pBundle->Enter(), 0);
    // Enter fills in the services' product name and build number.
    EXPECT_STREQ(services->GetProductName(), "Vantrel Audio Tonevarium for Mac");
    EXPECT_EQ(services->GetProductVersion()->lBuild, static_cast<int32_t>(g_VTGetCurrentBuildNumber()));

    // Its help is the VST book inside the bundle itself.
    vttest::COpenerRecorder opener(roots.tmp().path());
    ASSERT_TRUE(services->OpenHelp(nullptr, 1));
    auto args = opener.Arguments();
    ASSERT_EQ(args.size(), 1u);
    // One URL, pointing into the copy's own resources rather than the built bundle.
    EXPECT_EQ(args[0], "file://" + copy.string() + "/Contents/Resources/Tonevarium/VST/index.html");
    pBundle->Close();
}

// Heap bytes in use, as the allocator in force counts them.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
long HeapInUse()
{
    if (__sanitizer_get_current_allocated_bytes)
        return static_cast<long>(__sanitizer_get_current_allocated_bytes());
    // Otherwise glibc's count: uordblks is the space in use by ordinary allocations and hblkhd the
    // space in mmapped blocks.
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long>(m.uordblks + m.hblkhd);
}

// A host loads the bundle, enters it, closes it and unloads it, again and again: what the entry
// set up goes with the bundle, so the heap grows no more than by loading and unloading alone.
TEST(TonevariumAudioSuiteLoading, EnteringEachLoadLeavesNothingBehindOnceUnloaded)
{
    vttest::CPreferenceRoots roots;
    // Preferences of some size, which the entry reads.
    auto* pServices = static_cast<CBaseProductServices*>(GetLibProductServices());
    // Registry entries give the entry preferences to read, so anything it kept of them would show
    // as growth.
    ASSERT_TRUE(pServices->SetRegistryKey("Common", "Knobs Drag Vertical", "yes"));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(pServices->SetRegistryKey("Common", ("Note " + std::to_string(i)).c_str(), std::string(100, 'n').c_str()));
    // A private copy, which nothing else in the process keeps loaded.
    const fs::path copy = fs::path(roots.tmp().path()) / "TonevariumAudioSuite.dpm";
    fs::copy(VT_AS_PRODUCT_BUNDLE, copy, fs::copy_options::recursive);
    const std::string exe = (copy / "Contents/MacOS/TonevariumAudioSuite.so").string();
    // The last argument marks the path a directory; the bundle reference is made once and handed
    // to every entry call.
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(copy.c_str()),
                                                           static_cast<CFIndex>(copy.string().size()), true);
    CFBundleRef bundle = CFBundleCreate(nullptr, url);
    CFRelease(url);
    ASSERT_TRUE(bundle);

    const auto cycle = [&](bool bEnter) {
        // RTLD_LOCAL keeps the bundle's symbols out of the global namespace.
        void* h = dlopen(exe.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(h) << dlerror();
        if (bEnter)
        {
            // With bEnter the cycle calls the entry with the bundle and then the close, as a host
            // does between loading and unloading.
            auto entry = reinterpret_cast<int32_t (*)(CFBundleRef)>(dlsym(h, "NewMachOPlugIn"));
            auto close = reinterpret_cast<void (*)()>(dlsym(h, "CloseMachOPlugIn"));
            ASSERT_TRUE(entry && close);
            ASSERT_EQ(entry(bundle), 0);
            close();
        }
        ASSERT_EQ(dlclose(h), 0);
        // RTLD_NOLOAD only finds an image already loaded, so null shows dlclose unloaded it.
        void* left = dlopen(exe.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_EQ(left, nullptr) << "the bundle was unloaded";
    };
    constexpr int kCycles = 32;
    const auto growth = [&](bool bEnter) {
        // Three warm-up cycles first, so one-time allocations of loading are not counted; the
        // loops stop after a fatal failure because an ASSERT inside cycle returns only from the
        // lambda.
        for (int i = 0; i < 3 && !testing::Test::HasFatalFailure(); ++i)
            cycle(bEnter);
        const long before = HeapInUse();
        for (int i = 0; i < kCycles && !testing::Test::HasFatalFailure(); ++i)
            cycle(bEnter);
        return HeapInUse() - before;
    };
    // Loading alone is measured first, as the baseline for the entered cycles.
    const long loaded = growth(false);
    const long entered = growth(true);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    // The excess over 32 cycles must stay under 32 × 512 = 16384 bytes, under 512 bytes a cycle on
    // average.
    EXPECT_LT(entered - loaded, kCycles * 512L) << "loaded only: " << loaded << " bytes, entered: " << entered;
    CFRelease(bundle);
}

// A bundle of the same entry whose group creation fails as it is told.
TEST(TonevariumAudioSuiteEntry, FailuresToMakeTheGroupBecomeTheEntrysResult)
{
    // This bundle shares the entry, but VTTestSetGroupFailure chooses how its group creation
    // fails.
    std::shared_ptr<CAsBundle> pBundle = OpenBundle(VT_AS_TEST_BUNDLE);
    ASSERT_TRUE(pBundle);
    auto fail = reinterpret_cast<void (*)(int)>(pBundle->Function("VTTestSetGroupFailure"));
    ASSERT_TRUE(fail);
    const CFIndex start = CFGetRetainCount(pBundle->BundleRef());
    struct Case
    {
        int mode;
        int32_t result;
    } cases[] = {{0, -7003}, {1, -1234}, {2, -32768}, {3, -7401}};
    for (const Case& c : cases)
    {
        // Each mode makes Enter return its own error and leave neither a group nor any library
        // object.
        fail(c.mode);
        EXPECT_EQ(pBundle->Enter(), c.result) << c.mode;
        EXPECT_EQ(pBundle->Group(), nullptr);
        EXPECT_EQ(pBundle->HeldBundleRef(), pBundle->BundleRef());
        // Failed entries still hold the bundle once, even after four of them in a row.
        EXPECT_EQ(CFGetRetainCount(pBundle->BundleRef()), start + 1);
        EXPECT_EQ(pBundle->LiveObjects(), 0);
    }
    pBundle->Close();
    // Close releases that single hold.
    EXPECT_EQ(CFGetRetainCount(pBundle->BundleRef()), start);

    // A host that hands over no bundle gets an answer, and the library holds none.
    auto entry = reinterpret_cast<int32_t (*)(CFBundleRef)>(pBundle->Function("NewMachOPlugIn"));
    ASSERT_TRUE(entry);
    fail(0);
    // With mode 0 and no bundle, the entry answers mode 0's error and holds no bundle.
    EXPECT_EQ(entry(nullptr), -7003);
    EXPECT_EQ(pBundle->HeldBundleRef(), nullptr);
    // The entry was called directly, so its close is too.
    reinterpret_cast<void (*)()>(pBundle->Function("CloseMachOPlugIn"))();
}

// ---- each type -------------------------------------------------------------------------------

class AudioSuiteType : public ::testing::TestWithParam<int32_t>
{
protected:
    // Each parameter value is a catalogue index; the bundle is entered and the type found by that
    // row's unique ID.
    void SetUp() override
    {
        m_pBundle = OpenBundle(VT_AS_PRODUCT_BUNDLE);
        ASSERT_TRUE(m_pBundle);
        ASSERT_EQ(m_pBundle->Enter(), 0);
        m_pType = m_pBundle->FindType(static_cast<OSType>(Info().lUniqueID));
        ASSERT_TRUE(m_pType);
    }
    void TearDown() override
    {
        // Instances go before the bundle closes, so the count after Close can reach zero.
        m_Instances.clear();
        m_pBundle->Close();
        EXPECT_EQ(m_pBundle->LiveObjects(), 0) << "library objects left after close";
    }

    const VTEffectInfo& Info() const { return g_VTEffects[GetParam()]; }

    // A new process, prepared; its effect's resets draw from a restarted generator.
    CAsInstance& Make(uint32_t rate = 48000, uint32_t channels = 2)
    {
        std::string error;
        // The seed is set just before the process is made and prepared, so its effect's reset
        // draws the same numbers as Direct's.
        std::srand(kResetSeed);
        // Kept as unique_ptr, so the returned reference stays valid when later Make calls grow the
        // vector.
        m_Instances.push_back(CAsInstance::Create(m_pBundle, *m_pType, &error));
        EXPECT_TRUE(m_Instances.back()) << error;
        EXPECT_EQ(m_Instances.back()->Prepare(rate, channels), kASNoErr);
        return *m_Instances.back();
    }
    // The reference: a new effect at preset 0, reset as the process's is, at the rate it plays.
    std::unique_ptr<CFilterWrap> Direct(uint32_t rate, uint32_t channels = 2)
    {
        // Same seed as Make, then preset, reset, channels and rate.
        std::srand(kResetSeed);
        std::unique_ptr<CFilterWrap> p(VTCreateEffect(GetParam()));
        p->SetPreset(0);
        p->Reset();
        p->SetChannels(channels);
        p->SetSampleRate(rate);
        return p;
    }

    // Block by block through the process; bShared renders in place.
    Stereo ViaProcess(CAsInstance& process, const Stereo& in, const std::vector<int32_t>& blocks, uint32_t channels,
                       float rate, bool bShared = false, bool bypass = false)
    {
        // out starts as a chirp, so samples the process never wrote cannot pass for a result; in
        // the shared case it starts as the input, and the input pointers point into it too.
        Stereo out = Chirp(in.Size()), source = in;
        if (bShared)
            out = in;
        // The same seed as ViaEffect, set before rendering.
        std::srand(kProcessSeed);
        size_t at = 0;
        for (int32_t n : blocks)
        {
            float* apIn[2] = {(bShared ? out : source).ch[0].data() + at, (bShared ? out : source).ch[1].data() + at};
            float* apOut[2] = {out.ch[0].data() + at, out.ch[1].data() + at};
            EXPECT_EQ(process.Render(apIn, apOut, channels, n, rate, bypass), n);
            for (uint32_t c = 0; c < channels; ++c)
            {
                // After each block the output's count is the block's length and the input's is 0:
                // the process consumed it.
                EXPECT_EQ(process.AudioSuite().GetOutputConnection(int32_t(c))->lSampleCount, n);
                EXPECT_EQ(process.AudioSuite().GetInputConnection(int32_t(c))->lSampleCount, 0);
            }
            at += static_cast<size_t>(n);
        }
        return out;
    }
    // bReset: reset first, where the process resets on a changed host value.
    Stereo ViaEffect(CFilterWrap& effect, const Stereo& in, const std::vector<int32_t>& blocks, uint32_t channels,
                      bool bReset = false)
    {
        Stereo out = Chirp(in.Size()), source = in;
        // Seed first, then reset; in ViaProcess the seed also comes before the render in which the
        // process resets.
        std::srand(kProcessSeed);
        if (bReset)
            effect.Reset();
        size_t at = 0;
        for (int32_t n : blocks)
        {
            // For mono the second pointers are null.
            float* apIn[2] = {source.ch[0].data() + at, channels == 2 ? source.ch[1].data() + at : nullptr};
            float* apOut[2] = {out.ch[0].data() + at, channels == 2 ? out.ch[1].data() + at : nullptr};
            effect.ProcessBlock(apIn, apOut, static_cast<uint32_t>(n), false);
            at += static_cast<size_t>(n);
        }
        return out;
    }

    std::shared_ptr<CAsBundle> m_pBundle;
    const CEffectType* m_pType = nullptr;
    std::vector<std::unique_ptr<CAsInstance>> m_Instances;
};

TEST_P(AudioSuiteType, ControlsAreTheBypassAndOnePerParameterAtPreset0)
{
    CAsInstance& p = Make();
    std::unique_ptr<CFilterWrap> ref(VTCreateEffect(GetParam()));
    const int32_t n = ref->GetParameterCount();
    ASSERT_GT(n, 0);
    ASSERT_EQ(p.Process().GetNumControls(), n + 1);
    EXPECT_EQ(p.Process().GetMasterBypassControl(), 1);
    const CPluginControl* bypass = p.Process().GetControl(1);
    EXPECT_EQ(bypass->GetID(), static_cast<OSType>(VTFourCC("bypa")));
    EXPECT_STREQ(bypass->GetName(), "Master Bypass\nBypass");
    // The bypass starts off and offers no range.
    EXPECT_EQ(bypass->GetDefaultValue(), 0);
    EXPECT_FALSE(bypass->GetRange(nullptr, nullptr, nullptr));
    // Consecutive characters from '0': parameter i's ID starts with ids[i], followed by "djp".
    const char* ids = "0123456789:;<=>?";
    for (int32_t i = 0; i < n; ++i)
    {
        SCOPED_TRACE(i);
        const CPluginControl* c = p.Process().GetControl(i + 2);
        ASSERT_TRUE(c);
        char szID[5] = {ids[i], 'd', 'j', 'p', 0};
        EXPECT_EQ(c->GetID(), static_cast<OSType>(VTFourCC(szID)));
        // Names count from VT0002: two-digit numbers pad with "00", one-digit ones with "000".
        EXPECT_EQ(c->GetName(), "VT" + std::string(i + 2 < 10 ? "000" : "00") + std::to_string(i + 2));
        double min = -1, max = -1, step = -1;
        ASSERT_TRUE(c->GetRange(&min, &max, &step));
        EXPECT_EQ(min, 0.0);
        EXPECT_EQ(max, 1.0);
        // Every parameter control spans 0 to 1 in steps of 0.01.
        EXPECT_EQ(step, 0.01);
        EXPECT_TRUE(c->IsAutomatable());
        // The default, the current value and the default the host reads all equal preset 0's
        // value.
        const int32_t preset0 = ControlValueOf(ref->GetPresetParameterIndexed(0, i));
        EXPECT_EQ(c->GetDefaultValue(), preset0);
        int32_t v = 0;
        ASSERT_EQ(p.GetControl(i + 2, &v), kASNoErr);
        EXPECT_EQ(v, preset0);
        ASSERT_EQ(p.GetDefault(i + 2, &v), kASNoErr);
        EXPECT_EQ(v, preset0);
    }
    // One past the last control is null.
    EXPECT_EQ(p.Process().GetControl(n + 2), nullptr);
}

TEST_P(AudioSuiteType, AppliedValuesAreHeardAndAnsweredAndRefusedOnesAreNot)
{
    CAsInstance& p = Make();
    std::unique_ptr<CFilterWrap> ref = Direct(48000);
    const int32_t n = ref->GetParameterCount();
    for (int32_t i = 0; i < n; ++i)
    {
        // Parameters take the exact pairs in turn, so control and reference agree without
        // rounding.
        const auto& exact = kExactValues[i % 4];
        ASSERT_EQ(p.SetControl(i + 2, exact.first), kASNoErr);
        ref->SetParameter(i, exact.second);
        int32_t v = 1;
        ASSERT_EQ(p.GetControl(i + 2, &v), kASNoErr);
        EXPECT_EQ(v, exact.first);
        // A reset lands on the control's own default, where the effect began.
        ASSERT_EQ(p.GetDefault(i + 2, &v), kASNoErr);
        // The default stays the preset value whatever was set.
        EXPECT_EQ(v, ControlValueOf(ref->GetPresetParameterIndexed(0, i)));
    }
    struct Case
    {
        int32_t index, value, result;
    } refused[] = {{1, 2, kASErrBadValue}, {1, -1, kASErrBadValue}, {0, 0, kASErrBadIndex}, {n + 2, 0, kASErrBadIndex}};
    for (const Case& c : refused)
    {
        int32_t v = 5;
        // The bypass takes only 0 and 1; a bad index also leaves the outputs of GetControl and
        // GetDefault as they were.
        EXPECT_EQ(p.SetControl(c.index, c.value), c.result) << c.index;
        if (c.result == kASErrBadIndex)
        {
            EXPECT_EQ(p.GetControl(c.index, &v), kASErrBadIndex);
            EXPECT_EQ(p.GetDefault(c.index, &v), kASErrBadIndex);
            EXPECT_EQ(v, 5);
        }
    }
    ASSERT_EQ(p.SetControl(1, 1), kASNoErr) << "the bypass control changes no parameter";
    // The host heard of every accepted value, in order, and of nothing else.
    ASSERT_EQ(p.Notes().size(), static_cast<size_t>(n + 1));
    EXPECT_EQ(p.Notes().back().note, kASNoteControlChanged);
    EXPECT_EQ(p.Notes().back().index, 1);
    // Bypass off again, so the render compares the parameters set above.
    ASSERT_EQ(p.SetControl(1, 0), kASNoErr);
    Stereo in = Chirp(3000);
    ExpectSame(ViaProcess(p, in, {1000, 2000}, 2, 48000.0f), ViaEffect(*ref, in, {1000, 2000}, 2), 2);
}

// vthost keeps the latest notes a process told it, in order, however many changes an instance
// lives through.
TEST_P(AudioSuiteType, TheHostsNoteStoreStaysAsItIsOverManyChanges)
{
    constexpr int32_t kChanges = 5000;
    CAsInstance& p = Make();
    const auto change = [&](int32_t from, int32_t to) {
        // Each value differs from the last, so every call is a change and a note.
        for (int32_t v = from; v < to; ++v)
            ASSERT_EQ(p.SetControl(2, v), kASNoErr);
    };
    change(0, kChanges);
    const size_t kept = p.Notes().size();
    // The store keeps fewer notes than there were changes.
    EXPECT_LT(kept, static_cast<size_t>(kChanges));
    change(kChanges, 2 * kChanges);
    // Another 5000 changes leave its size as it was.
    ASSERT_EQ(p.Notes().size(), kept) << "the store grew";
    // The store holds the latest notes: if it kept 1000, the first value is 10000 - 1000 = 9000,
    // rising by one to 9999.
    int32_t expected = 2 * kChanges - static_cast<int32_t>(kept);
    for (const AsHostNote& note : p.Notes())
    {
        EXPECT_EQ(note.note, kASNoteControlChanged);
        EXPECT_EQ(note.index, 2);
        EXPECT_EQ(note.value, expected++);
    }
}

TEST_P(AudioSuiteType, SavedSettingsRestoredIntoANewInstanceAreHeard)
{
    CAsInstance& a = Make();
    std::unique_ptr<CFilterWrap> ref = Direct(48000);
    for (int32_t i = 0; i < ref->GetParameterCount(); ++i)
    {
        // (i + 1) % 4 shifts the pairs by one from the previous test.
        const auto& exact = kExactValues[(i + 1) % 4];
        ASSERT_EQ(a.SetControl(i + 2, exact.first), kASNoErr);
        ref->SetParameter(i, exact.second);
    }
    // The bypass is turned on before saving.
    ASSERT_EQ(a.SetControl(1, 1), kASNoErr);
    int32_t result = -1;
    const std::vector<unsigned char> chunk = a.SaveChunk(&result);
    ASSERT_EQ(result, kASNoErr);
    // 24-byte name, 4-byte count and 8 bytes per parameter: the bypass has no entry.
    EXPECT_EQ(chunk.size(), 24u + 4u + 8u * static_cast<size_t>(ref->GetParameterCount()));

    CAsInstance& b = Make();
    ASSERT_EQ(b.RestoreChunk(chunk), kASNoErr);
    int32_t v = -1;
    ASSERT_EQ(b.GetControl(1, &v), kASNoErr);
    // The restored instance's bypass is off, so it renders.
    EXPECT_EQ(v, 0) << "the bypass is not saved";
    Stereo in = Chirp(2500);
    ExpectSame(ViaProcess(b, in, {500, 2000}, 2, 48000.0f), ViaEffect(*ref, in, {500, 2000}, 2), 2);
}

TEST_P(AudioSuiteType, RendersLikeItsEffect)
{
    struct Case
    {
        uint32_t channels;
        bool bShared;
        float rate;
        std::vector<int32_t> blocks;
    } cases[] = {
        {2, false, 48000.0f, {512, 100, 2048, 1, 777}},
        {2, true, 44100.0f, {256, 255, 1000, 3}},
        {1, false, 96000.0f, {1024, 4096, 17}},
        {1, true, 22050.0f, {300, 300}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate << (c.bShared ? ", shared" : ""));
        int32_t total = 0;
        for (int32_t n : c.blocks)
            total += n;
        Stereo in = Chirp(static_cast<size_t>(total));
        // Prepared at 48000 but rendered at c.rate; the reference is built at c.rate, so the
        // process plays at the rate its connections carry.
        CAsInstance& p = Make(48000, c.channels);
        std::unique_ptr<CFilterWrap> ref = Direct(static_cast<uint32_t>(c.rate), c.channels);
        Stereo out = ViaProcess(p, in, c.blocks, c.channels, c.rate, c.bShared);
        ExpectSame(out, ViaEffect(*ref, in, c.blocks, c.channels), c.channels);
        if (c.channels == 1)
        {
            // in and out start as the same chirp, so an untouched second channel still equals the
            // input's.
            EXPECT_EQ(out.ch[1], in.ch[1]) << "the second channel is left alone";
        }
    }
}

// Bypassed by the host's render or by the master bypass control: the input comes out, and the
// effect goes on afterwards as if those blocks had never been.
TEST_P(AudioSuiteType, BypassCopiesTheInputAndLeavesTheEffectAlone)
{
    for (bool bControl : {false, true})
    {
        SCOPED_TRACE(bControl ? "the master bypass control" : "the host's render");
        CAsInstance& p = Make();
        std::unique_ptr<CFilterWrap> ref = Direct(48000);
        Stereo a = Chirp(700), b = Chirp(500), c = Chirp(900);
        // One block through the effect first, so the bypassed blocks interrupt an effect with
        // state.
        ExpectSame(ViaProcess(p, a, {700}, 2, 48000.0f), ViaEffect(*ref, a, {700}, 2), 2);
        if (bControl)
        {
            ASSERT_EQ(p.SetControl(1, 1), kASNoErr);
        }
        for (bool bShared : {false, true})
            ExpectSame(ViaProcess(p, b, {200, 300}, 2, 96000.0f, bShared, !bControl), b, 2);
        if (bControl)
        {
            ASSERT_EQ(p.SetControl(1, 0), kASNoErr);
        }
        // The reference never saw b, so matching it shows the bypassed blocks and their other rate
        // left the effect's state as it was.
        ExpectSame(ViaProcess(p, c, {900}, 2, 48000.0f), ViaEffect(*ref, c, {900}, 2), 2);
    }
}

TEST_P(AudioSuiteType, AChangedHostValueResetsTheEffectOnce)
{
    CAsInstance& p = Make();
    std::unique_ptr<CFilterWrap> ref = Direct(48000);
    Stereo in = Chirp(600);
    struct Step
    {
        int32_t hostValue;
        bool bReset;
    } steps[] = {{0, false}, {0, false}, {7, true}, {7, false}, {4112, true}, {4112, false}};
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.hostValue);
        // Set before each render; the reference resets only where the value differs from the step
        // before: 0 and 0 do not, 7 does, 7 does not, 4112 does.
        p.Process().SetHostValue(s.hostValue);
        ExpectSame(ViaProcess(p, in, {600}, 2, 48000.0f), ViaEffect(*ref, in, {600}, 2, s.bReset), 2);
    }
}

// After a rate change the effect plays as one that only ever knew the new rate.
TEST_P(AudioSuiteType, ARateChangeRedesignsTheEffect)
{
    CAsInstance& p = Make(44100);
    Stereo in = Chirp(1500);
    // The same input at 44100 first, so the effect has already played at another rate.
    Stereo at44 = ViaProcess(p, in, {1500}, 2, 44100.0f);
    std::unique_ptr<CFilterWrap> fresh(VTCreateEffect(GetParam()));
    fresh->SetPreset(0);
    fresh->SetSampleRate(96000);
    // The host value changes too, so both start from a reset.
    p.Process().SetHostValue(1);
    Stereo at96 = ViaProcess(p, in, {1500}, 2, 96000.0f);
    // Matching a fresh effect at 96000 shows nothing of the 44100 design remains.
    ExpectSame(at96, ViaEffect(*fresh, in, {1500}, 2, true), 2);
    EXPECT_NE(at44.ch[0], at96.ch[0]) << "the rate is heard";
}

// The host reaches the effect's programs and texts through the adaptor's record.
TEST_P(AudioSuiteType, ProgramsAreReachedThroughTheAdaptorsRecord)
{
    CAsInstance& p = Make();
    // An interface ID the process does not know answers null.
    EXPECT_EQ(p.Process().QueryPlugInInterface(static_cast<OSType>(VTFourCC("none"))), nullptr);
    auto* e = static_cast<AEffect*>(p.Process().QueryPlugInInterface(static_cast<OSType>(VTFourCC("VST2"))));
    ASSERT_TRUE(e);
    std::unique_ptr<CFilterWrap> ref = Direct(48000);
    // The record reports version 2300 and the row's unique ID.
    EXPECT_EQ(e->dispatcher(e, effGetVstVersion, 0, 0, nullptr, 0.0f), 2300);
    EXPECT_EQ(e->uniqueID, Info().lUniqueID);
    ASSERT_EQ(e->numPrograms, ref->GetPresetCount());
    ASSERT_EQ(e->numParams, ref->GetParameterCount());
    char sz[64], szRef[64];
    for (int32_t i = 0; i < ref->GetParameterCount(); ++i)
    {
        e->dispatcher(e, effGetParamName, i, 0, sz, 0.0f);
        ref->GetParameterName(i, szRef);
        EXPECT_STREQ(sz, szRef);
    }
    const int32_t last = ref->GetPresetCount() - 1;
    ASSERT_EQ(e->dispatcher(e, effGetProgramNameIndexed, last, 0, sz, 0.0f), 1);
    ref->GetPresetNameIndexed(last, szRef);
    EXPECT_STREQ(sz, szRef);
    // effSetProgram takes the program number in value, the fourth argument; effGetProgram answers
    // in its return.
    e->dispatcher(e, effSetProgram, 0, last, nullptr, 0.0f);
    EXPECT_EQ(e->dispatcher(e, effGetProgram, 0, 0, nullptr, 0.0f), last);
    ref->SetPreset(last);
    // The controls follow, the host hears of it, and the settings saved now hold the program.
    std::vector<int32_t> changed;
    // Indexes of the controls whose changes the host was told of.
    for (const AsHostNote& note : p.Notes())
        if (note.note == kASNoteControlChanged)
            changed.push_back(note.index);
    bool bMoved = false;
    for (int32_t i = 0; i < ref->GetParameterCount(); ++i)
    {
        SCOPED_TRACE(i);
        const int32_t want = ControlValueOf(ref->GetParameter(i));
        int32_t v = 0;
        ASSERT_EQ(p.GetControl(i + 2, &v), kASNoErr);
        EXPECT_EQ(v, want);
        // A control is noted exactly once when the program moved it from preset 0's value, and not
        // at all otherwise.
        const bool bChanged = std::count(changed.begin(), changed.end(), i + 2) == 1;
        EXPECT_EQ(bChanged, want != ControlValueOf(ref->GetPresetParameterIndexed(0, i)));
        bMoved = bMoved || bChanged;
    }
    // At least one control must move, or the check above proves nothing.
    EXPECT_TRUE(bMoved) << "the last program differs from the first";
    CAsInstance& restored = Make();
    // The chunk saved after the program change carries the program's values into a new instance.
    ASSERT_EQ(restored.RestoreChunk(p.SaveChunk()), kASNoErr);
    auto* r = static_cast<AEffect*>(restored.Process().QueryPlugInInterface(static_cast<OSType>(VTFourCC("VST2"))));
    ASSERT_TRUE(r);
    for (int32_t i = 0; i < ref->GetParameterCount(); ++i)
    {
        float f = r->getParameter(r, i);
        // Within 1e-6, since the values pass through 32-bit control values and back.
        EXPECT_NEAR(f, ref->GetParameter(i), 1e-6) << i;
    }
    // The record is lent: closing it leaves the adaptor to the process, which still renders with it.
    EXPECT_EQ(e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(e->dispatcher(e, effGetProgram, 0, 0, nullptr, 0.0f), last);
    Stereo in = Chirp(2000);
    // The process still renders as the reference does at the last program.
    ExpectSame(ViaProcess(p, in, {2000}, 2, 48000.0f), ViaEffect(*ref, in, {2000}, 2), 2);
}

// A parameter set through the lent record is a control change: the control, the host, the saved
// settings and a session reopened from them all have it; the control's default stays where it was.
TEST_P(AudioSuiteType, AParameterSetThroughTheRecordReachesTheControlAndTheSavedChunk)
{
    CAsInstance& p = Make();
    AEffect* e = LentRecord(p);
    ASSERT_TRUE(e);
    std::unique_ptr<CFilterWrap> ref = Direct(48000);
    e->setParameter(e, 0, 0.9f);
    ref->SetParameter(0, 0.9f);
    // Taken from the reference's stored value, so any change the effect makes to 0.9 on storing it
    // is included.
    const int32_t want = ControlValueOf(ref->GetParameter(0));
    EXPECT_EQ(ControlValueOf(e->getParameter(e, 0)), want);
    int32_t v = 0;
    ASSERT_EQ(p.GetControl(2, &v), kASNoErr);
    EXPECT_EQ(v, want);
    ASSERT_EQ(p.GetDefault(2, &v), kASNoErr);
    // The default stays preset 0's value.
    EXPECT_EQ(v, ControlValueOf(ref->GetPresetParameterIndexed(0, 0)));
    ASSERT_FALSE(p.Notes().empty());
    EXPECT_EQ(p.Notes().back().note, kASNoteControlChanged);
    EXPECT_EQ(p.Notes().back().index, 2);
    EXPECT_EQ(p.Notes().back().value, want);
    const std::vector<unsigned char> chunk = p.SaveChunk();
    // Entry 0 of the saved chunk holds the new value.
    EXPECT_EQ(ChunkValue(chunk, 0), want);
    CAsInstance& reopened = Make();
    ASSERT_EQ(reopened.RestoreChunk(chunk), kASNoErr);
    AEffect* r = LentRecord(reopened);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->getParameter(r, 0), ref->GetParameter(0), 1e-6);
}

// Parameters set through the lent record on one thread while another saves the settings: every
// chunk is whole and holds only values the controls had, and once the writer stops the effect, the
// controls and the saved chunk agree.
TEST_P(AudioSuiteType, ParametersSetThroughTheRecordWhileChunksAreSavedAgreeEverywhere)
{
    constexpr int kRounds = 200;
    const float values[] = {0.1f, 0.9f, 0.35f};
    CAsInstance& p = Make();
    AEffect* e = LentRecord(p);
    ASSERT_TRUE(e);
    const int32_t n = e->numParams;
    std::unique_ptr<CFilterWrap> ref = Direct(48000);
    // For each parameter, the control values it may hold during the run: its start and each of the
    // three values as the reference stores them.
    std::vector<std::set<int32_t>> held(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
    {
        held[static_cast<size_t>(i)].insert(ControlValueOf(ref->GetParameter(i)));
        for (float x : values)
        {
            ref->SetParameter(i, x);
            held[static_cast<size_t>(i)].insert(ControlValueOf(ref->GetParameter(i)));
        }
    }
    // Every chunk saved must have this size.
    const size_t size = p.SaveChunk().size();
    std::atomic<bool> bDone{false};
    std::atomic<int> nBad{0};
    // do-while saves at least once, even if the writer has already finished.
    std::thread saver([&] {
        do
        {
            int32_t result = -1;
            const std::vector<unsigned char> chunk = p.SaveChunk(&result);
            bool bGood = result == kASNoErr && chunk.size() == size;
            // A chunk counts as good only if saved without error, at full size, with each entry
            // holding a value from its parameter's set.
            for (int32_t i = 0; bGood && i < n; ++i)
                bGood = held[static_cast<size_t>(i)].count(ChunkValue(chunk, i)) == 1;
            if (!bGood)
                nBad.fetch_add(1);
        } while (!bDone.load());
    });
    for (int r = 0; r < kRounds; ++r)
        for (int32_t i = 0; i < n; ++i)
            e->setParameter(e, i, values[static_cast<size_t>(r + i) % 3]);
    bDone = true;
    saver.join();
    EXPECT_EQ(nBad.load(), 0) << "chunks that were not whole or held a value no control had";
    // With no writer left, the final chunk, the controls and the effect must all agree.
    const std::vector<unsigned char> chunk = p.SaveChunk();
    for (int32_t i = 0; i < n; ++i)
    {
        SCOPED_TRACE(i);
        const int32_t plays = ControlValueOf(e->getParameter(e, i));
        int32_t v = 0;
        ASSERT_EQ(p.GetControl(i + 2, &v), kASNoErr);
        EXPECT_EQ(v, plays);
        EXPECT_EQ(ChunkValue(chunk, i), plays);
    }
}

// A host's threads at one process: one automating the controls, one choosing programs through
// the lent record, one saving the controls chunk (an autosave), one restoring good and damaged
// chunks and one reading the controls, while one renders. Nothing crashes, every call answers as
// it would alone, and once they are done each control holds the value its effect plays.
TEST_P(AudioSuiteType, HostThreadsAtOneProcessWhileItRenders)
{
    constexpr int kRounds = 300;
    CAsInstance& p = Make();
    std::atomic<int> nNotes{0};
    // Notes may come from several threads at once, so the count is atomic.
    p.Process().SetHostNotifier(
        [](void* pRefCon, ASHostNote, int32_t, int32_t) { static_cast<std::atomic<int>*>(pRefCon)->fetch_add(1); },
        &nNotes);
    auto* e = static_cast<AEffect*>(p.Process().QueryPlugInInterface(static_cast<OSType>(VTFourCC("VST2"))));
    ASSERT_TRUE(e);
    // The controls less the bypass.
    const int32_t n = p.Process().GetNumControls() - 1;
    ASSERT_GT(n, 0);
    // Known exact values before the good chunk is saved.
    for (int32_t i = 0; i < n; ++i)
        ASSERT_EQ(p.SetControl(i + 2, kExactValues[i % 4].first), kASNoErr);
    const std::vector<unsigned char> good = p.SaveChunk();
    ASSERT_FALSE(good.empty());
    std::vector<unsigned char> misnamed = good, truncated = good, foreign = good;
    // A flipped bit in the name and a dropped last byte both make chunks refused as bad.
    misnamed[0] ^= 1;
    truncated.pop_back();
    // Offsets 28, 36 and onward are each entry's first ID byte.
    for (size_t at = 28; at < foreign.size(); at += 8)
        foreign[at] = 'x';  // IDs of no control: nothing is restored
    // Each chunk with the result RestoreChunk must give for it alone; the foreign one is accepted.
    const std::pair<const std::vector<unsigned char>*, int32_t> chunks[] = {
        {&good, kASNoErr}, {&misnamed, kASErrBadChunk}, {&truncated, kASErrBadChunk}, {&foreign, kASNoErr}};

    std::atomic<int> nFailures{0};
    std::atomic<bool> bStop{false};
    // The threads only count failures; one check after the joins reports them.
    auto fail = [&] { nFailures.fetch_add(1, std::memory_order_relaxed); };
    // The render thread runs until every worker is done, so each worker meets a process that is
    // rendering.
    std::thread render([&] {
        Stereo x = Chirp(256), y = Chirp(256);
        float* in[] = {x.ch[0].data(), x.ch[1].data()};
        float* out[] = {y.ch[0].data(), y.ch[1].data()};
        while (!bStop.load(std::memory_order_relaxed))
            if (p.Render(in, out, 2, 256, 48000.0f) != 256)
                fail();
    });
    std::vector<std::thread> workers;
    workers.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r)
            for (int32_t i = 0; i < n; ++i)
                if (p.SetControl(i + 2, kExactValues[(static_cast<size_t>(r) + i) % 4].first) != kASNoErr)
                    fail();
    });
    workers.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r)
        {
            e->dispatcher(e, effSetProgram, 0, r % e->numPrograms, nullptr, 0.0f);
            // Whatever program another thread chose, the current one must be a valid index.
            if (e->dispatcher(e, effGetProgram, 0, 0, nullptr, 0.0f) >= e->numPrograms)
                fail();
        }
    });
    workers.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r)
        {
            int32_t result = -1;
            if (p.SaveChunk(&result).size() != good.size() || result != kASNoErr)
                fail();
        }
    });
    workers.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r)
        {
            // r % 4 cycles through good, misnamed, truncated and foreign.
            const auto& [chunk, expected] = chunks[r % 4];
            if (p.RestoreChunk(*chunk) != expected)
                fail();
        }
    });
    // Reads every control from 1 to n + 1, the bypass included.
    workers.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r)
            for (int32_t i = 1; i <= n + 1; ++i)
            {
                int32_t v = 0;
                if (p.GetControl(i, &v) != kASNoErr || p.GetDefault(i, &v) != kASNoErr)
                    fail();
            }
    });
    for (std::thread& w : workers)
        w.join();
    // Rendering stops only after every worker has joined.
    bStop = true;
    render.join();
    EXPECT_EQ(nFailures.load(), 0) << "calls that did not answer as they would alone";
    EXPECT_GT(nNotes.load(), 0);
    for (int32_t i = 0; i < n; ++i)
    {
        int32_t v = 0;
        ASSERT_EQ(p.GetControl(i + 2, &v), kASNoErr);
        // Once all threads stop, each control holds what its effect plays.
        EXPECT_EQ(v, ControlValueOf(e->getParameter(e, i))) << "control " << i + 2;
    }
}

// One instance of each test per AudioSuite row, named after the row's source name.
INSTANTIATE_TEST_SUITE_P(EachType, AudioSuiteType, ::testing::ValuesIn(vttest::AudioSuiteRows()),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return std::string(g_VTEffects[info.param].pszSource);
                         });

// ---- as vthost hosts it ----------------------------------------------------------------------

TEST(TonevariumAudioSuiteHosted, OneTypeOpensAsAPlugInWithTheEffectsParametersAndPrograms)
{
    std::string error;
    // Opened the way vthost opens it: the bundle path, no entry, and the type vtgq chosen.
    std::unique_ptr<vthost::IHostedPlugin> p = vthost::OpenHostedPlugin(VT_AS_PRODUCT_BUNDLE, &error, "", "vtgq");
    ASSERT_TRUE(p) << error;
    std::srand(kResetSeed);
    std::unique_ptr<CFilterWrap> ref(VTCreateEffect(kVTGraphicEQ));
    EXPECT_EQ(p->EffectName(), "Vantrel Graphic EQ");
    EXPECT_EQ(p->VendorName(), "Vantrel Audio");
    EXPECT_EQ(p->ProductName(), "Vantrel Audio Tonevarium");
    EXPECT_EQ(p->VendorVersion(), 1000);
    EXPECT_EQ(p->UniqueID(), VTFourCC("vtgq"));
    ASSERT_EQ(p->ParameterCount(), ref->GetParameterCount());
    ASSERT_EQ(p->ProgramCount(), ref->GetPresetCount());
    EXPECT_EQ(p->CurrentProgram(), 0);
    char sz[64];
    ref->GetParameterName(8, sz);
    EXPECT_EQ(p->ParameterName(8), sz);
    ref->GetPresetNameIndexed(1, sz);
    EXPECT_EQ(p->ProgramName(1), sz);

    // Program 1, then parameter 2, on both; parameter 3 must then hold program 1's value.
    p->SetProgram(1);
    ref->SetPreset(1);
    p->SetParameter(2, 0.25f);
    ref->SetParameter(2, 0.25f);
    EXPECT_EQ(p->GetParameter(2), 0.25f);
    EXPECT_EQ(p->GetParameter(3), ref->GetParameter(3));
    ref->SetSampleRate(22050);
    p->SetSampleRate(22050.0);
    // want starts as the input, and the reference writes into it.
    Stereo in = Chirp(1200), want = in, got = Chirp(1200);
    float* apIn[2] = {in.ch[0].data(), in.ch[1].data()};
    float* apWant[2] = {want.ch[0].data(), want.ch[1].data()};
    float* apGot[2] = {got.ch[0].data(), got.ch[1].data()};
    p->Process(apIn, apGot, 1200);
    ref->ProcessBlock(apIn, apWant, 1200, false);
    ExpectSame(got, want, 2);
}

TEST(TonevariumAudioSuiteHosted, ATypeTheBundleLacksIsRefusedWithTheTypesItHas)
{
    // The bundle's types, one line each in the group's order: the ID and the name.
    std::string types;
    // The expected list: two spaces, the four-character ID, two spaces and the name in
    // parentheses, one line per type in group order.
    for (int32_t i : vttest::AudioSuiteRows())
        types += "\n  " + vttest::FourCCText(g_VTEffects[i].lUniqueID) + "  (" + g_VTEffects[i].pszDisplayName + ")";
    struct Case
    {
        const char* entry;
        const char* type;
        std::string message;
    } cases[] = {
        {"", "vtpq", "has no effect type \"vtpq\"; its types:" + types},
        {"", "", "holds several effect types; choose one with --type:" + types},
        {"", "vtgqq", "--type takes a four-character effect type ID, not \"vtgqq\""},
        {"GraphicEQUnitEntry", "", "--entry belongs to Audio Unit bundles (.component)"},
    };
    for (const Case& c : cases)
    {
        std::string error;
        // Each case fails, with its message somewhere in the error.
        EXPECT_FALSE(vthost::OpenHostedPlugin(VT_AS_PRODUCT_BUNDLE, &error, c.entry, c.type));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    std::string error;
    // Naming the executable instead of the bundle folder refuses --type, and CAsBundle::Open
    // refuses the executable too.
    EXPECT_FALSE(vthost::OpenHostedPlugin(std::string(VT_AS_PRODUCT_BUNDLE) + "/Contents/MacOS/TonevariumAudioSuite.so",
                                          &error, "", "vtgq"));
    EXPECT_NE(error.find("--type belongs to AudioSuite bundles (.dpm)"), std::string::npos) << error;
    std::shared_ptr<CAsBundle> pBundle = CAsBundle::Open(std::string(VT_AS_PRODUCT_BUNDLE) + "/Contents/MacOS/TonevariumAudioSuite.so", &error);
    EXPECT_FALSE(pBundle);
    EXPECT_NE(error.find("opens as its bundle folder"), std::string::npos) << error;
}

// ---- what cannot be rendered -----------------------------------------------------------------

TEST_F(TonevariumAudioSuite, BlocksThatCannotBeRenderedChangeNothing)
{
    ASSERT_EQ(m_pBundle->Enter(), 0);
    std::string error;
    // Type 3 of the group, prepared at 48000 Hz in stereo.
    std::unique_ptr<CAsInstance> p = CAsInstance::Create(m_pBundle, *m_pBundle->Group()->GetEffectType(3), &error);
    ASSERT_TRUE(p) << error;
    ASSERT_EQ(p->Prepare(48000, 2), kASNoErr);
    CEffectProcessAS& as = p->AudioSuite();

    // Outputs start at 7.0, so any write shows.
    std::vector<float> i0(1024, 0.5f), i1(1024, 0.25f), o0(1024, 7.0f), o1(1024, 7.0f);
    struct Connections
    {
        ASConnection in0, in1, out0, out1;
        bool bIn0, bIn1, bOut0, bOut1;
    };
    // Clears both directions, then connects only what a case marks, so nothing carries over
    // between cases.
    auto set = [&](const Connections& c) {
        for (int32_t n : {0, 1})
        {
            as.Disconnect(true, n);
            as.Disconnect(false, n);
        }
        if (c.bIn0)
            as.ConnectInput(0, c.in0);
        if (c.bIn1)
            as.ConnectInput(1, c.in1);
        if (c.bOut0)
            as.ConnectOutput(0, c.out0);
        if (c.bOut1)
            as.ConnectOutput(1, c.out1);
    };
    const ASConnection in0{i0.data(), 1024, 1024, 48000.0f}, in1{i1.data(), 1024, 1024, 48000.0f};
    const ASConnection out0{o0.data(), 1024, 0, 48000.0f}, out1{o1.data(), 1024, 0, 48000.0f};
    // A copy of c with buffer, size and count replaced; the rate is kept.
    auto with = [](ASConnection c, float* buffer, int32_t size, int32_t count) {
        c.pBuffer = buffer;
        c.lBufferSize = size;
        c.lSampleCount = count;
        return c;
    };
    struct Case
    {
        const char* what;
        Connections c;
    } cases[] = {
        {"no connections", {in0, in1, out0, out1, false, false, false, false}},
        {"an input only", {in0, in1, out0, out1, true, true, false, false}},
        {"unequal stereo counts", {in0, with(in1, i1.data(), 1024, 1000), out0, out1, true, true, true, true}},
        {"a count of 0", {with(in0, i0.data(), 1024, 0), in1, out0, out1, true, false, true, false}},
        {"a negative count", {with(in0, i0.data(), 1024, -5), with(in1, i1.data(), 1024, -5), out0, out1, true, true, true, true}},
        {"a count beyond the input", {with(in0, i0.data(), 1000, 1024), in1, out0, out1, true, false, true, false}},
        {"a count beyond the first output", {in0, in1, with(out0, o0.data(), 1000, 0), out1, true, true, true, true}},
        {"a count beyond the mono output", {in0, in1, with(out0, o0.data(), 1000, 0), out1, true, false, true, false}},
        {"a count beyond the second output", {in0, in1, out0, with(out1, o1.data(), 1000, 0), true, true, true, true}},
        {"a null input", {with(in0, nullptr, 1024, 1024), in1, out0, out1, true, false, true, false}},
        {"a null second input", {in0, with(in1, nullptr, 1024, 1024), out0, out1, true, true, true, true}},
        {"a null output", {in0, in1, with(out0, nullptr, 1024, 0), out1, true, false, true, false}},
    };
    // Each case is tried rendered and bypassed.
    for (const Case& c : cases)
        for (bool bypass : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.what << (bypass ? ", bypassed" : ""));
            set(c.c);
            // Nothing renders: 0 samples, outputs untouched.
            EXPECT_EQ(as.RenderAudio(bypass), 0);
            EXPECT_EQ(o0, std::vector<float>(1024, 7.0f));
            EXPECT_EQ(o1, std::vector<float>(1024, 7.0f));
            for (int32_t n : {0, 1})
            {
                const ASConnection* pIn = as.GetInputConnection(n);
                const ASConnection* pOut = as.GetOutputConnection(n);
                const ASConnection& wantIn = n == 0 ? c.c.in0 : c.c.in1;
                if (pIn)
                {
                    // Connected inputs keep their counts and outputs stay at 0: nothing was
                    // consumed.
                    EXPECT_EQ(pIn->lSampleCount, wantIn.lSampleCount);
                }
                if (pOut)
                {
                    EXPECT_EQ(pOut->lSampleCount, 0);
                }
            }
        }

    // A second input without a second output is mono; the second input is left as it is.
    set({in0, in1, out0, out1, true, true, true, false});
    // Input 0 to output 0, all 1024 samples.
    EXPECT_EQ(as.RenderAudio(false), 1024);
    EXPECT_EQ(as.GetInputConnection(1)->lSampleCount, 1024);
    // Input 0 is consumed, the second input keeps its count and samples, and the unconnected
    // second output stays at 7.0.
    EXPECT_EQ(as.GetInputConnection(0)->lSampleCount, 0);
    EXPECT_EQ(as.GetOutputConnection(0)->lSampleCount, 1024);
    EXPECT_EQ(o1, std::vector<float>(1024, 7.0f));
    EXPECT_EQ(i1, std::vector<float>(1024, 0.25f));
    // The instance goes before TearDown closes the bundle.
    p.reset();
}

}
