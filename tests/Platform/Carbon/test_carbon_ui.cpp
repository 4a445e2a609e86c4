// Driving windows without a screen: scripts, the dump and the pictures.
#include "Platform/Carbon/carbon_test_util.h"
#include "support/quoted_text.h"
#include "json_reader.h"

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

using namespace vttest;

namespace
{
// Six controls in nib order, which the dump keeps: a check box, a push button, a static text
// holding quotes and a tab, an image view with a command, an image view without one, and a push
// button with ID 2 whose signature "ab  " ends in spaces.
const std::string kPanel = Nib(Window(
    "Panel", "Panel",
    {Control("CheckBox", "CHCK", 0, "<key>Title</key><string>Option</string><key>Command</key><string>chck</string>"),
     Control("PushButton", "BUTN", 0, "<key>Title</key><string>Go</string><key>Command</key><string>go  </string>"),
     Control("StaticText", "TEXT", 0, "<key>Text</key><string>Some \"quoted\"\ttext</string>"),
     Control("ImageView", "PICT", 0, "<key>Command</key><string>site</string>"),
     Control("ImageView", "PLAI", 0), Control("PushButton", "ab  ", 2)}));

// Counts the commands and mouse events that reach a window and its controls.
struct CCounter
{
    // Entries in order of arrival: a command as its four characters, and a tracking event as
    // "entered" or "exited".
    std::vector<std::string> seen;
    static OSStatus Handler(EventHandlerCallRef, EventRef e, void* data)
    {
        auto* c = static_cast<CCounter*>(data);
        HICommand command = {};
        if (GetEventClass(e) == kEventClassCommand &&
            GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) == noErr)
        {
            // The command ID's four bytes, highest first, turned back into characters with a
            // terminating zero. For example, "go  " comes back with its two trailing spaces.
            char text[5] = {static_cast<char>(command.commandID >> 24), static_cast<char>(command.commandID >> 16),
                            static_cast<char>(command.commandID >> 8), static_cast<char>(command.commandID), 0};
            c->seen.push_back(text);
        }
        else if (GetEventClass(e) == kEventClassControl)
            c->seen.push_back(GetEventKind(e) == kEventControlTrackingAreaEntered ? "entered" : "exited");
        // Never takes the event, so counting does not stop it from going on along the chain.
        return eventNotHandledErr;
    }
};

class CarbonUI : public CarbonTest
{
protected:
    void SetUp() override
    {
        m_w = MakeWindow(kPanel, "Panel");
        ASSERT_TRUE(m_w);
        const EventTypeSpec types[] = {{kEventClassCommand, kEventCommandProcess}};
        // The window target hears the commands of all its controls.
        InstallEventHandler(GetWindowEventTarget(m_w), CCounter::Handler, 1, types, &m_counter, nullptr);
        // Both image views get tracking handlers, but only PICT gets a tracking area below, so the
        // PLAI case shows that a handler alone hears no enter or leave.
        for (ControlID id : {ID("PICT", 0), ID("PLAI", 0)})
        {
            const EventTypeSpec mouse[] = {{kEventClassControl, kEventControlTrackingAreaEntered},
                                           {kEventClassControl, kEventControlTrackingAreaExited}};
            InstallEventHandler(GetControlEventTarget(Find(m_w, id)), CCounter::Handler, 2, mouse, &m_counter,
                                nullptr);
        }
        HIViewNewTrackingArea(Find(m_w, ID("PICT", 0)), nullptr, 0, nullptr);
    }

    // The handlers hold the addresses of these members, so the fixture must outlive the window.
    WindowRef m_w = nullptr;
    CCounter m_counter;
};
}  // namespace

TEST_F(CarbonUI, ScriptLinesActOnTheFrontWindow)
{
    struct Case
    {
        const char* line;
        std::vector<std::string> events;
        SInt32 check;  // the check box's value afterwards
    };
    // The cases run in order on one window, so the check box value carries over. Each press of
    // CHCK flips it (0 to 1 to 0), "set 1" gives 1, "set 7" also leaves 1, and presses of other
    // controls leave it alone. TEXT and "ab  " have no command, so pressing them sends nothing;
    // quoting keeps the spaces of a signature.
    const Case cases[] = {
        {"press BUTN 0", {"go  "}, 0},
        {"press CHCK 0", {"chck"}, 1},
        {"  press   CHCK 0  ", {"chck"}, 0},
        {"set CHCK 0 1", {}, 1},
        {"set CHCK 0 7", {}, 1},
        {"press TEXT 0", {}, 1},
        {"press PICT 0", {"site"}, 1},
        {"press 'ab  ' 2", {}, 1},
        {"enter PICT 0", {"entered"}, 1},
        {"leave PICT 0", {"exited"}, 1},
        {"enter PLAI 0", {}, 1},  // no tracking area: the view hears nothing
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        m_counter.seen.clear();
        std::string why;
        EXPECT_TRUE(VTUIPlayScriptLine(c.line, &why)) << why;
        EXPECT_EQ(m_counter.seen, c.events);
        EXPECT_EQ(GetControl32BitValue(Find(m_w, ID("CHCK", 0))), c.check);
    }

    // Each refused line returns false, and its reason contains the second text. BUTTON is too long
    // and x is no ID, and both are reported as not a four-character signature.
    const std::pair<const char*, const char*> bad[] = {
        {"press KNOB 0", "no control 'KNOB' 0 in the window \"Panel\""},
        {"press BUTN", "unknown action"},
        {"press BUTTON 0", "four-character signature"},
        {"press BUTN x", "four-character signature"},
        {"set CHCK 0 one", "wants a number"},
        {"press 'BUTN 0", "quote is not closed"},
        {"click BUTN 0", "unknown action"},
        {"close now", "unknown action"},
    };
    for (const auto& [line, reason] : bad)
    {
        std::string why;
        EXPECT_FALSE(VTUIPlayScriptLine(line, &why)) << line;
        EXPECT_NE(why.find(reason), std::string::npos) << line << ": " << why;
    }
    std::string why;
    // close closes the front window; with none left, any later line fails with "no window shows".
    EXPECT_TRUE(VTUIPlayScriptLine("close", &why)) << why;
    EXPECT_EQ(GetWindowList(), nullptr);
    EXPECT_FALSE(VTUIPlayScriptLine("press BUTN 0", &why));
    EXPECT_EQ(why, "no window shows");
}

TEST_F(CarbonUI, TheLoopPlaysTheScriptOnceAWindowShowsAndStopsAtAFailingLine)
{
    // The comment and the blank line are skipped, and set sends no command, so only the press is
    // seen.
    WriteFile(m_tmp / "script", "# a comment\n\nset CHCK 0 1\npress BUTN 0\nclose\n");
    setenv("VANTREL_UI_SCRIPT", (m_tmp / "script").c_str(), 1);
    setenv("VANTREL_UI_TIMEOUT", "20", 1);
    // The window from SetUp is already shown, so the script plays at once; its close leaves no
    // window, and the loop returns.
    RunApplicationEventLoop();
    EXPECT_EQ(m_counter.seen, std::vector<std::string>{"go  "});
    EXPECT_EQ(GetWindowList(), nullptr) << "the script closed it, and with no window the loop ended";

    // A new window, because the first was closed; the script file is rewritten under the same path
    // the variable still names.
    m_w = MakeWindow(kPanel, "Panel");
    WriteFile(m_tmp / "script", "press BUTN 0\npress NONE 0\nclose\n");
    RunApplicationEventLoop();
    EXPECT_EQ(VTUITakeFailure(), "VANTREL_UI_SCRIPT line 2: no control 'NONE' 0 in the window \"Panel\"");
    EXPECT_TRUE(IsWindowVisible(m_w)) << "the lines after the failing one are not played";

    setenv("VANTREL_UI_SCRIPT", (m_tmp / "absent").c_str(), 1);
    RunApplicationEventLoop();
    EXPECT_NE(VTUITakeFailure().find("VANTREL_UI_SCRIPT: cannot read"), std::string::npos);
}

// A refused line is quoted at a readable length, with its length, and nothing in it reaches a
// terminal as a command.
TEST_F(CarbonUI, ARefusedScriptLineIsQuotedAtAReadableLength)
{
    // 900 KiB of text, far too long to quote whole. The failure quotes 200 characters, formatted
    // as QuotedAs formats a text of 921600 bytes (900 × 1024).
    const std::string huge(900 * 1024, 'z');
    const std::string cut = vttest::QuotedAs(std::string(200, 'z'), 921600);
    const struct
    {
        std::string line, said;
    } cases[] = {
        {huge, "VANTREL_UI_SCRIPT line 1: unknown action " + cut + " (press SIG ID, set SIG ID VALUE, close, enter SIG ID, leave SIG ID)"},
        {"set CHCK 0 " + huge, "VANTREL_UI_SCRIPT line 1: \"set\" wants a number as the value, not " + cut},
        {"press\x1b]0;x\x07\xff BUTN 0", "VANTREL_UI_SCRIPT line 1: unknown action \"press\\x1b]0;x\\x07\\xff BUTN 0\" (press"},
    };
    setenv("VANTREL_UI_SCRIPT", (m_tmp / "script").c_str(), 1);
    setenv("VANTREL_UI_TIMEOUT", "20", 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.said.substr(0, 60));
        WriteFile(m_tmp / "script", c.line + "\n");
        // stderr is captured to check that the failure is also written there, once, with a
        // newline.
        testing::internal::CaptureStderr();
        RunApplicationEventLoop();
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string failure = VTUITakeFailure();
        // rfind with position 0 returns 0 only when the failure starts with the expected text; the
        // 600-byte bound covers the whole failure.
        EXPECT_EQ(failure.rfind(c.said, 0), 0u) << failure.substr(0, 300);
        EXPECT_LT(failure.size(), 600u);
        EXPECT_EQ(said, failure + "\n");
        // The refused first line stops the script before anything else, so the window stays shown.
        EXPECT_TRUE(IsWindowVisible(m_w));
    }
}

TEST_F(CarbonUI, TheDumpDescribesOpenAndClosedWindows)
{
    // The dump is rewritten as windows show, hide and close, so reading it right after ShowWindow
    // already sees the sheet.
    std::string dump = m_tmp / "dump.json";
    setenv("VANTREL_UI_DUMP", dump.c_str(), 1);
    // Made hidden so its modality and parent are set before its first show writes the dump.
    WindowRef other = MakeWindow(Nib(Window("Sheet", "Sheet", {Control("StaticText", "TEXT", 0)})), "Sheet", false);
    SetWindowModality(other, kWindowModalityWindowModal, m_w);
    ShowWindow(other);
    CJson shown = CJson::Parse(ReadFile(dump));
    ASSERT_TRUE(shown.ok()) << ReadFile(dump);
    // Windows are listed front first, so the sheet, shown last and in front, is index 0.
    ASSERT_EQ(shown["windows"].size(), 2u);
    const CJson& sheet = shown["windows"][0];
    EXPECT_EQ(sheet["name"].str(), "Sheet");
    EXPECT_EQ(sheet["nib"].str(), "Test");
    EXPECT_EQ(sheet["modality"].str(), "window");
    EXPECT_EQ(sheet["parent"].str(), "Panel");
    EXPECT_TRUE(sheet["visible"].boolean());
    const CJson& panel = shown["windows"][1];
    EXPECT_EQ(panel["parent"].type(), CJson::Type::Null);
    ASSERT_EQ(panel["controls"].size(), 6u);
    EXPECT_EQ(panel["controls"][2]["text"].str(), "Some \"quoted\"\ttext");
    EXPECT_EQ(panel["controls"][0]["kind"].str(), "CheckBox");
    EXPECT_EQ(panel["controls"][1]["command"].str(), "go  ");
    EXPECT_EQ(panel["controls"][5]["signature"].str(), "ab  ");
    // The image view was given no image, and its alpha reads 1.
    EXPECT_FALSE(panel["controls"][3]["image"].boolean());
    EXPECT_EQ(panel["controls"][3]["alpha"].number(), 1.0);

    std::string why;
    // The window-modal sheet is the front window and has no CHCK, so the line fails.
    EXPECT_FALSE(VTUIPlayScriptLine("press CHCK 0", &why)) << "the sheet is in front";
    // Pressed on the panel directly, not through the front window, so the check box holds 1 when
    // the panel closes.
    VTUIPressControl(m_w, ID("CHCK", 0));
    DisposeWindow(m_w);
    CJson closed = CJson::Parse(ReadFile(dump));
    ASSERT_EQ(closed["windows"].size(), 1u);
    // Disposing of the parent leaves the sheet open, with a null parent.
    EXPECT_EQ(closed["windows"][0]["parent"].type(), CJson::Type::Null) << "its parent went away";
    const CJson& last = closed["closed"][closed["closed"].size() - 1];
    EXPECT_EQ(last["name"].str(), "Panel");
    EXPECT_EQ(last["controls"][0]["value"].number(), 1) << "as it was when it closed";
    // A name starting with "dump.json." would be a temporary left from writing the dump; none may
    // remain.
    for (const auto& entry : std::filesystem::directory_iterator(m_tmp.path()))
        EXPECT_EQ(entry.path().filename().string().find("dump.json."), std::string::npos) << "no temporary file left";
}

TEST_F(CarbonUI, AnOutputThatCannotBeWrittenIsAFailure)
{
    WriteFile(m_tmp / "file", "");
    // The folder "missing" does not exist, so hiding the window, which rewrites the dump, fails
    // and records the failure.
    setenv("VANTREL_UI_DUMP", (m_tmp / "missing/dump.json").c_str(), 1);
    HideWindow(m_w);
    EXPECT_NE(VTUITakeFailure().find("VANTREL_UI_DUMP: cannot write"), std::string::npos);
    unsetenv("VANTREL_UI_DUMP");
    // "file" is a regular file, so no folder can be made under it for the pictures.
    setenv("VANTREL_UI_SNAPSHOT", (m_tmp / "file/pictures").c_str(), 1);
    ShowWindow(m_w);
    EXPECT_NE(VTUITakeFailure().find("VANTREL_UI_SNAPSHOT: cannot write"), std::string::npos);

    // A failure said before the loop runs ends it at once.
    unsetenv("VANTREL_UI_SNAPSHOT");
    setenv("VANTREL_UI_DUMP", (m_tmp / "missing/dump.json").c_str(), 1);
    // The failure is recorded here at HideWindow, before the loop starts; the loop finds it and
    // returns well inside its 30 s limit.
    HideWindow(m_w);
    setenv("VANTREL_UI_TIMEOUT", "30", 1);
    auto start = std::chrono::steady_clock::now();
    RunApplicationEventLoop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(VTUITakeFailure().find("VANTREL_UI_DUMP"), std::string::npos);
}

TEST_F(CarbonUI, PicturesAreWrittenUnderTheWindowsNameInAFolderMadeForThem)
{
    std::string folder = m_tmp / "pictures/new";
    setenv("VANTREL_UI_SNAPSHOT", folder.c_str(), 1);
    // A window name holding a parent-folder part and a space.
    WindowRef odd = MakeWindow(Nib(Window("../Odd name", "Odd", {})), "../Odd name");
    ASSERT_TRUE(odd);
    const char kPNG[] = "\x89PNG\r\n\x1a\n";
    // The panel was shown in SetUp, before the variable was set, so no picture exists yet.
    EXPECT_FALSE(std::filesystem::exists(folder + "/Panel.png")) << "written when the window shows";
    HideWindow(m_w);
    // Hiding and showing again writes Panel.png, making pictures/new along with its parent.
    ShowWindow(m_w);
    EXPECT_EQ(ReadFile(folder + "/Panel.png").substr(0, 8), std::string(kPNG, 8));
    // The name is changed to stay inside the folder: "../Odd name" is written as _.._Odd_name.png,
    // and nothing lands one level up.
    EXPECT_EQ(ReadFile(folder + "/_.._Odd_name.png").substr(0, 8), std::string(kPNG, 8));
    EXPECT_FALSE(std::filesystem::exists(m_tmp / "pictures/Odd_name.png"));
}

// Anything but a regular file of bounded size would hold the loop before its time limit starts, or
// never end; a folder is no empty script.
TEST_F(CarbonUI, OnlyARegularScriptFileOfBoundedSizeIsPlayed)
{
    std::filesystem::create_directory(m_tmp / "folder");
    // A named pipe, which a read would block on until something writes to it.
    ASSERT_EQ(mkfifo((m_tmp / "fifo").c_str(), 0600), 0);
    // 2^20 + 1 newlines, one byte over the 1048576-byte limit.
    WriteFile(m_tmp / "large", std::string((1 << 20) + 1, '\n'));
    const std::string notRegular = "it is not a regular file (a pipe, a device or a socket), which could hold the program";
    const struct
    {
        std::string path, reason;
    } cases[] = {
        {m_tmp / "folder", "it is a folder, not a script file"},
        {m_tmp / "fifo", notRegular},
        {"/dev/zero", notRegular},
        {m_tmp / "large", "it is larger than 1048576 bytes"},
    };
    setenv("VANTREL_UI_TIMEOUT", "20", 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        setenv("VANTREL_UI_SCRIPT", c.path.c_str(), 1);
        // Each file is refused before any line plays, so the window stays shown.
        RunApplicationEventLoop();
        EXPECT_EQ(VTUITakeFailure(), "VANTREL_UI_SCRIPT: cannot read \"" + c.path + "\": " + c.reason);
        EXPECT_TRUE(IsWindowVisible(m_w));
    }
    // A script of the largest size plays.
    WriteFile(m_tmp / "large", std::string((1 << 20) - 6, '\n') + "close\n");
    // (1 << 20) - 6 newlines plus the six bytes of "close\n" make exactly 1048576 bytes, the
    // largest size allowed, and its close ends the loop.
    setenv("VANTREL_UI_SCRIPT", (m_tmp / "large").c_str(), 1);
    RunApplicationEventLoop();
    EXPECT_EQ(GetWindowList(), nullptr);
}

// As other programs of the suite write their outputs: the link stays and the file it names is
// replaced, or made when it does not exist yet.
TEST_F(CarbonUI, ADumpThatIsASymbolicLinkIsWrittenThrough)
{
    namespace fs = std::filesystem;
    fs::create_directory(m_tmp / "real");
    WriteFile(m_tmp / "real/old.json", "old");
    // A relative link resolved against its own folder; chain links to that link, and dangling
    // names a file not made yet.
    fs::create_symlink("real/old.json", m_tmp / "relative.json");
    fs::create_symlink(m_tmp / "relative.json", m_tmp / "chain.json");
    fs::create_symlink(m_tmp / "real/new.json", m_tmp / "dangling.json");
    const struct
    {
        std::string link, file;
    } cases[] = {
        {m_tmp / "relative.json", m_tmp / "real/old.json"},
        {m_tmp / "chain.json", m_tmp / "real/old.json"},
        {m_tmp / "dangling.json", m_tmp / "real/new.json"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.link);
        // old.json gets "old" back before each case, so the check sees it replaced by JSON.
        if (c.link != m_tmp / "dangling.json")
            WriteFile(c.file, "old");
        setenv("VANTREL_UI_DUMP", c.link.c_str(), 1);
        HideWindow(m_w);
        // Hiding and showing rewrites the dump through the link.
        ShowWindow(m_w);
        EXPECT_TRUE(fs::is_symlink(c.link));
        EXPECT_TRUE(CJson::Parse(ReadFile(c.file)).ok()) << ReadFile(c.file);
    }
    // The link keeps its relative text.
    EXPECT_EQ(fs::read_symlink(m_tmp / "relative.json"), "real/old.json");

    // A loop of links names no file.
    fs::create_symlink(m_tmp / "loop-b", m_tmp / "loop-a");
    // loop-a and loop-b name each other, so the write fails with the system's ELOOP text, and the
    // link is left as it was.
    fs::create_symlink(m_tmp / "loop-a", m_tmp / "loop-b");
    setenv("VANTREL_UI_DUMP", (m_tmp / "loop-a").c_str(), 1);
    HideWindow(m_w);
    EXPECT_EQ(VTUITakeFailure(), "VANTREL_UI_DUMP: cannot write \"" + m_tmp / "loop-a" + "\": " + std::strerror(ELOOP));
    EXPECT_TRUE(fs::is_symlink(m_tmp / "loop-a"));
    EXPECT_EQ(fs::read_symlink(m_tmp / "loop-a"), m_tmp / "loop-b");
}

TEST_F(CarbonUI, AnOutputThatCannotBeWrittenIsSaidOnce)
{
    WriteFile(m_tmp / "file", "");
    const std::string folder = m_tmp / "file/pictures";
    setenv("VANTREL_UI_SNAPSHOT", folder.c_str(), 1);
    testing::internal::CaptureStderr();
    // Showing asks for Panel.png and disposing follows, yet the captured stderr holds the failure
    // only once.
    HideWindow(m_w);
    ShowWindow(m_w);
    DisposeWindow(m_w);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "VANTREL_UI_SNAPSHOT: cannot write \"" + folder + "/Panel.png\": cannot make the folder\n");
    // The failure is also kept to be taken; left in place, TearDown would report it.
    EXPECT_NE(VTUITakeFailure(), "");
}
