// The Info application and the help launchers, run from their staged bundles as a user starts them,
// driven and seen through the window system's script and dump.
#include "launcher_test_util.h"

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <functional>
#include <memory>

using vttest::CJson;
using vttest::CRun;

namespace
{
namespace fs = std::filesystem;

// The staged Info application bundle under VT_APPS; the executable path is relative to the bundle,
// so every run joins the two with "/" to start it as a user would from inside the bundle.
const std::string kInfoApp = std::string(VT_APPS) + "/Audio Tonevarium.app";
const std::string kInfoExe = "Contents/MacOS/Audio Tonevarium";

using Launchers = vttest::CLauncherTest;
}  // namespace

// A full OK round trip: the knob option is switched on, OK is pressed, and the stored option, the
// dump and the output are all checked afterwards.
TEST_F(Launchers, TheInfoApplicationShowsTheWindowAndOKStoresTheOption)
{
    // The script runs in order: it presses the knob checkbox, then CLOS 0, which the application's
    // own usage text says presses OK and so closes the window.
    Script("press KNOB 0\npress CLOS 0\n");
    CRun run = Run(kInfoApp + "/" + kInfoExe);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    // The option is stored only when OK is pressed, so "yes" here shows that the press of KNOB 0
    // reached the preferences through OK.
    EXPECT_EQ(StoredKnobs(), "yes");
    // The dump is read after the process has exited, so the window appears under "closed" with its
    // controls' last values rather than under "windows".
    CJson dump = CJson::Parse(vttest::ReadFile(Dump()));
    ASSERT_TRUE(dump.ok());
    EXPECT_EQ(dump["windows"].size(), 0u);
    ASSERT_EQ(dump["closed"].size(), 1u);
    const CJson& window = dump["closed"][0];
    EXPECT_EQ(window["nib"].str(), "Info");
    EXPECT_EQ(window["title"].str(), "Vantrel Audio Tonevarium for Mac");
    EXPECT_EQ(dump["menubar"]["name"].str(), "MenuBar");
    const CJson* knob = ControlOf(window, "KNOB", 0);
    ASSERT_TRUE(knob);
    // The knob reads 1 because the pressed state stays in the closed window's record.
    EXPECT_EQ((*knob)["value"].number(), 1);
    // A run that ends through OK writes nothing to standard output; the failure tests below rely
    // on messages going there.
    EXPECT_EQ(run.out, "");
}

// A copy of the application, put anywhere, runs on the window system it carries, once for the program
// and the services bundle it loads (the loader's own record names what it mapped).
TEST_F(Launchers, ACopyOfTheInfoApplicationRunsOnTheWindowSystemItCarries)
{
    // The copy lives outside the build tree, so a library found there could only come from inside
    // the copied bundle.
    std::string app = Copy(kInfoApp, "moved");
    Script("press CLOS 0\n");
    // The glibc loader, with LD_DEBUG=files, writes its record to LD_DEBUG_OUTPUT with ".pid"
    // appended, one file per process, so the record is gathered below from every file that starts
    // with "loader.".
    std::string trace = m_roots.tmp() / "loader";
    setenv("LD_DEBUG", "files", 1);
    setenv("LD_DEBUG_OUTPUT", trace.c_str(), 1);
    CRun run = Run(app + "/" + kInfoExe);
    // The variables are cleared straight after the run so that no later run in this test process
    // is traced.
    unsetenv("LD_DEBUG");
    unsetenv("LD_DEBUG_OUTPUT");
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    std::string loaded;
    for (const auto& entry : fs::directory_iterator(m_roots.tmp().path()))
        if (entry.path().filename().string().rfind("loader.", 0) == 0)
            loaded += vttest::ReadFile(entry.path());
    std::vector<std::string> windowSystems;
    // Each "calling init: " line names one shared object whose initialisers the loader ran; 14 is
    // the length of that marker, so the path starts right after it and ends at the line break.
    for (size_t at = loaded.find("calling init: "); at != std::string::npos; at = loaded.find("calling init: ", at + 1))
    {
        size_t from = at + 14, to = loaded.find('\n', from);
        std::string path = loaded.substr(from, to - from);
        if (path.find("libVTCarbon.so") != std::string::npos)
            windowSystems.push_back(path);
    }
    // Exactly one entry across all processes shows that the program and the services bundle it
    // loads share one copy of the window system, not two.
    ASSERT_EQ(windowSystems.size(), 1u) << loaded;
    // weakly_canonical resolves ".." and symbolic links on both sides, so the loader's spelling of
    // the path compares equal to the copy's Frameworks folder.
    EXPECT_EQ(fs::weakly_canonical(windowSystems[0]), fs::weakly_canonical(app + "/Contents/Frameworks/libVTCarbon.so"));
}

// The script only sets the knob and never closes the window, so the time limit is the only thing
// that can end the run.
TEST_F(Launchers, AWindowNobodyClosesEndsAtTheTimeLimitWithStatus1)
{
    // Also the services' window disposed of at exit, after the loop has gone.
    Script("set KNOB 0 1\n");
    // The limit is given in seconds as text; 0.3 keeps the test short and is echoed back in the
    // message checked below.
    setenv("VANTREL_UI_TIMEOUT", "0.3", 1);
    CRun run = Run(kInfoApp + "/" + kInfoExe);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("the time limit of 0.3 s ran out with 1 window(s) open"), std::string::npos) << run.err;
    // The knob was set, but OK was never pressed, so nothing may be stored.
    EXPECT_EQ(StoredKnobs(), "") << "nobody confirmed";
}

// Nobody sees the window without a screen: started without a script, the application says how it is
// driven and seen; with one, it says nothing of it.
TEST_F(Launchers, WithoutAScriptTheInfoApplicationSaysHowItsWindowIsDrivenAndSeen)
{
    // No Script call is made before the first run, so the application starts without a script and
    // must print its usage text on standard error.
    setenv("VANTREL_UI_TIMEOUT", "0.3", 1);
    CRun run = Run(kInfoApp + "/" + kInfoExe);
    EXPECT_EQ(run.code, 1) << "the time limit ends it";
    EXPECT_EQ(run.out, "");
    // Each fragment is looked for on its own, so the usage text may change around them; a missing
    // fragment is reported together with the whole of standard error.
    for (const char* psz : {"Audio Tonevarium: there is no screen here: the Info window is driven and seen through",
                            "\n  VANTREL_UI_SCRIPT ", "(\"press CLOS 0\" presses OK)", "\n  VANTREL_UI_DUMP ",
                            "\n  VANTREL_UI_SNAPSHOT ", "\n  VANTREL_UI_TIMEOUT ", "the time limit of 0.3 s ran out"})
        EXPECT_NE(run.err.find(psz), std::string::npos) << psz << "\n" << run.err;
    // The usage text must come before the time-limit message, which shows it is printed as the
    // application starts, not when it gives up.
    EXPECT_LT(run.err.find("VANTREL_UI_SCRIPT"), run.err.find("the time limit")) << "said as it starts";

    // With a script that closes the window, the same application must be silent on standard error
    // and exit 0.
    Script("press CLOS 1\n");
    run = Run(kInfoApp + "/" + kInfoExe);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
}

// The cases change one copy in turn and never undo anything. Each expected message therefore comes
// from a step the application reaches before earlier damage matters: the nib is opened before the
// menu bar is set, and the menu bar is set before the services are loaded.
TEST_F(Launchers, TheInfoApplicationFailsWithStatus1WhenItsPartsAreMissing)
{
    std::string app = Copy(kInfoApp, "a");
    std::string services = app + "/Contents/MacOS/AudioTonevariumServices.bundle";
    struct Case
    {
        const char* what;
        std::function<void()> change;
        const char* message;
    };
    const Case cases[] = {
        {"a services bundle without the export",
         [&] {
             // The services module is replaced in place by a build that lacks the export, so the
             // bundle itself is still found.
             fs::copy_file(VT_MODULE_WITHOUT_SERVICES, services + "/Contents/MacOS/AudioTonevariumServices.so",
                           fs::copy_options::overwrite_existing);
         },
         "VTInfoHelper: export not found\n"},
        {"no services bundle", [&] { fs::remove_all(services); }, "VTInfoHelper: can't open containing bundle\n"},
        {"no menu bar", [&] { vttest::WriteFile(app + "/Contents/Resources/main.nib", "<plist version=\"1.0\"><dict/></plist>"); },
         "Audio Tonevarium: the menu bar \"MenuBar\" could not be set (status -10962)\n"},
        {"no nib", [&] { fs::remove(app + "/Contents/Resources/main.nib"); },
         "Audio Tonevarium: the nib \"main\" could not be opened (status -10960)\n"},
    };
    // SCOPED_TRACE names the case, because the same checks run for every change.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.change();
        CRun run = Run(app + "/" + kInfoExe);
        EXPECT_EQ(run.code, 1);
        // Launch failures are reported on standard output, and exactly the one line is expected.
        EXPECT_EQ(run.out, c.message);
    }
}

TEST_F(Launchers, EachLauncherOpensItsStartPageAndEnds)
{
    // The expected pages are file URLs into the services bundle's Resources; FileURLText escapes
    // the path, as the "%20" in the family case shows.
    const std::string tonevarium = vttest::FileURLText(kInfoApp) + "/Contents/MacOS/AudioTonevariumServices.bundle/Contents/Resources/";
    struct Case
    {
        std::string launcher;
        std::string page;
    };
    // Each launcher finds its start page by itself; the family launcher's page comes from the
    // family's map, not from a fixed name.
    const Case cases[] = {
        {std::string(VT_APPS) + "/TonevariumAUHelp.app/Contents/MacOS/TonevariumAUHelp",
         tonevarium + "Tonevarium/AudioUnits/index.html"},
        {std::string(VT_APPS) + "/TonevariumVSTHelp.app/Contents/MacOS/TonevariumVSTHelp", tonevarium + "Tonevarium/VST/index.html"},
        // The family's map names another page for the launchers' ID.
        {std::string(VT_FAMILY) + "/KernavelleAUHelp.app/Contents/MacOS/KernavelleAUHelp",
         vttest::FileURLText(VT_FAMILY) +
             "/Audio%20Kernavelle.app/Contents/MacOS/AudioKernavelleServices.bundle/Contents/Resources/Kernavelle/"
             "AudioUnits/welcome.html"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.launcher);
        // The opener's record is removed before each run, so Arguments reflects only this
        // launcher's call.
        fs::remove(m_opener.record());
        CRun run = Run(c.launcher);
        EXPECT_EQ(run.code, 0) << run.out;
        // The opener must be called exactly once, with the page URL as its only argument.
        EXPECT_EQ(m_opener.Arguments(), std::vector<std::string>{c.page});
    }
}

// Each launcher bundle is copied alone into its own folder, so its application cannot be found
// beside it unless the case puts something there.
TEST_F(Launchers, ALauncherAwayFromItsApplicationOrWithoutPagesFailsWithStatus1)
{
    struct Case
    {
        const char* what;
        std::string app;  // the launcher's bundle, copied alone into a folder of the test
        std::function<void(const std::string& folder)> beside;
        const char* message;
    };
    const Case cases[] = {
        {"moved away", std::string(VT_APPS) + "/TonevariumVSTHelp.app", [](const std::string&) {},
         "Couldn't find help bundle\n"},
        {"the family missing", std::string(VT_FAMILY) + "/KernavelleAUHelp.app", [](const std::string&) {},
         "Couldn't find help bundle\n"},
        {"a help folder without pages", std::string(VT_FAMILY) + "/KernavelleAUHelp.app",
         [](const std::string& folder) {
             fs::create_directories(folder +
                                    "/Audio Kernavelle.app/Contents/MacOS/AudioKernavelleServices.bundle/Contents/"
                                    "Resources/Kernavelle/AudioUnits");
         },
         "KernavelleAUHelp: no help page could be opened from Kernavelle/AudioUnits\n"},
    };
    // n gives each case a fresh folder, so a copy or help folder from an earlier case cannot be
    // found by a later one.
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string folder = m_roots.tmp() / ("away" + std::to_string(n++));
        // The copy's name comes from the folder's last path element, so the bundle sits inside the
        // case's own folder.
        std::string app = Copy(c.app, fs::path(folder).filename().string());
        // Only the third case builds something beside the launcher: the family's help folder in
        // its usual place inside the services bundle, but with no pages.
        c.beside(folder);
        // A bundle's executable is named after the bundle's stem, so "KernavelleAUHelp.app" runs
        // "Contents/MacOS/KernavelleAUHelp".
        std::string exe = app + "/Contents/MacOS/" + fs::path(app).stem().string();
        CRun run = Run(exe);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, c.message);
        // When a launcher fails for a missing bundle or missing pages, the help viewer must never
        // have been started.
        EXPECT_FALSE(m_opener.Ran());
    }
}

// A help viewer that cannot be started, or that ends at once with a failure or by a signal, showed no
// page: a launcher exits 1 saying so, and the Info window's Help and logo say so on standard error,
// naming the program.
TEST_F(Launchers, WhenTheHelpViewerTakesNoPageALauncherAndTheInfoWindowSayWhyAndNameIt)
{
    // The viewers cover a missing path, a name that no search finds, a script whose interpreter is
    // missing, a program that exits with status 3 and one that kills itself with signal 9.
    const std::string launcher = std::string(VT_APPS) + "/TonevariumVSTHelp.app/Contents/MacOS/TonevariumVSTHelp";
    const std::pair<std::string, std::string> cases[] = {
        {m_roots.tmp() / "absent", "could not be started"},
        {"vt-no-such-viewer", "could not be started"},
        {vttest::WriteProgram(m_roots.tmp() / "unstartable", "#!/nonexistent/interpreter\n"), "could not be started"},
        {vttest::WriteProgram(m_roots.tmp() / "exits-3", "#!/bin/sh\nexit 3\n"), "ended at once with status 3"},
        {vttest::WriteProgram(m_roots.tmp() / "killed", "#!/bin/sh\nkill -KILL $$\n"),
         "was ended at once by signal 9 (Killed)"},
    };
    for (const auto& [viewer, ended] : cases)
    {
        SCOPED_TRACE(viewer);
        // VANTREL_OPENER picks the viewer program for both the launcher and the Info window, and
        // it stays set for both runs of the case.
        setenv("VANTREL_OPENER", viewer.c_str(), 1);
        CRun run = Run(launcher);
        EXPECT_EQ(run.code, 1);
        // The launcher quotes the viewer as given and adds the same wording about how it ended
        // that the Info window uses.
        EXPECT_EQ(run.out, "TonevariumVSTHelp: the help viewer \"" + viewer + "\" " + ended + "\n");

        // Help and the logo both go through the viewer; CLOS 1 then ends the window, and the run
        // still exits 0, so a viewer failure shows up only as messages.
        Script("press HELP 0\npress LOGO 0\npress CLOS 1\n");
        run = Run(kInfoApp + "/" + kInfoExe);
        EXPECT_EQ(run.code, 0) << run.err;
        // Help names the viewer; the logo names the site it wanted to show, then the opener and
        // how it ended, in the order the buttons were pressed.
        EXPECT_EQ(run.err, "Info window: the help viewer \"" + viewer + "\" " + ended + "\n" +
                               "Info window: the site \"https://www.vantrel.com/\" is not shown: the opener \"" + viewer +
                               "\" " + ended + "\n");
    }
}

namespace
{
// The host name is part of every ByHost preference file name in the tests below.
std::string HostName()
{
    // The buffer is zeroed and one byte is held back, so the name stays terminated even if
    // gethostname truncates it.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

// A knob option of this value and, without one byte of indentation, as many other keys of long values
// as make the file hold nearly size bytes.
std::string KnobsFile(const std::string& value, size_t size = 0)
{
    // The knob key comes first, so padding never hides it from a reader.
    std::string text = "<plist><dict><key>Knobs Drag Vertical</key><string>" + value + "</string>";
    // Each pad entry adds about 1030 bytes, and padding stops once the text is within 1100 bytes
    // of size. With 1048476 the file ends below that size, under the 1 MiB read limit, so it is
    // still read; with 0 the loop adds nothing.
    for (int n = 0; text.size() + 1100 < size; ++n)
        text += "<key>k" + std::to_string(n) + "</key><string>" + std::string(1000, 'v') + "</string>";
    return text + "</dict></plist>";
}
}  // namespace

// A user who may not write the all-users folder, where a file holds "no" (as where root stored the
// option once), turns the knob option on and presses OK. A change that does not take effect says where
// it went and that the all-users file decides, or that it went nowhere and why; the next window shows
// what every reader reads.
TEST_F(Launchers, OKSaysWhereAKnobOptionThatDoesNotTakeEffectWent)
{
    // Permission checks only mean something if a read-only folder really refuses this process's
    // writes; the probe tests that first.
    if (!vttest::FolderModesHold(m_roots.tmp() / "probe"))
        GTEST_SKIP() << "this process cannot be made to heed folder modes";
    const std::string anyFolder = m_roots.AnyUser() + "/ByHost", userFolder = m_roots.User() + "/ByHost";
    // The all-users and per-user files share one name under their own ByHost folders; only the
    // root differs.
    const std::string any = anyFolder + "/com.vantrel.common." + HostName() + ".plist";
    const std::string user = userFolder + "/com.vantrel.common." + HostName() + ".plist";
    // The Info window's report starts with this text in the first and second cases; the sentence
    // ends differently in each case.
    const std::string change = "Info window: the change of \"Knobs Drag Vertical\" to \"yes\" is stored ";
    // In the second case this reason appears twice: once in the library's own report and once in
    // the Info window's.
    const std::string tooLarge = "with it the file would be larger than 1048576 bytes and no longer be read";
    struct Case
    {
        const char* what;
        std::string anyFile;
        bool bAnyWritable;
        bool bUserWritable;
        std::string said;
    };
    // Each case says in full what a single OK writes on standard error, line by line, for the
    // folder modes given.
    const Case cases[] = {
        {"the all-users folder may not be written", KnobsFile("no"), false, true,
         change + "for this user only, in \"" + user + "\"; the all-users file \"" + any +
             "\" holds \"no\" and decides, and it cannot take the change (Permission denied)\n"},
        {"the all-users file would grow past the limit", KnobsFile("no", 1048576 - 100), true, true,
         "CoreFoundation stand-in: the change of \"Knobs Drag Vertical\" is not stored in \"" + any + "\": " + tooLarge +
             "\nCoreFoundation stand-in: the change of \"Knobs Drag Vertical\" is stored in \"" + user + "\"\n" + change +
             "for this user only, in \"" + user + "\"; the all-users file \"" + any +
             "\" holds \"no\" and decides, and it cannot take the change (" + tooLarge + ")\n"},
        {"neither folder may be written", KnobsFile("no"), false, false,
         change + "nowhere: not in \"" + any + "\" (Permission denied), nor in \"" + user + "\" (Permission denied)\n"},
    };
    m_bHeedFolderModes = true;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both roots are removed, so each case starts with only the all-users file it writes and
        // an empty user folder.
        fs::remove_all(m_roots.AnyUser());
        fs::remove_all(m_roots.User());
        vttest::WriteFile(any, c.anyFile);
        fs::create_directories(userFolder);
        // Mode 0555 removes write permission from the folder, so no file in it can be created or
        // replaced.
        chmod(anyFolder.c_str(), c.bAnyWritable ? 0755 : 0555);
        chmod(userFolder.c_str(), c.bUserWritable ? 0755 : 0555);
        Script("press KNOB 0\npress CLOS 0\n");
        CRun run = Run(kInfoApp + "/" + kInfoExe);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, c.said);
        // The second run only opens and closes the window, to see what the next reader reads.
        Script("press CLOS 1\n");
        CRun next = Run(kInfoApp + "/" + kInfoExe);
        // The modes are restored straight after the second run, before any ASSERT can return
        // early, so the next case's remove_all can still empty the folders.
        chmod(anyFolder.c_str(), 0755);
        chmod(userFolder.c_str(), 0755);
        EXPECT_EQ(next.code, 0) << next.err;
        CJson dump = CJson::Parse(vttest::ReadFile(Dump()));
        ASSERT_EQ(dump["closed"].size(), 1u);
        const CJson* knob = ControlOf(dump["closed"][0], "KNOB", 0);
        ASSERT_TRUE(knob);
        // In every case the all-users "no" decides, whether or not the change was written for the
        // user.
        EXPECT_EQ((*knob)["value"].number(), 0) << "every reader reads \"no\"";
        // The all-users file is byte for byte unchanged, even in the second case, where its folder
        // could be written.
        EXPECT_EQ(vttest::ReadFile(any), c.anyFile);
        // A per-user file exists exactly when the user folder could be written.
        EXPECT_EQ(fs::exists(user), c.bUserWritable);
        if (c.bUserWritable)
        {
            EXPECT_NE(vttest::ReadFile(user).find("<string>yes</string>"), std::string::npos);
        }
    }
}

// The read limit is 1 MiB: the Info window shows the option of an all-users file of exactly that, and
// of a file of a byte more shows none, saying that it is not read.
TEST_F(Launchers, TheInfoWindowReadsAPreferenceFileOfExactly1MiBAndNotOneOfAByteMore)
{
    // Only the all-users file is written here, so its knob value alone decides what the window
    // shows.
    const std::string any = m_roots.AnyUser() + "/ByHost/com.vantrel.common." + HostName() + ".plist";
    const std::string head = "<plist><dict><key>Knobs Drag Vertical</key><string>yes</string>", tail = "</dict></plist>";
    struct Case
    {
        size_t size;
        int value;
        std::string said;
    };
    const Case cases[] = {
        {1048576, 1, ""},
        {1048577, 0,
         "CoreFoundation stand-in: the preference file \"" + any +
             "\" is not read: it is larger than 1048576 bytes; it counts as holding no preferences and is left as it is\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        // Spaces pad the text between head and tail to exactly c.size bytes: 1048576 is read and
        // shows the knob on, while 1048577 is ignored and the knob shows 0.
        vttest::WriteFile(any, head + std::string(c.size - head.size() - tail.size(), ' ') + tail);
        // The size is checked before the run, so a failure means the reader is wrong, not the
        // file.
        ASSERT_EQ(fs::file_size(any), c.size);
        Script("press CLOS 1\n");
        CRun run = Run(kInfoApp + "/" + kInfoExe);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, c.said);
        CJson dump = CJson::Parse(vttest::ReadFile(Dump()));
        ASSERT_EQ(dump["closed"].size(), 1u);
        const CJson* knob = ControlOf(dump["closed"][0], "KNOB", 0);
        ASSERT_TRUE(knob);
        EXPECT_EQ((*knob)["value"].number(), c.value);
    }
}

// The viewer name holds a line break and an escape sequence.
TEST_F(Launchers, ALauncherPrintsAHelpViewersNameEscaped)
{
    const std::string launcher = std::string(VT_APPS) + "/TonevariumVSTHelp.app/Contents/MacOS/TonevariumVSTHelp";
    setenv("VANTREL_OPENER", "vt-no-viewer\nTonevariumVSTHelp: opened\x1b[2J", 1);
    CRun run = Run(launcher);
    EXPECT_EQ(run.code, 1);
    // Both come out escaped as \n and \x1b, so the message stays on one line and holds no control
    // character.
    EXPECT_EQ(run.out, "TonevariumVSTHelp: the help viewer \"vt-no-viewer\\nTonevariumVSTHelp: opened\\x1b[2J\" could "
                       "not be started\n");
}

namespace
{
// The run-path entries of an ELF file (DT_RUNPATH and DT_RPATH); null when it is no ELF file.
std::unique_ptr<std::vector<std::string>> RunPaths(const std::string& path)
{
    // Only 64-bit ELF files are read; any shorter file, script or 32-bit file gives null, and the
    // caller passes over it.
    const std::string bytes = vttest::ReadFile(path);
    if (bytes.size() < sizeof(Elf64_Ehdr) || bytes.compare(0, 4, ELFMAG) != 0 || bytes[EI_CLASS] != ELFCLASS64)
        return nullptr;
    auto out = std::make_unique<std::vector<std::string>>();
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    // A section header that would lie past the end of the file comes back zeroed; its type is
    // SHT_NULL, so it is skipped.
    auto section = [&](size_t i) {
        Elf64_Shdr s = {};
        size_t at = header.e_shoff + i * sizeof s;
        if (at + sizeof s <= bytes.size())
            std::memcpy(&s, bytes.data() + at, sizeof s);
        return s;
    };
    for (size_t i = 0; i < header.e_shnum; ++i)
    {
        Elf64_Shdr dynamic = section(i);
        // Only dynamic sections that lie wholly inside the file are read.
        if (dynamic.sh_type != SHT_DYNAMIC || dynamic.sh_offset + dynamic.sh_size > bytes.size())
            continue;
        // A dynamic section's sh_link is the index of the string table that its entries' d_val
        // offsets point into.
        Elf64_Shdr strings = section(dynamic.sh_link);
        for (size_t at = dynamic.sh_offset; at + sizeof(Elf64_Dyn) <= dynamic.sh_offset + dynamic.sh_size;
             at += sizeof(Elf64_Dyn))
        {
            Elf64_Dyn entry;
            std::memcpy(&entry, bytes.data() + at, sizeof entry);
            // Run-path entries whose string offset falls outside the file are skipped.
            if ((entry.d_tag != DT_RUNPATH && entry.d_tag != DT_RPATH) ||
                strings.sh_offset + entry.d_un.d_val >= bytes.size())
                continue;
            // The string is read up to its terminator; std::string keeps a terminator after its
            // data, so the read cannot run past the bytes.
            std::string list(bytes.c_str() + strings.sh_offset + entry.d_un.d_val);
            // Splitting at ':' with from <= size keeps empty pieces: "$ORIGIN/lib:" gives
            // "$ORIGIN/lib" and "", and the empty one then fails the $ORIGIN check.
            for (size_t from = 0; from <= list.size();)
            {
                size_t to = std::min(list.find(':', from), list.size());
                out->push_back(list.substr(from, to - from));
                from = to + 1;
            }
        }
    }
    return out;
}
}  // namespace

// A bundle runs on what it carries: whatever its executables link comes from inside it, wherever the
// build tree is.
TEST_F(Launchers, EveryStagedExecutableFindsItsLibrariesOnlyInsideItsBundle)
{
    size_t executables = 0;
    std::error_code ec;
    // Both staged trees are walked; the error_code form stops walking at the first error instead
    // of throwing.
    for (const std::string& root : {std::string(VT_APPS), std::string(VT_FAMILY)})
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        {
            const std::string path = it->path().string();
            // Only regular files under Contents/MacOS or Contents/Frameworks are looked at, and
            // only ELF files among them are counted.
            if (!it->is_regular_file(ec) || (path.find("/Contents/MacOS/") == std::string::npos &&
                                              path.find("/Contents/Frameworks/") == std::string::npos))
                continue;
            auto paths = RunPaths(path);
            if (!paths)
                continue;
            // An ELF file is counted even if it has no run-path entries, since it then looks
            // nowhere outside the bundle either.
            ++executables;
            for (const std::string& entry : *paths)
                EXPECT_EQ(entry.rfind("$ORIGIN", 0), 0u) << path << ": " << entry;
        }
    // The Info application, its services, the three launchers, the AudioSuite bundle and its helper,
    // and more.
    EXPECT_GE(executables, 7u);
}

TEST_F(Launchers, ACopyWithoutItsFrameworksDoesNotStart)
{
    for (const std::string& app : {kInfoApp, std::string(VT_APPS) + "/TonevariumAUHelp.app"})
    {
        SCOPED_TRACE(app);
        std::string copy = Copy(app, "bare");
        // Only the Frameworks folder is removed, so the window-system library can be found nowhere
        // in the copy.
        fs::remove_all(copy + "/Contents/Frameworks");
        Script("press CLOS 0\n");
        std::string exe = copy + "/Contents/MacOS/" + fs::path(copy).stem().string();
        CRun run = Run(exe);
        // The loader refuses to start the program, so the script never matters; any non-zero
        // status is accepted, as long as the loader names the missing library.
        EXPECT_NE(run.code, 0);
        EXPECT_NE(run.err.find("libVTCarbon.so: cannot open shared object file"), std::string::npos) << run.err;
    }
}
