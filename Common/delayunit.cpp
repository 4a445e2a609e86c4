#include "Common/delayunit.h"

#include <algorithm>
#include <new>

uint32_t VTDelaySamples(float fSamples, float fMaxSamples)
{
    double d = fSamples;
    if (!(d > 0.0))
        return 0;
    if (d > fMaxSamples)
        d = fMaxSamples;
    int32_t l = VTTruncToInt(d);
    return l > 0 ? static_cast<uint32_t>(l) : 0;
}

namespace
{
float* NewRing(uint32_t dwLength)
{
    return new (std::nothrow) float[static_cast<size_t>(dwLength) + 1]();
}
}

void CDelayUnit::SetDelayLength(uint32_t dwLength)
{
    VT_ASSERT(dwLength);
    const uint32_t N = dwLength, M = m_dwLength;
    if (N == M)
        return;
    if (!m_pBuffer)
    {
        m_dwLength = N;
        // A shorter ring must not leave the next start writing past its end.
        if (m_dwPosition >= N)
            m_dwPosition = 0;
        return;
    }

    float* pNew = NewRing(N);
    if (!pNew)
        return;  // keep the old ring whole rather than lose it
    const float* pOld = m_pBuffer;
    const uint32_t p = m_dwPosition;

    // The newest min(N, M) samples in time order, the newest at N - 1.
    for (uint32_t k = 0; k < N && k < M; ++k)
        pNew[N - 1 - k] = pOld[(p + M - 1 - k) % M];

    if (N < M)
    {
        // Blend what the old ring would have delivered next into the new content.
        const uint32_t c = std::min<uint32_t>(N, 20);
        for (uint32_t i = 0; i < c; ++i)
        {
            float t = static_cast<float>(i) / static_cast<float>(c);
            pNew[i] = (1.0f - t) * pOld[(p + i) % M] + t * pNew[i];
        }
    }
    else
    {
        // Fade the oldest kept samples out at the read point and in where they now lie.
        const uint32_t g = std::min(N - M, N / 2);
        const uint32_t c = std::min<uint32_t>(g, 20);
        for (uint32_t i = 0; i < c; ++i)
        {
            float t = static_cast<float>(i) / static_cast<float>(c);
            pNew[i] = (1.0f - t) * pNew[g + i];
            pNew[g + i] = t * pNew[g + i];
        }
    }

    pNew[N] = pNew[0];
    m_dwPosition = 0;
    delete[] m_pBuffer;
    m_pBuffer = pNew;
    m_dwLength = N;
}

void CDelayUnit::StartProcess()
{
    // Without a length there is nothing to hold; reads stay silent and writes are dropped.
    if (m_pBuffer || m_dwLength == 0)
        return;
    if (m_dwPosition >= m_dwLength)
        m_dwPosition = 0;
    m_pBuffer = NewRing(m_dwLength);
}

void CDelayUnit::StopProcess()
{
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
}

void CDelayUnit::Clear()
{
    if (!m_pBuffer)
        return;
    std::fill(m_pBuffer, m_pBuffer + static_cast<size_t>(m_dwLength) + 1, 0.0f);
    m_dwPosition = 0;
}
