// vthost on the AudioSuite bundle, as a user runs it: one effect type opened by its ID, listed and
// rendered like the other formats.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Common/filterwrap.h"
#include "Effects/catalogue.h"
#include "hosts/vthost_cli.h"

namespace
{

const std::string kBundle = VT_AS_PRODUCT_BUNDLE;

class ASVthost : public vttest::CVthostCli
{
protected:
    std::vector<float> Read(const std::string& name)
    {
        SF_INFO info;
        return CVthostCli::Read(name, &info);
    }
};

TEST_F(ASVthost, InfoListsTheTypeItsParametersAndPrograms)
{
    const vttest::CRun run = Run("info " + kBundle + " --type vths");
    ASSERT_EQ(run.code, 0) << run.err;
    std::unique_ptr<CFilterWrap> ref(VTCreateEffect(kVTAdjustHighs));
    ref->SetPreset(0);
    char szFrequency[64], szGain[64];
    ref->GetParameterDisplay(0, szFrequency);
    ref->GetParameterDisplay(1, szGain);
    for (const std::string& line : {std::string("name:        Vantrel Adjust Highs"), std::string("vendor:      Vantrel Audio"),
                                    std::string("product:     Vantrel Audio Tonevarium"), std::string("version:     1000"),
                                    std::string("unique ID:   vths (0x76746873)"), std::string("parameters:  2"),
                                    "Frequency            0.7460  " + std::string(szFrequency) + " Hz",
                                    "Gain/Cut             0.6270  " + std::string(szGain) + " dB",
                                    std::string("programs:    3"), std::string("0  Brighten (current)"),
                                    std::string("1  Remove Hiss"), std::string("2  Keep Lows")})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

// The Graphic EQ as the process sets it up, then the program and the value vthost gives it.
std::vector<float> Direct(const std::vector<float>& in, int channels, uint32_t block)
{
    std::unique_ptr<CFilterWrap> effect(VTCreateEffect(kVTGraphicEQ));
    effect->SetPreset(0);
    effect->Reset();
    effect->SetPreset(1);
    effect->SetParameter(2, 0.25f);
    effect->SetSampleRate(44100);
    return vttest::ProcessInterleaved(*effect, in, channels, block);
}

TEST_F(ASVthost, RendersMonoAndStereoFilesAsTheEffectDoes)
{
    for (int channels : {1, 2})
    {
        std::vector<float> in(static_cast<size_t>(3000 * channels));
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = 0.5f * static_cast<float>(std::sin(0.01 * static_cast<double>(i) * (1 + i % channels)));
        Write("in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, channels, 44100, in);
        const vttest::CRun run = Run("render " + kBundle + " " + Path("in.wav") + " " + Path("out.wav") +
                                     " --type vtgq --program 1 --param 2=0.25 --block 700");
        ASSERT_EQ(run.code, 0) << run.err;
        char szProgram[32] = {};
        std::unique_ptr<CFilterWrap>(VTCreateEffect(kVTGraphicEQ))->GetPresetNameIndexed(1, szProgram);
        EXPECT_NE(run.out.find("program \"" + std::string(szProgram) + "\""), std::string::npos) << run.out;
        EXPECT_EQ(Read("out.wav"), Direct(in, channels, 700)) << channels << " channels";
    }
}

TEST_F(ASVthost, TypeMustBeOneTheBundleHolds)
{
    struct Case
    {
        std::string args;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"info " + kBundle, 1, "holds several effect types; choose one with --type:\n  vths  (Vantrel Adjust Highs)"},
        {"info " + kBundle + " --type vtpq", 1, "has no effect type \"vtpq\"; its types:\n  vths"},
        {"info " + kBundle + " --type vt", 2, "--type takes a four-character effect type ID, not \"vt\""},
        {"info " + kBundle + " --type vtgq --type vths", 2, "--type is given twice"},
        {"info " + kBundle + " --entry GraphicEQUnitEntry", 1, "--entry belongs to Audio Unit bundles"},
    };
    for (const Case& c : cases)
    {
        const vttest::CRun run = Run(c.args);
        EXPECT_EQ(run.code, c.code) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
    }
}

}
