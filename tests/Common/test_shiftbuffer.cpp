/*
 * Tests for CShiftBuffer, a fixed-capacity float queue that keeps its held samples at the front of
 * its array, between m_lReadPos (expected to stay 0) and m_lWritePos. Sizing fills the queue with
 * zeros. ShiftOut right-aligns what is held into the caller's block. Each read moves the whole
 * array down, including values stored past the write position, and zero-fills the freed tail.
 * Writes that would overfill the queue stop on an assertion. A long random run compares every step
 * against a std::deque holding the same samples.
 */
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "Common/shiftbuffer.h"

namespace
{

// The held samples in order: the span from the read to the write position, which these tests
// expect to start at index 0.
std::vector<float> Held(const CShiftBuffer& b)
{
    return std::vector<float>(b.m_pfBuffer + b.m_lReadPos, b.m_pfBuffer + b.m_lWritePos);
}

TEST(ShiftBuffer, SizedQueueHoldsSilence)
{
    CShiftBuffer b;
    EXPECT_EQ(b.m_pfBuffer, nullptr);
    // A sized queue starts full of silence, eight zeros held, not empty, so the first reads give
    // zeros.
    b.SetBufferSize(8);
    EXPECT_EQ(Held(b), std::vector<float>(8, 0.0f));

    float out[3] = {1.0f, 1.0f, 1.0f};
    // Taking 3 of 8 leaves 5 held; they are moved to the front, so the read position is still 0
    // afterwards.
    b.ShiftOut(out, 3, false);
    EXPECT_EQ(std::vector<float>(out, out + 3), std::vector<float>(3, 0.0f));
    EXPECT_EQ(b.GetHeld(), 5);
    EXPECT_EQ(b.m_lReadPos, 0);

    const float in[3] = {1.0f, 2.0f, 3.0f};
    b.ShiftIn(in, 3);
    // Clear brings back the freshly sized state: the 1, 2, 3 just written are gone and eight zeros
    // are held again.
    b.Clear();
    EXPECT_EQ(Held(b), std::vector<float>(8, 0.0f));
}

TEST(ShiftBuffer, ShiftOutMoreThanHeldFillsTheFront)
{
    for (bool bAccumulate : {false, true})
    {
        CShiftBuffer b;
        b.SetBufferSize(8);
        // Empties the queue, so only what ShiftIn adds is held.
        b.IncrementRead(8);
        const float in[2] = {4.0f, 5.0f};
        b.ShiftIn(in, 2);
        std::vector<float> out(5, 10.0f);
        // Asking for 5 with 2 held puts them at the end of the block (indices 3 and 4); the first
        // 3 places are zeroed, or left as they were when accumulating: 10 + 4 = 14 and 10 + 5 =
        // 15.
        b.ShiftOut(out.data(), 5, bAccumulate);
        const std::vector<float> expected =
            bAccumulate ? std::vector<float>{10, 10, 10, 14, 15} : std::vector<float>{0, 0, 0, 4, 5};
        EXPECT_EQ(out, expected);
        EXPECT_EQ(b.GetHeld(), 0);
    }
}

// The area behind the write position is the owner's accumulator: it moves with the queue.
TEST(ShiftBuffer, ValuesBehindTheWritePositionMoveDown)
{
    CShiftBuffer b;
    b.SetBufferSize(10);
    b.IncrementRead(10);
    const float in[4] = {1, 2, 3, 4};
    b.ShiftIn(in, 4);
    // Write pos is 4 here; these stores go into the area behind it, which reads must carry along.
    b.m_pfBuffer[4] = 50.0f;
    b.m_pfBuffer[6] = 70.0f;
    b.m_pfBuffer[9] = 90.0f;

    // Dropping one sample moves all ten places down by one, 50, 70 and 90 included, zeroes the
    // last place and leaves the write position at 3.
    b.IncrementRead(1);
    EXPECT_EQ(std::vector<float>(b.m_pfBuffer, b.m_pfBuffer + 10),
              (std::vector<float>{2, 3, 4, 50, 0, 70, 0, 0, 90, 0}));
    float out[2];
    // Takes 2 and 3, moving everything down two more places; the write position goes from 3 to 1.
    b.ShiftOut(out, 2, false);
    EXPECT_EQ(std::vector<float>(b.m_pfBuffer, b.m_pfBuffer + 10),
              (std::vector<float>{4, 50, 0, 70, 0, 0, 90, 0, 0, 0}));
    EXPECT_EQ(b.m_lWritePos, 1);
}

TEST(ShiftBuffer, IncrementReadStopsAtWhatIsHeld)
{
    CShiftBuffer b;
    b.SetBufferSize(6);
    b.IncrementRead(4);
    EXPECT_EQ(b.GetHeld(), 2);
    // Only 2 are held, so the request for 5 is clipped to 2 rather than running the positions
    // below zero.
    b.IncrementRead(5);
    EXPECT_EQ(b.GetHeld(), 0);
    EXPECT_EQ(b.m_lReadPos, 0);
    EXPECT_EQ(b.m_lWritePos, 0);
    // A negative count moves nothing.
    b.IncrementRead(-3);
    EXPECT_EQ(b.m_lReadPos, 0);
    EXPECT_EQ(b.m_lWritePos, 0);
}

TEST(ShiftBuffer, UnsizedQueueDoesNothing)
{
    CShiftBuffer b;
    b.SetBufferSize(4);
    // Resizing to 0 frees the array; ShiftIn and ShiftOut then have no effect, and the output
    // keeps its 7s.
    b.SetBufferSize(0);
    EXPECT_EQ(b.m_pfBuffer, nullptr);
    const float in[2] = {1, 2};
    b.ShiftIn(in, 2);
    float out[2] = {7, 7};
    b.ShiftOut(out, 2, false);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(out[1], 7.0f);
}

TEST(ShiftBufferDeathTest, OverfullWritesAreRefused)
{
    std::vector<float> in(9, 1.0f);
    // A single write longer than the whole capacity is refused, whatever is held.
    EXPECT_DEATH(
        {
            CShiftBuffer b;
            b.SetBufferSize(8);
            b.ShiftIn(in.data(), 9);
        },
        "lLength <= m_lBufferSize");
    // Five held and four more do not fit in eight.
    EXPECT_DEATH(
        {
            CShiftBuffer b;
            b.SetBufferSize(8);
            b.IncrementRead(3);
            b.ShiftIn(in.data(), 4);
        },
        "\\(lLength \\+ m_lWritePos\\) <= m_lBufferSize");
    // Write must start at the current write position, which is 0 after emptying, so start 1 is
    // refused.
    EXPECT_DEATH(
        {
            CShiftBuffer b;
            b.SetBufferSize(8);
            b.IncrementRead(8);
            b.Write(in.data(), 1, 2);
        },
        "m_lWritePos == lStart");
}

// Random operations against a reference queue; the queue never holds more than its capacity.
TEST(ShiftBuffer, MatchesAReferenceQueue)
{
    // Fixed seed: a failing step number reproduces.
    std::mt19937 rng(12345);
    const int32_t kSize = 37;
    CShiftBuffer b;
    b.SetBufferSize(kSize);
    // The reference starts as the sized queue does: kSize zeros.
    std::deque<float> ref(kSize, 0.0f);
    float fNext = 1.0f;
    for (int step = 0; step < 20000; ++step)
    {
        const int32_t lHeld = static_cast<int32_t>(ref.size());
        const int op = static_cast<int>(rng() % 4);
        // n runs from 0 to kSize inclusive.
        const int32_t n = static_cast<int32_t>(rng() % (kSize + 1));
        // A write that would overfill fails the size check; since op is then neither 1 nor 2 it
        // falls into the last branch and becomes a read of n.
        if (op == 0 && n <= kSize - lHeld)
        {
            std::vector<float> in(n);
            for (float& f : in)
                f = fNext++;
            b.ShiftIn(in.data(), n);
            ref.insert(ref.end(), in.begin(), in.end());
        }
        else if (op == 1 && n <= kSize - lHeld)
        {
            std::vector<float> in(n);
            for (float& f : in)
                f = fNext++;
            // Write at the current write position appends, like ShiftIn.
            b.Write(in.data(), b.m_lWritePos, n);
            ref.insert(ref.end(), in.begin(), in.end());
        }
        else if (op == 2)
        {
            const bool bAccumulate = rng() % 2;
            std::vector<float> out(n, 0.5f), expected(n, bAccumulate ? 0.5f : 0.0f);
            // Mirrors the right alignment: with n = 5 and 2 held, the two front samples go to
            // expected[3] and expected[4] and the first three keep the fill value.
            const int32_t lTaken = std::min(n, lHeld);
            for (int32_t i = 0; i < lTaken; ++i)
            {
                expected[n - lTaken + i] = (bAccumulate ? 0.5f : 0.0f) + ref.front();
                ref.pop_front();
            }
            b.ShiftOut(out.data(), n, bAccumulate);
            ASSERT_EQ(out, expected) << step;
        }
        else
        {
            b.IncrementRead(n);
            ref.erase(ref.begin(), ref.begin() + std::min(n, lHeld));
        }
        // After every operation the held samples still start at index 0.
        ASSERT_EQ(b.m_lReadPos, 0);
        ASSERT_EQ(Held(b), std::vector<float>(ref.begin(), ref.end())) << step;
        // Freed places are zero.
        for (int32_t i = b.m_lWritePos; i < kSize; ++i)
            ASSERT_EQ(b.m_pfBuffer[i], 0.0f) << step;
    }
}

}
