/*
 * Implements a spectral processor. Each running channel's input is queued; for every analysis hop,
 * a window of m_lWindowLength samples is weighted and folded into one transform frame of
 * m_lTransformSize values. The frame goes through rfft, per-bin gains from ExpandBins, and the
 * inverse, then is overlap-added through the synthesis window into the output queue. Init sizes
 * the transform, windows and queues, and must succeed (m_bReady) before ProcessBlock does
 * anything; SetBlockSize reruns it with the defaults. The transform is an in-place radix-2 complex
 * FFT (cfft) under a real-signal split (rfft).
 */
#include "Common/noisereduction.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <utility>

namespace
{
// The single-precision values nearest pi and 2 pi, as the transforms have always used them.
constexpr float PI = std::numbers::pi_v<float>;
constexpr float TWOPI = 2.0f * PI;

// 2^9 = 512-value transform, window 1024, hop 256.
constexpr int32_t kDefaultExponent = 9;
constexpr int32_t kDefaultWindowFactor = 2;
constexpr int32_t kDefaultOverlap = 2;

// One step of the twiddle recurrence w <- w (1 + wpr) + i w wpi.
inline void AdvanceTwiddle(float& wr, float& wi, double wpr, float wpi)
{
    // wr is kept because wi needs the old value. wpr is cos θ - 1, so each step multiplies w by
    // e^{iθ}.
    const float wrOld = wr;
    wr = static_cast<float>(wr + wr * wpr - wi * wpi);
    wi = static_cast<float>(wi + wi * wpr + wrOld * wpi);
}
}

CNoiseReduction::CNoiseReduction()
    : m_lExponent(0),
      m_lWindowLength(0),
      m_lTransformSize(0),
      m_lQueueSize(0),
      m_lAnalysisHop(0),
      m_lSynthesisHop(0),
      m_pfAnalysis(nullptr),
      m_pfSynthesis(nullptr),
      m_pfTransform(nullptr),
      m_fAmount(0.0f),
      m_dwPreparedBlockSize(0),
      m_bReady(false)
{
    Init(kDefaultExponent, kDefaultWindowFactor, kDefaultOverlap, kDefaultOverlap);
    CNoiseReduction::ActivatePreset();
}

CNoiseReduction::~CNoiseReduction() { Finish(); }

void CNoiseReduction::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    if (lParamID == 0)
        VTFormatText(pszText, kVTMaxDisplayChars, "%.2f", static_cast<double>(Value(0)));
}

void CNoiseReduction::ActivatePreset() { m_fAmount = Value(0); }

bool CNoiseReduction::SetBlockSize(uint32_t dwBlockSize)
{
    CFilter::SetBlockSize(dwBlockSize);
    // Rebuilds the queues for the new block size; Init also resets the state.
    Init(kDefaultExponent, kDefaultWindowFactor, kDefaultOverlap, kDefaultOverlap);
    return true;
}

// The unnamed fourth argument is ignored: the synthesis hop always equals the analysis hop.
bool CNoiseReduction::Init(int32_t lExponent, int32_t lWindowFactor, int32_t lOverlap, int32_t)
{
    CFilterLock lock(this);
    // Old arrays are freed first, and m_bReady stays false until the whole build succeeds.
    Finish();
    m_bReady = false;
    // The transform needs at least two complex values; the hop at least one sample.
    if (lExponent < 2 || lExponent > 20 || lWindowFactor < 1 || lWindowFactor > 16 || lOverlap < 1 ||
        lOverlap > (1 << lExponent))
        return false;

    m_lExponent = lExponent;
    m_lTransformSize = 1 << lExponent;
    m_lWindowLength = lWindowFactor * m_lTransformSize;
    m_lAnalysisHop = m_lSynthesisHop = m_lTransformSize / lOverlap;

    // Sized for both channels whatever the channel count, so any stereo block fits.
    const int64_t llQueue = 2 * static_cast<int64_t>(std::max<int64_t>(m_dwBlockSize, m_lAnalysisHop)) +
                            m_lWindowLength;
    if (llQueue > INT32_MAX)
        return false;
    m_lQueueSize = static_cast<int32_t>(llQueue);
    m_dwPreparedBlockSize = m_dwBlockSize;

    m_pfAnalysis = new (std::nothrow) float[m_lWindowLength]();
    m_pfSynthesis = new (std::nothrow) float[m_lWindowLength]();
    m_pfTransform = new (std::nothrow) float[m_lTransformSize]();
    bool bOk = m_pfAnalysis && m_pfSynthesis && m_pfTransform;
    for (int c = 0; c < 2; ++c)
    {
        m_InQueue[c].SetBufferSize(bOk ? m_lQueueSize : 0);
        m_OutQueue[c].SetBufferSize(bOk ? m_lQueueSize : 0);
        bOk = bOk && m_InQueue[c].m_pfBuffer && m_OutQueue[c].m_pfBuffer;
    }
    if (!bOk)
    {
        // On failure every array and queue is released, and ProcessBlock rejects blocks while
        // m_bReady is false.
        Finish();
        for (int c = 0; c < 2; ++c)
        {
            m_InQueue[c].SetBufferSize(0);
            m_OutQueue[c].SetBufferSize(0);
        }
        return false;
    }

    CreateWindows();
    m_bReady = true;
    // Called after m_bReady is set, since Reset returns early otherwise.
    Reset();
    return true;
}

void CNoiseReduction::Finish()
{
    delete[] m_pfAnalysis;
    delete[] m_pfSynthesis;
    delete[] m_pfTransform;
    m_pfAnalysis = m_pfSynthesis = m_pfTransform = nullptr;
    m_bReady = false;
}

bool CNoiseReduction::Reset()
{
    CFilterLock lock(this);
    if (!m_bReady)
        return true;
    for (int c = 0; c < 2; ++c)
    {
        m_InQueue[c].Clear();
        m_InQueue[c].m_lReadPos = 0;
        // Starts the write position one window ahead of the read position. The first frames
        // therefore fold that cleared stretch before new input.
        m_InQueue[c].m_lWritePos = m_lWindowLength;
        m_OutQueue[c].Clear();
        m_OutQueue[c].m_lWritePos = 0;
    }
    return true;
}

void CNoiseReduction::CreateWindows()
{
    const int32_t Nw = m_lWindowLength;
    const int32_t N = m_lTransformSize;
    const int32_t I = m_lSynthesisHop;
    float* const pfA = m_pfAnalysis;
    float* const pfS = m_pfSynthesis;

    // Hamming window.
    for (int32_t i = 0; i < Nw; ++i)
    {
        // Hamming: 0.08 at both ends, 1 in the middle.
        const float fAngle = static_cast<float>(i) * TWOPI / static_cast<float>(Nw - 1);
        const double h =
            static_cast<double>(0.54f) - static_cast<double>(0.46f) * std::cos(static_cast<double>(fAngle));
        pfA[i] = pfS[i] = static_cast<float>(h);
    }
    // With a window factor of 1, both windows stay plain Hamming and unscaled.
    if (Nw <= N)
        return;

    // Sinc-weighted so the folded frame interpolates, then scaled so the analysis sums to 2.
    float x = -static_cast<float>(Nw - 1) / 2.0f;
    for (int32_t i = 0; i < Nw; ++i, x += 1.0f)
    {
        if (x == 0.0f)
            continue;
        const double dPiX = static_cast<double>(PI * x);
        // The analysis is weighted by a sinc with zeros at multiples of N; the synthesis uses the
        // hop instead.
        pfA[i] = static_cast<float>(pfA[i] * (N * std::sin(dPiX / N) / dPiX));
        if (I != 0)
            pfS[i] = static_cast<float>(pfS[i] * (I * std::sin(dPiX / I) / dPiX));
    }
    float fSum = 0.0f;
    for (int32_t i = 0; i < Nw; ++i)
        fSum += pfA[i];
    // The synthesis gets the inverse scale, so their product is unchanged. A sum of 400 gives
    // ×0.005 and ×200.
    const float fAnalysisScale = 2.0f / fSum;
    const float fSynthesisScale = fSum / 2.0f;
    for (int32_t i = 0; i < Nw; ++i)
    {
        pfA[i] *= fAnalysisScale;
        pfS[i] *= fSynthesisScale;
    }
}

void CNoiseReduction::FoldInput(const float* x)
{
    // transform[i mod N] += x[i] analysis[i], i rising: the window length is a multiple of N.
    const int32_t N = m_lTransformSize;
    std::fill(m_pfTransform, m_pfTransform + N, 0.0f);
    for (int32_t lBase = 0; lBase < m_lWindowLength; lBase += N)
        for (int32_t j = 0; j < N; ++j)
            m_pfTransform[j] += x[lBase + j] * m_pfAnalysis[lBase + j];
}

void CNoiseReduction::UnfoldOutput(float* y)
{
    const int32_t N = m_lTransformSize;
    for (int32_t lBase = 0; lBase < m_lWindowLength; lBase += N)
        for (int32_t j = 0; j < N; ++j)
            y[lBase + j] += m_pfTransform[j] * m_pfSynthesis[lBase + j];
}

void CNoiseReduction::ExpandBins()
{
    const float fN = static_cast<float>(m_lTransformSize);
    const float a = m_fAmount;
    // a = 0 gives 1, a = 1 gives 1.8.
    const float p = (a + a) * 0.4f + 1.0f;
    const double dP = static_cast<double>(p);
    // Pair 0 holds the DC and half-rate terms and is treated as one complex value, as it always was.
    for (int32_t k = 0; k < m_lTransformSize; k += 2)
    {
        float& re = m_pfTransform[k];
        float& im = m_pfTransform[k + 1];
        const float m = static_cast<float>(std::hypot(static_cast<double>(re), static_cast<double>(im)));
        // Times N, undoing the forward transform's 1/N.
        const float b = m * fN;
        // A zero bin stays zero and avoids dividing by zero.
        if (b == 0.0f)
        {
            re = im = 0.0f;
            continue;
        }
        const double dB = static_cast<double>(b);
        // g = p b^(p - 1): p = 1 leaves every bin unchanged; p = 1.8 with b = 100 gives about
        // 71.7.
        const float g = static_cast<float>(dP * (std::pow(dB, dP) / dB));
        re *= g;
        im *= g;
    }
}

bool CNoiseReduction::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    if (dwSamples > m_dwBlockSize)
        return false;
    CFilterLock lock(this);
    // The queues hold what the block size they were built for needs.
    if (!m_bReady || dwSamples > m_dwPreparedBlockSize)
        return false;
    const int32_t lFrames = static_cast<int32_t>(dwSamples);
    const int32_t nc = m_lTransformSize / 2;
    const CBlockChannels ch(ppIn, ppOut, VTChannelRule::kEachChannel);
    for (int c = 0; c < 2; ++c)
    {
        if (!ch.bRun[c])
            continue;
        float* pIn = ch.in[c];
        float* pOut = ch.out[c];
        CShiftBuffer& rIn = m_InQueue[c];
        CShiftBuffer& rOut = m_OutQueue[c];
        rIn.ShiftIn(pIn, lFrames);
        // Frames are made until the output can cover the block or the input falls short of a hop.
        while (rOut.GetHeld() < lFrames && rIn.GetHeld() >= m_lAnalysisHop)
        {
            FoldInput(rIn.m_pfBuffer + rIn.m_lReadPos);
            rIn.IncrementRead(m_lAnalysisHop);
            rfft(m_pfTransform, nc, 1);
            ExpandBins();
            rfft(m_pfTransform, nc, 0);
            // Overlap-add into the accumulator behind the held output.
            UnfoldOutput(rOut.m_pfBuffer + rOut.m_lWritePos);
            // The hops are equal, so reads and writes advance the two queues alike.
            rOut.m_lWritePos += m_lSynthesisHop;
        }
        // If the output queue still holds fewer than lFrames, this channel's output is left
        // unwritten.
        if (rOut.GetHeld() >= lFrames)
            rOut.ShiftOut(pOut, lFrames, bAccumulate);
    }
    return true;
}

// ---- transform -------------------------------------------------------------------------------------

void CNoiseReduction::bitreverse(float* x, int n)
{
    // Steps over interleaved complex pairs; j is the bit-reversed partner, and j > i swaps each
    // pair once.
    for (int i = 0, j = 0; i < n; i += 2)
    {
        if (j > i)
        {
            std::swap(x[j], x[i]);
            std::swap(x[j + 1], x[i + 1]);
        }
        int m = n >> 1;
        // Carries from the top bit down, as in a reversed increment.
        while (m >= 2 && j >= m)
        {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
}

void CNoiseReduction::cfft(float* x, int nc, int forward)
{
    const int n = nc << 1;
    bitreverse(x, n);
    for (int mmax = 2; mmax < n; mmax <<= 1)
    {
        const int delta = mmax << 1;
        const float theta = (forward ? TWOPI : -TWOPI) / static_cast<float>(mmax);
        // cos θ - 1 is written as -2 sin²(θ/2), which keeps precision at small angles.
        const double wpr = -2.0 * std::pow(std::sin(0.5 * static_cast<double>(theta)), 2.0);
        const float wpi = std::sin(theta);
        float wr = 1.0f;
        float wi = 0.0f;
        for (int m = 0; m < mmax; m += 2)
        {
            for (int i = m; i < n; i += delta)
            {
                const int j = i + mmax;
                const float tr = wr * x[j] - wi * x[j + 1];
                const float ti = wr * x[j + 1] + wi * x[j];
                x[j] = x[i] - tr;
                x[j + 1] = x[i + 1] - ti;
                x[i] += tr;
                x[i + 1] += ti;
            }
            AdvanceTwiddle(wr, wi, wpr, wpi);
        }
    }
    // nc = 256 gives a forward scale of 1/512; the inverse doubles.
    const float scale = forward ? 1.0f / static_cast<float>(n) : 2.0f;
    for (int i = 0; i < n; ++i)
        x[i] *= scale;
}

void CNoiseReduction::rfft(float* x, int nc, int forward)
{
    float theta = PI / static_cast<float>(nc);
    const float c1 = 0.5f;
    float c2;
    // The pair that stands in for the one past the end in the first step.
    float xr, xi;
    // Forward runs the complex FFT and then splits; inverse splits and then runs it.
    if (forward)
    {
        c2 = -0.5f;
        cfft(x, nc, forward);
        xr = x[0];
        xi = x[1];
    }
    else
    {
        c2 = 0.5f;
        theta = -theta;
        xr = x[1];
        xi = 0.0f;
        // The packed half-rate term moves to xr, since x[1] holds it in the packed format.
        x[1] = 0.0f;
    }
    const double wpr = -2.0 * std::pow(std::sin(0.5 * static_cast<double>(theta)), 2.0);
    const float wpi = std::sin(theta);
    float wr = 1.0f;
    float wi = 0.0f;
    const int n2p1 = (nc << 1) + 1;
    // Pairs bin i with bin nc - i. At i = 0, i3 would be 2nc, past the end, so xr and xi stand in
    // for it.
    for (int i = 0; i <= nc >> 1; ++i)
    {
        const int i1 = i << 1;
        const int i2 = i1 + 1;
        const int i3 = n2p1 - i2;
        const int i4 = i3 + 1;
        float& x3 = i == 0 ? xr : x[i3];
        float& x4 = i == 0 ? xi : x[i4];
        const float h1r = c1 * (x[i1] + x3);
        const float h1i = c1 * (x[i2] - x4);
        const float h2r = -c2 * (x[i2] + x4);
        const float h2i = c2 * (x[i1] - x3);
        x[i1] = h1r + wr * h2r - wi * h2i;
        x[i2] = h1i + wr * h2i + wi * h2r;
        x3 = h1r - wr * h2r + wi * h2i;
        x4 = -h1i + wr * h2i + wi * h2r;
        AdvanceTwiddle(wr, wi, wpr, wpi);
    }
    if (forward)
        x[1] = xr;
    else
        cfft(x, nc, forward);
}
