// VTInfoHelper run from inside the staged AudioSuite bundle as the plug-in's editor starts it, with the
// Info window driven by script; broken bundles are copies of the staged one.
#include "launcher_test_util.h"

#include <functional>
#include <string>
#include <unistd.h>

#include "Effects/catalogue.h"

using vttest::CJson;
using vttest::CRun;

namespace
{
namespace fs = std::filesystem;

const std::string kHelperInBundle = "Contents/MacOS/VTInfoHelper.app/Contents/MacOS/VTInfoHelper";
const std::string kBundleExe = "Contents/MacOS/TonevariumAudioSuite.so";
const std::string kProduct = "Vantrel Audio Tonevarium for Mac";

class InfoHelper : public vttest::CLauncherTest
{
protected:
    // The helper of a bundle.
    static std::string Helper(const std::string& bundle) { return bundle + "/" + kHelperInBundle; }
    CRun RunHelper(const std::string& bundle, const std::vector<std::string>& args)
    {
        return Run(Helper(bundle), args);
    }
    // The line the helper begins with: its command line.
    static std::string CommandLine(const std::string& bundle, const std::vector<std::string>& args)
    {
        return CommandLineOf(Helper(bundle), args);
    }
    static std::string CommandLineOf(const std::string& program, const std::vector<std::string>& args)
    {
        std::string line = program + " ";
        for (const std::string& a : args)
            line += a + " ";
        return line + "\n";
    }
    // The one window the run showed, as it closed.
    CJson ClosedWindow() const
    {
        CJson dump = CJson::Parse(vttest::ReadFile(Dump()));
        EXPECT_TRUE(dump.ok());
        EXPECT_EQ(dump["windows"].size(), 0u);
        EXPECT_EQ(dump["closed"].size(), 1u);
        return dump["closed"][0];
    }
    // A page of the bundle's VST help book as the help viewer gets it.
    static std::string Page(const std::string& bundle, const std::string& page)
    {
        return vttest::FileURLText(bundle) + "/Contents/Resources/Tonevarium/VST/" + page;
    }

    const std::string m_bundle = VT_AUDIOSUITE_BUNDLE;
};
}  // namespace

TEST_F(InfoHelper, InfoWithTheKnobOptionShowsInfoAndOKStoresTheOption)
{
    const std::vector<std::string> args = {"--info", "--showknoboption"};
    Script("press KNOB 0\npress CLOS 0\n");
    CRun run = RunHelper(m_bundle, args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, CommandLine(m_bundle, args) +
                           "VTInfoHelper: show info\n"
                           "VTInfoHelper: has window\n"
                           "VTInfoHelper: got info close\n"
                           "VTInfoHelper: success\n");
    EXPECT_EQ(StoredKnobs(), "yes");
    CJson window = ClosedWindow();
    EXPECT_EQ(window["nib"].str(), "Info");
    EXPECT_EQ(window["title"].str(), kProduct);
    const CJson* name = ControlOf(window, "NAME", 0);
    ASSERT_TRUE(name);
    EXPECT_EQ((*name)["text"].str(), kProduct);
    const CJson* knob = ControlOf(window, "KNOB", 0);
    ASSERT_TRUE(knob);
    EXPECT_EQ((*knob)["value"].number(), 1);

    // The next run reads the stored option; OK with the box cleared stores "no".
    Script("press CLOS 0\n");
    ASSERT_EQ(RunHelper(m_bundle, args).code, 0);
    EXPECT_EQ((*ControlOf(ClosedWindow(), "KNOB", 0))["value"].number(), 1);
    Script("press KNOB 0\npress CLOS 0\n");
    ASSERT_EQ(RunHelper(m_bundle, args).code, 0);
    EXPECT_EQ(StoredKnobs(), "no");
}

// A preference file cut short reads as no value; what it held survives OK writing a new one.
TEST_F(InfoHelper, OKKeepsAPreferenceFileThatCannotBeReadBesideTheNewOne)
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const std::string file = m_roots.AnyUser() + "/ByHost/com.vantrel.common." + host + ".plist";
    const std::string cut = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                            "  <key>Knobs Drag Vertical</key>\n  <string>yes</string>\n  <key>Other</key>\n";
    vttest::WriteFile(file, cut);
    Script("press CLOS 0\n");
    CRun run = RunHelper(m_bundle, {"--info", "--showknoboption"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(vttest::ReadFile(file + ".unreadable"), cut);
    EXPECT_NE(vttest::ReadFile(file).find("<string>no</string>"), std::string::npos);
    size_t said = 0;
    for (size_t at = run.err.find("cannot be read"); at != std::string::npos; at = run.err.find("cannot be read", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << run.err;
}

TEST_F(InfoHelper, EveryWayOfClosingTheInfoWindowEndsTheHelperWithSuccess)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* script;
        const char* nib;
        std::vector<std::string> opened;  // what the help viewer got
    };
    const Case cases[] = {
        {{"--info"}, "press CLOS 1\n", "InfoKnob", {}},
        {{"--info", "--showknoboption"}, "set KNOB 0 1\nclose\n", "Info", {}},
        {{"-info", "--showknoboption"}, "press HELP 0\npress CLOS 1\n", "Info", {Page(m_bundle, "info.html")}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        fs::remove(m_opener.record());
        Script(c.script);
        CRun run = RunHelper(m_bundle, c.args);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out, CommandLine(m_bundle, c.args) +
                               "VTInfoHelper: show info\n"
                               "VTInfoHelper: has window\n"
                               "VTInfoHelper: got info close\n"
                               "VTInfoHelper: success\n");
        EXPECT_EQ(ClosedWindow()["nib"].str(), c.nib);
        EXPECT_EQ(m_opener.Arguments(), c.opened);
        EXPECT_EQ(StoredKnobs(), "") << "nobody confirmed";
    }
}

TEST_F(InfoHelper, AWindowNobodyClosesEndsAtTheTimeLimitWithoutSuccess)
{
    Script("");
    setenv("VANTREL_UI_TIMEOUT", "0.3", 1);
    CRun run = RunHelper(m_bundle, {"--info"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, CommandLine(m_bundle, {"--info"}) + "VTInfoHelper: show info\nVTInfoHelper: has window\n");
    EXPECT_NE(run.err.find("the time limit of 0.3 s ran out with 1 window(s) open"), std::string::npos) << run.err;
}

TEST_F(InfoHelper, HelpHandsTheHelpViewerThePageOfTheHelpId)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* page;
    };
    const Case cases[] = {
        {{"--help", "--helpid", "7"}, "effects/remove-highs.html"},
        {{"--help", "--helpid", "2"}, "effects/adjust-highs.html"},
        // 11 for nine effects: an effect the editor does not know
        {{"--help", "--helpid", std::to_string(kVTHelpIDUnknownEffect)}, "index.html"},
        {{"--help"}, "index.html"},                   // 100
        {{"--helpid", "abc", "--help"}, "index.html"},
        {{"--helpid", "4294967596", "--help"}, "index.html"},  // 300 beyond the range of int, not 300
        {{"--info", "--help", "--helpid", "300"}, "info.html"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.page);
        fs::remove(m_opener.record());
        CRun run = RunHelper(m_bundle, c.args);
        EXPECT_EQ(run.code, 0) << run.out << run.err;
        EXPECT_EQ(run.out.substr(0, CommandLine(m_bundle, c.args).size()), CommandLine(m_bundle, c.args));
        EXPECT_TRUE(run.out.ends_with("VTInfoHelper: success\n")) << run.out;
        EXPECT_EQ(m_opener.Arguments(), std::vector<std::string>{Page(m_bundle, c.page)});
    }
}

// A help viewer that cannot be started, or that ends at once with a failure or by a signal, showed no
// page: the helper exits 1 saying so and naming it.
TEST_F(InfoHelper, WhenTheHelpViewerTakesNoPageItSaysWhyAndNamesIt)
{
    const std::vector<std::string> args = {"--help", "--helpid", "7"};
    const std::pair<std::string, std::string> cases[] = {
        {m_roots.tmp() / "absent", "could not be started"},
        {"vt-no-such-viewer", "could not be started"},
        {vttest::WriteProgram(m_roots.tmp() / "exits-3", "#!/bin/sh\nexit 3\n"), "ended at once with status 3"},
        {vttest::WriteProgram(m_roots.tmp() / "killed", "#!/bin/sh\nkill -KILL $$\n"),
         "was ended at once by signal 9 (Killed)"},
    };
    for (const auto& [viewer, ended] : cases)
    {
        SCOPED_TRACE(viewer);
        setenv("VANTREL_OPENER", viewer.c_str(), 1);
        CRun run = RunHelper(m_bundle, args);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, CommandLine(m_bundle, args) + "VTInfoHelper: the help viewer \"" + viewer + "\" " + ended + "\n");
    }
}

// What the helper prints of its command line and of a help viewer's name reaches no terminal as a
// command, and a help ID it refuses is quoted at a readable length.
TEST_F(InfoHelper, ItPrintsArgumentsAndNamesEscapedAndARefusedHelpIdCut)
{
    const std::string digits(102400, '9'), viewer = "vt-no-viewer\x1b]0;t\x07\xff";
    const std::vector<std::string> args = {"--help", "--helpid", digits, "--host", "x\ny\x1b[2J"};
    setenv("VANTREL_OPENER", viewer.c_str(), 1);
    CRun run = RunHelper(m_bundle, args);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, CommandLineOf(Helper(m_bundle), {"--help", "--helpid", digits, "--host", "x\\ny\\x1b[2J"}) +
                           "VTInfoHelper: help ID " + std::string(200, '9') +
                           "... (102400 bytes in all) is out of range, 0 is used\n"
                           "VTInfoHelper: the help viewer \"vt-no-viewer\\x1b]0;t\\x07\\xff\" could not be started\n");
}

TEST_F(InfoHelper, WithoutAModeItSaysSoAndFails)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--helpid", "5"}, {"--showknoboption"}})
    {
        CRun run = RunHelper(m_bundle, args);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, CommandLine(m_bundle, args) + "VTInfoHelper: no arguments\n");
        EXPECT_FALSE(m_opener.Ran());
    }
}

// What the helper asks of the services, through a module that tells every call: set up once, one
// request, released once at the end.
TEST_F(InfoHelper, TheServicesAreSetUpOnceAndReleasedOnce)
{
    const std::string bundle = Copy(m_bundle, "fake");
    fs::copy_file(VT_FAKE_SERVICES_MODULE, bundle + "/" + kBundleExe, fs::copy_options::overwrite_existing);
    const std::string setUp = "fake: Init null Tonevarium/VST VTInfoHelper\nfake: SetProductName " + kProduct + "\n";
    struct Case
    {
        std::vector<std::string> args;
        int code;
        std::string calls;  // after the command line
    };
    const Case cases[] = {
        {{"--help", "--helpid", "5"}, 0, "fake: OpenHelp 5\nVTInfoHelper: success\nfake: Release\n"},
        {{"--info", "--showknoboption"}, 1,
         "VTInfoHelper: show info\nfake: InfoDialog null 1\nVTInfoHelper: no windows opened\nfake: Release\n"},
        {{"--info"}, 1, "VTInfoHelper: show info\nfake: InfoDialog null 0\nVTInfoHelper: no windows opened\nfake: Release\n"},
        {{}, 1, "VTInfoHelper: no arguments\nfake: Release\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(CommandLine(bundle, c.args));
        CRun run = RunHelper(bundle, c.args);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, setUp + CommandLine(bundle, c.args) + c.calls);
    }

    // An export that gives no object: nothing to set up or release.
    setenv("VT_FAKE_NO_SERVICES", "1", 1);
    CRun run = RunHelper(bundle, {"--help"});
    unsetenv("VT_FAKE_NO_SERVICES");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, CommandLine(bundle, {"--help"}) + "VTInfoHelper: no library\n");
}

TEST_F(InfoHelper, ItFailsWithStatus1WhenTheBundleTheExportAWindowOrAPageIsMissing)
{
    struct Case
    {
        const char* what;
        std::function<std::string(const std::string& folder)> make;  // the helper that runs
        std::vector<std::string> args;
        std::string before;  // said before the command line, as the bundle is linked
        std::string after;   // said after it
    };
    // A copy of the staged bundle, changed; its helper.
    auto changed = [&](const std::string& folder, const std::function<void(const std::string&)>& change) {
        std::string b = Copy(m_bundle, folder);
        change(b);
        return Helper(b);
    };
    const Case cases[] = {
        {"the helper taken out of the bundle into a folder of its own",
         [&](const std::string& folder) {
             std::string app = Copy(m_bundle + "/Contents/MacOS/VTInfoHelper.app", folder + "/away/Contents/MacOS");
             return app + "/Contents/MacOS/VTInfoHelper";
         },
         {"--info"}, "VTInfoHelper: export not found\n", "VTInfoHelper: no library\n"},
        {"a bundle without the export",
         [&](const std::string& folder) {
             return changed(folder, [](const std::string& b) {
                 fs::copy_file(VT_MODULE_WITHOUT_SERVICES, b + "/" + kBundleExe, fs::copy_options::overwrite_existing);
             });
         },
         {"--help", "--helpid", "7"}, "VTInfoHelper: export not found\n", "VTInfoHelper: no library\n"},
        {"a bundle without the Info window's nibs",
         [&](const std::string& folder) {
             return changed(folder, [](const std::string& b) { fs::remove(b + "/Contents/Resources/Info.nib"); });
         },
         {"--info", "--showknoboption"}, "", "VTInfoHelper: show info\nVTInfoHelper: no windows opened\n"},
        {"a bundle without its help book",
         [&](const std::string& folder) {
             return changed(folder, [](const std::string& b) { fs::remove_all(b + "/Contents/Resources/Tonevarium"); });
         },
         {"--help", "--helpid", "7"}, "", "VTInfoHelper: no help page for ID 7\n"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Script("press CLOS 0\n");
        std::string helper = c.make("case" + std::to_string(n++));
        CRun run = Run(helper, c.args);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, c.before + CommandLineOf(helper, c.args) + c.after);
        EXPECT_FALSE(m_opener.Ran());
    }
}
