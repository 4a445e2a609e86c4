/*
 * Checks the product services object: it answers no interface query and keeps a fixed reference
 * count, each module hands out a single instance tied to the module's version record, and Init
 * copies bounded texts. Without a resources bundle the bundle, help, dialog and image calls give
 * null or false. The translation hooks fall back to the default text and then the key, and Init
 * can run while another thread opens help and reads the knob flag.
 */
#include "Services/services_test_util.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

using vttest::CTestServices;

TEST(ServicesObject, CountsNothingAndGivesNoInterface)
{
    CBaseProductServices services;
    // Each of the three interface IDs is refused with VT_E_FAIL, IID_IUnknown included; out is
    // preloaded with the object's own address so that any write to it would show.
    for (const _GUID* iid : {&IID_IUnknown, &IID_Object, &IID_AudioEffect})
    {
        void* out = &services;
        EXPECT_EQ(services.QueryInterface(*iid, &out), VT_E_FAIL);
        EXPECT_EQ(out, &services) << "the out pointer stays as it was";
    }
    // AddRef reports 2 and Release 1 on every round, so the count never builds up or runs down,
    // and the stack object is still usable after the releases.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(services.AddRef(), 2);
        EXPECT_EQ(services.Release(), 1);
        EXPECT_EQ(services.Release(), 1);
    }
    EXPECT_EQ(services.SetProductName("still usable"), 1);
    EXPECT_STREQ(services.GetProductName(), "still usable");
}

TEST(ServicesObject, OneObjectPerModule)
{
    IProductServices* a = GetLibProductServices();
    // Repeated calls give the same pointer, so every caller in the module shares one object.
    EXPECT_EQ(a, GetLibProductServices());
    // The cast relies on the shared object being a CBaseProductServices; its version record is the
    // module's g_VersionInf itself.
    EXPECT_EQ(static_cast<CBaseProductServices*>(a)->GetProductVersion(), &g_VersionInf);
}

TEST(ServicesObject, InitStoresBoundedTextsAndKeepsThemForNull)
{
    vttest::CPreferenceRoots roots;
    CTestServices services;
    EXPECT_EQ(services.Init(nullptr, "Tonevarium/AudioUnits", "Host", "id"), 1);
    EXPECT_STREQ(services.HelpFolder(), "Tonevarium/AudioUnits");
    EXPECT_STREQ(services.HostName(), "Host");
    // Null arguments leave the stored texts as they were instead of clearing them.
    EXPECT_EQ(services.Init(nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_STREQ(services.HelpFolder(), "Tonevarium/AudioUnits");
    EXPECT_STREQ(services.HostName(), "Host");

    // 300 characters go in and 259 come back for the help folder, host name and product name
    // alike, so each field keeps its first 259 characters.
    std::string longText(300, 'h');
    services.Init(nullptr, longText.c_str(), longText.c_str(), nullptr);
    services.SetProductName(longText.c_str());
    for (const char* field : {services.HelpFolder(), services.HostName(), services.GetProductName()})
        EXPECT_EQ(std::string(field), longText.substr(0, 259));
}

TEST(ServicesObject, OutsideABundleThereIsNoResourcesBundle)
{
    // This test program is the main program, which the look-up of the module's own image skips.
    vttest::CPreferenceRoots roots;
    CTestServices services;
    // The empty third text and the lack of a bundle around this program leave Bundle() null, which
    // the rest of the test depends on.
    EXPECT_EQ(services.Init(nullptr, "Tonevarium/VST", "", nullptr), 1);
    EXPECT_EQ(services.Bundle(), nullptr);
    // The buffer is filled first so the false result can be told apart from a written empty path.
    char path[64] = "untouched";
    EXPECT_FALSE(services.GetResourcesBundlePath(path, sizeof path));
    EXPECT_EQ(CBaseProductServices::GetCurrentBundle(), nullptr);
    EXPECT_EQ(CBaseProductServices::GetCurrentBundlePath(), nullptr);
    EXPECT_FALSE(services.OpenHelp(nullptr, 300));
    EXPECT_EQ(CBaseProductServices::OpenBundle(nullptr), nullptr);
}

TEST(ServicesObject, InfoOptionsAndRequestsWithoutAWindow)
{
    // Counts ShowInfoDialog calls and records what a nested InfoDialog request returns while a
    // dialog is being shown.
    struct CCountingServices : CTestServices
    {
        int shown = 0;
        int32_t nested = -1;
        void ShowInfoDialog(WindowRef parent, bool flag) override
        {
            ++shown;
            // The nested request returns 1 without calling ShowInfoDialog again, which is why
            // shown ends at 2 for the two top-level requests instead of recursing.
            nested = InfoDialog(parent, flag);  // ignored
            CTestServices::ShowInfoDialog(parent, flag);
        }
    } services;
    // The second argument picks the direction: false sets bit 1, giving Options() 1, and true
    // clears it again, giving 0.
    services.SetInfoDialogOptions(1, false);
    EXPECT_EQ(services.Options(), 1u);
    services.SetInfoDialogOptions(1, true);
    EXPECT_EQ(services.Options(), 0u);
    // No resources bundle: no window, and the request says so.
    EXPECT_EQ(services.InfoDialog(nullptr, true), 1);
    EXPECT_EQ(services.InfoDialog(nullptr, false), 1);
    EXPECT_EQ(services.shown, 2);
    EXPECT_EQ(services.nested, 1);
    EXPECT_EQ(services.CreateInfoDialog(), nullptr);
    // With null arguments both event handlers decline the event rather than handling it.
    EXPECT_EQ(CBaseProductServices::InfoDialogHandler(nullptr, nullptr, nullptr), eventNotHandledErr);
    EXPECT_EQ(CBaseProductServices::LogoControlHandler(nullptr, nullptr, nullptr), eventNotHandledErr);
    EXPECT_EQ(services.LoadImageFromResourcesBundle(CFSTR("logo"), CFSTR("pict")), nullptr);
}

TEST(ServicesObject, TranslationHooksGiveTheDefaultElseTheKey)
{
    CBaseProductServices services;
    // With a default text given, the default is returned even when it differs from the key, as
    // with Title giving Product.
    EXPECT_STREQ(services.TranslateCommon(5, "Options", "Options"), "Options");
    // A null default falls back to the key itself.
    EXPECT_STREQ(services.TranslateCommon(8, "OK", nullptr), "OK");
    EXPECT_STREQ(services.TranslateCommon(5, "Title", "Product"), "Product");
    // The CFString form keeps multi-byte UTF-8 text intact through the conversion.
    vttest::CFRef<CFStringRef> s(services.TranslateCommonCFString(5, "Title", "Vantrel \xE2\x80\x93 Product"));
    EXPECT_EQ(vttest::Text(s), "Vantrel \xE2\x80\x93 Product");
}

TEST(ServicesObject, ReadersDoNotRaceWithInit)
{
    // Run under ThreadSanitizer too: help opening and the knob flag read what Init writes.
    vttest::CPreferenceRoots roots;
    // The opener variable points at a path under the temporary root that does not exist; it is
    // unset again at the end.
    setenv("VANTREL_OPENER", (roots.tmp() / "no-such-opener").c_str(), 1);
    CTestServices services;
    services.SetBundle(CBaseProductServices::OpenBundle(VT_PROBE_BUNDLE));
    ASSERT_TRUE(services.Bundle());
    std::atomic<bool> stop{false};
    // Keeps calling OpenHelp and KnobsDragVertical until the main thread sets stop, so both read
    // the fields that Init rewrites.
    std::thread reader([&] {
        while (!stop)
        {
            services.OpenHelp(nullptr, 5);
            services.KnobsDragVertical();
        }
    });
    // 200 Inits alternate between two help folders, and neither look-up finds a bundle.
    for (int i = 0; i < 200; ++i)
        services.Init(nullptr, (i % 2) ? "Tonevarium/VST" : "Tonevarium/AudioUnits", "", nullptr);
    stop = true;
    reader.join();
    // The bundle set before the loop survives every Init whose look-up failed.
    EXPECT_TRUE(services.Bundle()) << "a failed look-up keeps the bundle";
    unsetenv("VANTREL_OPENER");
}
