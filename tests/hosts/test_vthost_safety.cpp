// vthost as a careless or hostile user and a broken plug-in meet it: it never damages a file,
// never reports a failure as success, and survives what its plug-ins do.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "hosts/vthost_cli.h"

namespace
{

namespace fs = std::filesystem;
using vttest::CRun;
using vttest::Has;

// Built bundle path; the executable path below is the one the broken-record messages in
// BrokenEffectRecordsAreRefused begin with, and the one
// AudioUnitsThatCannotOpenInitialiseOrRenderFail links into its staged bundle.
const std::string kFaulty = VT_FAULTY_BUNDLE;
const std::string kFaultyExecutable = kFaulty + "/Contents/MacOS/FaultyTest.so";
const std::string kTestAU = VT_TEST_AU_BUNDLE;
// The built Audio Unit's executable, which the staged component bundles link to, so they run real
// code under an Info.plist of the test's own.
const std::string kTestAUExecutable = kTestAU + "/Contents/MacOS/VantrelTestAU.so";
const std::string kProductAU = VT_AU_PRODUCT_BUNDLE;
const std::string kProductAS = VT_AS_PRODUCT_BUNDLE;
const std::string kFloatWav = std::to_string(SF_FORMAT_WAV | SF_FORMAT_FLOAT);
// Launcher words that Interrupt puts before vthost's own arguments, so the same interruption is
// tried a second way, where temporary files cannot be unnamed.
const std::string kWithoutTmpfile = std::string(VT_REFUSE_CALLS) + " tmpfile";

// One assignment string: Run takes it where other tests pass a shell prefix, and Spawn takes it as
// an environment entry, so the same fault name reaches vthost either way.
std::string Fault(const std::string& fault) { return "VTHOST_TEST_FAULT=" + fault; }

class VthostSafety : public vttest::CVthostCli
{
protected:
    void Interrupt(const std::string& launcher);

    // A bundle folder of our own: the Info.plist given and, when named, its executable as a link
    // to a built one.
    void Stage(const std::string& folder, const std::string& plist, const std::string& linkedExecutable = "",
               const std::string& executableName = "")
    {
        // create_directories makes Contents too, so a plist can be written at once; the folder may
        // already exist.
        fs::create_directories(Path(folder + "/Contents/MacOS"));
        std::ofstream(Path(folder + "/Contents/Info.plist")) << plist;
        // The link is made only when a target is given; the target then needs executableName, or
        // the link would be named after the MacOS folder itself.
        if (!linkedExecutable.empty())
            fs::create_symlink(linkedExecutable, Path(folder + "/Contents/MacOS/" + executableName));
    }

    static std::string Plist(const std::string& body)
    {
        // Only the XML header and the plist element are added; a malformed body stays malformed,
        // which BundleFaultsHaveMessagesOfTheirOwn relies on.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
    }

    // The Info.plist of a component bundle whose executable lists these entries.
    static std::string ComponentPlist(const std::string& executable, const std::vector<std::string>& entries)
    {
        // Each entry becomes one AudioComponents dictionary. The subtype counts up (vtx0, vtx1,
        // ...) so no two components share a type triple, and the name is "Staged: " plus the
        // entry, which AudioUnitBundlesAreKnownByTheirInfoPlist expects to see.
        std::string list;
        for (size_t i = 0; i < entries.size(); ++i)
            list += "<dict><key>type</key><string>aufx</string><key>subtype</key><string>vtx" + std::to_string(i) +
                    "</string><key>manufacturer</key><string>Vtrl</string><key>name</key><string>Staged: " +
                    entries[i] + "</string><key>entry</key><string>" + entries[i] + "</string></dict>";
        // The executable is named by CFBundleExecutable alone; Stage decides whether a file of
        // that name exists in Contents/MacOS.
        return Plist("<dict><key>CFBundleExecutable</key><string>" + executable +
                     "</string><key>AudioComponents</key><array>" + list + "</array></dict>");
    }
};

// ---- files ---------------------------------------------------------------------------------------

TEST_F(VthostSafety, AnOutputThatIsTheInputIsRefusedBeforeAnythingIsWritten)
{
    // Every way of naming a.wav twice is set up first: a relative path, a path through sub/.., a
    // symlink in each direction, and a hard link that shares the file under another name.
    WriteTone("a.wav", 2000);
    fs::create_directory(Path("sub"));
    fs::create_symlink(Path("a.wav"), Path("link.wav"));
    fs::create_hard_link(Path("a.wav"), Path("hard.wav"));
    // The bytes and the folder listing are taken once; every case is compared against them, so a
    // write from any earlier case would show up in a later one too.
    const std::string before = Slurp(Path("a.wav"));
    const std::vector<std::string> names = Names();
    // The two Audio Unit cases check that the same-file refusal also holds when an Audio Unit is
    // hosted.
    const std::string au = kTestAU + " --entry TestGainUnitEntry";
    struct
    {
        std::string bundle, in, out, shell;
    } cases[] = {
        {kFaulty, Path("a.wav"), Path("a.wav"), ""},
        {kFaulty, "a.wav", "./a.wav", "cd " + m_dir.string() + " &&"},
        {kFaulty, Path("a.wav"), Path("sub/../a.wav"), ""},
        {kFaulty, Path("a.wav"), Path("link.wav"), ""},
        {kFaulty, Path("link.wav"), Path("a.wav"), ""},
        {kFaulty, Path("a.wav"), Path("hard.wav"), ""},
        {au, Path("a.wav"), Path("a.wav"), ""},
        {au, Path("a.wav"), Path("link.wav"), ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in + " -> " + c.out);
        // The "cd ... &&" prefix makes the relative names a.wav and ./a.wav resolve in the test
        // folder.
        const CRun run = Run("render " + c.bundle + " " + c.in + " " + c.out, c.shell);
        EXPECT_EQ(run.code, 1) << run.err;
        // Failing is not enough: the message must say why, so a refusal for some other reason does
        // not pass.
        EXPECT_TRUE(Has(run.err, "are the same file")) << run.err;
        EXPECT_EQ(Slurp(Path("a.wav")), before);
        EXPECT_EQ(Names(), names);
        // The symlink must still be a link, not replaced by a file.
        EXPECT_TRUE(fs::is_symlink(Path("link.wav")));
    }
}

TEST_F(VthostSafety, AFailedWriteLeavesTheOldOutputAsItWas)
{
    WriteTone("in.wav", 50000);
    // A short 16-bit file as the old output, so any replacement would differ in both size and
    // format.
    WriteTone("out.wav", 100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string old = Slurp(Path("out.wav"));
    const std::vector<std::string> names = Names();
    // Files of at most 64 blocks (32 or 64 KiB, as the shell counts): the output is 400 kB.
    const CRun run = Run("render " + kFaulty + " " + Path("in.wav") + " " + Path("out.wav"), "ulimit -f 64;");
    // 50000 stereo float frames at 4 bytes a sample is 400000 bytes, far over either reading of
    // the 64-block limit, so the write fails part-way.
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_TRUE(Has(run.err, "cannot write " + Path("out.wav"))) << run.err;
    EXPECT_EQ(Slurp(Path("out.wav")), old);
    // An unchanged listing shows that no partly written temporary file was left behind.
    EXPECT_EQ(Names(), names);
}

// Signals from outside end vthost as they end any program, with the old output as it was and no
// file left behind, where temporary files can be unnamed and where they cannot.
void VthostSafety::Interrupt(const std::string& launcher)
{
    // Three chunks of the file, each a second of the slow plug-in's time.
    WriteTone("in.wav", 3 * 65536);
    WriteTone("out.wav", 100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string old = Slurp(Path("out.wav"));
    const std::vector<std::string> names = Names();
    // Each signal gets a new vthost; out.wav is never replaced, so old and names stay valid for
    // every round.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPIPE, SIGVTALRM, SIGPROF})
    {
        SCOPED_TRACE(signal);
        std::vector<std::string> args = {VT_VTHOST, "render", kFaulty, Path("in.wav"), Path("out.wav"), "--block", "256"};
        // An empty launcher yields no words, and vthost is started directly.
        const std::vector<std::string> before = Words(launcher);
        args.insert(args.begin(), before.begin(), before.end());
        const pid_t pid = Spawn(args, {Fault("slow")});
        // Interrupted once the first chunk is in the temporary file.
        EXPECT_TRUE(WaitUntilWriting(pid, 65536 * 8)) << "the render never got under way";
        kill(pid, signal);
        const CRun run = Wait(pid);
        // run.signal, not an exit code: vthost must end by the signal itself, so its parent sees
        // what it would see for any program.
        EXPECT_EQ(run.signal, signal) << "the signal ends vthost as it would any program\n" << run.err;
        EXPECT_TRUE(Slurp(Path("out.wav")) == old);
        EXPECT_EQ(Names(), names);
    }
}

TEST_F(VthostSafety, AnInterruptedRenderLeavesTheOldOutputAsItWas) { Interrupt(""); }

// Same check as above, started through kWithoutTmpfile.
TEST_F(VthostSafety, AnInterruptedRenderLeavesNothingWhereTemporaryFilesHaveNames) { Interrupt(kWithoutTmpfile); }

TEST_F(VthostSafety, AnInputThatEndsBeforeItsDeclaredLengthFails)
{
    // 200000 frames, matching the frame count the expected message quotes.
    WriteTone("in.flac", 200000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    {
        // Junk over the middle of the stream: the decoder stops there, with no error of its own.
        const auto size = static_cast<std::streamoff>(fs::file_size(Path("in.flac")));
        std::fstream f(Path("in.flac"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(size / 2);
        // The junk covers the second quarter, from half to three quarters of the file; the header
        // and the file size are untouched, so the declared 200000 frames still stand.
        const std::string junk(static_cast<size_t>(size / 4), '\x55');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    // An old output exists, so the test also proves a failed read replaces nothing.
    WriteTone("out.wav", 10);
    const std::string old = Slurp(Path("out.wav"));
    const std::vector<std::string> names = Names();
    const CRun run = Run("render " + kFaulty + " " + Path("in.flac") + " " + Path("out.wav"));
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_TRUE(Has(run.err, "cannot read " + Path("in.flac") + ": it ends after ")) << run.err;
    // The message names how far the input got and says outright that the output was not written.
    EXPECT_TRUE(Has(run.err, " of the 200000 frames it declares; " + Path("out.wav") + " is not written")) << run.err;
    EXPECT_EQ(Slurp(Path("out.wav")), old);
    EXPECT_EQ(Names(), names);
}

TEST_F(VthostSafety, TheOutputsFormatFollowsItsExtension)
{
    // Float and 16-bit inputs show that the sample format follows the input where the container
    // allows it; the MP3 shows the case where it does not.
    WriteTone("float.wav", 3000);
    WriteTone("short.wav", 3000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    WriteTone("in.mp3", 3000, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    struct
    {
        const char* in;
        const char* out;
        int format;
        // 1/8388608 is 2^-23, one step of 24-bit PCM, the most that quantising float input to 24
        // bits may move a sample.
        float tolerance;  // below 0: a lossy format, not compared
    } cases[] = {
        {"float.wav", "o.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0f / 8388608.0f},
        {"short.wav", "o.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.0f},
        {"float.wav", "o.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0f},
        {"float.wav", "o.AIF", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0f},
        {"short.wav", "o.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 0.0f},
        {"float.wav", "o.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 0.0f},
        {"float.wav", "o.au", SF_FORMAT_AU | SF_FORMAT_FLOAT, 0.0f},
        {"float.wav", "o.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 0.0f},
        {"float.wav", "o.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, -1.0f},
        {"float.wav", "o.WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0f},
        {"float.wav", "o.xyz", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0f},
        {"short.wav", "o", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.0f},
        // libsndfile takes MPEG in WAV on paper, but does not write it.
        {"in.mp3", "o.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, -1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.in) + " -> " + c.out);
        const CRun run = Run("render " + kFaulty + " " + Path(c.in) + " " + Path(c.out));
        ASSERT_EQ(run.code, 0) << run.err;
        SF_INFO info;
        const std::vector<float> out = Samples(c.out, &info);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.frames, 3000);
        // The plug-in is at unity: what the input file holds comes out.
        const std::vector<float> in = Samples(c.in);
        ASSERT_EQ(out.size(), in.size());
        // The tolerance test sits in the loop condition, so lossy cases skip the comparison but
        // still get their format, channels, frame count and sample count checked.
        for (size_t s = 0; c.tolerance >= 0.0f && s < in.size(); ++s)
        {
            ASSERT_NEAR(out[s], in[s], c.tolerance) << s;
        }
        // o.flac and o.aiff come up in more than one case; removing each output keeps a later case
        // from reading an earlier file.
        fs::remove(Path(c.out));
    }
}

TEST_F(VthostSafety, AnOutputThatIsALinkIsWrittenThrough)
{
    WriteTone("in.wav", 1000);
    WriteTone("target.wav", 10);
    fs::create_symlink(Path("target.wav"), Path("link.wav"));
    const CRun run = Run("render " + kFaulty + " " + Path("in.wav") + " " + Path("link.wav"));
    ASSERT_EQ(run.code, 0) << run.err;
    // The link itself survives; the new audio goes to the file it points at, checked next by its
    // 1000 frames.
    EXPECT_TRUE(fs::is_symlink(Path("link.wav")));
    SF_INFO info;
    Samples("target.wav", &info);
    EXPECT_EQ(info.frames, 1000);
    // No temporary file may be left after the write through the link.
    EXPECT_TRUE(Temporaries().empty());
}

TEST_F(VthostSafety, AProgramFileInUseIsNeverAnOutput)
{
    WriteTone("in.wav", 1000);
    // A copy of the plug-in, so that nothing built is at stake.
    fs::copy(kFaulty, Path("Copy.vst"), fs::copy_options::recursive);
    const std::string executable = Path("Copy.vst/Contents/MacOS/FaultyTest.so");
    const std::string before = Slurp(executable);
    const CRun run = Run("render " + Path("Copy.vst") + " " + Path("in.wav") + " " + executable);
    EXPECT_EQ(run.code, 1);
    // The refusal names both the file and the bundle that contains it.
    EXPECT_TRUE(Has(run.err, executable + " lies inside the bundle " + Path("Copy.vst") + ", which vthost hosts")) << run.err;
    EXPECT_EQ(Slurp(executable), before);
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(Path("Copy.vst/Contents/MacOS")))
        beside.push_back(entry.path().filename().string());
    // Only the executable may be in the folder; a temporary file made before the refusal would
    // show up here.
    EXPECT_EQ(beside, std::vector<std::string>{"FaultyTest.so"}) << "no temporary file left beside it";
}

TEST_F(VthostSafety, AFailedViewLeavesBothOutputsAsTheyWere)
{
    // Plain text stands in for both old outputs; only their bytes are compared.
    std::ofstream(Path("old.png")) << "old picture";
    std::ofstream(Path("old.json")) << "old dump";
    fs::create_directory(Path("sub"));
    fs::create_symlink(Path("old.png"), Path("link.png"));
    const std::vector<std::string> names = Names();
    // Each case names both a picture and a dump. Two make one of them unwritable, and three name
    // the same file twice, through .., through ./ and through a symlink.
    const std::string view = "view " + kProductAS + " --type vtgq ";
    struct
    {
        std::string args, message;
    } cases[] = {
        {view + Path("old.png") + " --dump " + Path("no/such/folder/x.json"), "cannot write " + Path("no/such/folder/x.json")},
        {view + Path("no/such/folder/x.png") + " --dump " + Path("old.json"), "cannot write " + Path("no/such/folder/x.png")},
        {view + Path("old.png") + " --dump " + Path("sub/../old.png"), "the picture and the dump cannot both go to"},
        {view + Path("old.png") + " --dump " + Path("./old.png"), "the picture and the dump cannot both go to"},
        {view + Path("old.png") + " --dump " + Path("link.png"), "the picture and the dump cannot both go to"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        const CRun run = Run(c.args);
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_TRUE(Has(run.err, c.message)) << run.err;
        EXPECT_EQ(Slurp(Path("old.png")), "old picture");
        EXPECT_EQ(Slurp(Path("old.json")), "old dump");
        // Neither output changes even when only the other one fails.
        EXPECT_EQ(Names(), names);
    }
}

// ---- failures reported as failures -----------------------------------------------------------------

TEST_F(VthostSafety, OutputThatIsNotFiniteFailsAndIsCounted)
{
    // Both a float and a 16-bit input; the fault's report is expected word for word the same for
    // each.
    for (int format : {SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_WAV | SF_FORMAT_PCM_16})
    {
        SCOPED_TRACE(format);
        WriteTone("in.wav", 4000, format);
        WriteTone("out.wav", 10);
        const std::string old = Slurp(Path("out.wav"));
        const std::vector<std::string> names = Names();
        const CRun run = Run("render " + kFaulty + " " + Path("in.wav") + " " + Path("out.wav"), Fault("nan"));
        EXPECT_EQ(run.code, 1);
        // The count and the first frame come from the faulty plug-in's nan fault; the message must
        // end by saying the output is not written.
        EXPECT_TRUE(Has(run.err, "the plug-in put out 3 samples that are not a finite number (NaN or infinity), "
                                 "the first at frame 1234; " + Path("out.wav") + " is not written"))
            << run.err;
        EXPECT_EQ(Slurp(Path("out.wav")), old);
        EXPECT_EQ(Names(), names);
    }
}

TEST_F(VthostSafety, InputThatIsNotFiniteIsReportedBeforeRendering)
{
    std::vector<float> in = Tone(2, 2000, 0.5f);
    // Interleaved stereo: index 10 × 2 + 1 is the second channel of frame 10, and 500 × 2 the
    // first channel of frame 500. That makes 2 bad samples, the first at frame 10, as the report
    // says.
    in[10 * 2 + 1] = std::numeric_limits<float>::quiet_NaN();
    in[500 * 2] = std::numeric_limits<float>::infinity();
    Write("in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, in);
    const std::string report =
        "vthost: " + Path("in.wav") + " holds 2 samples that are not a finite number (NaN or infinity), the first at frame 10";
    // A plug-in that puts out silence makes a good file of it.
    CRun run = Run("render " + kFaulty + " " + Path("in.wav") + " " + Path("silent.wav"), Fault("silent"));
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Has(run.err, report)) << run.err;
    EXPECT_TRUE(fs::exists(Path("silent.wav")));
    // One that passes them on fails, after the report.
    run = Run("render " + kFaulty + " " + Path("in.wav") + " " + Path("passed.wav"));
    EXPECT_EQ(run.code, 1);
    ASSERT_TRUE(Has(run.err, report)) << run.err;
    // The input report must come before the plug-in's output failure in standard error.
    EXPECT_LT(run.err.find(report), run.err.find("the plug-in put out 2 samples")) << run.err;
    // A failed render must not even create a new output.
    EXPECT_FALSE(fs::exists(Path("passed.wav")));
}

TEST_F(VthostSafety, SamplesClippedByAnIntegerFormatAreCounted)
{
    // Amplitude 0.75, so at gain 2 the tone's top part passes full scale.
    WriteTone("short.wav", 5000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.75f);
    WriteTone("float.wav", 5000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.75f);
    // At gain 2 every stored sample beyond half scale ends beyond full scale.
    size_t clipped = 0;
    for (float v : Samples("short.wav"))
        clipped += std::fabs(2.0f * v) > 1.0f;
    ASSERT_GT(clipped, 1000u);
    char szReport[160];
    // 5000 stereo frames make 10000 samples, and the percentage is clipped / 10000 × 100, that is
    // clipped / 100: 2500 clipped gives 25.0%.
    std::snprintf(szReport, sizeof szReport, "vthost: %zu of 10000 samples (%.1f%%) lay beyond full scale and were clipped",
                  clipped, static_cast<double>(clipped) / 100.0);
    CRun run = Run("render " + kFaulty + " " + Path("short.wav") + " " + Path("o.wav") + " --param 0=1");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Has(run.err, szReport)) << szReport << "\n" << run.err;
    // 0.75 × 2 = 1.5, and 20·log10(1.5) ≈ 3.52 dB; that peak lies above full scale, so it is
    // measured before the 16-bit file clips it.
    EXPECT_TRUE(Has(run.out, "peak 3.5 dBFS")) << run.out;
    // A float output holds them.
    run = Run("render " + kFaulty + " " + Path("float.wav") + " " + Path("f.wav") + " --param 0=1");
    EXPECT_EQ(run.code, 0) << run.err;
    // The same gain into a float file holds values above 1, so no clipping note may appear.
    EXPECT_FALSE(Has(run.err, "clipped")) << run.err;
}

// ---- a host that survives its plug-ins ---------------------------------------------------------------

TEST_F(VthostSafety, BrokenEffectRecordsAreRefused)
{
    WriteTone("in.wav", 100);
    // Every structural fault shares this prefix; the null fault has a message of its own, since
    // there is no record at all.
    const std::string broken = kFaultyExecutable + " answered with a broken VST effect record: ";
    struct
    {
        const char* fault;
        std::string message;
    } cases[] = {
        {"null", kFaultyExecutable + " made no plug-in"},
        {"magic", broken + "its magic number is not 'VstP'"},
        {"nodispatcher", broken + "it has no dispatcher"},
        {"noprocess", broken + "it has no replacing process entry"},
        {"noparameters", broken + "it has no parameter entries"},
        {"inputs", broken + "it declares 100000 inputs (0 to 64 make sense)"},
        {"negative", broken + "it declares -1 parameters"},
        {"programs", broken + "it declares 1073741824 programs"},
        {"openbreaks", broken + "it declares -3 outputs"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fault);
        // info and render both have to refuse each broken record, not just the path that processes
        // audio.
        for (const std::string& args : {"info " + kFaulty, "render " + kFaulty + " " + Path("in.wav") + " " + Path("o.wav")})
        {
            const CRun run = Run(args, Fault(c.fault));
            EXPECT_EQ(run.code, 1) << args << "\n" << run.err;
            EXPECT_TRUE(Has(run.err, "vthost: " + c.message)) << run.err;
            // o.wav is never made, whichever command or fault.
            EXPECT_FALSE(fs::exists(Path("o.wav")));
        }
    }
}

TEST_F(VthostSafety, OverlongTextsAreCutAndReported)
{
    const CRun run = Run("info " + kFaulty, Fault("longtext"));
    ASSERT_EQ(run.code, 0) << run.err;
    // 1000 bytes are written, the name shown is exactly 255 x's and a newline, and the cut is
    // reported on standard error.
    EXPECT_TRUE(Has(run.out, "name:        " + std::string(255, 'x') + "\n")) << run.out;
    EXPECT_TRUE(Has(run.err, "wrote 1000 bytes as its effect name; only 255 are taken")) << run.err;
    // 300 two-byte characters: cut after the 127th, never inside the 128th.
    std::string accents;
    for (int i = 0; i < 127; ++i)
        accents += "\xC3\xA9";
    EXPECT_TRUE(Has(run.out, "  0  " + accents + " ")) << run.out;
    // A trailing lead byte would mean a character was split.
    EXPECT_FALSE(Has(run.out, accents + "\xC3"));
    // 300 two-byte characters make the 600 bytes reported.
    EXPECT_TRUE(Has(run.err, "wrote 600 bytes as its name of parameter 0")) << run.err;
}

TEST_F(VthostSafety, AudioUnitBlocksBeyondTheComponentsLimitAreSliced)
{
    // 262145 is one frame more than the 262144 the message quotes, so a block of 262145 has to be
    // split into 262144 + 1; the extra 3000 frames run past one such block.
    WriteTone("in.wav", 262145 + 3000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.5f, 1);
    for (const std::string& unit : {kTestAU + " --entry TestGainUnitEntry", kProductAU + " --entry GraphicEQUnitEntry"})
    {
        SCOPED_TRACE(unit);
        // Both a test unit and a product unit hit the same limit.
        const CRun sliced = Run("render " + unit + " " + Path("in.wav") + " " + Path("sliced.wav") + " --block 262145");
        ASSERT_EQ(sliced.code, 0) << sliced.err;
        EXPECT_TRUE(Has(sliced.err, "takes at most 262144 frames per slice; blocks of 262145 are rendered in slices"))
            << sliced.err;
        const CRun whole = Run("render " + unit + " " + Path("in.wav") + " " + Path("whole.wav") + " --block 4096");
        ASSERT_EQ(whole.code, 0) << whole.err;
        const std::vector<float> out = Samples("sliced.wav");
        // Exact equality: slicing a block must give the same samples as rendering in 4096-frame
        // blocks.
        EXPECT_EQ(out, Samples("whole.wav"));
        float peak = 0.0f;
        for (float v : out)
            peak = std::max(peak, std::fabs(v));
        // Without this, two silent renders would also compare equal.
        EXPECT_GT(peak, 0.1f) << "sound, not silence";
    }
}

TEST_F(VthostSafety, AudioUnitsThatCannotOpenInitialiseOrRenderFail)
{
    // A single staged bundle lists all three failing entries; --entry picks one per case.
    Stage("Faulty.component", ComponentPlist("FaultyTest.so", {"FaultyOpenEntry", "FaultyInitializeEntry", "FaultyRenderEntry"}),
          kFaultyExecutable, "FaultyTest.so");
    WriteTone("in.wav", 1000);
    WriteTone("out.wav", 10);
    const std::string old = Slurp(Path("out.wav"));
    const std::vector<std::string> names = Names();
    struct
    {
        const char* entry;
        const char* message;
    } cases[] = {
        {"FaultyOpenEntry", "vthost: FaultyOpenEntry did not open (status -50)"},
        {"FaultyInitializeEntry", "vthost: FaultyInitializeEntry could not initialise (status -10875)"},
        {"FaultyRenderEntry", "vthost: FaultyRenderEntry could not render (status -10863)"},
    };
    for (const auto& c : cases)
    {
        const CRun run =
            Run("render " + Path("Faulty.component") + " " + Path("in.wav") + " " + Path("out.wav") + " --entry " + c.entry);
        EXPECT_EQ(run.code, 1) << c.entry;
        EXPECT_TRUE(Has(run.err, c.message)) << run.err;
        // Each failure, at open, initialise or render, must leave the old output and the folder as
        // they were.
        EXPECT_EQ(Slurp(Path("out.wav")), old);
        EXPECT_EQ(Names(), names);
    }
}

TEST_F(VthostSafety, AudioUnitEntriesComeOnlyFromTheBundlesOwnExecutableAndList)
{
    // abort, exit and malloc are in the list, while free and CFRelease are not. Being listed is
    // not enough: the symbol must be exported by the bundle's own executable.
    Stage("Hostile.component", ComponentPlist("VantrelTestAU.so", {"abort", "exit", "malloc", "TestGainUnitEntry"}),
          kTestAUExecutable, "VantrelTestAU.so");
    const std::string bundle = Path("Hostile.component");
    struct
    {
        const char* entry;
        int code;
        std::string message;
    } cases[] = {
        {"abort", 1, "does not export abort"},
        {"exit", 1, "does not export exit"},
        {"malloc", 1, "does not export malloc"},
        {"free", 1, "has no component entry \"free\""},
        {"CFRelease", 1, "has no component entry \"CFRelease\""},
        {"TestGainUnitEntry", 0, ""},
    };
    for (const auto& c : cases)
    {
        const CRun run = Run("info " + bundle + " --entry " + c.entry);
        EXPECT_EQ(run.code, c.code) << c.entry << "\n" << run.err;
        EXPECT_TRUE(Has(run.err, c.message)) << run.err;
    }
}

TEST_F(VthostSafety, AudioUnitBundlesAreKnownByTheirInfoPlist)
{
    // "Single" has no .component extension, yet it is known as a bundle by its Info.plist alone.
    Stage("Single", ComponentPlist("VantrelTestAU.so", {"TestGainUnitEntry"}), kTestAUExecutable, "VantrelTestAU.so");
    // The remaining cases reach the built bundle through a link, a trailing "/.", a trailing
    // slash, "Contents/.." and "." after cd; each must resolve to the same bundle.
    fs::create_symlink(kTestAU, Path("Linked"));
    const std::string entry = " --entry TestGainUnitEntry";
    struct
    {
        std::string args, shell, name, product;
    } cases[] = {
        {"info " + Path("Single"), "", "Staged: TestGainUnitEntry", "Single"},
        {"info " + Path("Linked") + entry, "", "Vantrel: Test Gain", "VantrelTestAU"},
        {"info " + kTestAU + "/." + entry, "", "Vantrel: Test Gain", "VantrelTestAU"},
        {"info " + kTestAU + "/" + entry, "", "Vantrel: Test Gain", "VantrelTestAU"},
        {"info " + kTestAU + "/Contents/.." + entry, "", "Vantrel: Test Gain", "VantrelTestAU"},
        {"info ." + entry, "cd " + kTestAU + " &&", "Vantrel: Test Gain", "VantrelTestAU"},
    };
    for (const auto& c : cases)
    {
        const CRun run = Run(c.args, c.shell);
        EXPECT_EQ(run.code, 0) << c.args << "\n" << run.err;
        EXPECT_TRUE(Has(run.out, "name:        " + c.name + "\n")) << c.args << "\n" << run.out;
        // The product is the name of the real bundle folder without extension, also when it is
        // reached through Linked.
        EXPECT_TRUE(Has(run.out, "product:     " + c.product + "\n")) << c.args << "\n" << run.out;
        // The Gain parameter row must appear for every spelling of the path, showing the unit
        // itself was loaded.
        EXPECT_TRUE(Has(run.out, "Gain                 0.2500  1.00 x")) << c.args << "\n" << run.out;
    }
}

TEST_F(VthostSafety, BundleFaultsHaveMessagesOfTheirOwn)
{
    const auto executable = [](const std::string& name) {
        return Plist("<dict><key>CFBundleExecutable</key><string>" + name + "</string></dict>");
    };
    // Bundles broken one step further each time: no Contents, no plist, an unreadable plist, a
    // plist that is not a dictionary, no executable key, then bad executable names.
    fs::create_directories(Path("NoContents.vst"));
    fs::create_directories(Path("NoPlist.vst/Contents"));
    Stage("BadPlist.vst", "this is no property list");
    Stage("ArrayPlist.vst", Plist("<array><string>FaultyTest.so</string></array>"));
    Stage("NoExecutable.vst", Plist("<dict><key>CFBundleName</key><string>x</string></dict>"));
    // A name holding a path is refused as a path; it must not be followed out of Contents/MacOS.
    Stage("PathExecutable.vst", executable("../../FaultyTest.so"));
    Stage("MissingExecutable.vst", executable("Gone.so"));
    Stage("FolderExecutable.vst", executable("Folder.so"));
    fs::create_directories(Path("FolderExecutable.vst/Contents/MacOS/Folder.so"));
    // A folder named like an audio file, used both as an input and as an output.
    fs::create_directories(Path("in.wav"));
    WriteTone("real.wav", 10);
    struct
    {
        std::string args, message;
    } cases[] = {
        {"info " + Path("NoContents.vst"), Path("NoContents.vst") + " is no plug-in bundle: it has no Contents folder"},
        {"info " + Path("NoPlist.vst"), Path("NoPlist.vst") + " is no plug-in bundle: it has no Contents/Info.plist"},
        {"info " + Path("BadPlist.vst"), "cannot read " + Path("BadPlist.vst/Contents/Info.plist") + ": "},
        {"info " + Path("ArrayPlist.vst"), "cannot read " + Path("ArrayPlist.vst/Contents/Info.plist") + ": it holds no dictionary"},
        {"info " + Path("NoExecutable.vst"), Path("NoExecutable.vst/Contents/Info.plist") + " names no CFBundleExecutable"},
        {"info " + Path("PathExecutable.vst"), "is \"../../FaultyTest.so\": it must be a file name in Contents/MacOS, not a path"},
        {"info " + Path("MissingExecutable.vst"), "the executable of " + Path("MissingExecutable.vst") + " is missing"},
        {"info " + Path("FolderExecutable.vst"), "the executable of " + Path("FolderExecutable.vst") + " is no file"},
        {"render " + kFaulty + " " + Path("in.wav") + " " + Path("o.wav"), "cannot read " + Path("in.wav") + ": it is a folder"},
        {"render " + kFaulty + " " + Path("NoContents.vst") + " " + Path("o.wav"), "it is a folder, not an audio file"},
        {"render " + kFaulty + " " + Path("real.wav") + " " + Path("in.wav"), "cannot write " + Path("in.wav") + ": it is a folder"},
    };
    for (const auto& c : cases)
    {
        const CRun run = Run(c.args);
        EXPECT_EQ(run.code, 1) << c.args << "\n" << run.err;
        EXPECT_TRUE(Has(run.err, c.message)) << c.args << "\n" << run.err;
    }
}

}
