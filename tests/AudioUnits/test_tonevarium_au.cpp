// The Audio Unit bundle as a host loads it: its exports and its set-up at load.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>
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

}
