// The editor's Info and Help buttons in the staged bundle, clicked as a host passes clicks on: the
// helper application beside the bundle's executable is started detached, with an argument vector.
// A recording program stands in for the helper.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Base/vtbase.h"
#include "Platform/Carbon/MacWindows.h"
#include "Platform/Carbon/Processes.h"
#include "Platform/VSTGUI/VTGUIHost.h"
#include "Services/services_test_util.h"
#include "VST/PakCentral/GUIEdit.h"
#include "tools/vthost/AsDriver.h"

namespace
{

namespace fs = std::filesystem;
using vthost::CAsBundle;
using vthost::CAsInstance;

// A folder name that a shell would take apart, run or expand.
const char kOddFolder[] = "Tone 'x' $(touch PWNED) & \"y\"; `z` *";

// What the recording helper wrote about itself: each argument in order, each file descriptor it
// found open, its own process ID and its parent's. ReadRecord fills it.
struct CRecord
{
    std::vector<std::string> args;
    std::vector<int> fds;
    pid_t pid = 0;
    pid_t ppid = 0;
};

// Waits up to 20 seconds, polling every 20 ms, because the helper runs detached and writes its
// record after the click has returned; false if the file never appears. Each line is a key,
// whitespace, then the rest of the line as the value, so an argument holding spaces or quotes
// arrives whole. Unknown keys are skipped, and a number std::stoi cannot read throws.
bool ReadRecord(const fs::path& path, CRecord* pRecord)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(path))
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(path);
    std::string key, value;
    // The key is one word; getline after skipping whitespace keeps the whole remainder, so "arg
    // --helpid" and "arg 9" give two arguments and a quoted path stays one.
    while (in >> key && std::getline(in >> std::ws, value))
    {
        if (key == "arg")
            pRecord->args.push_back(value);
        else if (key == "fd")
            pRecord->fds.push_back(std::stoi(value));
        else if (key == "pid")
            pRecord->pid = std::stoi(value);
        else if (key == "ppid")
            pRecord->ppid = std::stoi(value);
    }
    return true;
}

// Children of this process that ended and were never reaped.
int Zombies()
{
    // Scans every /proc entry; entries without a readable stat line are skipped.
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc"))
    {
        std::ifstream stat(e.path() / "stat");
        std::string line;
        // The command name in stat sits in parentheses and may itself hold ')' or spaces, so only
        // the last ')' marks where the numbered fields begin.
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        // Two characters past the last ')', the parenthesis and a space, the state letter begins,
        // followed by the parent's ID.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state;
        int ppid;
        // Only entries whose parent is this process and whose state is 'Z' count.
        if (rest >> state >> ppid && ppid == getpid() && state == 'Z')
            ++n;
    }
    return n;
}

// Each test stages its own bundle copy with Stage, shows the editor with Show and may point the
// helper's record with Record. TearDown undoes them in reverse: the environment variable, then the
// view before the instance it belongs to, then the window, and the bundle last, since the instance
// was made from it.
class EditorLaunch : public ::testing::Test
{
protected:
    // The bundle copied into folder, with the recording helper inside it unless told otherwise.
    void Stage(const fs::path& folder, bool bHelper = true)
    {
        fs::create_directories(folder);
        m_bundle = folder / "TonevariumAudioSuite.dpm";
        // Each test stages into its own folder under m_roots, so the copy always goes to a fresh
        // place.
        fs::copy(VT_AS_PRODUCT_BUNDLE, m_bundle, fs::copy_options::recursive);
        m_app = m_bundle / "Contents/MacOS/VTInfoHelper.app";
        // Whatever helper the built bundle carries is removed, so only the recording program, or
        // nothing at all, is there to start.
        fs::remove_all(m_app);
        if (!bHelper)
            return;
        fs::create_directories(m_app / "Contents/MacOS");
        // The recording program becomes the helper's executable; the Info.plist beside it names
        // that executable and marks the folder an application.
        fs::copy_file(VT_HELPER_RECORDER, m_app / "Contents/MacOS/VTInfoHelper");
        std::ofstream(m_app / "Contents/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleExecutable</key><string>VTInfoHelper</string>"
               "<key>CFBundlePackageType</key><string>APPL</string></dict></plist>\n";
    }
    // The Swirl's editor in a window, as a host shows it.
    void Show()
    {
        std::string error;
        m_pBundle = CAsBundle::Open(m_bundle.string(), &error);
        ASSERT_TRUE(m_pBundle) << error;
        // The bundle must be entered before FindType, which answers from the group the entry
        // builds.
        ASSERT_EQ(m_pBundle->Enter(), 0);
        const CEffectType* pType = m_pBundle->FindType(VTFourCC("vtsw"));
        ASSERT_TRUE(pType);
        m_pInstance = CAsInstance::Create(m_pBundle, *pType, &error);
        ASSERT_TRUE(m_pInstance) << error;
        // 44100 Hz and two channels; these tests never render, they only need a prepared instance
        // with a view.
        ASSERT_EQ(m_pInstance->Prepare(44100, 2), 0);
        Rect r;
        m_pInstance->Process().HostGetViewRect(&r);
        // HelpH and InfoH measure from this width.
        m_width = r.right - r.left;
        m_pView = m_pInstance->Process().HostCreateView();
        ASSERT_TRUE(m_pView);
        // The window is 80 pixels taller than the editor, matching the 80 that Press adds to v and
        // the origin it passes to HostMouseDown.
        const Rect bounds = {0, 0, static_cast<int16_t>(80 + r.bottom), r.right};
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &bounds, &m_window), noErr);
        ASSERT_EQ(m_pInstance->Process().HostSetViewPort(GetWindowPort(m_window)), kASNoErr);
    }
    // Where the helper started next writes what it was given.
    fs::path Record()
    {
        const fs::path record = fs::path(m_roots.tmp().path()) / "record";
        // The launched helper inherits this variable, so it must be set before the click;
        // overwrite 1 replaces whatever an earlier call left.
        setenv("VT_HELPER_RECORD", record.c_str(), 1);
        return record;
    }
    void TearDown() override
    {
        // Unset so no later test's helper writes into this test's folder.
        unsetenv("VT_HELPER_RECORD");
        if (m_pInstance)
        {
            m_pInstance->Process().HostCloseView();
            m_pInstance.reset();
        }
        if (m_window)
            DisposeWindow(m_window);
        m_pBundle.reset();
    }
    // Presses and releases a button at a point of the editor's frame; what the bundle printed.
    std::string Press(int32_t h, int32_t v)
    {
        // The bundle's exported VTGUISetMouseTrack scripts the samples its editor reads while
        // tracking the mouse: a press at (h, v), then a release at the same point, so one
        // HostMouseDown is a whole click without a real mouse. Stdout is captured because the host
        // reports each launch there.
        auto setTrack = reinterpret_cast<void (*)(const VTGUIMouseSample*, int32_t)>(m_pBundle->Function("VTGUISetMouseTrack"));
        EXPECT_TRUE(setTrack);
        const VTGUIMouseSample track[] = {{h, v, kLButtonState}, {h, v, 0}};
        setTrack(track, 2);
        testing::internal::CaptureStdout();
        // EventRecord's where is a Point of (v, h); the editor sits 80 pixels down the window, so
        // window v is editor v plus 80, and Point{80, 0} gives the view that offset.
        m_pView->HostMouseDown(EventRecord{mouseDown, 0, 0, Point{static_cast<int16_t>(v + 80), static_cast<int16_t>(h)}, 0},
                               Point{80, 0});
        return testing::internal::GetCapturedStdout();
    }
    // The bundle's own editor of the shown instance.
    CGUIEditor* Editor()
    {
        auto* e = static_cast<AEffect*>(m_pInstance->Process().QueryPlugInInterface(VTFourCC("VST2")));
        // The editor is reached through the VST2 record the process lends; null when it lends
        // none.
        return e ? static_cast<CGUIEditor*>(AudioEffect::fromAeffect(e)->getEditor()) : nullptr;
    }
    // A folder in which the helper's path, with its NUL, takes total bytes.
    fs::path FolderForHelperPath(size_t total) const
    {
        fs::path folder = fs::canonical(m_roots.tmp().path());
        // The fixed part after the folder: the bundle's subpath down to MacOS (40 bytes), the
        // helper folder's name with its slash (17) and the NUL, 58 bytes in all.
        const size_t tail =
            std::string("/TonevariumAudioSuite.dpm/Contents/MacOS").size() + std::string("/VTInfoHelper.app").size() + 1;
        // Adds 200-byte components while one more still fits, so no single name in the path grows
        // long.
        while (folder.string().size() + 1 + 200 < total - tail)
            folder /= std::string(200, 'd');
        // The last component takes exactly what remains, the 1 being its slash. For 1024 from a
        // 20-byte temporary folder: the target is 1024 - 58 = 966; d-parts bring the length to
        // 221, 422, 623 and 824 (824 + 201 is not below 966), and 966 - 824 - 1 = 141 e's make
        // 966.
        folder /= std::string(total - tail - folder.string().size() - 1, 'e');
        EXPECT_EQ(folder.string().size() + tail, total);
        return folder;
    }
    // Help is pressed 46 pixels left of the editor's right edge, Info 71; callers press both at v
    // = 6.
    int32_t HelpH() const { return m_width - 56 + 10; }
    int32_t InfoH() const { return m_width - 81 + 10; }

    // The first mouse sample holds the button down; the second, with state 0, releases it.
    static constexpr int32_t kLButtonState = 1;
    vttest::CPreferenceRoots m_roots;
    fs::path m_bundle, m_app;
    std::shared_ptr<CAsBundle> m_pBundle;
    std::unique_ptr<CAsInstance> m_pInstance;
    CCustomView* m_pView = nullptr;
    WindowRef m_window = nullptr;
    int32_t m_width = 0;
};

TEST_F(EditorLaunch, HelpAndInfoStartTheHelperDetachedWithTheirArguments)
{
    // The odd name puts quotes, command substitution, a background operator, a separator and a
    // glob into the bundle's path; a helper started through a shell would split it or create
    // PWNED.
    const fs::path folder = fs::path(m_roots.tmp().path()) / kOddFolder;
    Stage(folder);
    Show();
    const fs::path record = fs::path(m_roots.tmp().path()) / "record";
    setenv("VT_HELPER_RECORD", record.c_str(), 1);
    // The host prints the helper's canonical path, so the expectation resolves the temporary
    // folder the same way.
    const std::string app = fs::canonical(m_app).string();

    const struct
    {
        const char* button;
        std::vector<std::string> args;
    } cases[] = {{"Help", {"--help", "--helpid", "9"}}, {"Info", {"--info", "--showknoboption"}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.button);
        // Removed first so ReadRecord waits for this button's launch, not the one before it.
        fs::remove(record);
        const std::string out = Press(std::string(c.button) == "Help" ? HelpH() : InfoH(), 6);
        EXPECT_EQ(out, "ASHost: launch helper " + app + "\nASHost: launched err=0\n");
        CRecord r;
        ASSERT_TRUE(ReadRecord(record, &r));
        // argv[0] is the executable inside the helper app, followed by exactly the button's own
        // arguments.
        std::vector<std::string> argv = {app + "/Contents/MacOS/VTInfoHelper"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(r.args, argv) << "one argument each, nothing split or expanded";
        // Only the standard descriptors reach the helper; any descriptor the host had open would
        // be listed here.
        EXPECT_EQ(r.fds, (std::vector<int>{0, 1, 2})) << "no descriptor of the host";
        // The helper's parent is not the host, so the host neither waits for it nor keeps it as a
        // child.
        EXPECT_NE(r.ppid, getpid()) << "detached from the host";
        // {9, 9} only shows whether GetFrontProcess wrote anything; the low half of the front
        // process's serial number must be the helper's process ID.
        ProcessSerialNumber front = {9, 9};
        GetFrontProcess(&front);
        EXPECT_EQ(front.lowLongOfPSN, static_cast<UInt32>(r.pid)) << "the helper is brought to the front";
    }
    // Checked both in the temporary folder and in the current directory, where a shell's touch
    // could have landed.
    EXPECT_FALSE(fs::exists(fs::path(m_roots.tmp().path()) / "PWNED"));
    EXPECT_FALSE(fs::exists("PWNED"));
    // A detached start leaves no child of this process to reap.
    EXPECT_EQ(Zombies(), 0);
    unsetenv("VT_HELPER_RECORD");
}

// A press of Info or Help starts nothing; its release starts the helper once.
TEST_F(EditorLaunch, InfoAndHelpStartTheHelperOnReleaseNotOnPress)
{
    Stage(fs::path(m_roots.tmp().path()) / "release");
    Show();
    const fs::path record = Record();
    const std::string app = fs::canonical(m_app).string();
    CGUIEditor* pEditor = Editor();
    ASSERT_TRUE(pEditor && pEditor->getFrame());
    for (int32_t view : {1, 2})  // Help, Info
    {
        auto* pButton = static_cast<CControl*>(pEditor->getFrame()->getView(view));
        SCOPED_TRACE(pButton->getTag());
        fs::remove(record);
        // The press sets value 1 and reports it to the editor; nothing may start yet.
        pButton->setValue(1.0f);
        testing::internal::CaptureStdout();
        pEditor->valueChanged(nullptr, pButton);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "pressed";
        // The release, value 0 through the same valueChanged, is the call that starts the helper,
        // once.
        pButton->setValue(0.0f);
        testing::internal::CaptureStdout();
        pEditor->valueChanged(nullptr, pButton);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "ASHost: launch helper " + app + "\nASHost: launched err=0\n")
            << "released";
        CRecord r;
        EXPECT_TRUE(ReadRecord(record, &r));
    }
}

// A helper that is there but cannot be started: the error is told and the front process stays.
TEST_F(EditorLaunch, AFailedLaunchBringsNothingToTheFront)
{
    Stage(fs::path(m_roots.tmp().path()) / "unstartable");
    Show();
    const fs::path record = Record();
    // A first launch that starts shows the helper is present and runnable, so the later failure
    // comes from the permission change alone.
    ASSERT_NE(Press(HelpH(), 6).find("err=0\n"), std::string::npos) << "a first launch that starts";
    CRecord r;
    ASSERT_TRUE(ReadRecord(record, &r));
    const ProcessSerialNumber mine = {0, kCurrentProcess};
    // This process is made the front one, so a failed launch that still raised the first helper
    // would be seen.
    ASSERT_EQ(SetFrontProcess(&mine), noErr);
    // Execute permission goes for everyone: the helper still exists but cannot run.
    fs::permissions(m_app / "Contents/MacOS/VTInfoHelper",
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::remove);
    const std::string out = Press(HelpH(), 6);
    EXPECT_NE(out.find("ASHost: launched err="), std::string::npos) << out;
    EXPECT_EQ(out.find("err=0\n"), std::string::npos) << out;
    ProcessSerialNumber front = {9, 9};
    GetFrontProcess(&front);
    EXPECT_EQ(front.highLongOfPSN, mine.highLongOfPSN);
    EXPECT_EQ(front.lowLongOfPSN, mine.lowLongOfPSN) << "not the helper of the first launch";
}

TEST_F(EditorLaunch, WithoutTheHelperAClickOnlyTellsTheErrorAndLeavesTheFrontProcess)
{
    // Staged without any helper app.
    Stage(fs::path(m_roots.tmp().path()) / "plain", false);
    Show();
    ProcessSerialNumber before = {0, 0}, after = {0, 0};
    GetFrontProcess(&before);
    const std::string out = Press(HelpH(), 6);
    // canonical of the bundle, not of m_app: the helper app does not exist, and canonical needs a
    // path that does.
    const std::string app = (fs::canonical(m_bundle) / "Contents/MacOS/VTInfoHelper.app").string();
    // rfind at position 0 can only match at the start, so the output must begin with both lines up
    // to the error number.
    EXPECT_EQ(out.rfind("ASHost: launch helper " + app + "\nASHost: launched err=", 0), 0u) << out;
    EXPECT_EQ(out.find("err=0\n"), std::string::npos);
    GetFrontProcess(&after);
    EXPECT_EQ(after.lowLongOfPSN, before.lowLongOfPSN);
    EXPECT_EQ(after.highLongOfPSN, before.highLongOfPSN);
}

TEST_F(EditorLaunch, AHelpersPathOfExactlyTheBuffersSizeLaunches)
{
    const fs::path folder = FolderForHelperPath(1024);
    // Stops before staging if FolderForHelperPath could not reach the exact length.
    ASSERT_FALSE(HasFailure());
    Stage(folder);
    Show();
    const fs::path record = Record();
    // folder is already canonical, so the printed path is compared as built.
    const std::string app = (folder / "TonevariumAudioSuite.dpm/Contents/MacOS/VTInfoHelper.app").string();
    // 1024 bytes with the NUL, the whole buffer, still launches.
    EXPECT_EQ(Press(HelpH(), 6), "ASHost: launch helper " + app + "\nASHost: launched err=0\n");
    CRecord r;
    EXPECT_TRUE(ReadRecord(record, &r));
}

TEST_F(EditorLaunch, AFolderTooLongForTheHelpersPathLaunchesNothing)
{
    // <folder>/TonevariumAudioSuite.dpm/Contents/MacOS and "/VTInfoHelper.app" with its NUL make 1025.
    const fs::path folder = FolderForHelperPath(1025);
    ASSERT_FALSE(HasFailure());
    Stage(folder);
    Show();
    const fs::path record = fs::path(m_roots.tmp().path()) / "record";
    setenv("VT_HELPER_RECORD", record.c_str(), 1);
    // One byte more: nothing is printed, not even the launch line.
    EXPECT_EQ(Press(HelpH(), 6), "");
    // Gives a helper that had started time to write its record, so the file's absence means none
    // was started.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(record));
    unsetenv("VT_HELPER_RECORD");
}

}
