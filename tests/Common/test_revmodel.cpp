/*
 * Checks the stereo reverb model directly. It covers the tuning after construction and the exact
 * first echoes of an impulse through the combs and all-passes. It also covers how width splits the
 * wet signal, entering and leaving freeze, the decay of the tail to exact zero, null right-hand
 * pointers, an interleaved stride, empty counts and non-finite input. StereoRun owns four
 * equal-length buffers and calls processreplace with stride 1. processreplace overwrites the
 * outputs and processmix adds to them. setmode, setroomsize and setdamp change the comb feedback,
 * the damping and the input gain, which the tests read back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "Common/revmodel.h"

namespace
{

// One channel pair of n frames; the model is large, so it lives on the heap.
struct StereoRun
{
    explicit StereoRun(size_t n) : inL(n), inR(n), outL(n), outR(n) {}
    // Stride 1 reads and writes consecutive samples; replace mode overwrites the outputs.
    void Replace(revmodel& m) { m.processreplace(inL.data(), inR.data(), outL.data(), outR.data(), Frames(), 1); }
    int32_t Frames() const { return static_cast<int32_t>(inL.size()); }
    std::vector<float> inL, inR, outL, outR;
};

TEST(RevModel, TuningAfterConstruction)
{
    auto m = std::make_unique<revmodel>();
    EXPECT_FLOAT_EQ(m->getroomsize(), 0.5f);
    EXPECT_FLOAT_EQ(m->getdamp(), 0.5f);
    EXPECT_FLOAT_EQ(m->getwet(), 0.5f);
    EXPECT_FLOAT_EQ(m->getdry(), 0.6f);
    EXPECT_FLOAT_EQ(m->getwidth(), 1.0f);
    EXPECT_EQ(m->getmode(), 0.0f);
    EXPECT_FLOAT_EQ(m->getgain(), 0.015f);
    // With wet 0.5 and width 1, all of the wet signal goes to the direct side (wet1) and none is
    // crossed (wet2).
    EXPECT_FLOAT_EQ(m->getwet1(), 0.5f);
    EXPECT_FLOAT_EQ(m->getwet2(), 0.0f);
    for (int i = 0; i < numcombs; ++i)
    {
        // Feedback 0.84 is 0.5 x 0.28 + 0.7, and damping 0.2 is 0.5 x 0.4, from the default room
        // size and damping.
        EXPECT_FLOAT_EQ(m->combL(i).getfeedback(), 0.84f);
        EXPECT_FLOAT_EQ(m->combR(i).getdamp(), 0.2f);
    }
    EXPECT_EQ(RevmodelStorageSize(), 25450);
}

// An impulse on both inputs: input into the combs 2 x 0.015 = 0.03. Each comb returns it after its
// length; the four all-pass sections in series each negate a value they have not stored before, so
// a first arrival leaves them as +0.03, and the last section's store of -0.03 comes back one
// all-pass length later. Lengths: combs L 1116 1188 1277 1356, R 1139 1211 1300 1379; last
// all-pass L 225, R 248.
TEST(RevModel, FirstArrivalsOfAnImpulse)
{
    struct Case
    {
        float fWidth, fDirect, fCross;
    };
    // Direct is 0.5 x (1 + width) / 2 and cross is 0.5 x (1 - width) / 2 for wet 0.5. Width 0.5
    // gives 0.375 and 0.125.
    const Case cases[] = {{1.0f, 0.5f, 0.0f}, {0.0f, 0.25f, 0.25f}, {0.5f, 0.375f, 0.125f}};
    const float a = 0.03f;
    // The negative arrivals are the last all-pass coming back: left 1116 + 225 = 1341, right 1139
    // + 248 = 1387. Later ones, such as 1188 + 225 = 1413, fall outside the 1400 frames.
    const std::map<int, float> left = {{1116, a}, {1188, a}, {1277, a}, {1341, -a}, {1356, a}};
    const std::map<int, float> right = {{1139, a}, {1211, a}, {1300, a}, {1379, a}, {1387, -a}};

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fWidth);
        auto m = std::make_unique<revmodel>();
        m->setwidth(c.fWidth);
        StereoRun r(1400);
        r.inL[0] = r.inR[0] = 1.0f;
        r.Replace(*m);

        // Frame 0 is the dry gain of 0.6 times the unit impulse; the wet signal has not arrived
        // yet.
        EXPECT_FLOAT_EQ(r.outL[0], 0.6f);
        EXPECT_FLOAT_EQ(r.outR[0], 0.6f);
        for (int i = 1; i < 1400; ++i)
        {
            auto At = [i](const std::map<int, float>& arrivals) {
                auto it = arrivals.find(i);
                return it == arrivals.end() ? 0.0f : it->second;
            };
            const float fL = At(left), fR = At(right);
            // Each output mixes its own side's arrivals directly and the other side's arrivals
            // through the cross gain.
            EXPECT_NEAR(r.outL[i], fL * c.fDirect + fR * c.fCross, 1e-7f) << "left " << i;
            EXPECT_NEAR(r.outR[i], fR * c.fDirect + fL * c.fCross, 1e-7f) << "right " << i;
        }
    }
}

float Rms(const std::vector<float>& v, size_t from, size_t n)
{
    double d = 0.0;
    for (size_t i = from; i < from + n; ++i)
        d += static_cast<double>(v[i]) * v[i];
    return static_cast<float>(std::sqrt(d / static_cast<double>(n)));
}

TEST(RevModel, FreezeHoldsTheTailAndIgnoresInputAndMute)
{
    const size_t kLen = 70000;
    struct Case
    {
        float fMode;
        bool bHeld;
    };
    // Mode 0.5 already means freeze: getmode then reads 1, and below 0.5 it reads 0.
    for (Case c : {Case{0.0f, false}, Case{0.5f, true}, Case{1.0f, true}})
    {
        SCOPED_TRACE(c.fMode);
        // Two models with the same history, one fed silence and one a loud signal after the switch.
        auto m = std::make_unique<revmodel>();
        auto twin = std::make_unique<revmodel>();
        StereoRun r(2000);
        for (int i = 0; i < 2000; ++i)
            r.inL[i] = r.inR[i] = std::sin(0.05f * i);
        for (revmodel* p : {m.get(), twin.get()})
        {
            // Dry at 0 leaves only the wet tail in the output.
            p->setdry(0.0f);
            r.Replace(*p);
            EXPECT_EQ(p->getmode(), 0.0f);
            p->setmode(c.fMode);
            EXPECT_EQ(p->getmode(), c.bHeld ? 1.0f : 0.0f);
            // mute comes after setmode, so in freeze it must leave the stored tail alone.
            p->mute();
        }
        StereoRun quiet(kLen), loud(kLen);
        for (size_t i = 0; i < kLen; ++i)
            loud.inL[i] = loud.inR[i] = 0.9f * std::sin(0.01f * static_cast<float>(i));
        quiet.Replace(*m);
        loud.Replace(*twin);

        const float fEarly = Rms(quiet.outL, 0, 5000);
        const float fLate = Rms(quiet.outL, kLen - 5000, 5000);
        if (c.bHeld)
        {
            EXPECT_GT(fEarly, 1e-3f);
            EXPECT_GT(fLate, 0.5f * fEarly);
            EXPECT_LT(fLate, 2.0f * fEarly);
            // In freeze the input is ignored, so silence and a loud sine give bit-equal outputs.
            EXPECT_EQ(quiet.outL, loud.outL);
            EXPECT_EQ(quiet.outR, loud.outR);
        }
        else
        {
            // mute() cleared the delays (only the combs' one-pole states remain), the tail decays
            // and new input reaches the combs.
            EXPECT_LT(fEarly, 1e-3f);
            // In Normal mode, over the last 5000 of 70000 frames the tail has fallen below 1e-6.
            EXPECT_LT(fLate, 1e-6f);
            EXPECT_NE(quiet.outL, loud.outL);
        }
    }
}

TEST(RevModel, LeavingFreezeRestoresTheStoredSettings)
{
    auto m = std::make_unique<revmodel>();
    m->setroomsize(0.25f);
    m->setdamp(0.75f);
    m->setmode(1.0f);
    // In freeze the combs run with feedback 1 and damping 0 and take no input, since the gain is
    // 0.
    EXPECT_FLOAT_EQ(m->combL(0).getfeedback(), 1.0f);
    EXPECT_FLOAT_EQ(m->combL(0).getdamp(), 0.0f);
    EXPECT_EQ(m->getgain(), 0.0f);
    m->setmode(0.0f);
    // Leaving freeze recomputes from the stored values: 0.25 x 0.28 + 0.7 = 0.77, and damping 0.75
    // x 0.4 = 0.3.
    EXPECT_FLOAT_EQ(m->combL(7).getfeedback(), 0.25f * 0.28f + 0.7f);
    EXPECT_FLOAT_EQ(m->combR(7).getdamp(), 0.75f * 0.4f);
    EXPECT_FLOAT_EQ(m->getgain(), 0.015f);
}

TEST(RevModel, TailEndsInExactSilence)
{
    auto m = std::make_unique<revmodel>();
    StereoRun r(4096);
    r.inL[0] = 1.0f;
    // Unequal impulses on the two sides make the channels carry different tails.
    r.inR[0] = -0.7f;
    int32_t lSilentFrames = 0;
    int32_t lFrames = 0;
    // Silence must hold for a whole pass of every delay before the tail counts as over.
    while (lSilentFrames < 8192 && lFrames < 20'000'000)
    {
        // Each pass runs 4096 frames; only the first pass holds the impulse, because the loop
        // zeroes it afterwards.
        r.Replace(*m);
        // Counts consecutive frames that are zero on both sides; any nonzero sample resets the
        // run.
        for (int i = 0; i < r.Frames(); ++i)
            lSilentFrames = (r.outL[i] == 0.0f && r.outR[i] == 0.0f) ? lSilentFrames + 1 : 0;
        lFrames += r.Frames();
        r.inL[0] = r.inR[0] = 0.0f;
    }
    // The loop stops after 20 million frames at most, so a tail that never reaches zero fails here
    // instead of hanging.
    ASSERT_GE(lSilentFrames, 8192) << "no silence after " << lFrames << " frames";
    // Once silent, fifty more blocks of silence in must stay exactly zero.
    for (int k = 0; k < 50; ++k)
    {
        r.Replace(*m);
        for (int i = 0; i < r.Frames(); ++i)
            ASSERT_TRUE(r.outL[i] == 0.0f && r.outR[i] == 0.0f);
    }
}

TEST(RevModel, MissingRightChannels)
{
    const int n = 3000;
    // A slow sine plus a spike at frame 10.
    auto Signal = [](int i) { return 0.5f * std::sin(0.013f * i) + (i == 10 ? 1.0f : 0.0f); };

    // A null right input reads the left one for both channels.
    {
        auto a = std::make_unique<revmodel>();
        auto b = std::make_unique<revmodel>();
        StereoRun ra(n), rb(n);
        for (int i = 0; i < n; ++i)
            ra.inL[i] = ra.inR[i] = rb.inL[i] = Signal(i);
        ra.Replace(*a);
        // A null right input gives the same result as feeding the left signal on both sides.
        b->processreplace(rb.inL.data(), nullptr, rb.outL.data(), rb.outR.data(), n, 1);
        EXPECT_EQ(ra.outL, rb.outL);
        EXPECT_EQ(ra.outR, rb.outR);
    }
    // A null right output: replace leaves the right result there, mix adds both.
    for (bool bMix : {false, true})
    {
        SCOPED_TRACE(bMix);
        auto a = std::make_unique<revmodel>();
        auto b = std::make_unique<revmodel>();
        a->setwidth(0.3f);
        b->setwidth(0.3f);
        StereoRun ra(n), rb(n);
        for (int i = 0; i < n; ++i)
        {
            ra.inL[i] = rb.inL[i] = Signal(i);
            ra.inR[i] = rb.inR[i] = -0.5f * Signal(i + 7);
        }
        if (bMix)
        {
            ra.Replace(*a);
            // rb.outL starts at zero, so with mix mode and a null right output it ends as the sum
            // of a's left and right results.
            b->processmix(rb.inL.data(), rb.inR.data(), rb.outL.data(), nullptr, n, 1);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(rb.outL[i], ra.outL[i] + ra.outR[i]) << i;
        }
        else
        {
            ra.Replace(*a);
            // With replace mode and a null right output, the left buffer ends equal to a's right
            // result.
            b->processreplace(rb.inL.data(), rb.inR.data(), rb.outL.data(), nullptr, n, 1);
            EXPECT_EQ(rb.outL, ra.outR);
        }
    }
}

TEST(RevModel, InterleavedStrideAndEmptyCounts)
{
    const int n = 1500;
    auto a = std::make_unique<revmodel>();
    auto b = std::make_unique<revmodel>();
    StereoRun r(n);
    std::vector<float> in(2 * n), out(2 * n, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        // Impulses every 97 frames on the left and negative ones every 61 frames on the right.
        in[2 * i] = r.inL[i] = (i % 97 == 0) ? 1.0f : 0.0f;
        in[2 * i + 1] = r.inR[i] = (i % 61 == 0) ? -1.0f : 0.0f;
    }
    r.Replace(*a);
    // Stride 2 walks one interleaved buffer for both channels and must match the separate-buffer
    // run.
    b->processreplace(&in[0], &in[1], &out[0], &out[1], n, 2);
    for (int i = 0; i < n; ++i)
    {
        ASSERT_EQ(out[2 * i], r.outL[i]);
        ASSERT_EQ(out[2 * i + 1], r.outR[i]);
    }

    std::vector<float> untouched(4, 7.0f);
    // Zero and negative counts write nothing in either mode.
    for (int32_t lCount : {0, -1, -1000})
    {
        a->processreplace(&in[0], &in[1], &untouched[0], &untouched[1], lCount, 1);
        a->processmix(&in[0], &in[1], &untouched[2], &untouched[3], lCount, 1);
    }
    EXPECT_EQ(untouched, std::vector<float>(4, 7.0f));
}

TEST(RevModel, NonFiniteInputDoesNotEnterTheTail)
{
    const float kInf = std::numeric_limits<float>::infinity();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    for (float fBad : {kInf, -kInf, kNaN})
        for (bool bMix : {false, true})
        {
            SCOPED_TRACE(testing::Message() << fBad << (bMix ? " mix" : " replace"));
            auto m = std::make_unique<revmodel>();
            StereoRun r(4000);
            for (int i = 0; i < 4000; ++i)
                r.inL[i] = r.inR[i] = 0.25f * std::sin(0.02f * i);
            // One infinite or NaN sample on the left at frame 100.
            r.inL[100] = fBad;
            if (bMix)
                m->processmix(r.inL.data(), r.inR.data(), r.outL.data(), r.outR.data(), r.Frames(), 1);
            else
                r.Replace(*m);
            // The dry path passes the sample through; everything after it is finite.
            EXPECT_FALSE(std::isfinite(r.outL[100]));
            for (int i = 0; i < 4000; ++i)
            {
                // Frame 100 is the dry pass-through of the bad sample and is checked above.
                if (i == 100)
                    continue;
                ASSERT_TRUE(std::isfinite(r.outL[i])) << i;
                ASSERT_TRUE(std::isfinite(r.outR[i])) << i;
            }
        }
}

}
