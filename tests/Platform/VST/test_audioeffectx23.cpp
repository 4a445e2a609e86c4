// The 2.3 flavour of the plug-in base, through its record as for 2.4: what differs from 2.4, and
// the guards both share.
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "Platform/VST/AudioEffectX23.h"

namespace
{

// A 2.3 plug-in with no host, 2 programs and 3 parameters. Its accumulating process adds input
// channel 0 into output channel 0 and can throw on request.
class CProbe23 : public vst23::AudioEffectX
{
public:
    CProbe23() : vst23::AudioEffectX(nullptr, 2, 3) {}
    void processReplacing(float**, float**, int32_t n) override { m_lReplacing = n; }
    void process(float** in, float** out, int32_t n) override
    {
        if (m_bThrow)
            throw std::runtime_error("processing failed");
        m_lAccumulating = n;
        for (int32_t i = 0; i < n; ++i)
            out[0][i] += in[0][i];
    }
    bool m_bThrow = false;
    int32_t m_lReplacing = -1;
    int32_t m_lAccumulating = -1;
};

class AudioEffectX23Test : public ::testing::Test
{
protected:
    // effClose deletes the probe, so the fixture never deletes it itself.
    void TearDown() override { m_pEffect->dispatcher(m_pEffect, effClose, 0, 0, nullptr, 0.0f); }
    CProbe23* m_pProbe = new CProbe23;
    AEffect* m_pEffect = m_pProbe->getAeffect();
};

TEST_F(AudioEffectX23Test, CarriesTheDefaultsOfItsVersion)
{
    // Version 2300 and a default block of 1920 frames differ from the 2400 and 1024 of 2.4; the
    // default sample rate is the same.
    EXPECT_EQ(m_pEffect->dispatcher(m_pEffect, effGetVstVersion, 0, 0, nullptr, 0.0f), 2300);
    EXPECT_EQ(m_pProbe->getBlockSize(), 1920);
    EXPECT_EQ(m_pProbe->getSampleRate(), 44100.0f);
    EXPECT_EQ(m_pEffect->numPrograms, 2);
    EXPECT_EQ(m_pEffect->numParams, 3);
    m_pProbe->hasVu(true);
    m_pProbe->canProcessReplacing(true);
    EXPECT_EQ(m_pEffect->flags, effFlagsHasVu | effFlagsCanReplacing);
    // What is not of the version goes to the shared dispatcher.
    m_pEffect->dispatcher(m_pEffect, effSetBlockSize, 0, 64, nullptr, 0.0f);
    EXPECT_EQ(m_pProbe->getBlockSize(), 64);
}

TEST_F(AudioEffectX23Test, AccumulatingEntryAddsAndIsGuardedLikeReplacing)
{
    float in[3] = {1.0f, 2.0f, 3.0f}, out[3] = {0.5f, 0.5f, 0.5f};
    float* ins[1] = {in};
    float* outs[1] = {out};
    // These are the same guards as on the replacing entry: a missing buffer, zero frames or a null
    // record keeps the call from the plug-in.
    m_pEffect->process(m_pEffect, nullptr, outs, 3);
    m_pEffect->process(m_pEffect, ins, nullptr, 3);
    m_pEffect->process(m_pEffect, ins, outs, 0);
    m_pEffect->process(nullptr, ins, outs, 3);
    EXPECT_EQ(m_pProbe->m_lAccumulating, -1);
    m_pEffect->process(m_pEffect, ins, outs, 3);
    EXPECT_EQ(m_pProbe->m_lAccumulating, 3);
    // Output 0.5 plus input 3.0 gives 3.5 at index 2.
    EXPECT_EQ(out[2], 3.5f);
    // The accumulating call does not invoke processReplacing as well.
    EXPECT_EQ(m_pProbe->m_lReplacing, -1);
    m_pEffect->processReplacing(m_pEffect, ins, outs, 2);
    EXPECT_EQ(m_pProbe->m_lReplacing, 2);

    m_pProbe->m_bThrow = true;
    m_pEffect->process(m_pEffect, ins, outs, 3);  // nothing escapes to the host
}

}

namespace
{

// Holds the (opcode, index) of every host call; RecordingHost answers 1 to each.
std::vector<std::pair<int32_t, int32_t>> g_calls;

intptr_t RecordingHost(AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float)
{
    g_calls.push_back({opcode, index});
    return 1;
}

// A minimal 2.3 plug-in with 1 program and 4 parameters, built either with or without a host.
class CEdited : public vst23::AudioEffectX
{
public:
    explicit CEdited(audioMasterCallback host) : vst23::AudioEffectX(host, 1, 4) {}
    void processReplacing(float**, float**, int32_t) override {}
    void process(float**, float**, int32_t) override {}
};

// An editor's edits reach the host in both versions; the editor a plug-in shows sets the record's flag.
TEST(AudioEffectX23Edits, BeginAndEndReachTheHostAndTheEditorIsFlagged)
{
    g_calls.clear();
    // withHost forwards edits to RecordingHost, while alone has a null host, so its beginEdit and
    // endEdit return false.
    CEdited withHost(RecordingHost), alone(nullptr);
    EXPECT_TRUE(withHost.beginEdit(3));
    EXPECT_TRUE(withHost.endEdit(3));
    EXPECT_EQ(g_calls, (std::vector<std::pair<int32_t, int32_t>>{{audioMasterBeginEdit, 3}, {audioMasterEndEdit, 3}}));
    EXPECT_FALSE(alone.beginEdit(1)) << "no host, no edit";
    EXPECT_FALSE(alone.endEdit(1));
    AEffEditor editor(&alone);
    alone.setEditor(&editor);
    EXPECT_EQ(alone.getEditor(), &editor);
    EXPECT_TRUE(alone.getAeffect()->flags & effFlagsHasEditor);
    // Clearing the editor with null lowers the flag again, so the flag follows the current editor.
    alone.setEditor(nullptr);
    EXPECT_FALSE(alone.getAeffect()->flags & effFlagsHasEditor);
}

}
