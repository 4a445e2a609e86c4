/*
 * Checks the reverb effect wrapper. It covers the texts of its six parameters and shows that it
 * writes nothing before StartProcess. It also tests the timing and height of an impulse's first
 * echoes, what StopProcess, StartProcess and Reset keep or clear, and how missing channel pointers
 * are handled. Block owns two input and two output channels of one length and drives any CFilter
 * through ProcessBlock. Tail feeds 3000 frames of silence and returns the peak. Parameters take
 * normalized values and may be set before StartProcess; the tests show that they reach the model
 * once processing starts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Common/reverb.h"
#include "support/effect_texts.h"

namespace
{

using vttest::kUntouched;
using vttest::Text;

TEST(Reverb, IdentityAndTexts)
{
    CReverb r;
    char sz[40];
    r.GetEffectName(sz);
    EXPECT_STREQ(sz, "Reverb");
    EXPECT_EQ(r.GetUniqueID(), VTFourCC("VTrv"));
    ASSERT_EQ(r.GetParameterCount(), 6);

    struct Row
    {
        const char *pszName, *pszLabel, *pszDefault;
    };
    // Room size displays between 0.700 and 0.980, so the default 0.840 is the midpoint: 0.5 x 0.28
    // + 0.7.
    const Row rows[] = {{"Mode", "mode", "Normal"},   {"Room size", "size", "0.840"}, {"Damping", "%", "50"},
                        {"Width", "%", "100"},        {"Wet level", "dB", "0.440"},   {"Dry level", "dB", "0.950"}};
    for (int32_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(Text(&IAudioEffect::GetParameterName, r, i), rows[i].pszName);
        EXPECT_EQ(Text(&IAudioEffect::GetParameterLabel, r, i), rows[i].pszLabel);
        EXPECT_EQ(Text(&IAudioEffect::GetParameterDisplay, r, i), rows[i].pszDefault);
    }
    // Indices below zero, just past the end and far past it must all leave the buffer as it was.
    for (int32_t i : {-1, 6, 1000})
    {
        EXPECT_EQ(Text(&IAudioEffect::GetParameterName, r, i), kUntouched);
        EXPECT_EQ(Text(&IAudioEffect::GetParameterLabel, r, i), kUntouched);
        EXPECT_EQ(Text(&IAudioEffect::GetParameterDisplay, r, i), kUntouched);
    }
}

TEST(Reverb, DisplayTexts)
{
    struct Case
    {
        int32_t lParam;
        float v;
        const char* pszText;
    };
    // Mode turns to Freeze at 0.5 and above, so 0.4999 stays Normal. Damping 0.999 shows 99, so
    // the fraction is dropped, not rounded. Wet and dry show three decimals: 0.1234 gives 0.123.
    const Case cases[] = {{0, 0.5f, "Freeze"},    {0, 0.4999f, "Normal"}, {0, 1.0f, "Freeze"}, {1, 0.0f, "0.700"},
                          {1, 1.0f, "0.980"},     {2, 0.999f, "99"},      {3, 0.0f, "0"},      {4, 0.1234f, "0.123"},
                          {5, 1.0f, "1.000"}};
    for (const Case& c : cases)
    {
        // A fresh reverb for each case, so earlier settings do not leak into the display.
        CReverb r;
        r.SetParameter(c.lParam, c.v);
        EXPECT_EQ(Text(&IAudioEffect::GetParameterDisplay, r, c.lParam), c.pszText) << c.lParam << " " << c.v;
    }
}

struct Block
{
    // Outputs are prefilled with fFill, so untouched or accumulated samples can be told apart.
    explicit Block(size_t n, float fFill = 0.0f) : inL(n), inR(n), outL(n, fFill), outR(n, fFill) {}
    bool Process(CFilter& f, bool bAccumulate = false)
    {
        float* apIn[2] = {inL.data(), inR.data()};
        float* apOut[2] = {outL.data(), outR.data()};
        // The frame count comes from inL; the constructor gives all four vectors the same length.
        return f.ProcessBlock(apIn, apOut, static_cast<uint32_t>(inL.size()), bAccumulate);
    }
    std::vector<float> inL, inR, outL, outR;
};

TEST(Reverb, StoppedLeavesOutputsAlone)
{
    CReverb r;
    Block b(64, 3.0f);
    b.inL[0] = b.inR[0] = 1.0f;
    // ProcessBlock still reports success when the reverb has not been started, yet writes nothing.
    EXPECT_TRUE(b.Process(r));
    EXPECT_EQ(b.outL, std::vector<float>(64, 3.0f));
    EXPECT_EQ(b.outR, std::vector<float>(64, 3.0f));
    EXPECT_FALSE(r.IsStarted());
}

// With the defaults an impulse on both inputs gives the dry level at once and, through the
// shortest combs, 2 x 0.015 x wet (0.44) after 1116 (left) and 1139 (right) frames.
TEST(Reverb, ImpulseWithDefaultsAndWithValuesSetBeforeStart)
{
    struct Case
    {
        float fWet, fDry;
    };
    // The first case keeps the defaults; the second sets wet and dry before StartProcess.
    for (Case c : {Case{0.44f, 0.95f}, Case{0.2f, 0.3f}})
    {
        CReverb r;
        if (c.fWet != 0.44f)
        {
            r.SetParameter(4, c.fWet);
            r.SetParameter(5, c.fDry);
        }
        r.StartProcess();
        Block b(1200);
        b.inL[0] = b.inR[0] = 1.0f;
        b.Process(r);
        // The dry path is direct, so frame 0 holds the dry level times the unit impulse.
        EXPECT_FLOAT_EQ(b.outL[0], c.fDry);
        EXPECT_FLOAT_EQ(b.outR[0], c.fDry);
        for (int i = 1; i < 1116; ++i)
            ASSERT_EQ(b.outL[i], 0.0f) << i;
        EXPECT_FLOAT_EQ(b.outL[1116], 0.03f * c.fWet);
        // The right side's shortest comb is 23 frames longer, so frame 1138 is still silent there.
        EXPECT_EQ(b.outR[1138], 0.0f);
        EXPECT_FLOAT_EQ(b.outR[1139], 0.03f * c.fWet);
    }
}

// Peak of the next 3000 frames of silence in.
float Tail(CReverb& r)
{
    Block b(3000);
    b.Process(r);
    float fPeak = 0.0f;
    for (size_t i = 0; i < b.outL.size(); ++i)
        fPeak = std::max({fPeak, std::fabs(b.outL[i]), std::fabs(b.outR[i])});
    return fPeak;
}

TEST(Reverb, StopStartAndResetClearTheTailExceptInFreeze)
{
    // An impulse every 50 frames for 2500 frames fills every comb.
    auto Excite = [](CReverb& r) {
        Block b(2500);
        for (size_t i = 0; i < 2500; ++i)
            b.inL[i] = b.inR[i] = (i % 50 == 0) ? 1.0f : 0.0f;
        b.Process(r);
    };
    {
        CReverb r;
        r.SetParameter(2, 0.9f);
        r.StartProcess();
        Excite(r);
        r.StopProcess();
        EXPECT_FALSE(r.IsStarted());
        r.StartProcess();
        // The tail is exactly zero after StopProcess and StartProcess, so the restart began from
        // an empty model.
        EXPECT_EQ(Tail(r), 0.0f);
        // The stored damping reached the new model: the same excitation as a fresh reverb.
        Excite(r);
        CReverb fresh;
        fresh.SetParameter(2, 0.9f);
        fresh.StartProcess();
        Excite(fresh);
        Block a(2000), b(2000);
        a.Process(r);
        b.Process(fresh);
        // Bit-equal output after identical excitation shows that the damping of 0.9 carried over
        // into the restarted model.
        EXPECT_EQ(a.outL, b.outL);
    }
    // In normal mode only the combs' one-pole states survive a reset.
    float afTail[2];
    for (int k = 0; k < 2; ++k)
    {
        CReverb r;
        r.StartProcess();
        Excite(r);
        // The mode is set after the excitation and before Reset: k == 0 is Normal, k == 1 is
        // Freeze.
        r.SetParameter(0, k == 0 ? 0.0f : 1.0f);
        EXPECT_TRUE(r.Reset());
        afTail[k] = Tail(r);
    }
    EXPECT_GT(afTail[1], 0.01f);
    // A frozen tail survives Reset; in Normal mode only a residue below 1 % of it remains.
    EXPECT_LT(afTail[0], 0.01f * afTail[1]);
}

// Channel 0 missing: it is skipped, channel 1 is still produced. With no left input the right one
// feeds both sides of the model; a missing left output drops the left result only.
TEST(Reverb, MissingFirstChannelIsSkipped)
{
    const size_t n = 1200;
    struct Case
    {
        bool bInL, bOutL;
        float fInL, fInR;  // impulse heights
        float fDry1, fWet1;  // expected on channel 1 at frame 0 and at 1139
    };
    // Case 1 has no left input but does have a left output. Case 2 has neither. Case 3 feeds an
    // impulse on the left only and gives no left output. The model's input is the sum of both
    // sides times 0.015: a right input standing in for the left gives 2 x 0.015 x 0.44 at 1139. A
    // left-only impulse gives no dry on the right and half that wet.
    const Case cases[] = {
        {false, true, 0.0f, 1.0f, 0.95f, 2.0f * 0.015f * 0.44f},
        {false, false, 0.0f, 1.0f, 0.95f, 2.0f * 0.015f * 0.44f},
        {true, false, 1.0f, 0.0f, 0.0f, 0.015f * 0.44f},
    };
    for (const Case& c : cases)
        for (bool bAccumulate : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.bInL << c.bOutL << bAccumulate);
            CReverb r;
            r.StartProcess();
            Block b(n, 0.5f);
            b.inL[0] = c.fInL;
            b.inR[0] = c.fInR;
            float* apIn[2] = {c.bInL ? b.inL.data() : nullptr, b.inR.data()};
            float* apOut[2] = {c.bOutL ? b.outL.data() : nullptr, b.outR.data()};
            EXPECT_TRUE(r.ProcessBlock(apIn, apOut, n, bAccumulate));
            // In accumulate mode the results add onto the 0.5 prefill.
            const float fBase = bAccumulate ? 0.5f : 0.0f;
            EXPECT_FLOAT_EQ(b.outR[0], fBase + c.fDry1);
            EXPECT_FLOAT_EQ(b.outR[1138], fBase);
            EXPECT_FLOAT_EQ(b.outR[1139], fBase + c.fWet1);
            // The left output keeps its 0.5 in every case, even when its pointer is given but the
            // left input is missing.
            EXPECT_EQ(b.outL, std::vector<float>(n, 0.5f));
        }

    CReverb r;
    r.StartProcess();
    Block b(16, 0.5f);
    // With both inputs missing nothing is written, even on the right, and the call still succeeds.
    float* apNone[2] = {nullptr, nullptr};
    float* apOut[2] = {b.outL.data(), b.outR.data()};
    EXPECT_TRUE(r.ProcessBlock(apNone, apOut, 16, false));
    EXPECT_EQ(b.outR, std::vector<float>(16, 0.5f));
}

}
