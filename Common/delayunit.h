// Single-channel delay line: a ring of samples with a guard element, read at its full length or at
// a fractional delay with linear interpolation. Owners convert times into sample counts.
#pragma once

#include <cstdint>

#include "Common/audioeffect.h"
#include "Base/vtbase.h"

// Whole samples of a delay time in samples: truncated toward zero and held to 0 .. fMaxSamples, so a
// value that is not a number, negative or too large never reaches an integer conversion unchecked.
uint32_t VTDelaySamples(float fSamples, float fMaxSamples);

class CDelayUnit : public CSource
{
public:
    CDelayUnit() : m_pBuffer(nullptr), m_dwLength(0), m_dwPosition(0) {}
    ~CDelayUnit() { delete[] m_pBuffer; }
    CDelayUnit(const CDelayUnit&) = delete;
    CDelayUnit& operator=(const CDelayUnit&) = delete;

    // Sets the ring length (never 0); a held ring keeps its newest content and cross-fades at the
    // new read point.
    void SetDelayLength(uint32_t dwLength);
    void StartProcess();
    void StopProcess();
    void Clear();

    void PutSample(float x)
    {
        if (!m_pBuffer)
            return;
        m_pBuffer[m_dwPosition] = x;
        if (m_dwPosition == 0)
            m_pBuffer[m_dwLength] = x;
        if (++m_dwPosition >= m_dwLength)
            m_dwPosition = 0;
    }

    float GetLastSample() const
    {
        if (!m_pBuffer)
            return 0.0f;
        return m_pBuffer[m_dwPosition < m_dwLength ? m_dwPosition + 1 : 0];
    }

    float GetSample(float fDelay) const
    {
        if (!m_pBuffer)
            return 0.0f;
        float d = fDelay < 2.0f ? 2.0f : fDelay;  // a NaN stays NaN and reads as the full length
        uint32_t n;
        float f;
        if (static_cast<double>(d) >= static_cast<double>(m_dwLength))
        {
            n = m_dwLength;
            f = 0.0f;
        }
        else if (d >= 2.0f)
        {
            n = static_cast<uint32_t>(d);
            f = d - static_cast<float>(n);
        }
        else
        {
            n = 0;
            f = 0.0f;
        }
        // (length + position - n) mod length, with n <= length and position < length.
        uint32_t i = m_dwPosition >= n ? m_dwPosition - n : m_dwPosition + (m_dwLength - n);
        float a = m_pBuffer[i];
        float b = m_pBuffer[i + 1];
        return b + f * (a - b);
    }

    bool IsStarted() const { return m_pBuffer != nullptr; }
    uint32_t GetLength() const { return m_dwLength; }
    uint32_t GetPosition() const { return m_dwPosition; }
    // The ring and its guard (m_dwLength + 1 elements), null when stopped.
    const float* GetBuffer() const { return m_pBuffer; }

private:
    float* m_pBuffer;
    uint32_t m_dwLength;
    uint32_t m_dwPosition;
};
