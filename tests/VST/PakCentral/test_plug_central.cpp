/*
 * Checks the central module's creation path, both in this process and through dlopen'd copies of
 * its executable. Configuration covers the product name and the knob-drag preference; it is held
 * in static state and must happen at most once per process. For that reason the tests use fork
 * where each case needs fresh state, and threads where they check that only one caller configures.
 * CPreferenceRoots scopes the stored preferences for each test. Two staged plug-ins are loaded to
 * show that both bind one image of the module.
 */
#include "VST/PakCentral/Mac/PlugCentralMac.h"

#include "Platform/LaunchServices/opener_recorder.h"
#include "Platform/VST/AudioEffectX.h"
#include "Services/services_test_util.h"
#include "tools/vthost/VstHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using vttest::COpenerRecorder;
using vttest::CPreferenceRoots;

namespace
{
// The central module only passes the plug-in on; it never looks inside.
AudioEffect* FakePlugin()
{
    // Being static, the address is the same on every call and from every thread, and it is never
    // null.
    static int s_dummy;
    return reinterpret_cast<AudioEffect*>(&s_dummy);
}

using CreateProc = IPlugCentral* (*)(AudioEffect*, char*);
using GetServicesProc = IProductServices* (*)();
// A mutable array, because the create routine takes a non-const char pointer.
char g_szSuite[] = "Vantrel Tonevarium";

// Writes through a fresh services object; a failing ASSERT here returns only from this helper, not
// from the calling test.
void StoreKnobs(const char* value)
{
    CBaseProductServices writer;
    ASSERT_TRUE(writer.SetRegistryKey("Common", "Knobs Drag Vertical", value));
}

// A loaded TVR.pkc executable, opened as the plug-ins' loader does.
struct CCentralModule
{
    // Null when dlopen fails, so callers check handle before calling Create. RTLD_LOCAL keeps the
    // image's symbols out of the global namespace.
    void* handle;
    explicit CCentralModule(const std::string& bundle)
        : handle(dlopen((bundle + "/Contents/MacOS/TVR").c_str(), RTLD_NOW | RTLD_LOCAL))
    {
    }
    // The result of dlsym, which is null if the export is absent; callers call it without
    // checking.
    CreateProc Create() const { return reinterpret_cast<CreateProc>(dlsym(handle, "CreatePlugCentral")); }
    auto* Services() const
    {
        // Calls the exported services getter and casts the result, so the image must be loaded.
        return static_cast<CBaseProductServices*>(
            reinterpret_cast<GetServicesProc>(dlsym(handle, "GetLibProductServices"))());
    }
};
}  // namespace

TEST(PlugCentral, WithoutAPluginNothingIsConfigured)
{
    // A null plug-in must leave the module unconfigured. The static flag and the empty product
    // name are checked in this process, so they hold only if no earlier test here has created a
    // central with a plug-in.
    IPlugCentral* central = CreatePlugCentral(nullptr, g_szSuite);
    ASSERT_TRUE(central);
    EXPECT_EQ(central->GetEditor(), nullptr);
    EXPECT_FALSE(CPlugCentralMac::s_bInitialized);
    EXPECT_STREQ(static_cast<CBaseProductServices*>(GetLibProductServices())->GetProductName(), "");
    central->Release();
}

TEST(PlugCentral, ReleaseDestroysAHeldEditorExactlyOnce)
{
    // Static, because a local class's destructor cannot capture a local variable.
    static int s_deleted = 0;
    struct CCountingEditor : AEffEditor
    {
        ~CCountingEditor() override { ++s_deleted; }
    };
    struct CCentralWithEditor : CPlugCentralMac
    {
        // Sets the inherited editor pointer directly, so Release has something to delete.
        CCentralWithEditor() { m_pEditor = new CCountingEditor; }
    };
    IPlugCentral* central = new CCentralWithEditor;
    EXPECT_NE(central->GetEditor(), nullptr);
    central->Release();
    EXPECT_EQ(s_deleted, 1);
}

TEST(PlugCentral, ConfiguredOncePerProcessWhenCreatedOnManyThreads)
{
    // Eight threads race through CreatePlugCentral; each must get its own central, and the product
    // is configured once.
    CPreferenceRoots roots;
    std::vector<IPlugCentral*> centrals(8, nullptr);
    std::vector<std::thread> threads;
    for (auto& c : centrals)
        threads.emplace_back([&c] { c = CreatePlugCentral(FakePlugin(), g_szSuite); });
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(CPlugCentralMac::s_bInitialized);
    auto* services = static_cast<CBaseProductServices*>(GetLibProductServices());
    EXPECT_STREQ(services->GetProductName(), "Vantrel Audio Tonevarium for Mac");
    for (IPlugCentral* c : centrals)
    {
        ASSERT_TRUE(c);
        c->Release();
    }
}

TEST(PlugCentral, IsDragVerticalFollowsTheStoredPreference)
{
    struct Case
    {
        const char* stored;
        bool vertical;
    } cases[] = {{"yes", true}, {"no", false}, {nullptr, false}};
    for (const Case& c : cases)
    {
        // Each in a process of its own: the module configures itself once per process.
        pid_t child = fork();
        // fork returns 0 in the child, which runs one case and reports the result through its exit
        // code.
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            CPreferenceRoots roots;
            if (c.stored)
                StoreKnobs(c.stored);
            CCentralModule module(VT_TVR_BUNDLE);
            IPlugCentral* central = module.handle ? module.Create()(FakePlugin(), g_szSuite) : nullptr;
            // Exit code 2 means there was no module or no central. It matches neither expected
            // value, so such a child fails the parent's check.
            int code = !central ? 2 : central->IsDragVertical() ? 1 : 0;
            if (central)
                central->Release();
            // _exit ends the child without atexit handlers or gtest's teardown, so only the parent
            // reports.
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.vertical ? 1 : 0) << (c.stored ? c.stored : "nothing stored");
    }
}

TEST(PlugCentral, TheModuleExportsItsEntriesAndCarriesTheVSTHelp)
{
    CPreferenceRoots roots;
    CCentralModule module(VT_TVR_BUNDLE);
    ASSERT_TRUE(module.handle) << dlerror();
    // These names must resolve in the loaded image.
    for (const char* name : {"CreatePlugCentral", "DllMain", "GetLibProductServices", "g_VersionInf"})
        EXPECT_TRUE(dlsym(module.handle, name)) << name;
    EXPECT_FALSE(dlsym(module.handle, "VTCFGetLiveObjectCount")) << "the stand-ins stay inside";

    IPlugCentral* central = module.Create()(FakePlugin(), g_szSuite);
    ASSERT_TRUE(central);
    EXPECT_EQ(central->GetEditor(), nullptr);
    EXPECT_EQ(central->InfoDialog(nullptr), 0);  // no window in this module
    // Records the open request that OpenHelp makes, under the temporary root, instead of opening
    // anything.
    COpenerRecorder opener(roots.tmp().path());
    central->OpenHelp(nullptr, 300);
    auto args = opener.Arguments();
    ASSERT_EQ(args.size(), 1u);
    // Help is a file URL into the bundle's Resources folder.
    EXPECT_EQ(args[0], std::string("file://") + VT_TVR_BUNDLE + "/Contents/Resources/Tonevarium/VST/info.html");
    central->Release();
}

TEST(PlugCentral, SeveralPluginsBindOneModuleConfiguredOnce)
{
    CPreferenceRoots roots;
    // "yes" is stored before the first plug-in loads. After each plug-in loads, "no" is stored, so
    // a second configuration would read "no" and the final true could not hold.
    StoreKnobs("yes");
    std::string error;
    std::vector<std::shared_ptr<vthost::CVstModule>> modules;
    std::vector<std::unique_ptr<vthost::CVstPlugin>> plugins;
    for (const char* name : {"VantrelTestA", "VantrelTestB"})
    {
        std::string exe = vthost::BundleExecutable(std::string(VT_STAGED) + "/" + name + ".vst", &error);
        ASSERT_FALSE(exe.empty()) << error;
        modules.push_back(vthost::CVstModule::Load(exe, vthost::CVstModule::kLocal, &error));
        ASSERT_TRUE(modules.back()) << error;
        // fpRoutine is a variable inside each plug-in that holds the create routine it found; both
        // the pointer and its target must be set.
        auto** fp = static_cast<CreateProc*>(modules.back()->Symbol("fpRoutine"));
        ASSERT_TRUE(fp && *fp) << name << " found no central module";
        plugins.push_back(vthost::CVstPlugin::Create(modules.back(), {}, &error));
        ASSERT_TRUE(plugins.back()) << error;
        // The second plug-in's central object must not configure again.
        StoreKnobs("no");
    }
    // Both plug-ins bound the one loaded image of the module beside them.
    CCentralModule module(std::string(VT_STAGED) + "/TVR.pkc");
    ASSERT_TRUE(module.handle);
    // dlopen of the same path yields the already-loaded image, so equal addresses show that each
    // plug-in bound that image.
    EXPECT_EQ(reinterpret_cast<void*>(module.Create()),
              reinterpret_cast<void*>(*static_cast<CreateProc*>(modules[0]->Symbol("fpRoutine"))));
    EXPECT_EQ(reinterpret_cast<void*>(module.Create()),
              reinterpret_cast<void*>(*static_cast<CreateProc*>(modules[1]->Symbol("fpRoutine"))));
    EXPECT_STREQ(module.Services()->GetProductName(), "Vantrel Audio Tonevarium for Mac");
    EXPECT_TRUE(module.Services()->KnobsDragVertical()) << "read once, by the first plug-in's object";
    // Plug-ins are destroyed before this extra handle is closed.
    plugins.clear();
    dlclose(module.handle);
}
