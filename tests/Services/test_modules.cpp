// The services as modules carry them: the services bundle, and a second module with its own copy.
#include "Platform/Carbon/Carbon.h"
#include "Platform/LaunchServices/opener_recorder.h"
#include "Services/services_test_util.h"

#include <dlfcn.h>
#include <filesystem>
#include <string>

using vttest::COpenerRecorder;

namespace
{
// RTLD_NOW makes unresolved symbols fail at load time. RTLD_LOCAL keeps the module's symbols out
// of global lookup, so each module uses its own copy of the services. Modules are never closed.
struct CModule
{
    void* handle;
    explicit CModule(const std::string& bundle, const std::string& exe)
        : handle(dlopen((bundle + "/Contents/MacOS/" + exe).c_str(), RTLD_NOW | RTLD_LOCAL))
    {
    }
    template <class F>
    F Get(const char* name) const
    {
        // Gives null when the symbol is absent; callers assert on the result before calling it.
        return reinterpret_cast<F>(dlsym(handle, name));
    }
};

using GetServices = IProductServices* (*)();
using PathProbe = bool (*)(char*, int);
using CountProbe = long (*)();
}  // namespace

TEST(ServicesModules, TheServicesBundleIsReadyWhenLoaded)
{
    vttest::CPreferenceRoots roots;
    CModule module(VT_SERVICES_BUNDLE, "AudioTonevariumServices.so");
    ASSERT_TRUE(module.handle) << dlerror();
    auto get = module.Get<GetServices>("GetLibProductServices");
    ASSERT_TRUE(get);
    // The bundle's GetLibProductServices returns the same object on each call, separate from this
    // test program's own. Its g_VersionInf is a separate copy too, carrying the current build
    // number.
    auto* services = static_cast<CBaseProductServices*>(get());
    EXPECT_NE(services, GetLibProductServices()) << "each module has its own object";
    EXPECT_EQ(get(), services);
    EXPECT_STREQ(services->GetProductName(), "Vantrel Audio Tonevarium for Mac");
    auto* version = module.Get<VTProductVersion*>("g_VersionInf");
    ASSERT_TRUE(version);
    EXPECT_NE(version, &g_VersionInf);
    EXPECT_EQ(services->GetProductVersion(), version);
    EXPECT_EQ(version->lBuild, static_cast<int32_t>(g_VTGetCurrentBuildNumber()));
    ASSERT_TRUE(module.Get<void (*)()>("DllMain"));

    // Its help folder is the VST book inside its own bundle.
    COpenerRecorder opener(roots.tmp().path());
    // No Init is called, yet ID 5 already opens a page of the VST book inside the module's own
    // bundle.
    ASSERT_TRUE(services->OpenHelp(nullptr, 5));
    auto args = opener.Arguments();
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0], vttest::FileURLText(VT_SERVICES_BUNDLE) + "/Contents/Resources/Tonevarium/VST/effects/graphic-eq.html");
}

TEST(ServicesModules, AModuleFindsItsOwnBundle)
{
    CModule module(VT_PROBE_BUNDLE, "ServicesProbe.so");
    ASSERT_TRUE(module.handle) << dlerror();
    char path[4096];
    // ProbeCurrentBundle gives the bundle's own path, and ProbeCurrentBundlePath gives the folder
    // holding it. A buffer of 4 is too small for that path, so the call returns false.
    ASSERT_TRUE(module.Get<PathProbe>("ProbeCurrentBundle")(path, sizeof path));
    EXPECT_EQ(std::string(path), VT_PROBE_BUNDLE);
    ASSERT_TRUE(module.Get<PathProbe>("ProbeCurrentBundlePath")(path, sizeof path));
    EXPECT_EQ(std::string(path), std::filesystem::path(VT_PROBE_BUNDLE).parent_path().string());
    EXPECT_FALSE(module.Get<PathProbe>("ProbeCurrentBundlePath")(path, 4)) << "a path that does not fit";

    auto* services = static_cast<CBaseProductServices*>(module.Get<GetServices>("ProbeServices")());
    CModule services_bundle(VT_SERVICES_BUNDLE, "AudioTonevariumServices.so");
    // The probe's services object is not the one in the services bundle, though both come from the
    // same code.
    EXPECT_NE(static_cast<IProductServices*>(services), services_bundle.Get<GetServices>("GetLibProductServices")());
    EXPECT_TRUE(services->GetResourcesBundlePath(path, sizeof path));
    EXPECT_EQ(std::string(path), VT_PROBE_BUNDLE);
}

TEST(ServicesModules, RepeatedInitHoldsOneBundleAndKeepsItWhenTheLookUpFails)
{
    vttest::CPreferenceRoots roots;
    // A copy of the probe bundle that the test may move about.
    std::string home = roots.tmp() / "P.bundle", away = roots.tmp() / "Q.bundle";
    std::filesystem::copy(VT_PROBE_BUNDLE, home, std::filesystem::copy_options::recursive);
    CModule module(home, "ServicesProbe.so");
    ASSERT_TRUE(module.handle) << dlerror();
    auto* services = module.Get<GetServices>("ProbeServices")();
    auto refs = module.Get<CountProbe>("ProbeBundleRetainCount");

    // ProbeBundleRetainCount excludes its own reference, so 1 after three Inits means only one
    // reference to the bundle remains.
    for (int i = 0; i < 3; ++i)
        services->Init(nullptr, kVTHelpFolderVST, "", nullptr);
    EXPECT_EQ(refs(), 1) << "each Init releases the bundle it replaces";

    // While the bundle is moved away, Init cannot find it. It keeps the old bundle but takes the
    // AudioUnits folder. Moving the bundle back before OpenHelp lets the page exist on disk, and
    // the expected URL shows both effects.
    std::filesystem::rename(home, away);
    services->Init(nullptr, kVTHelpFolderAudioUnits, "", nullptr);
    std::filesystem::rename(away, home);
    COpenerRecorder opener(roots.tmp().path());
    EXPECT_TRUE(services->OpenHelp(nullptr, 300)) << "the bundle was kept";
    auto args = opener.Arguments();
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0], "file://" + home + "/Contents/Resources/Tonevarium/AudioUnits/info.html");
    EXPECT_EQ(refs(), 1);
}

TEST(ServicesModules, AModuleBuiltWithoutWindowsShowsNothing)
{
    // The probe carries the Info window's nibs, so only the build decides that nothing shows.
    vttest::CPreferenceRoots roots;
    CModule module(VT_PROBE_BUNDLE, "ServicesProbe.so");
    ASSERT_TRUE(module.handle) << dlerror();
    auto* services = module.Get<GetServices>("ProbeServices")();
    services->Init(nullptr, kVTHelpFolderVST, "", nullptr);
    // Both flags return 0, the success value, yet no window appears.
    for (bool flag : {true, false})
        EXPECT_EQ(services->InfoDialog(nullptr, flag), 0) << "as the callers of this build expect";
    EXPECT_EQ(GetWindowList(), nullptr);
}
