/*
 * Keeps a queue of floats in one array whose held samples start at index 0 after every read.
 * ShiftIn and Write append at the write position. ShiftOut and IncrementRead advance the read
 * position and then call ShiftBuffer, which moves everything from there to the front and zeroes
 * the freed tail. SetBufferSize and Clear leave the buffer full of held zeros, so the first reads
 * give silence.
 */
#include "Common/shiftbuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Base/vtbase.h"

CShiftBuffer::CShiftBuffer() : m_pfBuffer(nullptr), m_lBufferSize(0), m_lReadPos(0), m_lWritePos(0) {}

CShiftBuffer::~CShiftBuffer() { delete[] m_pfBuffer; }

void CShiftBuffer::SetBufferSize(int32_t lSize)
{
    delete[] m_pfBuffer;
    m_pfBuffer = nullptr;
    m_lBufferSize = 0;
    if (lSize <= 0)
        return;
    // Value-initialized, so the fresh buffer is all zeros; a failed allocation leaves size 0, and
    // every copying call then returns early.
    m_pfBuffer = new (std::nothrow) float[lSize]();
    if (!m_pfBuffer)
    {
        // Nothing is held where there is nothing to hold it.
        m_lReadPos = m_lWritePos = 0;
        return;
    }
    m_lBufferSize = lSize;
    m_lReadPos = 0;
    m_lWritePos = lSize;
}

void CShiftBuffer::Clear()
{
    if (m_pfBuffer)
        std::fill(m_pfBuffer, m_pfBuffer + m_lBufferSize, 0.0f);
    m_lReadPos = 0;
    m_lWritePos = m_lBufferSize;
}

void CShiftBuffer::ShiftBuffer()
{
    if (m_lReadPos <= 0 || !m_pfBuffer)
        return;
    // The move also carries the area past the write position, so values written there ahead of
    // time keep their place relative to the held samples.
    const int32_t lShift = std::min(m_lReadPos, m_lBufferSize);
    std::memmove(m_pfBuffer, m_pfBuffer + lShift, sizeof(float) * static_cast<size_t>(m_lBufferSize - lShift));
    std::fill(m_pfBuffer + m_lBufferSize - lShift, m_pfBuffer + m_lBufferSize, 0.0f);
    m_lWritePos -= lShift;
    m_lReadPos = 0;
}

void CShiftBuffer::ShiftIn(const float* pfSource, int32_t lLength)
{
    if (!m_pfBuffer || lLength <= 0)
        return;
    VT_ASSERT(lLength <= m_lBufferSize);
    VT_ASSERT(m_lWritePos >= m_lReadPos);
    ShiftBuffer();
    VT_ASSERT((lLength + m_lWritePos) <= m_lBufferSize);
    std::memcpy(m_pfBuffer + m_lWritePos, pfSource, sizeof(float) * static_cast<size_t>(lLength));
    m_lWritePos += lLength;
}

void CShiftBuffer::IncrementRead(int32_t lCount)
{
    m_lReadPos += std::clamp(lCount, 0, std::max(GetHeld(), 0));
    ShiftBuffer();
}

void CShiftBuffer::ShiftOut(float* pfDest, int32_t lLength, bool bAccumulate)
{
    if (!m_pfBuffer || lLength <= 0)
        return;
    const int32_t lHeld = std::max(GetHeld(), 0);
    const int32_t lTaken = std::min(lLength, lHeld);
    // Short of samples, the taken ones fill the end of pfDest: asking 10 with 6 held writes them
    // to pfDest[4..9], and pfDest[0..3] is zeroed, or left as it was when accumulating.
    float* pfTo = pfDest + (lLength - lTaken);
    const float* pfFrom = m_pfBuffer + m_lReadPos;
    if (bAccumulate)
    {
        for (int32_t i = 0; i < lTaken; ++i)
            pfTo[i] += pfFrom[i];
    }
    else
    {
        std::fill(pfDest, pfTo, 0.0f);
        std::memcpy(pfTo, pfFrom, sizeof(float) * static_cast<size_t>(lTaken));
    }
    m_lReadPos += lTaken;
    ShiftBuffer();
    VT_ASSERT(m_lWritePos >= 0);
}

void CShiftBuffer::Write(const float* pfSource, int32_t lStart, int32_t lLength)
{
    VT_ASSERT(m_lWritePos == lStart);
    VT_ASSERT((lLength + m_lWritePos) <= m_lBufferSize);
    if (!m_pfBuffer || lLength <= 0)
        return;
    std::memcpy(m_pfBuffer + m_lWritePos, pfSource, sizeof(float) * static_cast<size_t>(lLength));
    m_lWritePos += lLength;
}
