// Spectral noise reduction: each channel goes through windowed frames folded into a 512-point real
// transform, a power-law expansion of every bin's magnitude, the inverse transform and windowed
// overlap-add. The output lags the input by the window length (1024 samples).
#pragma once

#include "Common/simplefilter.h"
#include "Common/shiftbuffer.h"

class CNoiseReduction : public CSimpleFilter<CNoiseReduction>
{
public:
    static constexpr const char* kName = "NoiseReduction";
    static constexpr int32_t kID = VTFourCC("VTnr");
    static constexpr CFxParams<1> kParams = {{{"Noise Reduction", "", 0.5f}}};

    // The label is the empty text for every index.
    CNoiseReduction();
    ~CNoiseReduction() override;

    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    // False for a block longer than the block size; nothing is touched then.
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void ActivatePreset() override;
    // Rebuilds windows and queues and resets, also for an unchanged size.
    bool SetBlockSize(uint32_t dwBlockSize) override;

    // Transform size 2^lExponent, window lWindowFactor times that, hop size / lOverlap. False (and
    // nothing processed until a later Init succeeds) when the sizes are unusable or memory is short.
    bool Init(int32_t lExponent, int32_t lWindowFactor, int32_t lOverlap, int32_t lUnused);
    void Finish();

    // In-place radix-2 transform of nc interleaved complex values (n = 2 nc floats). Forward uses
    // the positive exponent and scales by 1 / n; the inverse scales by 2.
    static void bitreverse(float* x, int n);
    static void cfft(float* x, int nc, int forward);
    // Transform of 2 nc real samples, packed as DC, half-rate term, then bins 1 .. nc - 1.
    static void rfft(float* x, int nc, int forward);

    const float* GetAnalysisWindow() const { return m_pfAnalysis; }
    const float* GetSynthesisWindow() const { return m_pfSynthesis; }
    int32_t GetWindowLength() const { return m_lWindowLength; }
    int32_t GetQueueSize() const { return m_lQueueSize; }

private:
    void CreateWindows();
    void FoldInput(const float* x);
    void UnfoldOutput(float* y);
    void ExpandBins();

    int32_t m_lExponent;
    int32_t m_lWindowLength;
    int32_t m_lTransformSize;
    int32_t m_lQueueSize;
    int32_t m_lAnalysisHop;
    int32_t m_lSynthesisHop;
    float* m_pfAnalysis;
    float* m_pfSynthesis;
    float* m_pfTransform;
    CShiftBuffer m_InQueue[2];
    CShiftBuffer m_OutQueue[2];
    float m_fAmount;
    uint32_t m_dwPreparedBlockSize;
    // Every buffer and queue is allocated for the current sizes.
    bool m_bReady;
};
