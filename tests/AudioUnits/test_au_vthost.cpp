// vthost on a component bundle, as a user runs it: one component opened by its entry, listed and
// rendered like a VST plug-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AudioUnits/test_au_effect.h"
#include "hosts/vthost_cli.h"

namespace
{

const std::string kBundle = VT_TEST_AU_BUNDLE;

class AUVthost : public vttest::CVthostCli
{
protected:
    // Every file is float WAV at 44100 Hz, the rate Direct sets, so a render through vthost can be
    // compared sample for sample with the effect run directly.
    void Write(const std::string& name, int channels, const std::vector<float>& samples)
    {
        CVthostCli::Write(name, SF_FORMAT_WAV | SF_FORMAT_FLOAT, channels, 44100, samples);
    }
    // The file's format details are dropped; the tests compare only the samples.
    std::vector<float> Read(const std::string& name)
    {
        SF_INFO info;
        return CVthostCli::Read(name, &info);
    }
};

// The test effect the way the unit sets it up: preset, values, then what Initialize does.
std::vector<float> Direct(const std::vector<float>& in, int channels, uint32_t block, int32_t preset, float amount)
{
    vttest::CAUTestEffect effect;
    // The preset goes first, so the amount given next replaces the preset's own value: program 1
    // ("Loud") carries 0.9, and the render test overrides it with 0.3.
    effect.SetPreset(preset);
    effect.SetParameter(1, amount);
    effect.Reset();
    effect.SetChannels(2);
    effect.SetSampleRate(44100);
    // The block size is never below 1024, so a 700-frame block still sets up for 1024.
    effect.SetBlockSize(std::max(block, 1024u));
    return vttest::ProcessInterleaved(effect, in, channels, block);
}

TEST_F(AUVthost, InfoListsTheComponentItsParametersAndPresets)
{
    const vttest::CRun run = Run("info " + kBundle + " --entry TestGainUnitEntry");
    ASSERT_EQ(run.code, 0) << run.err;
    // "65539" is 0x00010003 in decimal, the version the unit reports; preset 0 is current on a
    // fresh open.
    for (const char* psz : {"name:        Vantrel: Test Gain", "vendor:      Vtrl", "product:     VantrelTestAU",
                            "version:     65539", "unique ID:   vttg", "parameters:  2", "Gain", "1.00 x", "Amount",
                            "50 %", "programs:    3", "0  Unity (current)", "1  Loud", "2  Quiet"})
        EXPECT_NE(run.out.find(psz), std::string::npos) << psz << "\n" << run.out;
}

TEST_F(AUVthost, EntryMustNameAnExportedComponent)
{
    struct Case
    {
        const char* args;
        const char* message;
    };
    // With no --entry, the bundle's entries are listed, each exported one with its display name;
    // each of these failures exits with code 1.
    const Case cases[] = {
        {"", "choose one with --entry:\n  TestGainUnitEntry  (Vantrel: Test Gain)\n  MissingUnitEntry"},
        {" --entry Nope", "has no component entry \"Nope\""},
        {" --entry MissingUnitEntry", "does not export MissingUnitEntry"},
    };
    for (const Case& c : cases)
    {
        const vttest::CRun run = Run("info " + kBundle + c.args);
        EXPECT_EQ(run.code, 1) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
    }
    // "--entry" with no value after it exits with code 2 rather than 1.
    EXPECT_EQ(Run("info " + kBundle + " --entry").code, 2);
}

TEST_F(AUVthost, RendersMonoAndStereoFilesAsTheEffectDoes)
{
    for (int channels : {1, 2})
    {
        std::vector<float> in(static_cast<size_t>(3000 * channels));
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = 0.5f * static_cast<float>(std::sin(0.01 * static_cast<double>(i) * (1 + i % channels)));
        Write("in.wav", channels, in);
        const vttest::CRun run = Run("render " + kBundle + " " + Path("in.wav") + " " + Path("out.wav") +
                             " --entry TestGainUnitEntry --program 1 --param Amount=0.3 --block 700");
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.out.find("program \"Loud\""), std::string::npos) << run.out;
        // The comparison is exact, and 3000 frames at --block 700 leave 200 frames after four
        // whole blocks.
        EXPECT_EQ(Read("out.wav"), Direct(in, channels, 700, 1, 0.3f)) << channels << " channels";
    }
}

TEST_F(AUVthost, OpensAComponentOfTheProductBundle)
{
    const std::string bundle = VT_AU_PRODUCT_BUNDLE;
    const vttest::CRun run = Run("info " + bundle + " --entry RemoveHighsUnitEntry");
    ASSERT_EQ(run.code, 0) << run.err;
    for (const char* psz : {"name:        Vantrel: Remove Highs", "product:     TonevariumAU", "unique ID:   vtlp"})
        EXPECT_NE(run.out.find(psz), std::string::npos) << psz << "\n" << run.out;
    std::vector<float> in(2000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (i / 2) % 2 ? 0.5f : -0.5f;  // a tone at a quarter of the rate: a low pass takes it down
    Write("in.wav", 1, in);
    const vttest::CRun render =
        Run("render " + bundle + " " + Path("in.wav") + " " + Path("out.wav") + " --entry RemoveHighsUnitEntry");
    ASSERT_EQ(render.code, 0) << render.err;
    const std::vector<float> out = Read("out.wav");
    ASSERT_EQ(out.size(), in.size());
    float peak = 0.0f;
    // Only the second half is measured, leaving out the first 1000 samples while the filter's
    // output may still be settling.
    for (size_t i = 1000; i < out.size(); ++i)
        peak = std::max(peak, std::fabs(out[i]));
    EXPECT_LT(peak, 0.25f) << "the default low pass lets the tone through";
}

}
