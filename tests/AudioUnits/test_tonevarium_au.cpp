// The Audio Unit bundle as a host loads it: its exports and its set-up at load.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Effects/catalogue.h"
#include "Platform/LaunchServices/opener_recorder.h"
#include "Services/services_test_util.h"
#include "support/catalogue_rows.h"
#include "tools/vthost/AuDriver.h"

namespace
{

namespace fs = std::filesystem;

using GetServices = IProductServices* (*)();

// A private copy of the staged bundle, so that each load runs the bundle's set-up afresh.
void* LoadCopy(const fs::path& folder)
{
    const fs::path copy = folder / "TonevariumAU.component";
    fs::copy(VT_AU_PRODUCT_BUNDLE, copy, fs::copy_options::recursive);
    return dlopen((copy / "Contents/MacOS/TonevariumAU.so").c_str(), RTLD_NOW | RTLD_LOCAL);
}

TEST(TonevariumAUBundle, SetsUpItsServicesWhenLoaded)
{
    for (const char* knobs : {"yes", "no"})
    {
        vttest::CPreferenceRoots roots;
        vttest::CTestServices writer;
        ASSERT_TRUE(writer.SetRegistryKey("Common", "Knobs Drag Vertical", knobs));
        void* h = LoadCopy(roots.tmp().path());
        ASSERT_TRUE(h) << dlerror();
        for (const char* name : {"InitializeProductServices", "GetLibProductServices", "g_VersionInf"})
            EXPECT_TRUE(dlsym(h, name)) << name;

        auto get = reinterpret_cast<GetServices>(dlsym(h, "GetLibProductServices"));
        ASSERT_TRUE(get);
        auto* services = static_cast<CBaseProductServices*>(get());
        EXPECT_NE(static_cast<IProductServices*>(services), GetLibProductServices()) << "the bundle has its own object";
        EXPECT_STREQ(services->GetProductName(), "Vantrel Audio Tonevarium for Mac");
        EXPECT_EQ(services->KnobsDragVertical(), knobs[0] == 'y') << knobs;
        auto* version = static_cast<VTProductVersion*>(dlsym(h, "g_VersionInf"));
        ASSERT_TRUE(version);
        EXPECT_EQ(services->GetProductVersion(), version);
        EXPECT_EQ(version->lMajor, 1);
        EXPECT_EQ(version->lMinor, 3);
        EXPECT_EQ(version->lBuild, static_cast<int32_t>(g_VTGetCurrentBuildNumber()));

        // Its help folder is the Audio Unit book inside the bundle itself.
        vttest::COpenerRecorder opener(roots.tmp().path());
        ASSERT_TRUE(services->OpenHelp(nullptr, 1));
        auto args = opener.Arguments();
        ASSERT_EQ(args.size(), 1u);
        EXPECT_EQ(args[0], "file://" + roots.tmp().path() + "/TonevariumAU.component" +
                               "/Contents/Resources/Tonevarium/AudioUnits/index.html");
    }
}

// The component name the Audio Unit list gives a display name: the maker set off by a colon.
std::string ComponentName(const std::string& displayName)
{
    const std::string maker = "Vantrel ";
    EXPECT_EQ(displayName.compare(0, maker.size(), maker), 0) << displayName;
    return "Vantrel: " + displayName.substr(maker.size());
}

std::string Text(CFDictionaryRef d, const char* pszKey)
{
    CFStringRef key = CFStringCreateWithCString(nullptr, pszKey, kCFStringEncodingUTF8);
    const void* value = d ? CFDictionaryGetValue(d, key) : nullptr;
    CFRelease(key);
    char sz[256] = "<none>";
    if (value && CFGetTypeID(value) == CFStringGetTypeID())
        CFStringGetCString(static_cast<CFStringRef>(value), sz, sizeof sz, kCFStringEncodingUTF8);
    return sz;
}

int64_t Number(CFDictionaryRef d, const char* pszKey)
{
    CFStringRef key = CFStringCreateWithCString(nullptr, pszKey, kCFStringEncodingUTF8);
    const void* value = CFDictionaryGetValue(d, key);
    CFRelease(key);
    int64_t n = -1;
    if (value && CFGetTypeID(value) == CFNumberGetTypeID())
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &n);
    return n;
}

// The component list of the staged Info.plist, in catalogue order, one description per row.
TEST(TonevariumAUBundle, DescribesOneComponentPerCatalogueRow)
{
    const std::string path = VT_AU_PRODUCT_BUNDLE;
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.c_str()),
                                                           static_cast<CFIndex>(path.size()), true);
    CFBundleRef bundle = CFBundleCreate(nullptr, url);
    CFRelease(url);
    ASSERT_TRUE(bundle);
    CFDictionaryRef info = CFBundleGetInfoDictionary(bundle);
    ASSERT_TRUE(info);
    EXPECT_EQ(Text(info, "CFBundleShortVersionString"), "1.3");
    EXPECT_EQ(Text(info, "CFBundleVersion"), "1.3");
    const void* list = CFDictionaryGetValue(info, CFSTR("AudioComponents"));
    ASSERT_TRUE(list && CFGetTypeID(list) == CFArrayGetTypeID());
    CFArrayRef components = static_cast<CFArrayRef>(list);
    ASSERT_EQ(CFArrayGetCount(components), kVTEffectCount);
    for (int32_t i = 0; i < kVTEffectCount; ++i)
    {
        const VTEffectInfo& row = g_VTEffects[i];
        SCOPED_TRACE(row.pszUnitEntry);
        EXPECT_EQ(row.lUnitSubtype, row.lUniqueID) << "the component's subtype is the effect's unique ID";
        auto d = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(components, i));
        ASSERT_TRUE(d && CFGetTypeID(d) == CFDictionaryGetTypeID());
        EXPECT_EQ(Text(d, "type"), "aufx");
        EXPECT_EQ(Text(d, "subtype"), vttest::FourCCText(row.lUniqueID));
        EXPECT_EQ(Text(d, "manufacturer"), "Vtrl");
        EXPECT_EQ(Text(d, "name"), ComponentName(row.pszDisplayName));
        EXPECT_EQ(Number(d, "version"), 0x00010003);
        EXPECT_EQ(Text(d, "entry"), row.pszUnitEntry);
    }
}

// Every entry the catalogue names is exported and opens a component that renders.
TEST(TonevariumAUBundle, ExportsAComponentPerCatalogueRowThatAHostCanOpen)
{
    vttest::CPreferenceRoots roots;
    void* h = LoadCopy(roots.tmp().path());
    ASSERT_TRUE(h) << dlerror();
    for (int32_t i = 0; i < kVTEffectCount; ++i)
    {
        const char* name = g_VTEffects[i].pszUnitEntry;
        auto entry = reinterpret_cast<ComponentRoutine>(dlsym(h, name));
        ASSERT_TRUE(entry) << name;
        vthost::CAuDriver host;
        ASSERT_EQ(host.Open(entry, ComponentDescription{kAudioUnitType_Effect, 0, 0, 0, 0}), noErr) << name;
        EXPECT_EQ(host.Version(), 0x00010003) << name;
        EXPECT_FALSE(host.ParameterList().empty()) << name;
        ASSERT_EQ(host.SetFormat(44100.0, 2), noErr);
        ASSERT_EQ(host.Initialize(), noErr) << name;
        std::vector<float> x(256, 0.25f), y(256);
        const float* in[] = {x.data(), x.data()};
        float* out[] = {y.data(), y.data()};
        EXPECT_EQ(host.Render(in, out, 2, 256), noErr) << name;
        EXPECT_EQ(host.Close(), noErr);
    }
}

// ---- a host's threads at one unit -------------------------------------------------------------

bool InRange(float v) { return v >= 0.0f && v <= 1.0f; }

// The values a saved state holds, read from its bytes as the format lays them out: a big-endian
// count, then per parameter its ID and the bits of its value. Empty when the data is not there.
std::vector<float> SavedValues(CFPropertyListRef state)
{
    if (!state || CFGetTypeID(state) != CFDictionaryGetTypeID())
        return {};
    const void* data = CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("data"));
    if (!data || CFGetTypeID(data) != CFDataGetTypeID())
        return {};
    const UInt8* p = CFDataGetBytePtr(static_cast<CFDataRef>(data));
    const CFIndex n = CFDataGetLength(static_cast<CFDataRef>(data));
    auto big = [&](CFIndex at) {
        return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | uint32_t(p[at + 3]);
    };
    std::vector<float> values;
    for (CFIndex at = 8; at + 4 <= n; at += 8)
    {
        const uint32_t bits = big(at);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
    }
    return values;
}

// A copy of state whose every parameter has the value v (its bytes cut short when bTruncated).
CFPropertyListRef Damaged(CFPropertyListRef state, const std::vector<AudioUnitParameterID>& ids, float v,
                          bool bTruncated = false)
{
    std::vector<UInt8> bytes;
    auto put = [&](uint32_t x) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<UInt8>(x >> shift));
    };
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put(static_cast<uint32_t>(ids.size()));
    for (AudioUnitParameterID id : ids)
        put(id), put(bits);
    if (bTruncated)
        bytes.resize(bytes.size() - 3);
    CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(state));
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size()));
    CFDictionarySetValue(copy, CFSTR("data"), data);
    CFRelease(data);
    return copy;
}

// Every component of a fresh copy of the bundle, opened as a host opens it, stereo at 48000 Hz and
// initialised, handed to check, then closed.
void ForEachReadyComponent(const std::function<void(vthost::CAuDriver&)>& check)
{
    vttest::CPreferenceRoots roots;
    void* h = LoadCopy(roots.tmp().path());
    ASSERT_TRUE(h) << dlerror();
    for (int32_t row = 0; row < kVTEffectCount; ++row)
    {
        const char* name = g_VTEffects[row].pszUnitEntry;
        SCOPED_TRACE(name);
        auto entry = reinterpret_cast<ComponentRoutine>(dlsym(h, name));
        ASSERT_TRUE(entry);
        vthost::CAuDriver host;
        ASSERT_EQ(host.Open(entry, ComponentDescription{kAudioUnitType_Effect, 0, 0, 0, 0}), noErr);
        ASSERT_EQ(host.SetFormat(48000.0, 2), noErr);
        ASSERT_EQ(host.Initialize(), noErr);
        check(host);
        EXPECT_EQ(host.Close(), noErr);
    }
}

// A host's threads at one unit of every component: two choosing factory presets and naming states
// of their own (a user interface and a program change), one reading the present preset (a preset
// display), one saving the state (an autosave), one restoring good and damaged sessions, one
// setting parameters and one reading them, while one renders. Nothing may crash the host, and
// nothing any thread reads or saves is ever outside 0..1.
TEST(TonevariumAUBundle, HostThreadsAtOneUnitWhileItRenders)
{
    constexpr int kRounds = 300;
    ForEachReadyComponent([&](vthost::CAuDriver& host) {
        std::vector<vthost::AuPresetInfo> presets;
        ASSERT_EQ(host.FactoryPresets(presets), noErr);
        ASSERT_FALSE(presets.empty());
        const std::vector<AudioUnitParameterID> ids = host.ParameterList();
        ASSERT_FALSE(ids.empty());
        CFPropertyListRef good = nullptr;
        ASSERT_EQ(host.SaveState(good), noErr);
        // Values no parameter of 0..1 takes, and one state whose bytes are cut short.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        std::vector<std::pair<CFPropertyListRef, OSStatus>> sessions = {{good, noErr}};
        for (float v : {nan, 1e30f, -1e30f, inf, -0.5f, 7.0f})
            sessions.push_back({Damaged(good, ids, v), noErr});
        sessions.push_back({Damaged(good, ids, 0.5f, true), kAudioUnitErr_InvalidPropertyValue});

        std::atomic<int> nFailures{0};
        std::atomic<bool> bStop{false};
        auto fail = [&] { nFailures.fetch_add(1, std::memory_order_relaxed); };
        std::thread render([&] {
            std::vector<float> x(256, 0.25f), l(256), r(256);
            const float* in[] = {x.data(), x.data()};
            float* out[] = {l.data(), r.data()};
            while (!bStop.load(std::memory_order_relaxed))
                if (host.Render(in, out, 2, 256) != noErr)
                    fail();
        });
        std::vector<std::thread> workers;
        for (int t = 0; t < 2; ++t)
            workers.emplace_back([&, t] {
                for (int i = 0; i < kRounds; ++i)
                {
                    const vthost::AuPresetInfo& p = presets[static_cast<size_t>(i + t) % presets.size()];
                    if (host.SetPresentPreset(p.number) != noErr || host.SetPresentPreset(-1, t ? "Mine" : "Yours") != noErr)
                        fail();
                }
            });
        workers.emplace_back([&] {
            for (int i = 0; i < 2 * kRounds; ++i)
            {
                vthost::AuPresetInfo p;
                if (host.PresentPreset(p) != noErr || !p.name || p.number < -1 ||
                    p.number >= static_cast<int32_t>(presets.size()))
                    fail();
            }
        });
        workers.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i)
            {
                CFPropertyListRef state = nullptr;
                if (host.SaveState(state) != noErr)
                    fail();
                const std::vector<float> values = SavedValues(state);
                if (values.size() != ids.size())
                    fail();
                for (float v : values)
                    if (!InRange(v))
                        fail();
                if (state)
                    CFRelease(state);
            }
        });
        workers.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i)
            {
                const auto& [state, expected] = sessions[static_cast<size_t>(i) % sessions.size()];
                if (host.RestoreState(state) != expected)
                    fail();
            }
        });
        workers.emplace_back([&] {
            const float values[] = {0.25f, 0.75f, 1e30f, -3.0f};
            for (int i = 0; i < kRounds; ++i)
                for (AudioUnitParameterID id : ids)
                    if (host.SetParameter(id, values[(static_cast<size_t>(i) + id) % 4]) != noErr)
                        fail();
        });
        workers.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i)
                for (AudioUnitParameterID id : ids)
                {
                    float v = -1.0f;
                    if (host.GetParameter(id, v) != noErr || !InRange(v))
                        fail();
                }
        });
        for (std::thread& w : workers)
            w.join();
        bStop = true;
        render.join();
        EXPECT_EQ(nFailures.load(), 0) << "calls that failed or values outside 0..1";

        // Whatever the threads left, the unit saves within range, and what it shows is what its
        // effect plays: the text of each parameter's present value is the text of the value shown.
        CFPropertyListRef last = nullptr;
        ASSERT_EQ(host.SaveState(last), noErr);
        for (float v : SavedValues(last))
            EXPECT_TRUE(InRange(v)) << v;
        CFRelease(last);
        for (AudioUnitParameterID id : ids)
        {
            float shown = -1.0f;
            std::string played, ofShown;
            ASSERT_EQ(host.GetParameter(id, shown), noErr);
            ASSERT_EQ(host.ValueString(id, nullptr, played), noErr);
            ASSERT_EQ(host.ValueString(id, &shown, ofShown), noErr);
            EXPECT_EQ(played, ofShown) << "parameter " << id;
        }
        for (auto& [state, expected] : sessions)
            CFRelease(state);
    });
}

// A host that sets a unit up anew (another rate, another largest slice) on one thread while its
// audio thread goes on rendering: a render meanwhile is refused as uninitialised or runs whole,
// and never touches what the set-up frees or remakes.
TEST(TonevariumAUBundle, ASetUpAnewWhileAnotherThreadRendersRefusesOrRendersWhole)
{
    constexpr int kRounds = 100;
    ForEachReadyComponent([&](vthost::CAuDriver& host) {
        std::atomic<int> nFailures{0};
        std::atomic<bool> bStop{false};
        std::thread render([&] {
            std::vector<float> x(256, 0.25f), l(256), r(256);
            const float* in[] = {x.data(), x.data()};
            float* out[] = {l.data(), r.data()};
            while (!bStop.load(std::memory_order_relaxed))
            {
                const OSStatus result = host.Render(in, out, 2, 256);
                if (result != noErr && result != kAudioUnitErr_Uninitialized)
                    nFailures.fetch_add(1, std::memory_order_relaxed);
            }
        });
        for (int i = 0; i < kRounds; ++i)
        {
            const bool bSetUp = host.Uninitialize() == noErr && host.SetMaxFramesPerSlice(i % 2 ? 512 : 4096) == noErr &&
                                host.SetFormat(i % 2 ? 44100.0 : 48000.0, 2) == noErr && host.Initialize() == noErr;
            EXPECT_TRUE(bSetUp) << "round " << i;
            if (!bSetUp)
                break;
        }
        bStop = true;
        render.join();
        EXPECT_EQ(nFailures.load(), 0) << "renders that failed otherwise than as uninitialised";
        std::vector<float> x(256, 0.25f), y(256);
        const float* in[] = {x.data(), x.data()};
        float* out[] = {y.data(), y.data()};
        EXPECT_EQ(host.Render(in, out, 2, 256), noErr);
    });
}

}
