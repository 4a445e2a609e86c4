/*
 * Tests CDelayUnit, a ring of floats with a guard copy of element 0 stored past its end, and the
 * VTDelaySamples conversion. Each test sets a length, starts the unit, then alternates a read with
 * a PutSample write, and checks each read against a value traced from the known history of Sig.
 * The unit has a buffer only between StartProcess with a length set and StopProcess. Outside that
 * window, writes are dropped and reads give silence. Resizing keeps the newest samples,
 * cross-fades the seam at index 0 and resets the write position to 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Common/delayunit.h"

namespace
{

// Sample t of the test signal: distinct, non-zero values.
float Sig(int t) { return 0.5f + 0.01f * static_cast<float>(t); }

// Writes samples 0 .. n - 1 of the test signal.
void Fill(CDelayUnit& d, int n)
{
    for (int t = 0; t < n; ++t)
        d.PutSample(Sig(t));
}

TEST(DelayUnit, WithoutRingReadsSilenceAndDropsWrites)
{
    CDelayUnit fresh;
    fresh.PutSample(1.0f);
    EXPECT_EQ(fresh.GetLastSample(), 0.0f);
    EXPECT_EQ(fresh.GetSample(3.0f), 0.0f);

    CDelayUnit stopped;
    stopped.SetDelayLength(8);
    stopped.StartProcess();
    Fill(stopped, 5);
    stopped.StopProcess();
    EXPECT_EQ(stopped.GetBuffer(), nullptr);
    stopped.PutSample(1.0f);
    EXPECT_EQ(stopped.GetLastSample(), 0.0f);
    EXPECT_EQ(stopped.GetSample(2.5f), 0.0f);
    // A restart is silent, whatever was written before.
    stopped.StartProcess();
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(stopped.GetLastSample(), 0.0f);
        stopped.PutSample(0.0f);
    }
}

TEST(DelayUnit, ReadBeforeWriteReturnsInputAfterLengthMinusOne)
{
    for (uint32_t L : {1u, 2u, 4u, 7u, 100u})
    {
        SCOPED_TRACE(L);
        CDelayUnit d;
        d.SetDelayLength(L);
        d.StartProcess();
        // Each read comes before the write of the same step, so a length of L delivers a sample L
        // - 1 steps later. A length of 1 still delays by one step, hence the special case. E.g. L
        // = 7 gives D = 6, so the read at t = 6 returns Sig(0).
        const int D = L > 1 ? static_cast<int>(L) - 1 : 1;
        for (int t = 0; t < 3 * static_cast<int>(L) + 5; ++t)
        {
            float fExpected = t >= D ? Sig(t - D) : 0.0f;
            ASSERT_EQ(d.GetLastSample(), fExpected) << "step " << t;
            d.PutSample(Sig(t));
            // The write position wraps within 0 .. L - 1 after every write.
            ASSERT_LT(d.GetPosition(), L);
        }
    }
}

TEST(DelayUnit, ALengthOfFourGivesTheFirstSampleBackOnTheFourthRead)
{
    CDelayUnit d;
    d.SetDelayLength(4);
    d.StartProcess();
    std::vector<float> reads;
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f})
    {
        reads.push_back(d.GetLastSample());
        d.PutSample(x);
    }
    // The read at step 3, the fourth read, already returns the first input, so the delay is three
    // steps, not four.
    EXPECT_EQ(reads, (std::vector<float>{0, 0, 0, 1, 2}));
}

TEST(DelayUnit, FractionalReadsMatchAReferenceQueue)
{
    const uint32_t L = 100;
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const float fInf = std::numeric_limits<float>::infinity();
    // Delays below 2, including -5 and -inf, act as 2. NaN and anything from the length 100 up,
    // including 3e9 and +inf, fall back to the full-length read.
    const float delays[] = {-5.0f, 0.5f, 2.0f, 2.5f, 3.25f, 10.75f, 50.0f, 98.5f, 99.0f, 99.9f,
                            100.0f, 1000.0f, 3e9f, fInf, -fInf, fNaN};
    for (float fDelay : delays)
    {
        SCOPED_TRACE(fDelay);
        CDelayUnit d;
        d.SetDelayLength(L);
        d.StartProcess();
        std::vector<double> hist;
        for (int t = 0; t < 260; ++t)
        {
            const float y = d.GetSample(fDelay);
            // A NaN delay fails the comparison and stays NaN, so the next check still catches it.
            double dd = fDelay < 2.0f ? 2.0 : static_cast<double>(fDelay);
            if (std::isnan(dd) || dd >= L)
            {
                // Beyond the ring, or not a number: the full-length read.
                ASSERT_EQ(y, d.GetLastSample()) << "step " << t;
            }
            else
            {
                // A read before the write hears the input of d - 1 steps ago, interpolated.
                double D = dd - 1.0;
                // Worked example: fDelay 3.25 gives D = 2.25, k = 2 and f = 0.25, so the expected
                // value is 0.75 of the sample two steps back plus 0.25 of the one three steps
                // back. at gives 0 before the history starts, matching the silent ring.
                int k = static_cast<int>(std::floor(D));
                double f = D - k;
                auto at = [&](int back) { return t - back >= 0 ? hist[t - back] : 0.0; };
                double fExpected = (1.0 - f) * at(k) + f * at(k + 1);
                ASSERT_NEAR(y, fExpected, 1e-5) << "step " << t;
            }
            // Pushed before the write, so that at(1) at the next step is the sample just written.
            hist.push_back(Sig(t));
            d.PutSample(Sig(t));
        }
    }
}

TEST(DelayUnit, GuardFollowsElementZero)
{
    CDelayUnit d;
    d.SetDelayLength(5);
    d.StartProcess();
    for (int t = 0; t < 17; ++t)
    {
        d.PutSample(Sig(t));
        // Index 5 is one past the ring of 5 and must equal element 0 after every write, including
        // the writes that wrap.
        ASSERT_EQ(d.GetBuffer()[5], d.GetBuffer()[0]);
    }
}

// Expected ring after resizing from M to N with samples 0 .. T - 1 written, built from the history:
// the newest samples in time order, the newest at N - 1, then the cross-fade at index 0.
std::vector<float> ExpectedResize(uint32_t M, uint32_t N, int T)
{
    std::vector<float> ring(N + 1, 0.0f);
    // Only min(M, N) samples survive. E.g. M = 100, N = 50, T = 137 puts Sig(136) at index 49 down
    // to Sig(87) at index 0.
    for (uint32_t k = 0; k < std::min(M, N); ++k)
        ring[N - 1 - k] = Sig(T - 1 - static_cast<int>(k));
    if (N < M)
    {
        // What the old ring would have delivered next is its oldest samples, T - M on.
        uint32_t c = std::min(N, 20u);
        for (uint32_t i = 0; i < c; ++i)
        {
            float t = static_cast<float>(i) / static_cast<float>(c);
            ring[i] = (1.0f - t) * Sig(T - static_cast<int>(M) + static_cast<int>(i)) + t * ring[i];
        }
    }
    else
    {
        // Growing leaves g leading slots. Over the first c of them, a copy of the samples from g
        // on fades out while the originals fade in. M = 50, N = 60 gives g = c = 10; M = 50, N =
        // 100 gives g = 50 and c = 20, so slots 20 .. 49 stay silent.
        uint32_t g = std::min(N - M, N / 2), c = std::min(g, 20u);
        for (uint32_t i = 0; i < c; ++i)
        {
            float t = static_cast<float>(i) / static_cast<float>(c);
            ring[i] = (1.0f - t) * ring[g + i];
            ring[g + i] = t * ring[g + i];
        }
    }
    // Copied after the cross-fade, so the guard matches the final element 0.
    ring[N] = ring[0];
    return ring;
}

TEST(DelayUnit, ResizeWhileProcessingKeepsNewestAndCrossFades)
{
    struct Case
    {
        uint32_t M, N;
        int T;
    };
    for (Case k : {Case{100, 50, 137}, Case{50, 100, 137}, Case{50, 60, 71}, Case{30, 10, 45}, Case{5, 3, 9},
                   Case{2, 1, 3}, Case{1, 40, 2}, Case{100, 50, 20}})
    {
        SCOPED_TRACE(testing::Message() << k.M << " -> " << k.N << " after " << k.T);
        CDelayUnit d;
        d.SetDelayLength(k.M);
        d.StartProcess();
        Fill(d, k.T);
        d.SetDelayLength(k.N);
        ASSERT_EQ(d.GetLength(), k.N);
        EXPECT_EQ(d.GetPosition(), 0u);
        // Fewer samples than the old length were written: the silent part stays silent.
        std::vector<float> expected = ExpectedResize(k.M, k.N, k.T);
        // Writing M - T zeros first fills the old ring once over. The reference unit then holds
        // the same samples as d, but at another write position, so equal buffers show that the
        // resize does not depend on where the position stood.
        if (k.T < static_cast<int>(k.M))
        {
            CDelayUnit ref;
            ref.SetDelayLength(k.M);
            ref.StartProcess();
            for (int t = 0; t < static_cast<int>(k.M) - k.T; ++t)
                ref.PutSample(0.0f);
            Fill(ref, k.T);
            ref.SetDelayLength(k.N);
            expected.assign(ref.GetBuffer(), ref.GetBuffer() + k.N + 1);
        }
        std::vector<float> actual(d.GetBuffer(), d.GetBuffer() + k.N + 1);
        EXPECT_EQ(actual, expected);
    }
}

TEST(DelayUnit, ResizeToSameLengthChangesNothing)
{
    CDelayUnit d;
    d.SetDelayLength(10);
    d.StartProcess();
    Fill(d, 13);
    std::vector<float> before(d.GetBuffer(), d.GetBuffer() + 11);
    uint32_t p = d.GetPosition();
    d.SetDelayLength(10);
    EXPECT_EQ(std::vector<float>(d.GetBuffer(), d.GetBuffer() + 11), before);
    EXPECT_EQ(d.GetPosition(), p);
}

TEST(DelayUnit, ResizeWhileStoppedKeepsThePositionInRange)
{
    CDelayUnit d;
    d.SetDelayLength(100);
    d.StartProcess();
    Fill(d, 80);
    d.StopProcess();
    // Lengths set while stopped need no buffer. Lengthening keeps position 80; shortening must
    // bring it below 30 before the next start.
    d.SetDelayLength(200);
    EXPECT_EQ(d.GetLength(), 200u);
    EXPECT_EQ(d.GetPosition(), 80u);  // lengthening leaves it
    d.SetDelayLength(30);
    EXPECT_LT(d.GetPosition(), 30u);
    // The next start writes inside the new ring and delivers as a ring of 30.
    d.StartProcess();
    for (int t = 0; t < 100; ++t)
    {
        // After the restart the ring of 30 delivers from silence, with the usual delay of 29
        // steps.
        ASSERT_EQ(d.GetLastSample(), t >= 29 ? Sig(t - 29) : 0.0f);
        d.PutSample(Sig(t));
        ASSERT_LT(d.GetPosition(), 30u);
    }
}

TEST(DelayUnit, ClearSilencesRingAndGuard)
{
    CDelayUnit d;
    d.SetDelayLength(6);
    d.StartProcess();
    Fill(d, 9);
    d.Clear();
    EXPECT_EQ(d.GetPosition(), 0u);
    // i runs to 6 inclusive, so the guard is checked too.
    for (uint32_t i = 0; i <= 6; ++i)
        EXPECT_EQ(d.GetBuffer()[i], 0.0f);
    CDelayUnit stopped;
    stopped.Clear();
    EXPECT_EQ(stopped.GetBuffer(), nullptr);
}

TEST(DelayUnit, StartWithoutLengthHoldsNothing)
{
    CDelayUnit d;
    d.StartProcess();
    EXPECT_EQ(d.GetBuffer(), nullptr);
    d.PutSample(1.0f);
    EXPECT_EQ(d.GetLastSample(), 0.0f);
    EXPECT_EQ(d.GetSample(5.0f), 0.0f);
}

TEST(DelayUnitDeathTest, ZeroLengthIsFatal)
{
    CDelayUnit d;
    // The death message must contain the quoted text of the dwLength check.
    EXPECT_DEATH(d.SetDelayLength(0), "\"dwLength\"");
}

TEST(DelaySamples, ConversionIsCheckedAndHeld)
{
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const float fInf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float fSamples, fMax;
        uint32_t dwExpected;
    };
    // Values truncate toward zero and are clamped to 0 .. fMax: NaN, negatives and -inf give 0,
    // and 10.9 gives 10. The cap itself is truncated, so fMax 96000.5 with +inf gives 96000.
    for (Case k : {Case{10.9f, 100.0f, 10u}, Case{0.5f, 100.0f, 0u}, Case{-3.0f, 100.0f, 0u}, Case{fNaN, 100.0f, 0u},
                   Case{-fInf, 100.0f, 0u}, Case{1e30f, 4800.0f, 4800u}, Case{fInf, 96000.5f, 96000u},
                   Case{4800.0f, 4800.0f, 4800u}})
        EXPECT_EQ(VTDelaySamples(k.fSamples, k.fMax), k.dwExpected) << k.fSamples;
}

}
