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

const std::string kInfoApp = std::string(VT_APPS) + "/Audio Tonevarium.app";
const std::string kInfoExe = "Contents/MacOS/Audio Tonevarium";

using Launchers = vttest::CLauncherTest;
}  // namespace

TEST_F(Launchers, TheInfoApplicationShowsTheWindowAndOKStoresTheOption)
{
    Script("press KNOB 0\npress CLOS 0\n");
    CRun run = Run(kInfoApp + "/" + kInfoExe);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(StoredKnobs(), "yes");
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
    EXPECT_EQ((*knob)["value"].number(), 1);
    EXPECT_EQ(run.out, "");
}

// A copy of the application, put anywhere, runs on the window system it carries, once for the program
// and the services bundle it loads (the loader's own record names what it mapped).
TEST_F(Launchers, ACopyOfTheInfoApplicationRunsOnTheWindowSystemItCarries)
{
    std::string app = Copy(kInfoApp, "moved");
    Script("press CLOS 0\n");
    std::string trace = m_roots.tmp() / "loader";
    setenv("LD_DEBUG", "files", 1);
    setenv("LD_DEBUG_OUTPUT", trace.c_str(), 1);
    CRun run = Run(app + "/" + kInfoExe);
    unsetenv("LD_DEBUG");
    unsetenv("LD_DEBUG_OUTPUT");
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    std::string loaded;
    for (const auto& entry : fs::directory_iterator(m_roots.tmp().path()))
        if (entry.path().filename().string().rfind("loader.", 0) == 0)
            loaded += vttest::ReadFile(entry.path());
    std::vector<std::string> windowSystems;
    for (size_t at = loaded.find("calling init: "); at != std::string::npos; at = loaded.find("calling init: ", at + 1))
    {
        size_t from = at + 14, to = loaded.find('\n', from);
        std::string path = loaded.substr(from, to - from);
        if (path.find("libVTCarbon.so") != std::string::npos)
            windowSystems.push_back(path);
    }
    ASSERT_EQ(windowSystems.size(), 1u) << loaded;
    EXPECT_EQ(fs::weakly_canonical(windowSystems[0]), fs::weakly_canonical(app + "/Contents/Frameworks/libVTCarbon.so"));
}

TEST_F(Launchers, AWindowNobodyClosesEndsAtTheTimeLimitWithStatus1)
{
    // Also the services' window disposed of at exit, after the loop has gone.
    Script("set KNOB 0 1\n");
    setenv("VANTREL_UI_TIMEOUT", "0.3", 1);
    CRun run = Run(kInfoApp + "/" + kInfoExe);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("the time limit of 0.3 s ran out with 1 window(s) open"), std::string::npos) << run.err;
    EXPECT_EQ(StoredKnobs(), "") << "nobody confirmed";
}

// Nobody sees the window without a screen: started without a script, the application says how it is
// driven and seen; with one, it says nothing of it.
TEST_F(Launchers, WithoutAScriptTheInfoApplicationSaysHowItsWindowIsDrivenAndSeen)
{
    setenv("VANTREL_UI_TIMEOUT", "0.3", 1);
    CRun run = Run(kInfoApp + "/" + kInfoExe);
    EXPECT_EQ(run.code, 1) << "the time limit ends it";
    EXPECT_EQ(run.out, "");
    for (const char* psz : {"Audio Tonevarium: there is no screen here: the Info window is driven and seen through",
                            "\n  VANTREL_UI_SCRIPT ", "(\"press CLOS 0\" presses OK)", "\n  VANTREL_UI_DUMP ",
                            "\n  VANTREL_UI_SNAPSHOT ", "\n  VANTREL_UI_TIMEOUT ", "the time limit of 0.3 s ran out"})
        EXPECT_NE(run.err.find(psz), std::string::npos) << psz << "\n" << run.err;
    EXPECT_LT(run.err.find("VANTREL_UI_SCRIPT"), run.err.find("the time limit")) << "said as it starts";

    Script("press CLOS 1\n");
    run = Run(kInfoApp + "/" + kInfoExe);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
}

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
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.change();
        CRun run = Run(app + "/" + kInfoExe);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, c.message);
    }
}

TEST_F(Launchers, EachLauncherOpensItsStartPageAndEnds)
{
    const std::string tonevarium = vttest::FileURLText(kInfoApp) + "/Contents/MacOS/AudioTonevariumServices.bundle/Contents/Resources/";
    struct Case
    {
        std::string launcher;
        std::string page;
    };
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
        fs::remove(m_opener.record());
        CRun run = Run(c.launcher);
        EXPECT_EQ(run.code, 0) << run.out;
        EXPECT_EQ(m_opener.Arguments(), std::vector<std::string>{c.page});
    }
}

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
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string folder = m_roots.tmp() / ("away" + std::to_string(n++));
        std::string app = Copy(c.app, fs::path(folder).filename().string());
        c.beside(folder);
        std::string exe = app + "/Contents/MacOS/" + fs::path(app).stem().string();
        CRun run = Run(exe);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, c.message);
        EXPECT_FALSE(m_opener.Ran());
    }
}

TEST_F(Launchers, WithoutAHelpViewerALauncherSaysItCouldNotBeStartedAndNamesIt)
{
    const std::string launcher = std::string(VT_APPS) + "/TonevariumVSTHelp.app/Contents/MacOS/TonevariumVSTHelp";
    const std::string unstartable = m_roots.tmp() / "unstartable";
    vttest::WriteFile(unstartable, "#!/nonexistent/interpreter\n");
    chmod(unstartable.c_str(), 0755);
    for (const std::string& viewer : {m_roots.tmp() / "absent", std::string("vt-no-such-viewer"), unstartable})
    {
        SCOPED_TRACE(viewer);
        setenv("VANTREL_OPENER", viewer.c_str(), 1);
        CRun run = Run(launcher);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, "TonevariumVSTHelp: the help viewer \"" + viewer + "\" could not be started\n");
    }
}

TEST_F(Launchers, ALauncherPrintsAHelpViewersNameEscaped)
{
    const std::string launcher = std::string(VT_APPS) + "/TonevariumVSTHelp.app/Contents/MacOS/TonevariumVSTHelp";
    setenv("VANTREL_OPENER", "vt-no-viewer\nTonevariumVSTHelp: opened\x1b[2J", 1);
    CRun run = Run(launcher);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "TonevariumVSTHelp: the help viewer \"vt-no-viewer\\nTonevariumVSTHelp: opened\\x1b[2J\" could "
                       "not be started\n");
}

namespace
{
// The run-path entries of an ELF file (DT_RUNPATH and DT_RPATH); null when it is no ELF file.
std::unique_ptr<std::vector<std::string>> RunPaths(const std::string& path)
{
    const std::string bytes = vttest::ReadFile(path);
    if (bytes.size() < sizeof(Elf64_Ehdr) || bytes.compare(0, 4, ELFMAG) != 0 || bytes[EI_CLASS] != ELFCLASS64)
        return nullptr;
    auto out = std::make_unique<std::vector<std::string>>();
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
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
        if (dynamic.sh_type != SHT_DYNAMIC || dynamic.sh_offset + dynamic.sh_size > bytes.size())
            continue;
        Elf64_Shdr strings = section(dynamic.sh_link);
        for (size_t at = dynamic.sh_offset; at + sizeof(Elf64_Dyn) <= dynamic.sh_offset + dynamic.sh_size;
             at += sizeof(Elf64_Dyn))
        {
            Elf64_Dyn entry;
            std::memcpy(&entry, bytes.data() + at, sizeof entry);
            if ((entry.d_tag != DT_RUNPATH && entry.d_tag != DT_RPATH) ||
                strings.sh_offset + entry.d_un.d_val >= bytes.size())
                continue;
            std::string list(bytes.c_str() + strings.sh_offset + entry.d_un.d_val);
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
    for (const std::string& root : {std::string(VT_APPS), std::string(VT_FAMILY)})
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        {
            const std::string path = it->path().string();
            if (!it->is_regular_file(ec) || (path.find("/Contents/MacOS/") == std::string::npos &&
                                              path.find("/Contents/Frameworks/") == std::string::npos))
                continue;
            auto paths = RunPaths(path);
            if (!paths)
                continue;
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
        fs::remove_all(copy + "/Contents/Frameworks");
        Script("press CLOS 0\n");
        std::string exe = copy + "/Contents/MacOS/" + fs::path(copy).stem().string();
        CRun run = Run(exe);
        EXPECT_NE(run.code, 0);
        EXPECT_NE(run.err.find("libVTCarbon.so: cannot open shared object file"), std::string::npos) << run.err;
    }
}
