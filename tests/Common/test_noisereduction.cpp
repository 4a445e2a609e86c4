#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "Common/noisereduction.h"

namespace
{

using cd = std::complex<double>;
const double kPi = 3.14159265358979323846;

std::vector<float> RandomFrame(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& f : v)
        f = u(rng);
    return v;
}

// (1 / (2 nc)) sum_q z_q e^(+2 pi i k q / nc), the scaling and sign the transform is built with.
std::vector<cd> NaiveComplexForward(const std::vector<float>& x, int nc)
{
    std::vector<cd> out(nc);
    for (int k = 0; k < nc; ++k)
    {
        cd s = 0.0;
        for (int q = 0; q < nc; ++q)
            s += cd(x[2 * q], x[2 * q + 1]) * std::polar(1.0, 2.0 * kPi * k * q / nc);
        out[k] = s / (2.0 * nc);
    }
    return out;
}

TEST(NoiseReductionFft, ComplexTransformMatchesTheDft)
{
    for (int nc : {2, 4, 16, 64, 256})
    {
        SCOPED_TRACE(nc);
        std::vector<float> x = RandomFrame(2 * nc, nc);
        const std::vector<cd> expected = NaiveComplexForward(x, nc);
        std::vector<float> y = x;
        CNoiseReduction::cfft(y.data(), nc, 1);
        for (int k = 0; k < nc; ++k)
        {
            ASSERT_NEAR(y[2 * k], expected[k].real(), 2e-7) << k;
            ASSERT_NEAR(y[2 * k + 1], expected[k].imag(), 2e-7) << k;
        }
        // The inverse scales by 2: forward then inverse restores the values.
        CNoiseReduction::cfft(y.data(), nc, 0);
        for (int i = 0; i < 2 * nc; ++i)
            ASSERT_NEAR(y[i], x[i], 2e-6) << i;
    }
}

// Packed: DC, half-rate term, then real and imaginary parts of bins 1 .. nc - 1, of the DFT of the
// 2 nc real samples with positive exponent divided by 2 nc.
TEST(NoiseReductionFft, RealTransformMatchesTheDftAndRoundTrips)
{
    for (int nc : {2, 8, 256})
    {
        SCOPED_TRACE(nc);
        const int n = 2 * nc;
        std::vector<float> x = RandomFrame(n, 100 + nc);
        std::vector<cd> X(nc + 1);
        for (int k = 0; k <= nc; ++k)
        {
            cd s = 0.0;
            for (int q = 0; q < n; ++q)
                s += static_cast<double>(x[q]) * std::polar(1.0, 2.0 * kPi * k * q / n);
            X[k] = s / static_cast<double>(n);
        }
        std::vector<float> y = x;
        CNoiseReduction::rfft(y.data(), nc, 1);
        EXPECT_NEAR(y[0], X[0].real(), 2e-7);
        EXPECT_NEAR(y[1], X[nc].real(), 2e-7);
        for (int k = 1; k < nc; ++k)
        {
            ASSERT_NEAR(y[2 * k], X[k].real(), 2e-7) << k;
            ASSERT_NEAR(y[2 * k + 1], X[k].imag(), 2e-7) << k;
        }
        CNoiseReduction::rfft(y.data(), nc, 0);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(y[i], x[i], 3e-6) << i;
    }
}

TEST(NoiseReduction, IdentityAndTexts)
{
    CNoiseReduction nr;
    char sz[40];
    nr.GetEffectName(sz);
    EXPECT_STREQ(sz, "NoiseReduction");
    EXPECT_EQ(nr.GetUniqueID(), VTFourCC("VTnr"));
    EXPECT_EQ(nr.GetParameterCount(), 1);
    nr.GetParameterName(0, sz);
    EXPECT_STREQ(sz, "Noise Reduction");
    nr.GetParameterDisplay(0, sz);
    EXPECT_STREQ(sz, "0.50");
    for (int32_t i : {0, 1, -1})
    {
        std::strcpy(sz, "x");
        nr.GetParameterLabel(i, sz);
        EXPECT_STREQ(sz, "");
    }
    std::strcpy(sz, "x");
    nr.GetParameterName(1, sz);
    nr.GetParameterDisplay(1, sz);
    EXPECT_STREQ(sz, "x");
}

TEST(NoiseReduction, Windows)
{
    CNoiseReduction nr;
    ASSERT_EQ(nr.GetWindowLength(), 1024);
    const float* a = nr.GetAnalysisWindow();
    const float* s = nr.GetSynthesisWindow();
    double dSum = 0.0;
    for (int i = 0; i < 1024; ++i)
        dSum += a[i];
    EXPECT_NEAR(dSum, 2.0, 1e-5);
    EXPECT_NEAR(a[511], 0.004629, 1e-6);
    EXPECT_EQ(a[511], a[512]);
    EXPECT_NEAR(s[511], 216.02, 0.01);
    EXPECT_NEAR(s[0], -0.01689, 2e-5);
    EXPECT_NEAR(s[1023], -0.01689, 2e-5);
}

struct Stream
{
    // Runs x through the effect in blocks of the given size, channel 0 only.
    static std::vector<float> Run(CNoiseReduction& nr, const std::vector<float>& x, uint32_t dwBlock)
    {
        std::vector<float> in = x, out(x.size(), 0.0f);
        for (size_t done = 0; done < x.size(); done += dwBlock)
        {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(dwBlock, x.size() - done));
            float* apIn[2] = {in.data() + done, nullptr};
            float* apOut[2] = {out.data() + done, nullptr};
            EXPECT_TRUE(nr.ProcessBlock(apIn, apOut, n, false));
        }
        return out;
    }
};

// Identity processing, as the frames would compute it in double precision: the queue starts with
// 1024 zeros, frame k folds samples k D .. k D + 1023 of that stream onto 512 points and adds them
// back, through the synthesis window, at k I of the output.
std::vector<double> ReferenceIdentity(const std::vector<float>& x, size_t nOut)
{
    const int Nw = 1024, N = 512, D = 256, I = 256;
    std::vector<double> a(Nw), s(Nw);
    double dSum = 0.0;
    for (int i = 0; i < Nw; ++i)
    {
        const double h = 0.54 - 0.46 * std::cos(2.0 * kPi * i / (Nw - 1));
        const double px = kPi * (i - (Nw - 1) / 2.0);
        a[i] = h * N * std::sin(px / N) / px;
        s[i] = h * I * std::sin(px / I) / px;
        dSum += a[i];
    }
    for (int i = 0; i < Nw; ++i)
    {
        a[i] *= 2.0 / dSum;
        s[i] *= dSum / 2.0;
    }
    std::vector<double> z(Nw + x.size() + Nw, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        z[Nw + i] = x[i];
    std::vector<double> y(nOut + Nw, 0.0);
    for (size_t k = 0; k * I < nOut; ++k)
    {
        std::vector<double> f(N, 0.0);
        for (int i = 0; i < Nw; ++i)
            f[i % N] += k * D + i < z.size() ? z[k * D + i] * a[i] : 0.0;
        for (int j = 0; j < Nw; ++j)
            y[k * I + j] += f[j % N] * s[j];
    }
    y.resize(nOut);
    return y;
}

TEST(NoiseReduction, ImpulseAtZeroAmountComesOutAfterTheWindowLength)
{
    struct Case
    {
        int t;
        double dPeak, dEchoMax;
    };
    // Heights by the impulse's position within the hop.
    const Case cases[] = {{2048, 1.0, 0.001}, {2048 + 64, 0.925, 0.023}, {2048 + 128, 0.852, 0.001},
                          {2048 + 192, 0.925, 0.023}, {3000, 0.0, 1.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.t);
        CNoiseReduction nr;
        nr.SetParameter(0, 0.0f);
        std::vector<float> x(6000, 0.0f);
        x[c.t] = 1.0f;
        const std::vector<float> y = Stream::Run(nr, x, 512);
        const std::vector<double> ref = ReferenceIdentity(x, y.size());
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR(y[i], ref[i], 2e-5) << i;
        // No frame that holds the impulse has reached the output yet.
        for (int i = 0; i < c.t - 256; ++i)
            ASSERT_EQ(y[i], 0.0f) << i;
        if (c.dPeak > 0.0)
        {
            EXPECT_NEAR(y[c.t + 1024], c.dPeak, 0.0025);  // "about" these heights
            const float fEarly = y[c.t + 1024 - 512], fLate = y[c.t + 1024 + 512];
            EXPECT_LE(std::fabs(fEarly), c.dEchoMax);
            EXPECT_LE(std::fabs(fLate), c.dEchoMax);
            if (c.dEchoMax > 0.01)
            {
                EXPECT_GT(std::fabs(fEarly), 0.01);
                EXPECT_LT(fEarly * fLate, 0.0f);
            }
        }
    }
}

TEST(NoiseReduction, AnyBlockSizeGivesTheSameStream)
{
    std::vector<float> x = RandomFrame(5000, 7);
    std::vector<float> first;
    for (uint32_t dwBlock : {512u, 1u, 100u, 333u})
    {
        CNoiseReduction nr;
        nr.SetParameter(0, 0.7f);
        std::vector<float> y = Stream::Run(nr, x, dwBlock);
        if (first.empty())
            first = y;
        else
            EXPECT_EQ(y, first) << dwBlock;
    }
}

TEST(NoiseReduction, OversizeBlockIsRefused)
{
    CNoiseReduction nr;
    std::vector<float> in(513, 1.0f), out(513, 3.0f);
    float* apIn[2] = {in.data(), in.data()};
    float* apOut[2] = {out.data(), out.data()};
    EXPECT_FALSE(nr.ProcessBlock(apIn, apOut, 513, false));
    EXPECT_EQ(out, std::vector<float>(513, 3.0f));
    EXPECT_TRUE(nr.SetBlockSize(1024));
    EXPECT_TRUE(nr.ProcessBlock(apIn, apOut, 513, false));
}

// Each bin's magnitude m becomes p 512^(p-1) m^p: the ratio of two components goes to its p-th
// power. Two sines on bin centres, 20 dB apart.
TEST(NoiseReduction, ExpansionRaisesMagnitudeRatiosToThePowerP)
{
    const int n = 16384;
    const double w1 = 2.0 * kPi * 20 / 512, w2 = 2.0 * kPi * 44 / 512;
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(0.5 * std::sin(w1 * i) + 0.05 * std::sin(w2 * i));
    auto Amplitude = [](const std::vector<float>& y, double w) {
        // Least squares over whole periods of both sines.
        double dS = 0.0, dC = 0.0;
        const int from = 8192, len = 4096;
        for (int i = from; i < from + len; ++i)
        {
            dS += y[i] * std::sin(w * i);
            dC += y[i] * std::cos(w * i);
        }
        return 2.0 * std::hypot(dS, dC) / len;
    };
    for (float a : {0.0f, 0.5f, 1.0f})
    {
        SCOPED_TRACE(a);
        CNoiseReduction nr;
        nr.SetParameter(0, a);
        const std::vector<float> y = Stream::Run(nr, x, 512);
        const double p = 2.0 * a * 0.4 + 1.0;
        const double dRatio = Amplitude(y, w1) / Amplitude(y, w2);
        EXPECT_NEAR(dRatio / std::pow(10.0, p), 1.0, 0.1);
    }
}

TEST(NoiseReduction, SilenceStaysExactSilence)
{
    CNoiseReduction nr;
    nr.SetParameter(0, 1.0f);
    const std::vector<float> y = Stream::Run(nr, std::vector<float>(3000, 0.0f), 512);
    EXPECT_EQ(y, std::vector<float>(3000, 0.0f));
}

// The queues of channel 1 are sized even when the effect was set up for one channel.
TEST(NoiseReduction, StereoBlockAfterOneChannelSetUp)
{
    CNoiseReduction nr;
    nr.SetChannels(1);
    nr.SetBlockSize(512);
    std::vector<float> x = RandomFrame(512, 3);
    for (int k = 0; k < 8; ++k)
    {
        std::vector<float> l = x, r = x;
        float* apIn[2] = {l.data(), r.data()};
        float* apOut[2] = {l.data(), r.data()};
        ASSERT_TRUE(nr.ProcessBlock(apIn, apOut, 512, false));
        ASSERT_EQ(l, r);
    }
}

}
