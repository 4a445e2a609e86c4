// The central-module loader, seen from a host that loads the test plug-in from staged folders.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "VST/Mac/staged_plugin.h"
#include "hosts/exported_names.h"
#include "VST/PakCentral/IPlugCentral.h"

namespace
{

using vthost::CVstModule;

// The loader's exported state inside one loaded plug-in.
struct CLoaderState
{
    // Looks up five exported names in the loaded plug-in; any name it cannot find leaves that
    // member null.
    explicit CLoaderState(const CVstModule& module)
        : ppBundle(static_cast<void**>(module.Symbol("rPakCentral"))),
          ppfnRoutine(reinterpret_cast<CreatePlugCentralProc*>(module.Symbol("fpRoutine"))),
          pbOome(static_cast<bool*>(module.Symbol("oome"))),
          pfnInitialize(reinterpret_cast<void (*)()>(module.Symbol("DllInitialize"))),
          pfnFinilize(reinterpret_cast<void (*)()>(module.Symbol("DllFinilize")))
    {
    }
    // True only when all five symbols were found; the tests assert it before they dereference any
    // member.
    bool Complete() const { return ppBundle && ppfnRoutine && pbOome && pfnInitialize && pfnFinilize; }
    // These point at the plug-in's own globals, so reading them shows the loader's state and
    // writing them changes it.
    void** ppBundle;
    CreatePlugCentralProc* ppfnRoutine;
    bool* pbOome;
    void (*pfnInitialize)();
    void (*pfnFinilize)();
};

// The staged test central module, already loaded by the plug-in; null when it is not loaded.
void* LoadedCentral(const std::string& folder)
{
    // RTLD_NOLOAD gives a handle only when the module is already loaded and never loads it itself;
    // a handle it does return holds a reference, which the tests drop with dlclose.
    return dlopen(vttest::StagedPath(folder + "/TVR.pkc/Contents/MacOS/TVR").c_str(), RTLD_NOW | RTLD_NOLOAD);
}

// Casts the raw dlsym result to the probe's function type; a name that is not exported gives null.
template <typename T>
T CentralProbe(void* hCentral, const char* pszName)
{
    return reinterpret_cast<T>(dlsym(hCentral, pszName));
}

TEST(Loader, BindsTheModuleBesideThePluginAndHandsEachInstanceItsOwnObject)
{
    std::shared_ptr<CVstModule> pModule = vttest::LoadStaged("with/VantrelTestTone.vst");
    ASSERT_TRUE(pModule);
    CLoaderState state(*pModule);
    ASSERT_TRUE(state.Complete());
    void* hCentral = LoadedCentral("with");
    ASSERT_NE(hCentral, nullptr) << "loading the plug-in loads the module";
    EXPECT_NE(*state.ppBundle, nullptr);
    // The stored entry point is the exact CreatePlugCentral function the loaded module exports.
    EXPECT_EQ(reinterpret_cast<void*>(*state.ppfnRoutine), dlsym(hCentral, "CreatePlugCentral"));
    EXPECT_FALSE(*state.pbOome);

    auto pfnCreated = CentralProbe<int (*)()>(hCentral, "TestCentralCreated");
    auto pfnReleased = CentralProbe<int (*)()>(hCentral, "TestCentralReleased");
    auto pfnLastEffect = CentralProbe<void* (*)()>(hCentral, "TestCentralLastEffect");
    auto pfnLastSuite = CentralProbe<const char* (*)()>(hCentral, "TestCentralLastSuite");
    // The module stays loaded for the process, so count from here.
    const int nCreated = pfnCreated(), nReleased = pfnReleased();
    {
        // Creating an instance calls the entry once, passing that instance's effect object and the
        // suite name.
        std::unique_ptr<vthost::CVstPlugin> pFirst = vttest::CreatePlugin(pModule);
        ASSERT_TRUE(pFirst);
        EXPECT_EQ(pfnCreated(), nCreated + 1);
        EXPECT_EQ(pfnLastEffect(), pFirst->Record()->object);
        EXPECT_STREQ(pfnLastSuite(), "Vantrel Tonevarium");
        // The module has no editor to give, so the host shows its own view.
        EXPECT_EQ(pFirst->Record()->flags & effFlagsHasEditor, 0);
        std::unique_ptr<vthost::CVstPlugin> pSecond = vttest::CreatePlugin(pModule);
        EXPECT_EQ(pfnCreated(), nCreated + 2);
        // Destroying an instance releases its central object at once; the second is released when
        // pSecond leaves the block.
        pFirst.reset();
        EXPECT_EQ(pfnReleased(), nReleased + 1);
    }
    EXPECT_EQ(pfnReleased(), nReleased + 2);
    // Drops the reference that the NOLOAD dlopen added.
    dlclose(hCentral);
}

TEST(Loader, APluginWithoutAUsableModuleRunsWithoutOne)
{
    // In every case no entry point is bound; only "noexport" still finds a bundle. Each plug-in
    // must still come up with its own name and two parameters.
    struct
    {
        const char* folder;
        bool bBundle;
    } cases[] = {
        {"without", false},
        {"noexport", true},
        {"inside", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.folder);
        std::shared_ptr<CVstModule> pModule = vttest::LoadStaged(std::string(c.folder) + "/VantrelTestTone.vst");
        ASSERT_TRUE(pModule);
        CLoaderState state(*pModule);
        ASSERT_TRUE(state.Complete());
        EXPECT_EQ(*state.ppBundle != nullptr, c.bBundle);
        EXPECT_EQ(*state.ppfnRoutine, nullptr);
        std::unique_ptr<vthost::CVstPlugin> pPlugin = vttest::CreatePlugin(pModule);
        ASSERT_TRUE(pPlugin);
        EXPECT_EQ(pPlugin->EffectName(), "Vantrel Test Tone");
        EXPECT_EQ(pPlugin->ParameterCount(), 2);
    }
}

// Four folders above an executable that is not inside a ".vst" bundle is no place to look.
TEST(Loader, AnExecutableOutsideAPluginBundleLooksForNoModule)
{
    std::string error;
    // The executable sits directly in nested plain folders rather than in a ".vst" bundle.
    std::shared_ptr<CVstModule> pModule =
        CVstModule::Load(vttest::StagedPath("flat/a/b/c/VantrelTestTone.so"), CVstModule::kLocal, &error);
    ASSERT_TRUE(pModule) << error;
    CLoaderState state(*pModule);
    ASSERT_TRUE(state.Complete());
    EXPECT_EQ(*state.ppBundle, nullptr);
    EXPECT_EQ(*state.ppfnRoutine, nullptr);
    EXPECT_EQ(LoadedCentral("flat"), nullptr);
}

TEST(Loader, InitialisingAndFinalisingHappenOnceAndFinalisingDropsTheEntry)
{
    std::shared_ptr<CVstModule> pModule = vttest::LoadStaged("again/VantrelTestTone.vst");
    ASSERT_TRUE(pModule);
    CLoaderState state(*pModule);
    ASSERT_TRUE(state.Complete());
    // The bundle bound at load is the baseline for checking that another DllInitialize call does
    // not replace it.
    void* pBundle = *state.ppBundle;
    ASSERT_NE(pBundle, nullptr);
    state.pfnInitialize();
    EXPECT_EQ(*state.ppBundle, pBundle);

    // Pretend the entry had been found: finalising must not leave it behind.
    *state.ppfnRoutine = reinterpret_cast<CreatePlugCentralProc>(state.pfnInitialize);
    // Finalising clears the bundle and the entry, even the fake one.
    state.pfnFinilize();
    EXPECT_EQ(*state.ppBundle, nullptr);
    EXPECT_EQ(*state.ppfnRoutine, nullptr);
    // A second finalise and a later initialise bring neither value back.
    state.pfnFinilize();
    state.pfnInitialize();
    EXPECT_EQ(*state.ppBundle, nullptr);
    EXPECT_EQ(*state.ppfnRoutine, nullptr);
}

// A plug-in loaded globally first must not lend its loader state to a later one.
TEST(Loader, TwoPluginsInOneProcessKeepTheirOwnState)
{
    // A global load puts this plug-in's symbols in the global namespace, where the later local
    // load could resolve to them.
    std::shared_ptr<CVstModule> pGlobal = vttest::LoadStaged("with/VantrelTestTone.vst", CVstModule::kGlobal);
    std::shared_ptr<CVstModule> pLocal = vttest::LoadStaged("without/VantrelTestTone.vst");
    ASSERT_TRUE(pGlobal && pLocal);
    void* hCentral = LoadedCentral("with");
    ASSERT_NE(hCentral, nullptr);
    auto pfnCreated = CentralProbe<int (*)()>(hCentral, "TestCentralCreated");
    int nBefore = pfnCreated();
    // The local plug-in, which has no module of its own, must not create anything through the
    // global plug-in's central module.
    std::unique_ptr<vthost::CVstPlugin> pFromLocal = vttest::CreatePlugin(pLocal);
    ASSERT_TRUE(pFromLocal);
    EXPECT_EQ(pfnCreated(), nBefore);
    std::unique_ptr<vthost::CVstPlugin> pFromGlobal = vttest::CreatePlugin(pGlobal);
    EXPECT_EQ(pfnCreated(), nBefore + 1);
    // The two instances have different dispatchers, so each runs its own plug-in's code.
    EXPECT_NE(pFromLocal->Record()->dispatcher, pFromGlobal->Record()->dispatcher);
    dlclose(hCentral);
}

TEST(Loader, ThePluginExportsItsEntriesAndTheLoadersGlobalsOnly)
{
    std::string error;
    std::string exe = vthost::BundleExecutable(vttest::StagedPath("without/VantrelTestTone.vst"), &error);
    ASSERT_FALSE(exe.empty()) << error;
    // The executable's exported names must match the kVstBundleExports list exactly: nothing
    // missing and nothing extra.
    EXPECT_EQ(vttest::ExportedNames(exe), vttest::kVstBundleExports);
}

}
