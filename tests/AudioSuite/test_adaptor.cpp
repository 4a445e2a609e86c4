// The VST 2.3 adaptor around an effect, as the process and the editor use it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "AudioSuite/AudioSuiteHost/Effect.h"
#include "Effects/AdjustHighs.h"
#include "Effects/GraphicEQ.h"
#include "Effects/RemoveHighs.h"

namespace
{

struct CEditorLog : AEffEditor
{
    void setParameter(int32_t index, float value) override { params.emplace_back(index, value); }
    void RedrawKnobs() override { ++redraws; }
    std::vector<std::pair<int32_t, float>> params;
    int redraws = 0;
};

// The editor registers itself as the VSTGUI base does; it belongs to whoever made it.
class CAdaptorWithEditor : public CEffect
{
public:
    // The editor is set on the inherited editor field after construction, just as a VSTGUI editor
    // registers itself.
    CAdaptorWithEditor(CFilterWrap* pEffect, AEffEditor* pEditor) : CEffect(nullptr, pEffect) { editor = pEditor; }
};

TEST(Adaptor, PresentsTheEffectAsAPlugIn)
{
    auto* pEffect = new CGraphicEQ;
    CEffect adaptor(nullptr, pEffect);
    AEffect* e = adaptor.getAeffect();
    EXPECT_EQ(e->uniqueID, VTFourCC("vtgq"));
    char sz[64] = {};
    EXPECT_TRUE(adaptor.getEffectName(sz));
    EXPECT_STREQ(sz, "Vantrel Graphic EQ");
    EXPECT_TRUE(adaptor.getProductString(sz));
    EXPECT_STREQ(sz, "Vantrel Graphic EQ");
    EXPECT_TRUE(adaptor.getVendorString(sz));
    EXPECT_STREQ(sz, "Vantrel Audio");
    EXPECT_EQ(adaptor.getVendorVersion(), 1000);
    EXPECT_EQ(adaptor.getPlugCategory(), 1);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    // The flags are compared exactly, so any extra flag fails.
    EXPECT_EQ(e->flags, effFlagsCanReplacing | effFlagsHasVu);
    EXPECT_EQ(e->numPrograms, pEffect->GetPresetCount());
    EXPECT_EQ(e->numParams, pEffect->GetParameterCount());
    EXPECT_EQ(adaptor.getNumParams(), pEffect->GetParameterCount());
    EXPECT_EQ(adaptor.getProgram(), 0);
    EXPECT_EQ(e->dispatcher(e, effGetVstVersion, 0, 0, nullptr, 0.0f), 2300);
    // The base's defaults reach the effect.
    EXPECT_EQ(pEffect->GetBlockSize(), 1920u);
    EXPECT_EQ(pEffect->GetSampleRate(), 44100u);
    for (int32_t i = 0; i < pEffect->GetParameterCount(); ++i)
        EXPECT_EQ(adaptor.getParameter(i), pEffect->GetPresetParameterIndexed(0, i)) << i;
    // The category argument 5 does not matter; only the program index does.
    EXPECT_TRUE(adaptor.getProgramNameIndexed(5, 0, sz));
    char szPreset[32] = {};
    pEffect->GetPresetNameIndexed(0, szPreset);
    EXPECT_STREQ(sz, szPreset);
    // An index equal to the preset count is one past the end, so it is refused.
    EXPECT_FALSE(adaptor.getProgramNameIndexed(0, pEffect->GetPresetCount(), sz));
}

TEST(Adaptor, ProgramsAreTheEffectsPresetsAndOthersAreIgnored)
{
    CEditorLog editor;
    auto* pEffect = new CHighShelf;
    CAdaptorWithEditor adaptor(pEffect, &editor);
    adaptor.setProgram(1);
    EXPECT_EQ(adaptor.getProgram(), 1);
    EXPECT_EQ(adaptor.getParameter(0), 0.731f);
    char sz[32] = {};
    adaptor.getProgramName(sz);
    EXPECT_STREQ(sz, "Remove Hiss");
    // Exactly one redraw, for the one program change that was accepted.
    EXPECT_EQ(editor.redraws, 1);
    // An out-of-range or negative program leaves the program, the parameters and the redraw count
    // as they were.
    for (int32_t p : {7, 3, -1})
    {
        adaptor.setProgram(p);
        EXPECT_EQ(adaptor.getProgram(), 1) << p;
        EXPECT_EQ(adaptor.getParameter(0), 0.731f) << p;
    }
    EXPECT_EQ(editor.redraws, 1);
    char szName[] = "Mine";
    adaptor.setProgramName(szName);
    adaptor.getProgramName(sz);
    EXPECT_STREQ(sz, "Mine");
}

TEST(Adaptor, ParametersReachTheEffectAndTheEditorHeldToTheRange)
{
    CEditorLog editor;
    auto* pEffect = new CHighShelf;
    {
        CAdaptorWithEditor adaptor(pEffect, &editor);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        struct Case
        {
            float in, out;
        } cases[] = {{0.25f, 0.25f}, {1.5f, 1.0f}, {-2.0f, 0.0f}, {nan, 0.0f}};
        for (const Case& c : cases)
        {
            adaptor.setParameterAutomated(1, c.in);
            EXPECT_EQ(pEffect->GetParameter(1), c.out) << c.in;
        }
        // Only three of the four values reached the editor, and the clamped 1.0 (not 1.5) is the
        // one that arrived.
        ASSERT_EQ(editor.params.size(), 3u) << "a NaN reaches neither";
        EXPECT_EQ(editor.params[1], std::make_pair(1, 1.0f));
        char sz[64];
        adaptor.getParameterName(0, sz);
        EXPECT_STREQ(sz, "Frequency");
        adaptor.getParameterLabel(1, sz);
        EXPECT_STREQ(sz, "dB");
        char szDirect[64];
        adaptor.getParameterDisplay(1, sz);
        pEffect->GetParameterDisplay(1, szDirect);
        EXPECT_STREQ(sz, szDirect);
    }
    // The effect went with the adaptor; the editor is not the adaptor's to delete.
    EXPECT_TRUE(editor.params.size() == 3u);
}

TEST(Adaptor, RatesThatAreNoRatesAreIgnored)
{
    auto* pEffect = new CLowPass;
    CEffect adaptor(nullptr, pEffect);
    // The effect gets the truncated 48000, while the adaptor reports the float it was given.
    adaptor.setSampleRate(48000.9f);
    EXPECT_EQ(pEffect->GetSampleRate(), 48000u);
    EXPECT_EQ(adaptor.getSampleRate(), 48000.9f);
    const float inf = std::numeric_limits<float>::infinity();
    // Negative, zero, fractional, NaN and infinite rates all leave both values unchanged.
    for (float r : {-5.0f, 0.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(), inf, -inf})
    {
        adaptor.setSampleRate(r);
        EXPECT_EQ(pEffect->GetSampleRate(), 48000u) << r;
        EXPECT_EQ(adaptor.getSampleRate(), 48000.9f) << r;
    }
    // A zero or negative block size is ignored, so the default stays.
    adaptor.setBlockSize(0);
    adaptor.setBlockSize(-4);
    EXPECT_EQ(pEffect->GetBlockSize(), 1920u);
    adaptor.setBlockSize(300);
    EXPECT_EQ(pEffect->GetBlockSize(), 300u);
}

// The adaptor's processing against the effect run directly, each starting from a fresh reset.
TEST(Adaptor, ProcessAddsAndProcessReplacingReplaces)
{
    auto* pEffect = new CLowPass;
    CEffect adaptor(nullptr, pEffect);
    CLowPass direct;
    direct.SetPreset(0);
    direct.SetSampleRate(44100);
    std::vector<float> in(300), want0(300), want1(300);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(0.05f * static_cast<float>(i));
    // Both channels read the same input buffer.
    float* ins[2] = {in.data(), in.data()};
    float* wants[2] = {want0.data(), want1.data()};
    // The reference starts from a reset, just as the adaptor's resume must.
    direct.Reset();
    direct.ProcessBlock(ins, wants, 300, false);

    // The outputs are pre-filled with 1.0, so adding shows up as 1 + the reference result.
    std::vector<float> a0(300, 1.0f), a1(300, 1.0f);
    float* outs[2] = {a0.data(), a1.data()};
    adaptor.resume();
    adaptor.process(ins, outs, 300);
    for (size_t i = 0; i < 300; ++i)
        ASSERT_EQ(a0[i], 1.0f + want0[i]) << i;
    // processReplacing matching the reference exactly proves that startProcess resets the state
    // left by process.
    adaptor.startProcess();
    adaptor.processReplacing(ins, outs, 300);
    EXPECT_EQ(a0, want0);
    EXPECT_EQ(a1, want1);
    // A zero or negative frame count leaves the outputs untouched.
    adaptor.processReplacing(ins, outs, 0);
    adaptor.processReplacing(ins, outs, -1);
    EXPECT_EQ(a0, want0);
    EXPECT_EQ(adaptor.stopProcess(), 0);
}

TEST(Adaptor, DeletingItDeletesTheEffect)
{
    // m_slAllocated counts live filters, so returning to start proves the effect was freed along
    // with the adaptor.
    const int32_t start = CFilter::m_slAllocated;
    auto* p = new CEffect(nullptr, new CGraphicEQ);
    EXPECT_GT(CFilter::m_slAllocated, start);
    delete p;
    EXPECT_EQ(CFilter::m_slAllocated, start);
}

}
