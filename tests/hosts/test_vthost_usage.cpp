// What vthost and vtsignal say about themselves and about a command line they cannot follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "Base/version.h"
#include "hosts/vthost_cli.h"

namespace
{

namespace fs = std::filesystem;
using vttest::CRun;
using vttest::Has;

// The test plug-in bundle for the info and render cases; its two parameters, Cutoff and Level, are
// what the parameter-name cases expect to be listed.
const std::string kBundle = std::string(VT_TEST_STAGED) + "/without/VantrelTestTone.vst";

class VthostUsage : public vttest::CVthostCli
{
protected:
    // vtsignal with these arguments, run as Run runs vthost.
    CRun Signal(const std::string& args, const std::string& before = std::string()) const
    {
        // The same files beside the test's folder that Run uses, so the folder keeps only what the
        // test and vtsignal put there.
        const std::string out = m_dir.string() + ".out", err = m_dir.string() + ".err";
        const std::string cmd = before + " " VT_VTSIGNAL " " + args + " >" + out + " 2>" + err;
        // timeout kills vtsignal after 120 seconds, so a run that hangs cannot stall the suite.
        const int status = std::system(("timeout -s KILL 120 sh -c '" + cmd + "'").c_str());
        // A run ended by a signal has no exit status and gets -1.
        CRun run = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
        fs::remove(out);
        fs::remove(err);
        return run;
    }
};

// The version both tools give is the product's, from the version the sources state, and a build
// number of six digits.
TEST_F(VthostUsage, HelpAndVersionAnswerOnStandardOutputWithStatus0)
{
    // The expected start of the version line; only the build number after "Build " differs between
    // builds.
    const std::string version = "Vantrel Audio Tonevarium for Mac, Version " + std::to_string(kVTVersionMajor) + "." +
                                std::to_string(kVTVersionMinor) + " Build ";
    const struct
    {
        bool bSignal;
        std::string args;
        std::string start;  // what standard output starts with
        std::string also;   // and holds
    } cases[] = {
        {false, "--help", "usage: vthost info BUNDLE", "\nExit status: 0 "},
        {false, "render --help", "usage: vthost info BUNDLE", "\nExit status: 0 "},
        {false, "info " + kBundle + " --help", "usage: vthost info BUNDLE", "\nExit status: 0 "},
        {false, "--version", "vthost: " + version, ""},
        {true, "--help", "usage: vtsignal OUT.wav", "\nExit status: 0 "},
        {true, "--version", "vtsignal: " + version, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        const CRun run = c.bSignal ? Signal(c.args) : Run(c.args);
        EXPECT_EQ(run.code, 0);
        // rfind at position 0 is true only when the output begins with start.
        EXPECT_EQ(run.out.rfind(c.start, 0), 0u) << run.out;
        // An empty also is found at position 0, so the version cases pass this check and have
        // their build number checked below instead.
        EXPECT_TRUE(Has(run.out, c.also)) << run.out;
        // Help and version go only to standard output.
        EXPECT_EQ(run.err, "");
        if (c.also.empty())
        {
            // std::min keeps substr in range when the output is shorter than the expected start,
            // which then yields an empty string that fails the next check.
            const std::string build = run.out.substr(std::min(run.out.size(), c.start.size()));
            // The rest must be exactly six digits and a newline, such as "123456\n": seven
            // characters, the first non-digit at index 6.
            EXPECT_TRUE(build.size() == 7 && build.find_first_not_of("0123456789") == 6 && build.back() == '\n') << build;
        }
    }
}

TEST_F(VthostUsage, AnUnknownParameterNameListsTheNamesTheClosestFirst)
{
    WriteTone("in.wav", 100);
    const std::string in = Path("in.wav"), out = Path("out.wav");
    // A second bundle, chosen by --type, whose nine band parameters test a list longer than two.
    const std::string as = std::string(VT_AS_PRODUCT_BUNDLE) + " --type vtgq";
    const struct
    {
        std::string bundle;
        std::string name;
        std::string names;  // what the message says after the name
    } cases[] = {
        {kBundle, "Cutof", "its parameters are \"Cutoff\" (the closest), \"Level\"; or give an index from 0 to 1"},
        {kBundle, "lvel", "its parameters are \"Level\" (the closest), \"Cutoff\"; or give an index from 0 to 1"},
        {kBundle, "Leevl", "its parameters are \"Level\" (the closest), \"Cutoff\"; or give an index from 0 to 1"},
        {kBundle, "cut", "its parameters are \"Cutoff\" (the closest), \"Level\"; or give an index from 0 to 1"},
        {kBundle, "Width", "its parameters are \"Cutoff\", \"Level\"; or give an index from 0 to 1"},
        {kBundle, "c", "its parameters are \"Cutoff\", \"Level\"; or give an index from 0 to 1"},
        {as, "4khz", "its parameters are \"4 kHz\" (the closest), \"62 Hz\", \"125 Hz\", \"250 Hz\", \"500 Hz\", "
                     "\"1 kHz\", \"2 kHz\", \"8 kHz\", \"16 kHz\"; or give an index from 0 to 8"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The quotes keep the name and its value as one argument even when the name holds a space.
        const CRun run = Run("render " + c.bundle + " " + in + " " + out + " --param '" + c.name + "=0.5'");
        // An unknown parameter name is a usage error and exits 2.
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.err, "vthost: the plug-in has no parameter named \"" + c.name + "\"; " + c.names + "\n");
        // A usage error must stop vthost before it creates the output file.
        EXPECT_FALSE(fs::exists(out));
    }
}

// A failure to write leaves the old file as it was; a command line vtsignal cannot follow exits 2
// and says which part.
TEST_F(VthostUsage, VtsignalWritesInFullOrNotAtAll)
{
    std::ofstream(Path("old.wav")) << "what was there";
    // The file-size limit stops a ten-second file from being written in full, so the write fails
    // partway through.
    const CRun cut = Signal(Path("old.wav") + " --seconds 10", "ulimit -f 64;");
    EXPECT_NE(cut.code, 0);
    // The old contents survive the failed write untouched.
    EXPECT_EQ(Slurp(Path("old.wav")), "what was there");
    // No partial file or temporary is left beside it.
    EXPECT_EQ(Names(), std::vector<std::string>{"old.wav"});

    const struct
    {
        std::string args;
        int code;
        std::string message;
    } cases[] = {
        {Path("s.wav") + " --seconds 0", 2, "vtsignal: --seconds takes a length from 0.01 to 600 seconds, not \"0\""},
        {Path("s.wav") + " --rate 44100.5", 2, "vtsignal: --rate takes a whole number of Hz from 8000 to 384000"},
        {Path("s.wav") + " --rate", 2, "vtsignal: --rate needs a value"},
        {Path("s.wav") + " --rate 384001", 2, "vtsignal: --rate takes a whole number of Hz from 8000 to 384000"},
        {Path("s.wav") + " --rate 7999", 2, "vtsignal: --rate takes a whole number of Hz from 8000 to 384000"},
        {Path("s.wav") + " --gain 3", 2, "vtsignal: unknown option --gain"},
        {Path("s.wav") + " " + Path("t.wav"), 2, "vtsignal: vtsignal writes one file"},
        {"", 2, "vtsignal: name the file to write"},
        {Path("no/such/folder/s.wav"), 1, "vtsignal: cannot write"},
        {"-", 1, "vtsignal: cannot write -: vtsignal writes its output to a file, never to standard output"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        const CRun run = Signal(c.args);
        EXPECT_EQ(run.code, c.code);
        // Only the start of each message is compared, since a message may go on with a reason
        // after it.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    }
    // None of the failing runs left a file behind.
    EXPECT_EQ(Names(), std::vector<std::string>{"old.wav"});

    const CRun made = Signal(Path("old.wav") + " --seconds 0.5 --rate 8000");
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(made.out, Path("old.wav") +
                            ": 0.5 s stereo at 8000 Hz: a sweep from 20 Hz to 20 kHz at -12 dBFS left, white noise right\n");
    SF_INFO info;
    // 0.5 s at 8000 Hz is 4000 frames, and two interleaved channels make 8000 samples.
    EXPECT_EQ(Samples("old.wav", &info).size(), 8000u);
    // vtsignal writes 32-bit float WAV.
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    // Up to the highest rate the plug-ins take.
    const CRun highest = Signal(Path("old.wav") + " --seconds 0.25 --rate 384000");
    ASSERT_EQ(highest.code, 0) << highest.err;
    // 0.25 s at 384000 Hz is 96000 frames on each of the two channels.
    EXPECT_EQ(Samples("old.wav", &info).size(), 2u * 96000u);
    EXPECT_EQ(info.samplerate, 384000);
}

}
