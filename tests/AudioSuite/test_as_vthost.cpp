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
#include "support/json_reader.h"

#include <fstream>
#include <sstream>

namespace
{

// The built product bundle's path, from a build definition.
const std::string kBundle = VT_AS_PRODUCT_BUNDLE;

class ASVthost : public vttest::CVthostCli
{
protected:
    // Reads the file and throws away its format information.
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
    // The display strings come from the effect itself, while the normalized values 0.7460 and
    // 0.6270 are written out as literals.
    std::unique_ptr<CFilterWrap> ref(VTCreateEffect(kVTAdjustHighs));
    ref->SetPreset(0);
    char szFrequency[64], szGain[64];
    ref->GetParameterDisplay(0, szFrequency);
    ref->GetParameterDisplay(1, szGain);
    // Each line is searched for anywhere in the output, so order and any extra lines are not
    // checked.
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
    // Reset comes between preset 0 and preset 1, so the reset does not undo the program that
    // vthost then selects.
    effect->SetPreset(0);
    effect->Reset();
    effect->SetPreset(1);
    effect->SetParameter(2, 0.25f);
    // The rate the input file is written at.
    effect->SetSampleRate(44100);
    // The block size matches --block 700.
    return vttest::ProcessInterleaved(*effect, in, channels, block);
}

TEST_F(ASVthost, RendersMonoAndStereoFilesAsTheEffectDoes)
{
    for (int channels : {1, 2})
    {
        // 3000 frames per channel, interleaved.
        std::vector<float> in(static_cast<size_t>(3000 * channels));
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = 0.5f * static_cast<float>(std::sin(0.01 * static_cast<double>(i) * (1 + i % channels)));
        // Float samples survive the file unchanged, which makes the exact comparison below
        // possible.
        Write("in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, channels, 44100, in);
        const vttest::CRun run = Run("render " + kBundle + " " + Path("in.wav") + " " + Path("out.wav") +
                                     " --type vtgq --program 1 --param 2=0.25 --block 700");
        ASSERT_EQ(run.code, 0) << run.err;
        char szProgram[32] = {};
        // The temporary effect is deleted at the end of this statement.
        std::unique_ptr<CFilterWrap>(VTCreateEffect(kVTGraphicEQ))->GetPresetNameIndexed(1, szProgram);
        EXPECT_NE(run.out.find("program \"" + std::string(szProgram) + "\""), std::string::npos) << run.out;
        // Exact equality: the rendered file must match the direct run sample for sample.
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
    // Code 1 is for problems with the bundle or the request, and code 2 for a malformed command
    // line. The messages are matched as substrings.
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

namespace
{

TEST_F(ASVthost, ViewDrawsTheEditorAndDumpsItsViews)
{
    const vttest::CRun run = Run("view " + kBundle + " --type vtgq " + Path("geq.png") + " --dump " + Path("geq.json"));
    ASSERT_EQ(run.code, 0) << run.err;
    // The file starts with the eight-byte PNG signature.
    EXPECT_EQ(Slurp(Path("geq.png")).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const vttest::CJson dump = vttest::CJson::Parse(Slurp(Path("geq.json")));
    ASSERT_TRUE(dump.ok());
    // 612 is the same width the bridge tests find for the Graphic EQ view rect.
    EXPECT_EQ(dump["frame"][2].number(), 612);
    const vttest::CJson& views = dump["views"];
    // Four header views, then nine bands of four views each: 4 + 36 = 40.
    ASSERT_EQ(views.size(), 4u + 9 * 4);
    EXPECT_EQ(views[0]["text"].str(), "Graphic EQ");
    EXPECT_EQ(views[3]["class"].str(), "CMyOptionMenu");
    EXPECT_EQ(views[3]["tag"].number(), 102);
    EXPECT_EQ(views[3]["entries"][0].str(), "Flat");
    // The first band: its knob at the preset's value, the display's text as drawn, the name in two lines.
    EXPECT_EQ(views[4]["class"].str(), "CAnimKnob");
    EXPECT_EQ(views[4]["value"].number(), 0.5);
    EXPECT_EQ(views[5]["class"].str(), "CFullParamDisplay");
    EXPECT_EQ(views[5]["text"].str(), "0.0 dB");
    EXPECT_EQ(views[6]["text"].str(), "62");
    EXPECT_EQ(views[7]["text"].str(), "Hz");
    // View 36 = 4 + 8 * 4 opens the ninth band, so 36 + 3 is that band's second name line and 36
    // carries tag 8.
    EXPECT_EQ(views[36 + 3]["text"].str(), "kHz");
    EXPECT_EQ(views[36]["tag"].number(), 8);
}

TEST_F(ASVthost, ViewFailsHonestlyAndLeavesWhatWasThere)
{
    // Every case must leave this file holding "old".
    std::ofstream(Path("keep.png")) << "old";
    const struct
    {
        std::string args;
        int code;
        std::string message;
    } cases[] = {
        {"view " + kBundle + " --type vtpq " + Path("keep.png"), 1, "has no effect type \"vtpq\""},
        {"view " + kBundle + " --type vtgq " + Path("no/such/folder/x.png"), 1, ""},
        {"view " + kBundle + " --type vtgq " + Path("keep.png") + " --dump " + Path("keep.png"), 1, "cannot both"},
        {"view " + kBundle + " --type vtgq " + Path("keep.png") + " --dump", 2, "--dump needs a value"},
        {"view " + kBundle + " --type vtgq " + Path("keep.png") + " --block 1", 2, "--block belongs to render"},
        {"render " + kBundle + " in.wav out.wav --dump x.json", 2, "--dump belongs to view"},
        {"view " + std::string(VT_AS_TEST_BUNDLE) + "/.. " + Path("keep.png"), 1, ""},
    };
    for (const auto& c : cases)
    {
        const vttest::CRun run = Run(c.args);
        EXPECT_EQ(run.code, c.code) << c.args << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(Slurp(Path("keep.png")), "old") << c.args;
    }
}

}
