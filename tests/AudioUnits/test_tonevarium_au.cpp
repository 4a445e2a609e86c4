// The Audio Unit bundle as a host loads it: its exports and its set-up at load.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/LaunchServices/opener_recorder.h"
#include "Services/services_test_util.h"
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

TEST(TonevariumAUBundle, ExportsNineComponentsAHostCanOpen)
{
    vttest::CPreferenceRoots roots;
    void* h = LoadCopy(roots.tmp().path());
    ASSERT_TRUE(h) << dlerror();
    const char* entries[] = {"AdjustHighsUnitEntry", "AdjustLowsUnitEntry", "FilterSweepUnitEntry",
                             "GraphicEQUnitEntry",   "ParametricUnitEntry", "RemoveHighsUnitEntry",
                             "RemoveLowsUnitEntry",  "SwirlUnitEntry",      "ToneEliminatorUnitEntry"};
    for (const char* name : entries)
    {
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

}
