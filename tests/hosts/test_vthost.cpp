// vthost as a user runs it: on a staged test plug-in and short files.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/vtbase.h"
#include "VST/Mac/test_effect.h"
#include "hosts/vthost_cli.h"

namespace
{

namespace fs = std::filesystem;

// The staged test plug-in that the info, render and error tests all run; its parameters are Cutoff
// (index 0) and Level (index 1), with three programs, as the info test below expects.
const std::string kBundle = std::string(VT_TEST_STAGED) + "/without/VantrelTestTone.vst";

using vttest::CRun;

// Run, Write, Read, Path and m_dir come from vttest::CVthostCli; this fixture adds only a fixed
// test signal.
class VthostTest : public vttest::CVthostCli
{
protected:
    // Gives channels × frames interleaved samples: channel 0 is a sine stepping 0.03 radians a
    // frame at amplitude 0.6, and every other channel is noise from a fixed seed, so two calls
    // with the same sizes give the same samples.
    static std::vector<float> Signal(int channels, sf_count_t frames)
    {
        std::vector<float> v(static_cast<size_t>(channels * frames));
        uint32_t seed = 99;
        for (sf_count_t s = 0; s < frames; ++s)
            for (int c = 0; c < channels; ++c)
            {
                // A linear congruential step that wraps modulo 2^32 through unsigned overflow. It
                // advances for channel 0 too, so the noise on channel 1 depends on how many
                // channels are interleaved.
                seed = seed * 1664525u + 1013904223u;
                // seed >> 8 lies from 0 to 16777215, so dividing by 2e7 gives 0 to about 0.839,
                // and subtracting 0.4 gives -0.4 to about 0.439: the noise stays inside full
                // scale.
                v[s * channels + c] =
                    c == 0 ? 0.6f * static_cast<float>(std::sin(0.03 * s)) : static_cast<float>(seed >> 8) / 2e7f - 0.4f;
            }
        return v;
    }
};

// The test effect run directly, the way vthost sets it up: rate, block, then program and values.
std::vector<float> Direct(const std::vector<float>& in, int channels, uint32_t rate, uint32_t block, int32_t program,
                          const std::vector<std::pair<int32_t, float>>& params)
{
    CTestEffect effect;
    // SetParameter comes after SetPreset, so a case's parameter values are the last ones set and
    // override whatever the program put there.
    effect.SetPreset(program);
    for (auto [i, v] : params)
        effect.SetParameter(i, v);
    effect.SetSampleRate(rate);
    effect.SetBlockSize(block);
    effect.Reset();
    // The reference is processed in the same block size vthost was given, so both step through the
    // file in the same blocks.
    return vttest::ProcessInterleaved(effect, in, channels, block);
}

TEST_F(VthostTest, InfoListsIdentityParametersAndPrograms)
{
    CRun run = Run("info " + kBundle);
    ASSERT_EQ(run.code, 0) << run.err;
    // Each string only has to appear somewhere in the output, in any order, but its inner spacing
    // must match vthost's column layout exactly.
    for (const char* psz : {"name:        Vantrel Test Tone", "vendor:      Vantrel Audio", "version:     1000",
                            "unique ID:   vttt (0x76747474)", "inputs:      2", "outputs:     2", "parameters:  2",
                            "Cutoff", "20000 Hz", "Level", "50 %", "programs:    3", "0  Open (current)",
                            "1  Dark and Loud", "2  Muffled"})
        EXPECT_NE(run.out.find(psz), std::string::npos) << psz << "\n" << run.out;
}

TEST_F(VthostTest, RenderKeepsTheFormatAndMatchesTheEffect)
{
    struct
    {
        int format;
        int channels;
        int rate;
        std::string options;
        uint32_t block;
        int32_t program;
        std::vector<std::pair<int32_t, float>> params;
        // Float files must match exactly. A 16-bit or 24-bit file is quantized again when vthost
        // writes it, so one step of that format is allowed: 1/32768 or 1/8388608.
        float tolerance;
    } cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, "--program 1 --block 64", 64, 1, {}, 0.0f},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 96000, "--param level=0.75 --param 0=0.2", 512, 0, {{1, 0.75f}, {0, 0.2f}}, 0.0f},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, "--block=1000 --program=2 --param=Cutoff=0.5", 1000, 2, {{0, 0.5f}},
         1.0f / 32768.0f},
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 44100, "", 512, 0, {}, 1.0f / 8388608.0f},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, "--block 1 --param ' level = 0.75 '", 1, 0, {{1, 0.75f}}, 0.0f},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, "--block 70000 --param ' 0 =0.3'", 70000, 0, {{0, 0.3f}}, 0.0f},
    };
    // The fourth case gives no options, so block 512 and program 0 are what vthost is expected to
    // use on its own. The names "level" and " level " must reach Level, and the 70000-frame block
    // exceeds the whole 3001-frame file.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.options);
        // 3001 frames is no multiple of 64, 512 or 1000, so each render ends on a partial block,
        // for example 46 × 64 + 57.
        std::vector<float> in = Signal(c.channels, 3001);
        Write("in.sound", c.format, c.channels, c.rate, in);
        SF_INFO inInfo;
        // The reference runs on the samples the file actually stored, already quantized, not on
        // the floats Signal made.
        std::vector<float> stored = Read("in.sound", &inInfo);
        CRun run = Run("render " + kBundle + " " + Path("in.sound") + " " + Path("out.sound") + " " + c.options);
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, "") << "no progress line off a terminal";
        EXPECT_NE(run.out.find("3001 frames"), std::string::npos) << run.out;

        SF_INFO outInfo;
        std::vector<float> out = Read("out.sound", &outInfo);
        EXPECT_EQ(outInfo.format, c.format);
        EXPECT_EQ(outInfo.channels, c.channels);
        EXPECT_EQ(outInfo.samplerate, c.rate);
        ASSERT_EQ(outInfo.frames, 3001);
        std::vector<float> expect = Direct(stored, c.channels, static_cast<uint32_t>(c.rate), c.block, c.program, c.params);
        for (size_t s = 0; s < out.size(); ++s)
            ASSERT_NEAR(out[s], expect[s], c.tolerance) << s;
    }
}

// The effects are made for rates up to the highest: vthost says so for a file above it, whatever the
// plug-in's format, and leaves OUT as it was; a file at the highest rate renders.
TEST_F(VthostTest, AFileAboveTheHighestRateIsRefusedWithTheRateToResampleTo)
{
    const std::string bundles[] = {kBundle, std::string(VT_AU_PRODUCT_BUNDLE) + " --entry GraphicEQUnitEntry",
                                   std::string(VT_AS_PRODUCT_BUNDLE) + " --type vtgq"};
    const int highest = static_cast<int>(kVTMaxSampleRate);
    Write("above.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, highest + 1, Signal(2, 1000));
    Write("highest.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, highest, Signal(2, 1000));
    // vthost's refusal, word for word: the file's rate, the range 1 Hz to the highest, and the
    // rate to resample to.
    const std::string message = Path("above.wav") + " is sampled at " + std::to_string(highest + 1) + " Hz; the effects are made for 1 Hz to " +
                                std::to_string(highest) + " Hz, so resample it to " + std::to_string(highest) + " Hz or less";
    for (const std::string& bundle : bundles)
    {
        SCOPED_TRACE(bundle);
        // OUT already holds text, so the check below can see whether the refused render replaced
        // it.
        std::ofstream(Path("out.wav")) << "the old OUT";
        CRun run = Run("render " + bundle + " " + Path("above.wav") + " " + Path("out.wav"));
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_TRUE(Slurp(Path("out.wav")) == "the old OUT") << "OUT was replaced";

        run = Run("render " + bundle + " " + Path("highest.wav") + " " + Path("out.wav"));
        ASSERT_EQ(run.code, 0) << run.err;
        SF_INFO info;
        // 1000 frames × 2 channels gives 2000 samples.
        EXPECT_EQ(Read("out.wav", &info).size(), 2000u);
        EXPECT_EQ(info.samplerate, highest);
    }
}

// After "--" everything is an operand, also what looks like an option.
TEST_F(VthostTest, DoubleDashEndsTheOptions)
{
    Write("--in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, Signal(2, 100));
    // The cd makes the relative operands resolve inside m_dir. --block 7 comes before "--", so it
    // is still read as an option.
    CRun run = Run("render " + kBundle + " --block 7 -- --in.wav --out.wav", "cd " + m_dir.string() + " &&");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fs::exists(Path("--out.wav")));
}

TEST_F(VthostTest, ErrorsSayWhatIsWrong)
{
    // A valid input, a three-channel input and a file that is not audio, which the cases below
    // refer to.
    Write("in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, Signal(2, 100));
    Write("three.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3, 44100, Signal(3, 100));
    std::ofstream(Path("text.wav")) << "not audio";
    // After every case o.wav must still not exist: no error may leave a partial output.
    const std::string in = Path("in.wav"), out = Path("o.wav");
    struct
    {
        std::string args;
        int code;
        std::string message;
    } cases[] = {
        {"info " + Path("Missing.vst"), 1, "no plug-in bundle at"},
        {"render " + Path("Missing.vst") + " " + in + " " + out, 1, "no plug-in bundle at"},
        {"render " + kBundle + " " + Path("nothing.wav") + " " + out, 1, "cannot read"},
        {"render " + kBundle + " " + Path("text.wav") + " " + out, 1, "cannot read"},
        {"render " + kBundle + " " + Path("three.wav") + " " + out, 1, "only mono and stereo"},
        {"render " + kBundle + " " + in + " " + Path("no/such/dir/o.wav"), 1, "cannot write"},
        {"render " + kBundle + " " + in + " " + out + " --program 3", 2, "program 3 is out of range"},
        {"render " + kBundle + " " + in + " " + out + " --program x", 2, "--program takes a program number"},
        {"render " + kBundle + " " + in + " " + out + " --param Cutoff=1.5", 2, "must lie from 0 to 1"},
        {"render " + kBundle + " " + in + " " + out + " --param Cutoff=nan", 2, "must lie from 0 to 1"},
        {"render " + kBundle + " " + in + " " + out + " --param Width=0.5", 2, "no parameter named \"Width\""},
        {"render " + kBundle + " " + in + " " + out + " --param 2=0.5", 2, "parameter 2 is out of range"},
        {"render " + kBundle + " " + in + " " + out + " --param 0.5", 2, "--param takes INDEX=VALUE"},
        {"render " + kBundle + " " + in + " " + out + " --param ' =0.5'", 2, "--param takes INDEX=VALUE"},
        {"render " + kBundle + " " + in + " " + out + " --param 'Cutoff= 0.5 x'", 2, "must lie from 0 to 1, not \"0.5 x\""},
        {"render " + kBundle + " " + in + " " + out + " --entry A --entry B", 2, "--entry is given twice"},
        {"render " + kBundle + " " + in + " -- " + out + " --block 5", 2, "render takes BUNDLE IN OUT"},
        {"render " + kBundle + " " + in + " " + out + " --block 0", 2, "--block takes a size"},
        {"render " + kBundle + " " + in + " " + out + " --block", 2, "--block needs a value"},
        {"render " + kBundle + " " + in + " " + out + " --gain 3", 2, "unknown option --gain"},
        {"render " + kBundle + " " + in, 2, "render takes BUNDLE IN OUT"},
        {"info " + kBundle + " --block 5", 2, "--block belongs to render"},
        {"play " + kBundle, 2, "unknown command \"play\""},
        {"", 2, "usage: vthost info BUNDLE"},
    };
    for (const auto& c : cases)
    {
        CRun run = Run(c.args);
        EXPECT_EQ(run.code, c.code) << c.args << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
        EXPECT_FALSE(fs::exists(out)) << c.args;
    }
}

}
