// The folder of the VST plug-ins as a Linux VST 2 host scans it: every file below it whose name ends
// in ".so", at any depth, is dlopened and asked for VSTPluginMain, and what that gives is opened,
// named and closed. The staged folder and installed copies of it (cmake --install with a prefix,
// with DESTDIR, and into a folder named at configure time) show exactly the nine plug-ins, and
// nothing the scan could not open. The scanner and the effect record's layout are written here from
// the VST 2.4 binary interface, apart from the project's host code.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// The effect record as a host reads it (x86-64).
struct ScannedRecord;
using Dispatcher = intptr_t (*)(ScannedRecord*, int32_t, int32_t, intptr_t, void*, float);
struct ScannedRecord
{
    int32_t magic;
    Dispatcher dispatcher;
    void* process;
    void* setParameter;
    void* getParameter;
    int32_t numPrograms, numParams, numInputs, numOutputs, flags;
    intptr_t reserved1, reserved2;
    int32_t initialDelay, realQualities, offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    void* processReplacing;
    void* processDoubleReplacing;
    char future[56];
};
static_assert(offsetof(ScannedRecord, dispatcher) == 8 && offsetof(ScannedRecord, numPrograms) == 40 &&
              offsetof(ScannedRecord, uniqueID) == 112 && offsetof(ScannedRecord, processReplacing) == 120 &&
              sizeof(ScannedRecord) == 192);
using HostCallback = intptr_t (*)(ScannedRecord*, int32_t, int32_t, intptr_t, void*, float);
using PluginMain = ScannedRecord* (*)(HostCallback);

constexpr int32_t kMagic = 0x56737450;  // 'VstP'
constexpr int32_t kEffOpen = 0, kEffClose = 1, kEffGetEffectName = 45;
constexpr int32_t kAudioMasterVersion = 1;

intptr_t Host(ScannedRecord*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == kAudioMasterVersion ? 2400 : 0;
}

constexpr int32_t FourCC(const char (&s)[5])
{
    return static_cast<int32_t>((uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
                                (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3])));
}

struct Plugin
{
    std::string file;  // relative to the scanned folder
    std::string name;
    int32_t uniqueID;
    bool operator<(const Plugin& o) const { return file < o.file; }
    bool operator==(const Plugin& o) const { return file == o.file && name == o.name && uniqueID == o.uniqueID; }
};

std::ostream& operator<<(std::ostream& os, const Plugin& p)
{
    return os << p.file << " \"" << p.name << "\" " << std::hex << p.uniqueID << std::dec;
}

// What a user must see, written apart from the catalogue: each plug-in's executable, name and ID.
std::vector<Plugin> Golden()
{
    std::vector<Plugin> v = {
        {"VantrelHighShelf.vst/Contents/MacOS/VantrelHighShelf.so", "Vantrel Adjust Highs", FourCC("vths")},
        {"VantrelLowShelf.vst/Contents/MacOS/VantrelLowShelf.so", "Vantrel Adjust Lows", FourCC("vtls")},
        {"VantrelFilterSweep.vst/Contents/MacOS/VantrelFilterSweep.so", "Vantrel Filter Sweep", FourCC("vtfs")},
        {"VantrelGraphicEQ.vst/Contents/MacOS/VantrelGraphicEQ.so", "Vantrel Graphic EQ", FourCC("vtgq")},
        {"VantrelParametricEQ.vst/Contents/MacOS/VantrelParametricEQ.so", "Vantrel Parametric EQ", FourCC("vtpq")},
        {"VantrelLowPass.vst/Contents/MacOS/VantrelLowPass.so", "Vantrel Remove Highs", FourCC("vtlp")},
        {"VantrelHighPass.vst/Contents/MacOS/VantrelHighPass.so", "Vantrel Remove Lows", FourCC("vthp")},
        {"VantrelFilterSwirl.vst/Contents/MacOS/VantrelFilterSwirl.so", "Vantrel Swirl", FourCC("vtsw")},
        {"VantrelToneEliminator.vst/Contents/MacOS/VantrelToneEliminator.so", "Vantrel Tone Eliminator",
         FourCC("vtte")},
    };
    std::sort(v.begin(), v.end());
    return v;
}

struct Scan
{
    std::vector<Plugin> plugins;
    std::vector<std::string> failures;  // what the host would report as no plug-in
};

bool EndsWith(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// One file as a host tries it.
void Try(const fs::path& path, const std::string& relative, Scan* pScan)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        const char* psz = dlerror();
        pScan->failures.push_back(relative + ": cannot be loaded: " + (psz ? psz : "?"));
        return;
    }
    auto entry = reinterpret_cast<PluginMain>(dlsym(handle, "VSTPluginMain"));
    ScannedRecord* pRecord = entry ? entry(&Host) : nullptr;
    if (!entry)
        pScan->failures.push_back(relative + ": no VSTPluginMain");
    else if (!pRecord || pRecord->magic != kMagic || !pRecord->dispatcher)
        pScan->failures.push_back(relative + ": VSTPluginMain gives no effect");
    else
    {
        pRecord->dispatcher(pRecord, kEffOpen, 0, 0, nullptr, 0.0f);
        char szName[256] = {};
        pRecord->dispatcher(pRecord, kEffGetEffectName, 0, 0, szName, 0.0f);
        szName[sizeof szName - 1] = '\0';
        pScan->plugins.push_back({relative, szName, pRecord->uniqueID});
        pRecord->dispatcher(pRecord, kEffClose, 0, 0, nullptr, 0.0f);
    }
    dlclose(handle);
}

// Every file ending in ".so" below the folder, following folder links as hosts do.
Scan ScanFolder(const fs::path& folder)
{
    Scan scan;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::follow_directory_symlink);
         it != fs::recursive_directory_iterator(); ++it)
        if (EndsWith(it->path().filename().string(), ".so") && !it->is_directory())
            files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
        Try(file, fs::relative(file, folder).string(), &scan);
    std::sort(scan.plugins.begin(), scan.plugins.end());
    return scan;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& line : lines)
        s += line + "\n";
    return s;
}

// Every file below a folder, relative to it, with its bytes.
std::map<std::string, std::string> Files(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
        {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            files[fs::relative(entry.path(), folder).string()] = bytes.str();
        }
    return files;
}

// A command's output and status.
std::pair<int, std::string> Shell(const std::string& command)
{
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return {-1, "cannot start " + command};
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    const int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string Quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class VstScan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char szTemplate[] = "/tmp/vst-scan-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_dir = szTemplate;
        // The central module reads the shared preferences: keep them in the test's own folder.
        setenv("VANTREL_PREFS_ANY_USER_DIR", (m_dir / "prefs").c_str(), 1);
        setenv("VANTREL_PREFS_USER_DIR", (m_dir / "prefs-user").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The folder shows the nine and nothing else to a host, and holds what the staged folder holds.
    void ExpectTheNine(const fs::path& folder)
    {
        SCOPED_TRACE(folder.string());
        ASSERT_TRUE(fs::is_directory(folder));
        const Scan scan = ScanFolder(folder);
        EXPECT_EQ(scan.failures, std::vector<std::string>()) << Joined(scan.failures);
        EXPECT_EQ(scan.plugins, Golden());
        if (folder != fs::path(VT_VST_FOLDER))
        {
            EXPECT_TRUE(Files(folder) == Files(VT_VST_FOLDER)) << "not the staged set";
        }
    }

    // cmake --install of a build tree, with what goes before it (DESTDIR=...).
    void Install(const std::string& tree, const std::string& options, const std::string& before = "")
    {
        const auto [code, out] = Shell(before + " " + Quoted(VT_CMAKE) + " --install " + Quoted(tree) + " " + options);
        ASSERT_EQ(code, 0) << out;
    }

    fs::path m_dir;
};

TEST_F(VstScan, TheStagedFolderShowsExactlyTheNine)
{
    ExpectTheNine(VT_VST_FOLDER);
    // The central module beside them is a bundle whose executable a host does not try.
    std::vector<std::string> top;
    for (const auto& entry : fs::directory_iterator(VT_VST_FOLDER))
        top.push_back(entry.path().filename().string());
    std::sort(top.begin(), top.end());
    std::vector<std::string> expected = {"TVR.pkc"};
    for (const Plugin& p : Golden())
        expected.push_back(p.file.substr(0, p.file.find('/')));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(top, expected);
    EXPECT_TRUE(fs::is_regular_file(fs::path(VT_VST_FOLDER) / "TVR.pkc/Contents/MacOS/TVR"));
    std::ifstream plist(fs::path(VT_VST_FOLDER) / "TVR.pkc/Contents/Info.plist");
    std::ostringstream text;
    text << plist.rdbuf();
    EXPECT_NE(text.str().find("<key>CFBundleExecutable</key>\n  <string>TVR</string>"), std::string::npos) << text.str();
}

// Run paths relative to $ORIGIN only: a copy of the folder runs on nothing of the build tree.
TEST_F(VstScan, TheStagedExecutablesRunOnNothingOfTheBuildTree)
{
    int32_t lExecutables = 0;
    for (const auto& entry : fs::recursive_directory_iterator(VT_VST_FOLDER))
    {
        if (!entry.is_regular_file() || entry.path().parent_path().filename() != "MacOS")
            continue;
        ++lExecutables;
        const auto [code, out] = Shell("readelf -d " + Quoted(entry.path().string()));
        ASSERT_EQ(code, 0) << out;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
        {
            const size_t open = line.find("path: [");
            if (line.find("(RUNPATH)") == std::string::npos && line.find("(RPATH)") == std::string::npos)
                continue;
            ASSERT_NE(open, std::string::npos) << line;
            std::string paths = line.substr(open + 7, line.rfind(']') - open - 7);
            std::istringstream each(paths);
            for (std::string path; std::getline(each, path, ':');)
                EXPECT_EQ(path.rfind("$ORIGIN", 0), 0u) << entry.path() << ": " << line;
        }
    }
    EXPECT_EQ(lExecutables, 10);
}

TEST_F(VstScan, AnInstallWithAPrefixPutsTheNineInItsLibVst)
{
    Install(VT_BUILD_TREE, "--prefix " + Quoted((m_dir / "usr").string()));
    ExpectTheNine(m_dir / "usr/lib/vst");
    // Exactly that set: nothing else is installed.
    std::vector<std::string> top;
    for (const auto& entry : fs::directory_iterator(m_dir / "usr"))
        top.push_back(entry.path().filename().string());
    EXPECT_EQ(top, std::vector<std::string>{"lib"});
    // Installing again over it changes nothing.
    Install(VT_BUILD_TREE, "--prefix " + Quoted((m_dir / "usr").string()));
    ExpectTheNine(m_dir / "usr/lib/vst");
}

TEST_F(VstScan, AnInstallWithDestdirPutsTheNineBelowIt)
{
    Install(VT_BUILD_TREE, "--prefix /usr/local", "DESTDIR=" + Quoted((m_dir / "stage").string()));
    ExpectTheNine(m_dir / "stage/usr/local/lib/vst");
}

// A folder the user names when configuring, such as ~/.vst: a tree configured so, holding the staged
// folder of this one, installs there, with DESTDIR too.
TEST_F(VstScan, AnInstallGoesToTheFolderNamedAtConfigureTime)
{
    const fs::path tree = m_dir / "tree", named = m_dir / "home/.vst";
    const auto [code, out] = Shell(Quoted(VT_CMAKE) + " -S " + Quoted(VT_SOURCE_TREE) + " -B " + Quoted(tree.string()) +
                                 " -DVT_BUILD_TESTS=OFF -DVT_BUILD_BENCH=OFF -DVT_VST_INSTALL_DIR=" + Quoted(named.string()));
    ASSERT_EQ(code, 0) << out;
    fs::copy(VT_VST_FOLDER, tree / "vst", fs::copy_options::recursive);
    Install(tree.string(), "--prefix " + Quoted((m_dir / "unused").string()));
    ExpectTheNine(named);
    EXPECT_FALSE(fs::exists(m_dir / "unused"));
    Install(tree.string(), "", "DESTDIR=" + Quoted((m_dir / "stage").string()));
    ExpectTheNine(fs::path(m_dir / "stage").string() + named.string());
}

}
