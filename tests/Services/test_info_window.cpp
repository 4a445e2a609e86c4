// The Info window, shown in-process on the window-system stand-in from the probe bundle's nibs.
#include "Platform/Carbon/Carbon.h"
#include "Platform/LaunchServices/opener_recorder.h"
#include "Services/services_test_util.h"
#include "json_reader.h"

#include <filesystem>
#include <functional>

using vttest::CJson;
using vttest::COpenerRecorder;
using vttest::CTestServices;

namespace
{
// signature is four characters plus the terminator, hence char[5]. VTCarbonCode turns it into the
// code part of the ControlID.
constexpr ControlID ID(const char (&signature)[5], int32_t id)
{
    return {VTCarbonCode(signature), id};
}

// The product name holds bytes above 127, so the title and NAME checks show that the name reaches
// the window byte for byte.
const char* const kProduct = "Vantrel Test \xE2\x80\x93 Product";

class InfoWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SetBundle hands the owned probe bundle to m_services before Init runs. Init with the VST
        // folder is why Help later opens the VST book's info.html.
        m_services.SetBundle(CBaseProductServices::OpenBundle(VT_PROBE_BUNDLE));
        ASSERT_TRUE(m_services.Bundle());
        m_services.Init(nullptr, kVTHelpFolderVST, "", nullptr);
        m_services.SetProductName(kProduct);
        // CountEnds receives every event of this class and kind sent to the application target.
        // Tests read m_ends to check that each Info window ends exactly once, or not at all.
        const EventTypeSpec type = {VTCarbonCode("vtev"), VTCarbonCode("iend")};
        ASSERT_EQ(InstallEventHandler(GetApplicationEventTarget(), CountEnds, 1, &type, &m_ends, &m_handler), noErr);
    }
    void TearDown() override
    {
        // Remaining windows are disposed of while the handler and the services object still exist,
        // so their close handling runs against live objects. Any failure the UI recorded during
        // the test then fails it through VTUITakeFailure.
        while (WindowRef w = GetWindowList())
            DisposeWindow(w);
        RemoveEventHandler(m_handler);
        EXPECT_EQ(VTUITakeFailure(), "");
    }

    static OSStatus CountEnds(EventHandlerCallRef, EventRef, void* data)
    {
        ++*static_cast<int*>(data);
        // Returning eventNotHandledErr lets the event go on to other handlers; counting does not
        // consume it.
        return eventNotHandledErr;
    }

    // The knob preference as stored for all users, read from its file: "yes", "no" or "" when none.
    std::string StoredKnobs() const
    {
        // Only the all-users ByHost folder is searched. The rfind(..., 0) == 0 test is a
        // starts-with check on the file name, and the first "yes" or "no" string found is the
        // answer.
        std::string folder = m_roots.AnyUser() + "/ByHost";
        if (!std::filesystem::exists(folder))
            return "";
        for (const auto& entry : std::filesystem::directory_iterator(folder))
        {
            std::string text = vttest::ReadFile(entry.path());
            if (entry.path().filename().string().rfind("com.vantrel.common.", 0) != 0)
                continue;
            for (const char* value : {"yes", "no"})
                if (text.find(std::string("<string>") + value + "</string>") != std::string::npos)
                    return value;
        }
        return "";
    }

    // Another window, shown, that the services did not make.
    WindowRef OtherWindow() const
    {
        // The window comes from a nib the services also use, but the services never see it, so it
        // can serve as a parent or as a competing front window. If the nib fails, w stays null and
        // callers assert on it.
        IBNibRef nib = nullptr;
        WindowRef w = nullptr;
        if (CreateNibReferenceWithCFBundle(m_services.Bundle(), CFSTR("InfoKnob"), &nib) == noErr)
        {
            CreateWindowFromNib(nib, CFSTR("InfoDialog"), &w);
            DisposeNibReference(nib);
        }
        ShowWindow(w);
        return w;
    }

    // The window as the dump describes it, and one of its controls (null when it has none).
    CJson Described(WindowRef w) const
    {
        // Returns the first described window named InfoDialog, but only when w is the services'
        // own Info window; otherwise it returns an empty CJson.
        CJson all = CJson::Parse(VTUIDescribe());
        for (const CJson& window : all["windows"].items())
            if (window["name"].str() == "InfoDialog" && w == m_services.InfoWindow())
                return window;
        return CJson();
    }
    static const CJson* ControlOf(const CJson& window, const std::string& signature, int id)
    {
        // The returned pointer refers into window, so it is valid only while that CJson lives.
        for (const CJson& c : window["controls"].items())
            if (c["signature"].str() == signature && c["id"].number() == id)
                return &c;
        return nullptr;
    }

    // Members are built in declaration order. The roots set the preference environment before the
    // services exist, and the recorder is placed in the roots' temporary folder, so m_roots must
    // come first.
    vttest::CPreferenceRoots m_roots;
    COpenerRecorder m_opener{m_roots.tmp().path()};
    CTestServices m_services;
    int m_ends = 0;
    EventHandlerRef m_handler = nullptr;
};
}  // namespace

TEST_F(InfoWindow, TheFlagChoosesTheNibAndTheWindowShowsTheProduct)
{
    struct Case
    {
        bool flag;
        const char* nib;
        bool bKnob;
    };
    // flag true loads the Info nib with the knob checkbox and Options label, and Options() reads
    // 0. flag false loads InfoKnob without them, and Options() reads 1.
    for (const Case& c : {Case{true, "Info", true}, Case{false, "InfoKnob", false}})
    {
        SCOPED_TRACE(c.nib);
        ASSERT_EQ(m_services.InfoDialog(nullptr, c.flag), 0);
        WindowRef w = m_services.InfoWindow();
        ASSERT_TRUE(w);
        EXPECT_EQ(GetWindowList(), w);
        EXPECT_TRUE(IsWindowVisible(w));
        CJson window = Described(w);
        EXPECT_EQ(window["nib"].str(), c.nib);
        EXPECT_EQ(window["title"].str(), kProduct);
        EXPECT_EQ(window["modality"].str(), "none");
        const std::pair<const char*, std::string> texts[] = {
            {"NAME", kProduct},
            {"VERS", "Version 1.3 Build " + std::to_string(g_VersionInf.lBuild)},
            {"CPRT", "Copyright (c) 2011 Vantrel. All rights reserved."}};
        for (const auto& [signature, text] : texts)
        {
            const CJson* control = ControlOf(window, signature, 0);
            ASSERT_TRUE(control) << signature;
            EXPECT_EQ((*control)["text"].str(), text) << signature;
        }
        EXPECT_GT(g_VersionInf.lBuild, 100000) << "YYMMDD of a year after 2010";
        // OK and Cancel share the CLOS signature and are told apart only by their IDs, 0 and 1.
        for (auto [signature, id, title] : {std::tuple{"CLOS", 0, "OK"}, {"CLOS", 1, "Cancel"}, {"HELP", 0, "Help"}})
        {
            const CJson* control = ControlOf(window, signature, id);
            ASSERT_TRUE(control) << signature;
            EXPECT_EQ((*control)["title"].str(), title);
        }
        EXPECT_EQ(ControlOf(window, "KNOB", 0) != nullptr, c.bKnob);
        EXPECT_EQ(ControlOf(window, "OPTS", 0) != nullptr, c.bKnob);
        if (c.bKnob)
        {
            EXPECT_EQ((*ControlOf(window, "OPTS", 0))["text"].str(), "Options");
            EXPECT_EQ((*ControlOf(window, "KNOB", 0))["title"].str(), "Up / Down mouse control of circular knobs");
        }
        EXPECT_EQ(m_services.Options(), c.flag ? 0u : 1u);
        DisposeWindow(w);
    }
    // Disposing of each window counts as an end, so the two passes give 2.
    EXPECT_EQ(m_ends, 2);
}

TEST_F(InfoWindow, TheCheckBoxShowsTheKnobFlag)
{
    for (bool bVertical : {true, false})
    {
        // The checkbox reflects the kept flag set just before the window opens.
        m_services.SetDragVertical(bVertical);
        ASSERT_EQ(m_services.InfoDialog(nullptr, true), 0);
        ControlRef knob = nullptr;
        const ControlID id = ID("KNOB", 0);
        ASSERT_EQ(GetControlByID(m_services.InfoWindow(), &id, &knob), noErr);
        EXPECT_EQ(GetControl32BitValue(knob), bVertical ? 1 : 0);
        DisposeWindow(m_services.InfoWindow());
    }
}

TEST_F(InfoWindow, WithoutItsNibOrWindowNothingShows)
{
    vttest::TempDir tmp;
    const std::pair<const char*, std::string> cases[] = {
        {"no nib", ""},
        {"no window InfoDialog",
         "<plist version=\"1.0\"><dict><key>Windows</key><dict><key>Other</key><dict/></dict></dict></plist>"},
        {"not a nib", "<plist version=\"1.0\"><array/></plist>"},
    };
    // Three bundles without a usable Info.nib: no file, a nib lacking the InfoDialog window, and a
    // plist whose root is an array. Each makes InfoDialog return 1, with no window and no end
    // event.
    for (const auto& [what, nib] : cases)
    {
        SCOPED_TRACE(what);
        std::string bundle = tmp / (std::string(what) + ".bundle");
        std::filesystem::create_directories(bundle + "/Contents/Resources");
        if (!nib.empty())
            vttest::WriteFile(bundle + "/Contents/Resources/Info.nib", nib);
        CTestServices services;
        services.SetBundle(CBaseProductServices::OpenBundle(bundle.c_str()));
        EXPECT_EQ(services.InfoDialog(nullptr, true), 1);
        EXPECT_EQ(services.InfoWindow(), nullptr);
        EXPECT_EQ(GetWindowList(), nullptr);
    }
    EXPECT_EQ(m_ends, 0);
}

TEST_F(InfoWindow, AParentMakesItWindowModal)
{
    WindowRef parent = OtherWindow();
    ASSERT_TRUE(parent);
    // With a parent the window becomes window-modal and is owned by that parent. Without one, the
    // first test shows the modality is "none".
    ASSERT_EQ(m_services.InfoDialog(parent, true), 0);
    WindowModality modality = kWindowModalityNone;
    WindowRef owner = nullptr;
    ASSERT_EQ(GetWindowModality(m_services.InfoWindow(), &modality, &owner), noErr);
    EXPECT_EQ(modality, kWindowModalityWindowModal);
    EXPECT_EQ(owner, parent);
}

TEST_F(InfoWindow, EveryWayOfClosingEndsOnceAndOnlyOKStoresTheOption)
{
    struct Case
    {
        const char* how;
        std::function<void(WindowRef)> close;
        bool bStores;
    };
    // The four ways to close: OK, Cancel, the close box, and disposal by the owner. Each must end
    // once and clear InfoWindow, and only OK writes the checkbox's value.
    const Case cases[] = {
        {"OK", [](WindowRef w) { VTUIPressControl(w, ID("CLOS", 0)); }, true},
        {"Cancel", [](WindowRef w) { VTUIPressControl(w, ID("CLOS", 1)); }, false},
        {"close box", [](WindowRef w) { VTUICloseWindow(w); }, false},
        {"disposed of by its owner", [](WindowRef w) { DisposeWindow(w); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        m_ends = 0;
        // Storing "no" first resets both the stored value and the flag, so pressing KNOB checks
        // the box and a stored "yes" can only come from OK.
        m_services.SetDragVertical(false);
        ASSERT_EQ(StoredKnobs(), "no");
        ASSERT_EQ(m_services.InfoDialog(nullptr, true), 0);
        WindowRef w = m_services.InfoWindow();
        ASSERT_EQ(VTUIPressControl(w, ID("KNOB", 0)), noErr);  // checks it
        c.close(w);
        EXPECT_EQ(m_ends, 1);
        EXPECT_EQ(m_services.InfoWindow(), nullptr);
        EXPECT_EQ(GetWindowList(), nullptr);
        EXPECT_EQ(StoredKnobs(), c.bStores ? "yes" : "no");
        EXPECT_EQ(m_services.KnobsDragVertical(), c.bStores);
    }
}

// The reverse direction: start checked, uncheck, confirm, and "no" is both stored and kept.
TEST_F(InfoWindow, UncheckingAndConfirmingStoresNo)
{
    m_services.SetDragVertical(true);
    ASSERT_EQ(m_services.InfoDialog(nullptr, true), 0);
    WindowRef w = m_services.InfoWindow();
    VTUIPressControl(w, ID("KNOB", 0));
    VTUIPressControl(w, ID("CLOS", 0));
    EXPECT_EQ(StoredKnobs(), "no");
    EXPECT_FALSE(m_services.KnobsDragVertical());
    EXPECT_EQ(m_ends, 1);
}

TEST_F(InfoWindow, HelpOpensItsPageAndTheWindowStays)
{
    ASSERT_EQ(m_services.InfoDialog(nullptr, true), 0);
    WindowRef w = m_services.InfoWindow();
    // Help opens the Info window's own page in the book chosen at Init. It neither closes the
    // window nor sends an end event.
    ASSERT_EQ(VTUIPressControl(w, ID("HELP", 0)), noErr);
    auto args = m_opener.Arguments();
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0], std::string("file://") + VT_PROBE_BUNDLE + "/Contents/Resources/Tonevarium/VST/info.html");
    EXPECT_EQ(m_services.InfoWindow(), w);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(m_ends, 0);
}

TEST_F(InfoWindow, TheLogoShowsItsPictureAndAnswersTheMouse)
{
    const long importers = VTGraphicsImporterGetOpenCount(), images = VTCGImageGetLiveCount();
    ASSERT_EQ(m_services.InfoDialog(nullptr, true), 0);
    // An unchanged open count shows the importer used for the logo was closed once the window was
    // built.
    EXPECT_EQ(VTGraphicsImporterGetOpenCount(), importers) << "the importer was closed";
    WindowRef w = m_services.InfoWindow();
    ControlRef logo = nullptr;
    const ControlID id = ID("LOGO", 0);
    ASSERT_EQ(GetControlByID(w, &id, &logo), noErr);
    CGImageRef image = HIImageViewCopyImage(logo);
    ASSERT_TRUE(image);
    EXPECT_EQ(CGImageGetWidth(image), 96u);
    CGImageRelease(image);
    // The alpha stays at 1.0 until the mouse first moves. After that, a move with false sets 0.7
    // and a move with true sets 1.0, as the three moves trace.
    EXPECT_EQ(HIImageViewGetAlpha(logo), 1.0) << "not set before the mouse moves";
    VTUIMoveMouse(w, id, false);
    EXPECT_EQ(HIImageViewGetAlpha(logo), 0.7);
    VTUIMoveMouse(w, id, true);
    EXPECT_EQ(HIImageViewGetAlpha(logo), 1.0);
    VTUIMoveMouse(w, id, false);
    EXPECT_EQ(HIImageViewGetAlpha(logo), 0.7);

    // Pressing the logo passes only kVTMakerSite to the opener and leaves the window open.
    ASSERT_EQ(VTUIPressControl(w, id), noErr);
    auto args = m_opener.Arguments();
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0], kVTMakerSite);
    EXPECT_EQ(m_services.InfoWindow(), w) << "the site leaves the window open";
    DisposeWindow(w);
    // After disposal the live image count is back to where it started, so the logo's image was
    // released with the window.
    EXPECT_EQ(VTCGImageGetLiveCount(), images);
}

TEST_F(InfoWindow, ALogoThatIsNoPictureLeavesTheViewEmpty)
{
    vttest::TempDir tmp;
    std::string bundle = tmp / "B.bundle";
    // The probe bundle is copied so its logo can be replaced without touching the shared one.
    std::filesystem::copy(VT_PROBE_BUNDLE, bundle, std::filesystem::copy_options::recursive);
    vttest::WriteFile(bundle + "/Contents/Resources/logo.pict", "a picture in an unknown format");
    CTestServices services;
    services.SetBundle(CBaseProductServices::OpenBundle(bundle.c_str()));
    const long importers = VTGraphicsImporterGetOpenCount();
    ASSERT_EQ(services.InfoDialog(nullptr, true), 0);
    ControlRef logo = nullptr;
    const ControlID id = ID("LOGO", 0);
    ASSERT_EQ(GetControlByID(services.InfoWindow(), &id, &logo), noErr);
    // Contents no importer recognises leave the view without an image and no importer open. Mouse
    // tracking still changes the alpha.
    EXPECT_EQ(HIImageViewCopyImage(logo), nullptr);
    EXPECT_EQ(VTGraphicsImporterGetOpenCount(), importers);
    VTUIMoveMouse(services.InfoWindow(), id, false);
    EXPECT_EQ(HIImageViewGetAlpha(logo), 0.7) << "the tracking area and handlers are still there";
    DisposeWindow(services.InfoWindow());
}

TEST_F(InfoWindow, ASecondRequestBringsTheOpenWindowToTheFront)
{
    ASSERT_EQ(m_services.InfoDialog(nullptr, true), 0);
    WindowRef first = m_services.InfoWindow();
    WindowRef other = OtherWindow();
    ASSERT_TRUE(other);
    ASSERT_EQ(GetWindowList(), other);

    // A second request, even with the other flag, brings the existing window to the front instead
    // of building a new one. The options of the first request stay.
    EXPECT_EQ(m_services.InfoDialog(nullptr, false), 0);
    EXPECT_EQ(m_services.InfoWindow(), first);
    EXPECT_EQ(GetWindowList(), first);
    // The list is first, then other, then nothing, so exactly two windows exist.
    EXPECT_EQ(GetNextWindow(GetNextWindow(first)), nullptr) << "no second Info window";
    EXPECT_EQ(m_services.Options(), 0u) << "the open window's options stay";

    // Disposing of an unrelated window must not clear the services' Info window field.
    DisposeWindow(other);
    EXPECT_EQ(m_services.InfoWindow(), first) << "another window going away leaves the field";
    EXPECT_EQ(m_ends, 0);
}

TEST_F(InfoWindow, ANestedRequestWhileTheWindowIsBuiltDoesNothing)
{
    // InitLogoControl runs while the window is being built, so the nested InfoDialog call must
    // return 1 and build nothing before the outer build goes on.
    struct CNesting : CTestServices
    {
        int32_t nested = -1;
        void InitLogoControl(ControlRef logo) override
        {
            nested = InfoDialog(nullptr, true);
            CTestServices::InitLogoControl(logo);
        }
    } services;
    services.SetBundle(CBaseProductServices::OpenBundle(VT_PROBE_BUNDLE));
    ASSERT_EQ(services.InfoDialog(nullptr, true), 0);
    EXPECT_EQ(services.nested, 1);
    EXPECT_EQ(GetNextWindow(GetWindowList()), nullptr) << "one window";
    DisposeWindow(services.InfoWindow());
}

// The test runs in a child process. std::_Exit(3) skips every destructor and gives a distinct code
// if the window fails to open. std::exit(0) runs static destructors, including s_services's, but
// not the destructor of the local roots, so the temporary preference folders stay set while the
// window is torn down. Exit code 0 means that teardown finished.
TEST(InfoWindowDeathTest, AWindowLeftOpenIsDisposedOfSafelyAtExit)
{
    // The services object is a static destroyed at exit, after the window system's own statics
    // may be; its window's close handling still runs.
    EXPECT_EXIT(
        {
            vttest::CPreferenceRoots roots;
            static CTestServices s_services;
            s_services.SetBundle(CBaseProductServices::OpenBundle(VT_PROBE_BUNDLE));
            if (s_services.InfoDialog(nullptr, true) != 0)
                std::_Exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
