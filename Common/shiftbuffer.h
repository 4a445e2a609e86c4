// A first-in first-out queue of samples kept in one linear array, compacted to its start after every
// read, so the held samples always begin at index 0 and can be handed on as a plain pointer. The
// area behind the write position moves with the held samples and may hold partial sums.
#pragma once

#include <cstdint>

#include "Common/audioeffect.h"

class CShiftBuffer : public CSource
{
public:
    CShiftBuffer();
    ~CShiftBuffer();
    CShiftBuffer(const CShiftBuffer&) = delete;
    CShiftBuffer& operator=(const CShiftBuffer&) = delete;

    // Full of silence afterwards. Size 0 (or a failed allocation) leaves no storage.
    void SetBufferSize(int32_t lSize);
    void Clear();
    void ShiftBuffer();
    void ShiftIn(const float* pfSource, int32_t lLength);
    // Discards up to lCount held samples.
    void IncrementRead(int32_t lCount);
    void ShiftOut(float* pfDest, int32_t lLength, bool bAccumulate);
    void Write(const float* pfSource, int32_t lStart, int32_t lLength);

    int32_t GetHeld() const { return m_lWritePos - m_lReadPos; }

    float* m_pfBuffer;
    int32_t m_lBufferSize;
    int32_t m_lReadPos;
    int32_t m_lWritePos;
};
