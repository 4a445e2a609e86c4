// vthost against plug-ins written to attack it, in all three formats: what they hand over is
// checked, what they throw is answered, what they name is printed so that it cannot forge a line,
// and the files of their bundles are read only when they are whole regular files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "hosts/vthost_cli.h"

namespace
{

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using vttest::CRun;

const std::string kFaulty = VT_FAULTY_BUNDLE;
// Messages name a plug-in by the path of its executable inside the bundle, so the expected texts
// are built from these paths and not from the bundle folders.
const std::string kFaultyExecutable = kFaulty + "/Contents/MacOS/FaultyTest.so";
const std::string kHostile = VT_HOSTILE_BUNDLE;
const std::string kHostileExecutable = kHostile + "/Contents/MacOS/HostileTest.so";
const std::string kProductAUExecutable = std::string(VT_AU_PRODUCT_BUNDLE) + "/Contents/MacOS/TonevariumAU.so";

// Every run has a deadline: a host that blocks on what a plug-in hands it must not hang the tests.
std::string Within(const std::string& variables) { return variables + " timeout -k 10 300"; }

// What a sanitizer or the C++ runtime says when vthost itself went wrong.
bool Broke(const std::string& err)
{
    // Any one of these texts in stderr means vthost itself crashed, leaked or hit undefined
    // behaviour, where the tests expect only an orderly refusal; a plug-in's own fault must never
    // show up here.
    for (const char* psz : {"AddressSanitizer", "LeakSanitizer", "runtime error", "terminate called"})
        if (err.find(psz) != std::string::npos)
            return true;
    return false;
}

// Each test starts with a fresh in.wav and a stale out.wav whose bytes are kept in m_oldOut, so a
// case can tell whether a run replaced OUT or left it alone.
class VthostPlugins : public vttest::CVthostCli
{
protected:
    void SetUp() override
    {
        vttest::CVthostCli::SetUp();
        // 2 * 3000 interleaved samples make 3000 stereo frames of a sawtooth with a period of 40
        // samples: s = 0 gives 0.25 * (0 - 1) = -0.25, and s = 39 gives 0.25 * (1.95 - 1) =
        // 0.2375.
        std::vector<float> tone(2 * 3000);
        for (size_t s = 0; s < tone.size(); ++s)
            tone[s] = 0.25f * static_cast<float>((s % 40) / 20.0 - 1.0);
        Write("in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, tone);
        // 20 samples over 2 channels make a 10-frame 16-bit file, unlike any render of in.wav, so
        // a replaced OUT always differs from m_oldOut.
        Write("out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, std::vector<float>(20, 0.5f));
        m_oldOut = Slurp(Path("out.wav"));
    }

    // The old output again, for the next case.
    void RestoreOut() const { std::ofstream(Path("out.wav"), std::ios::binary) << m_oldOut; }
    // Compares the whole file byte for byte, so even a rewrite with equal audio but another header
    // counts as a replacement.
    bool OutIsOld() const { return Slurp(Path("out.wav")) == m_oldOut; }

    // Full paths throughout, so the run does not depend on the working folder.
    std::string RenderArgs(const std::string& bundle) const
    {
        return "render " + bundle + " " + Path("in.wav") + " " + Path("out.wav");
    }

    // A component bundle of the given executable listing these entries, each with its name.
    std::string StageComponent(const std::string& folder, const std::string& executable,
                               const std::vector<std::pair<std::string, std::string>>& entries)
    {
        // Entry i gets the subtype "vth" followed by i (vth0, vth1, ...), so subtypes stay
        // distinct. Names go into the XML unescaped, which lets a caller pass character references
        // such as "&#10;" for the plist parser to decode.
        std::string list;
        for (size_t i = 0; i < entries.size(); ++i)
            list += "<dict><key>type</key><string>aufx</string><key>subtype</key><string>vth" + std::to_string(i) +
                    "</string><key>manufacturer</key><string>Vtrl</string><key>name</key><string>" + entries[i].second +
                    "</string><key>entry</key><string>" + entries[i].first + "</string></dict>";
        const std::string name = fs::path(executable).filename().string();
        fs::create_directories(Path(folder + "/Contents/MacOS"));
        std::ofstream(Path(folder + "/Contents/Info.plist"))
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
               "<string>"
            << name << "</string><key>AudioComponents</key><array>" << list << "</array></dict></plist>\n";
        // A symlink, not a copy: the staged bundle runs the built executable, and a message that
        // names the file may show either path.
        fs::create_symlink(executable, Path(folder + "/Contents/MacOS/" + name));
        return Path(folder);
    }

    std::string m_oldOut;
};

// Each case makes a plug-in throw from one named call. vthost must end with status 1 and name the
// call. A VST or AudioSuite plug-in is named by its executable path, an Audio Unit by its entry.
// No case may replace OUT.
TEST_F(VthostPlugins, AnExceptionFromAPluginIsNamedWithItsCallAndEndsVthostWithStatusOne)
{
    const std::string unit = StageComponent("Hostile.component", kHostileExecutable, {{"HostileUnitEntry", "Hostile"}});
    const std::string vst = kFaultyExecutable + " threw an exception in ";
    const std::string au = "HostileUnitEntry threw an exception in ";
    const std::string as = kHostileExecutable + " threw an exception in ";
    struct
    {
        std::string variables, args, message;
    } cases[] = {
        {"VTHOST_TEST_FAULT=throw-entry", "info " + kFaulty, vst + "VSTPluginMain: faulty: entry"},
        {"VTHOST_TEST_FAULT=throw-open", "info " + kFaulty, vst + "its dispatcher (effOpen): faulty: open"},
        {"VTHOST_TEST_FAULT=throw-name", "info " + kFaulty, vst + "its dispatcher (effGetEffectName): faulty: name"},
        {"VTHOST_TEST_FAULT=throw-getparam", "info " + kFaulty, vst + "getParameter: faulty: getparam"},
        {"VTHOST_TEST_FAULT=throw-close", "info " + kFaulty, vst + "its dispatcher (effClose): faulty: close"},
        {"VTHOST_TEST_FAULT=throw-setparam", RenderArgs(kFaulty) + " --param 0=0.25", vst + "setParameter: faulty: setparam"},
        {"VTHOST_TEST_FAULT=throw-process", RenderArgs(kFaulty), vst + "processReplacing: faulty: process"},
        {"VTHOST_TEST_FAULT=throwint-process", RenderArgs(kFaulty),
         kFaultyExecutable + " threw an exception that is no std::exception in processReplacing"},
        {"VTHOST_TEST_FAULT=throw-suspend", RenderArgs(kFaulty), vst + "its dispatcher (effMainsChanged): faulty: suspend"},
        {"VTHOST_TEST_HOSTILE=throw-open", "info " + unit, au + "OpenAComponent: hostile: open"},
        {"VTHOST_TEST_HOSTILE=throw-close", "info " + unit, au + "CloseComponent: hostile: close"},
        {"VTHOST_TEST_HOSTILE=throw-initialize", RenderArgs(unit), au + "AudioUnitInitialize: hostile: initialize"},
        {"VTHOST_TEST_HOSTILE=throw-render", RenderArgs(unit), au + "AudioUnitRender: hostile: render"},
        {"VTHOST_TEST_HOSTILE=throwint-render", RenderArgs(unit),
         "HostileUnitEntry threw an exception that is no std::exception in AudioUnitRender"},
        {"VTHOST_TEST_HOSTILE=throw-entry", "info " + kHostile, as + "NewMachOPlugIn: hostile: entry"},
        {"VTHOST_TEST_HOSTILE=throw-types", "info " + kHostile, as + "CEffectGroup::GetNumEffectTypes: hostile: types"},
        {"VTHOST_TEST_HOSTILE=throw-name", "info " + kHostile, as + "CEffectType::GetName: hostile: name"},
        {"VTHOST_TEST_HOSTILE=throw-create", "info " + kHostile, as + "CEffectType::CreateProcess: hostile: create"},
        {"VTHOST_TEST_HOSTILE=throw-dispatch", "info " + kHostile, as + "its dispatcher (effGetParamName): hostile: dispatch"},
        {"VTHOST_TEST_HOSTILE=throw-render", RenderArgs(kHostile), as + "CEffectProcessAS::RenderAudio: hostile: render"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.variables + " " + c.args);
        // Within puts the fault variable before the timeout command, so the variable reaches
        // vthost and the run is killed after 300 seconds, then forcibly 10 seconds later.
        const CRun run = Run(c.args, Within(c.variables));
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_THAT(run.err, HasSubstr("vthost: " + c.message + "\n"));
        EXPECT_FALSE(Broke(run.err)) << run.err;
        // OUT is never restored in this loop, which holds because every case must fail before OUT
        // is replaced.
        EXPECT_TRUE(OutIsOld()) << "OUT was replaced";
    }
}

TEST_F(VthostPlugins, AnAudioUnitThatOverstepsWhatItWasGivenIsRefused)
{
    const std::string unit = StageComponent("Hostile.component", kHostileExecutable, {{"HostileUnitEntry", "Hostile"}});
    struct
    {
        const char* mode;
        std::string args;
        int code;
        std::string message;
    } cases[] = {
        {"", RenderArgs(unit), 0, ""},
        {"pullmore", RenderArgs(unit), 1, "HostileUnitEntry could not render (status -10874)"},
        {"nulldata", RenderArgs(unit), 1, "HostileUnitEntry could not render (status -50)"},
        {"smallbuffer", RenderArgs(unit), 1, "HostileUnitEntry could not render (status -50)"},
        {"nulllist", RenderArgs(unit), 1, "HostileUnitEntry could not render (status -50)"},
        {"manyparams", "info " + unit, 1, "HostileUnitEntry declares 100000 parameters (0 to 65536 make sense)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.mode) + ": " + c.args);
        // An empty mode still sets the variable, to an empty value, which the baseline relies on
        // meaning no misbehaviour.
        const CRun run = Run(c.args, Within(std::string("VTHOST_TEST_HOSTILE=") + c.mode));
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.message));
        EXPECT_FALSE(Broke(run.err)) << run.err;
        // A success must replace OUT and a failure must not. RestoreOut then resets it after each
        // case, so the next comparison is against the original bytes.
        EXPECT_EQ(OutIsOld(), c.code != 0);
        RestoreOut();
    }
}

TEST_F(VthostPlugins, AnAudioUnitEntryIsAFunctionOfTheBundlesExecutable)
{
    // Two of the three entries name data symbols, not functions; --entry must refuse those even
    // though the symbols exist in the executable.
    const std::string product = StageComponent("Product.component", kProductAUExecutable,
                                               {{"g_VersionInf", "data"}, {"IID_AudioEffect", "constant"}, {"GraphicEQUnitEntry", "EQ"}});
    const std::string hostile = StageComponent("Hostile.component", kHostileExecutable,
                                               {{"HostileData", "data"}, {"HostileUnitEntry", "Hostile"}});
    struct
    {
        std::string bundle, entry;
        int code;
        std::string message;
    } cases[] = {
        {product, "g_VersionInf", 1, "TonevariumAU.so does not export g_VersionInf as a function of its own"},
        {product, "IID_AudioEffect", 1, "TonevariumAU.so does not export IID_AudioEffect as a function of its own"},
        {product, "GraphicEQUnitEntry", 0, ""},
        {hostile, "HostileData", 1, "HostileTest.so does not export HostileData as a function of its own"},
        {hostile, "HostileUnitEntry", 0, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.entry);
        // Only --entry changes between the cases of a bundle, so the status and message come from
        // checking that one symbol.
        const CRun run = Run("info " + c.bundle + " --entry " + c.entry, Within(""));
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.message));
        EXPECT_FALSE(Broke(run.err)) << run.err;
    }
}

TEST_F(VthostPlugins, AudioSuiteGroupsTypesAndLentRecordsAreCheckedAsVstRecordsAre)
{
    // The prefix of every refusal of a lent effect record, so the record checks can be matched
    // apart from their reasons.
    const std::string broken = "the effect type vtht lends a broken VST effect record: ";
    // The expected value line when the plug-in writes 256 unterminated bytes: 255 'u' are kept and
    // the unit follows, so nothing past the buffer is printed.
    const std::string display = " 0.5000  " + std::string(255, 'u') + " dB\n";
    struct
    {
        const char* mode;
        std::string args;
        int code;
        std::string out, err;
    } cases[] = {
        {"", "info " + kHostile, 0, "name:        Hostile Test\n", ""},
        {"", RenderArgs(kHostile), 0, "", ""},
        {"extratypes", "info " + kHostile, 0, "name:        Hostile Test\n", ""},
        {"extratypes", "info " + kHostile + " --type vtht", 0, "name:        Hostile Test\n", ""},
        {"extratypes", "info " + kHostile + " --type vtxx", 1, "", "has no effect type \"vtxx\"; its types:\n  vtht  (Hostile Test)\n"},
        {"notypes", "info " + kHostile, 1, "", kHostile + " holds no effect types\n"},
        {"manytypes", "info " + kHostile, 1, "", kHostile + " declares 1000000000 effect types (0 to 65536 make sense)"},
        {"nullname", "info " + kHostile, 0, "name:        \nvendor:      \nproduct:     \n", ""},
        {"nullname", "view " + kHostile + " --type vtht " + Path("view.png"), 1, "", " gives its view the size 0 x 0"},
        {"nodispatcher", "info " + kHostile, 1, "", broken + "it has no dispatcher"},
        {"manyparams", "info " + kHostile, 1, "", broken + "it declares 100000 parameters (0 to 65536 make sense)"},
        {"longtext", "info " + kHostile, 0, "  0  " + std::string(255, 'p') + " 0.5000  0.0 dB\n",
         "wrote 600 bytes as its name of parameter 0; only 255 are taken"},
        {"unterminated", "info " + kHostile, 0, display, "wrote 256 bytes as its value text of parameter 0; only 255 are taken"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.mode) + ": " + c.args);
        const CRun run = Run(c.args, Within(std::string("VTHOST_TEST_HOSTILE=") + c.mode));
        EXPECT_EQ(run.code, c.code) << run.err;
        // HasSubstr of an empty string always matches, so cases with an empty out or err check
        // only the other stream and the status.
        EXPECT_THAT(run.out, HasSubstr(c.out));
        EXPECT_THAT(run.err, HasSubstr(c.err));
        EXPECT_FALSE(Broke(run.err)) << run.err;
    }
}

TEST_F(VthostPlugins, BundleFilesAreReadOnlyWhenTheyAreWholeRegularFiles)
{
    const auto stage = [&](const std::string& folder) {
        fs::create_directories(Path(folder + "/Contents/MacOS"));
        return Path(folder);
    };
    // Each staged bundle has only the folder layout; the lines below decide what its Info.plist
    // and executable are.
    const std::string fifo = stage("Fifo.vst"), zero = stage("Zero.vst"), large = stage("Large.vst"), cut = stage("Cut.vst");
    // A FIFO's name looks like a file, but it is not a regular file and a read from it waits for a
    // writer; the Within deadline bounds the run if the check were skipped.
    ASSERT_EQ(mkfifo(Path("Fifo.vst/Contents/Info.plist").c_str(), 0644), 0);
    // A symlink to a device that reads as endless zeros: only a type check refuses it, since it
    // has no end to reach.
    fs::create_symlink("/dev/zero", Path("Zero.vst/Contents/Info.plist"));
    const std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                              "<key>CFBundleExecutable</key><string>FaultyTest.so</string></dict></plist>\n";
    // Whole and valid, only far too large for an Info.plist.
    std::ofstream(Path("Large.vst/Contents/Info.plist")) << plist << std::string(2 << 20, ' ');
    fs::create_symlink(kFaultyExecutable, Path("Large.vst/Contents/MacOS/FaultyTest.so"));
    std::ofstream(Path("Cut.vst/Contents/Info.plist")) << plist;
    // The first page: its program headers, not the segments they name.
    std::ofstream(Path("Cut.vst/Contents/MacOS/FaultyTest.so"), std::ios::binary) << Slurp(kFaultyExecutable).substr(0, 4096);
    struct
    {
        std::string bundle, message;
    } cases[] = {
        {fifo, "cannot read " + fifo + "/Contents/Info.plist: it is no regular file"},
        {zero, "cannot read " + zero + "/Contents/Info.plist: it is no regular file"},
        {large, "cannot read " + large + "/Contents/Info.plist: it is larger than 1048576 bytes"},
        {cut, "cannot load " + cut + "/Contents/MacOS/FaultyTest.so: it is cut short: it holds 4096 bytes, but its "
              "program headers reach byte "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bundle);
        const CRun run = Run("info " + c.bundle, Within(""));
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_THAT(run.err, HasSubstr("vthost: " + c.message));
        EXPECT_FALSE(Broke(run.err)) << run.err;
    }
}

TEST_F(VthostPlugins, PluginTextsArePrintedWithTheirControlCharactersEscaped)
{
    const std::string unit =
        StageComponent("Evil.component", kHostileExecutable, {{"HostileUnitEntry", "Evil&#10;name:        Forged&#155;[2J"}});
    struct
    {
        std::string variables, args;
        std::vector<std::string> lines;
    } cases[] = {
        {"VTHOST_TEST_FAULT=controls",
         "info " + kFaulty,
         {"name:        Faulty\\nname:        Forged", "vendor:      Vantrel\\x1b]0;title\\x07", "product:     Faulty\\rTest",
          // The name is padded to 20 characters as it is printed.
          "    0  Ga\\tin\\\\" + std::string(12, ' ') + " 0.5000  1\\x1b[2J x\\x7f", "    0  Only\\xc2\\x9b31m (current)"}},
        {"VTHOST_TEST_FAULT=controls", RenderArgs(kFaulty), {"program \"Only\\xc2\\x9b31m\", peak "}},
        {"", "info " + unit, {"name:        Evil\\nname:        Forged\\xc2\\x9b[2J"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        const CRun run = Run(c.args, Within(c.variables));
        EXPECT_EQ(run.code, 0) << run.err;
        for (const std::string& line : c.lines)
            EXPECT_THAT(run.out, HasSubstr(line));
        // Nothing of the plug-in's breaks a line or reaches the terminal as a control.
        EXPECT_THAT(run.out, Not(HasSubstr("\nname:        Forged")));
        // U+009B in UTF-8 passes the byte check below because both bytes are at least 0x20, so it
        // is looked for by itself.
        EXPECT_THAT(run.out, Not(HasSubstr("\xc2\x9b")));
        // Bytes at 0x80 and above pass this check, so well-formed UTF-8 such as accented names is
        // allowed; only C0 controls other than the line end, and DEL, fail.
        for (char ch : run.out)
            EXPECT_TRUE(ch == '\n' || (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f))
                << "a raw control character " << int(ch) << " in\n" << run.out;
    }
}

}
