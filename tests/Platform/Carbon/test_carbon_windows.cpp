/*
 * Exercises the Carbon window and nib calls against nib text built in the test itself. It covers
 * nibs and controls that are refused with a status, what a window and its controls hold, the
 * window list, modality and disposal, image views, menu bars, windows made without a nib, and the
 * front process. Every test uses the CarbonTest fixture and makes its windows and nibs from
 * kDialog through the fixture's helpers, so one shared description drives most cases.
 */
#include "Platform/Carbon/carbon_test_util.h"

using namespace vttest;

namespace
{
// Two windows, "Dialog" and "Other", plus a "MenuBar" entry. Dialog's controls are found by
// signature and number: TEXT 0, CHCK 0, CHCK 1, BUTN 7 and PICT 0. The Maximum of 2 on CHCK 1 is
// what lets it hold the value 2 later. The command "ok  " is four characters padded with spaces,
// and the test below reads it back as kHICommandOK.
const std::string kDialog = Nib(
    Window("Dialog", "A dialog",
           {Control("StaticText", "TEXT", 0, "<key>Text</key><string>from the nib</string>"),
            Control("CheckBox", "CHCK", 0, "<key>Title</key><string>Option</string><key>Value</key><integer>1</integer>"),
            Control("CheckBox", "CHCK", 1, "<key>Maximum</key><integer>2</integer>"),
            Control("PushButton", "BUTN", 7, "<key>Title</key><string>Go</string><key>Command</key><string>ok  </string>"),
            Control("ImageView", "PICT", 0)}) +
        Window("Other", "Another", {}),
    "<key>MenuBar</key><array><dict><key>Title</key><string>File</string><key>Items</key><array><dict><key>Title</key>"
    "<string>Quit</string><key>Command</key><string>quit</string></dict></array></dict></array>");

class CarbonWindows : public CarbonTest
{
};
}  // namespace

// A nib file that is absent, is not a property list, or has an array at its root is refused when
// it is opened. A nib that parses but holds one bad control opens fine, and only the window made
// from it is refused.
TEST_F(CarbonWindows, NibsThatCannotBeUsedAreRefusedWithTheirStatus)
{
    OSStatus err = noErr;
    IBNibRef nib = nullptr;
    // The temporary folder holds no Missing nib, so looking it up through a bundle at that folder
    // has to fail.
    CFRef<CFURLRef> url(FileURL(m_tmp.path(), true));
    CFBundleRef bundle = CFBundleCreate(nullptr, url);
    EXPECT_EQ(CreateNibReferenceWithCFBundle(bundle, CFSTR("Missing"), &nib), kIBCarbonRuntimeCantFindNibFile);
    EXPECT_EQ(nib, nullptr);
    CFRelease(bundle);
    EXPECT_FALSE(OpenNib("not a property list", &err));
    EXPECT_EQ(err, kIBCarbonRuntimeCantFindNibFile);
    EXPECT_FALSE(OpenNib("<plist version=\"1.0\"><array/></plist>", &err));
    EXPECT_EQ(err, kIBCarbonRuntimeCantFindNibFile);

    struct Case
    {
        const char* what;
        std::string control;
    };
    // Each case breaks one rule. "OK" is a two-character signature and "okay!" a five-character
    // command, where four are used elsewhere. A frame has three numbers instead of four. A width
    // is negative. A minimum of 3 sits above the check box's maximum. A title is a number. A
    // control is text rather than a dict.
    const Case cases[] = {
        {"unknown kind", Control("Slider", "SLDR", 0)},
        {"short signature", Control("PushButton", "OK", 0)},
        {"long command", Control("PushButton", "BUTN", 0, "<key>Command</key><string>okay!</string>")},
        {"three numbers in a frame", Control("StaticText", "TEXT", 0, "<key>Frame</key><array><integer>1</integer>"
                                                                      "<integer>2</integer><integer>3</integer></array>")},
        {"negative size", Control("StaticText", "TEXT", 0, "<key>Frame</key><array><integer>0</integer><integer>0</integer>"
                                                           "<integer>-5</integer><integer>3</integer></array>")},
        {"maximum below minimum", Control("CheckBox", "CHCK", 0, "<key>Minimum</key><integer>3</integer>")},
        {"a title that is a number", Control("PushButton", "BUTN", 0, "<key>Title</key><integer>3</integer>")},
        {"a control that is text", "<string>button</string>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        nib = OpenNib(Nib(Window("W", "t", {c.control})), &err);
        ASSERT_TRUE(nib);
        // Seeded with a non-null value so the test shows that a refused window writes nullptr
        // back.
        WindowRef w = reinterpret_cast<WindowRef>(1);
        EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("W"), &w), kIBCarbonRuntimeObjectNotOfRequestedType);
        EXPECT_EQ(w, nullptr);
        // A name the nib lacks gives a different status from a window that exists but cannot be
        // built.
        EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("Absent"), &w), kIBCarbonRuntimeCantFindObject);
        // Nibs built here from a single window carry no menu bar.
        EXPECT_EQ(SetMenuBarFromNib(nib, CFSTR("MenuBar")), kIBCarbonRuntimeCantFindObject);
        DisposeNibReference(nib);
    }
    // No refused creation may leave a half-made window in the list.
    EXPECT_EQ(GetWindowList(), nullptr);
}

TEST_F(CarbonWindows, AWindowHoldsWhatItsNibSays)
{
    WindowRef w = MakeWindow(kDialog, "Dialog", false);
    ASSERT_TRUE(w);
    EXPECT_FALSE(IsWindowVisible(w)) << "made hidden";
    CFRef<CFStringRef> title;
    ASSERT_EQ(CopyWindowTitleAsCFString(w, title.out()), noErr);
    EXPECT_EQ(Text(title), "A dialog");

    ControlRef text = Find(w, ID("TEXT", 0)), check = Find(w, ID("CHCK", 0)), mixed = Find(w, ID("CHCK", 1)),
               button = Find(w, ID("BUTN", 7));
    ASSERT_TRUE(text && check && mixed && button);
    // Seeded with a non-null value to show that a failed lookup clears the output.
    ControlRef none = reinterpret_cast<ControlRef>(1);
    ControlID otherID = ID("BUTN", 0);
    EXPECT_EQ(GetControlByID(w, &otherID, &none), errUnknownControl);
    EXPECT_EQ(none, nullptr);

    CFStringRef data = nullptr;
    ASSERT_EQ(GetControlData(text, kControlEntireControl, kControlStaticTextCFStringTag, sizeof data, &data, nullptr),
              noErr);
    EXPECT_EQ(Text(data), "from the nib");
    CFRelease(data);
    // The text carries non-ASCII UTF-8 bytes, so the round trip also checks that multibyte text
    // survives.
    CFRef<CFStringRef> changed(Str("changed \xE2\x80\x93 text"));
    CFStringRef in = changed;
    EXPECT_EQ(SetControlData(text, kControlEntireControl, kControlStaticTextCFStringTag, sizeof in, &in), noErr);
    ASSERT_EQ(GetControlData(text, kControlEntireControl, kControlStaticTextCFStringTag, sizeof data, &data, nullptr),
              noErr);
    EXPECT_EQ(Text(data), "changed \xE2\x80\x93 text");
    CFRelease(data);
    // A push button does not take the static-text tag, even with a valid string.
    EXPECT_EQ(SetControlData(button, kControlEntireControl, kControlStaticTextCFStringTag, sizeof in, &in),
              errDataNotSupported);

    EXPECT_EQ(Title(check), "Option");
    EXPECT_EQ(Title(button), "Go");
    EXPECT_EQ(SetControlTitleWithCFString(button, changed), noErr);
    EXPECT_EQ(Title(button), "changed \xE2\x80\x93 text");
    UInt32 command = 0;
    EXPECT_EQ(GetControlCommandID(button, &command), noErr);
    EXPECT_EQ(command, kHICommandOK);

    // Values stay within each control's range: a check box 0 to 1 unless its nib says 2.
    EXPECT_EQ(GetControl32BitValue(check), 1);
    // Values are clamped to each control's range. The check box stores 5 as 1 and -3 as 0. The
    // mixed box keeps 2 because its nib sets Maximum 2. The push button turns 1 into 0, so its
    // range holds only 0.
    for (auto [control, value, expected] : {std::tuple{check, 5, 1}, {check, -3, 0}, {mixed, 2, 2}, {button, 1, 0}})
    {
        SetControl32BitValue(control, value);
        EXPECT_EQ(GetControl32BitValue(control), expected) << value;
    }
}

TEST_F(CarbonWindows, TheListOrderModalityAndAParentThatGoesAway)
{
    WindowRef parent = MakeWindow(kDialog, "Other");
    WindowRef child = MakeWindow(kDialog, "Dialog");
    // Windows are listed front to back, and a new one goes in front. SelectWindow then moves an
    // existing window to the front.
    EXPECT_EQ(GetWindowList(), child) << "a new window comes in front";
    EXPECT_EQ(GetNextWindow(child), parent);
    EXPECT_EQ(GetNextWindow(parent), nullptr);
    SelectWindow(parent);
    EXPECT_EQ(GetWindowList(), parent);

    // Both outputs are seeded with junk to prove that GetWindowModality writes each of them.
    WindowModality modality = 99;
    WindowRef owner = reinterpret_cast<WindowRef>(1);
    ASSERT_EQ(GetWindowModality(child, &modality, &owner), noErr);
    EXPECT_EQ(modality, kWindowModalityNone);
    EXPECT_EQ(owner, nullptr);
    // A window cannot be modal to itself, and an address that is not a live window is refused the
    // same way.
    EXPECT_EQ(SetWindowModality(child, kWindowModalityWindowModal, child), errInvalidWindowRef);
    EXPECT_EQ(SetWindowModality(child, kWindowModalityWindowModal, reinterpret_cast<WindowRef>(8)), errInvalidWindowRef);
    ASSERT_EQ(SetWindowModality(child, kWindowModalityWindowModal, parent), noErr);
    GetWindowModality(child, &modality, &owner);
    EXPECT_EQ(modality, kWindowModalityWindowModal);
    EXPECT_EQ(owner, parent);

    // Disposing the owner clears the child's owner rather than leaving a dead reference. The list
    // then holds only the child.
    DisposeWindow(parent);
    GetWindowModality(child, &modality, &owner);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(GetWindowList(), child);
    EXPECT_EQ(SetWindowTitleWithCFString(parent, CFSTR("gone")), errInvalidWindowRef);
}

TEST_F(CarbonWindows, DisposingDeliversOneCloseEventWhileTheWindowStillExists)
{
    WindowRef w = MakeWindow(kDialog, "Dialog");
    struct Seen
    {
        WindowRef direct = nullptr;
        int calls = 0;
        std::string text;
    } seen;
    // Reading the text control inside the handler shows that the window and its controls are still
    // alive while the close event is delivered.
    auto handler = [](EventHandlerCallRef, EventRef e, void* data) -> OSStatus {
        auto* s = static_cast<Seen*>(data);
        ++s->calls;
        GetEventParameter(e, kEventParamDirectObject, typeWindowRef, nullptr, sizeof s->direct, nullptr, &s->direct);
        ControlRef text = nullptr;
        ControlID id = ID("TEXT", 0);
        if (GetControlByID(s->direct, &id, &text) == noErr)
        {
            CFStringRef data = nullptr;
            GetControlData(text, kControlEntireControl, kControlStaticTextCFStringTag, sizeof data, &data, nullptr);
            s->text = Text(data);
            CFRelease(data);
        }
        DisposeWindow(s->direct);  // nested: nothing happens
        return noErr;
    };
    EventTypeSpec type = {kEventClassWindow, kEventWindowClosed};
    ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(w), handler, 1, &type, &seen, nullptr), noErr);
    DisposeWindow(w);
    // The second dispose finds the window already gone, so neither it nor the nested call in the
    // handler sends a second event.
    DisposeWindow(w);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.direct, w);
    EXPECT_EQ(seen.text, "from the nib");
    EXPECT_EQ(GetWindowList(), nullptr);
}

TEST_F(CarbonWindows, ImageViewsRetainTheirImageAndKeepAnAlpha)
{
    WindowRef w = MakeWindow(kDialog, "Dialog");
    ControlRef view = Find(w, ID("PICT", 0)), text = Find(w, ID("TEXT", 0));
    // Alpha starts at 1.0 and must stay within 0 to 1, so 1.5 is refused and 0.7 is kept.
    EXPECT_EQ(HIImageViewGetAlpha(view), 1.0);
    EXPECT_EQ(HIImageViewSetAlpha(view, 0.7), noErr);
    EXPECT_EQ(HIImageViewGetAlpha(view), 0.7);
    EXPECT_EQ(HIImageViewSetAlpha(view, 1.5), paramErr);
    EXPECT_EQ(HIImageViewSetAlpha(text, 1.0), errUnknownControl) << "not an image view";
    // The nib gives the view no image, so copying returns null.
    EXPECT_EQ(HIImageViewCopyImage(view), nullptr);
    EXPECT_EQ(HIViewNewTrackingArea(view, nullptr, 0, nullptr), noErr);
}

TEST_F(CarbonWindows, TheMenuBarComesFromItsNib)
{
    IBNibRef nib = OpenNib(kDialog);
    ASSERT_TRUE(nib);
    EXPECT_EQ(SetMenuBarFromNib(nib, CFSTR("Absent")), kIBCarbonRuntimeCantFindObject);
    EXPECT_EQ(SetMenuBarFromNib(nib, CFSTR("MenuBar")), noErr);
    DisposeNibReference(nib);
    // The menu bar outlives the nib reference it came from and shows up in the UI description.
    // That description records the menus and the names of the nib and the bar.
    EXPECT_NE(VTUIDescribe().find("\"menubar\": {\"nib\": \"Test\", \"name\": \"MenuBar\", \"menus\": [{\"title\": \"File\""),
              std::string::npos);
}

TEST_F(CarbonWindows, AProgramFindsNibsAmongItsMainBundlesResources)
{
    // The build puts Contents/Resources/Main.nib beside this test program.
    IBNibRef nib = nullptr;
    // With no bundle given, the nib is looked up among the main bundle's resources.
    ASSERT_EQ(CreateNibReference(CFSTR("Main"), &nib), noErr);
    EXPECT_EQ(SetMenuBarFromNib(nib, CFSTR("MenuBar")), noErr);
    DisposeNibReference(nib);
    EXPECT_EQ(CreateNibReference(CFSTR("Absent"), &nib), kIBCarbonRuntimeCantFindNibFile);
}

TEST_F(CarbonWindows, AWindowWithoutANibHasAPortThatKnowsIt)
{
    // A Rect is top, left, bottom, right, which makes this window 210 high and 612 wide.
    const Rect bounds = {0, 0, 210, 612};
    WindowRef w = nullptr;
    // Bounds are required, and a null pointer is refused before anything is made.
    EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, nullptr, &w), paramErr);
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &bounds, &w), noErr);
    EXPECT_FALSE(IsWindowVisible(w));
    EXPECT_EQ(GetWindowList(), w);
    CGrafPtr port = GetWindowPort(w);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(GetWindowFromPort(port), w);
    int other;
    // An address that is not a window's port maps to no window.
    EXPECT_EQ(GetWindowFromPort(reinterpret_cast<CGrafPtr>(&other)), nullptr);
    DisposeWindow(w);
    EXPECT_EQ(GetWindowFromPort(port), nullptr) << "a port of a window that went";
    EXPECT_EQ(GetWindowPort(w), nullptr);
}

TEST_F(CarbonWindows, TheFrontProcessIsTheLastOneSet)
{
    // Seeded with {1, 1} so the checks below show that GetFrontProcess overwrites both halves.
    ProcessSerialNumber psn = {1, 1};
    EXPECT_EQ(SetFrontProcess(nullptr), paramErr);
    const ProcessSerialNumber none = {0, kNoProcess};
    // The kNoProcess number is refused, while an arbitrary number such as 4242 is accepted and
    // reported back as the front process.
    EXPECT_EQ(SetFrontProcess(&none), procNotFound);
    const ProcessSerialNumber other = {0, 4242};
    EXPECT_EQ(SetFrontProcess(&other), noErr);
    ASSERT_EQ(GetFrontProcess(&psn), noErr);
    EXPECT_EQ(psn.lowLongOfPSN, 4242u);
    EXPECT_EQ(psn.highLongOfPSN, 0u);
    EXPECT_EQ(GetFrontProcess(nullptr), paramErr);
}
