// One chorus voice (a delay line per channel read at a delay an LFO swings around a base delay, with
// feedback) and "Chorus", which runs one to four of them in parallel beside the direct signal.
#pragma once

#include <cmath>

#include "Common/delayunit.h"
#include "Common/simplefilter.h"
#include "Common/lfo.h"

class CChorusUnit : public CSource
{
public:
    static constexpr int32_t MAX_CHANNELS = 2;

    CChorusUnit();

    // Delays and depth in samples, rate in Hz, phase offset in cycles.
    void Init(int32_t lChannels, float fDelay, float fDepth, float fDepthRange, float fRate, float fRateRange,
              float fPhase, float fSampleRate, float fGain, float fFeedback, bool bResetPhase);
    void Increment() { m_LFO.Increment(); }
    void StartProcess();
    void StopProcess();
    void Reset();

    float ProcessSample(int32_t c, float x)
    {
        if (c < 0 || c >= m_lChannels)
            return 0.0f;
        float d = static_cast<float>(static_cast<double>(m_LFO.m_fValue[c]) + m_dDelay);
        float y = m_Delay[c].GetSample(d);
        float w = x + y * m_fFeedback;
        // One NaN or infinity in the loop would latch the voice for good.
        m_Delay[c].PutSample(std::isfinite(w) ? w : 0.0f);
        return y * m_fGain;
    }

    const CLFO& GetLFO() const { return m_LFO; }
    const CDelayUnit& GetDelayLine(int c) const { return m_Delay[c & 1]; }

private:
    CDelayUnit m_Delay[MAX_CHANNELS];
    CLFO m_LFO;
    int32_t m_lChannels;
    double m_dDelay;
    float m_fGain;
    float m_fFeedback;
};

class CChorus : public CSimpleFilter<CChorus>
{
public:
    static constexpr int32_t kMaxLayers = 4;
    static constexpr const char* kName = "Chorus";
    static constexpr int32_t kID = VTFourCC("VTch");
    static const CFxParams<9> kParams;

    CChorus();
    ~CChorus() override;

    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void StartProcess() override;
    void StopProcess() override;
    void ActivatePreset() override;

    int32_t GetLayerCount() const { return m_lLayers; }
    const CChorusUnit& GetUnit(int i) const { return m_Unit[i & 3]; }

private:
    CChorusUnit m_Unit[kMaxLayers];
    int32_t m_lLayers;
    float m_fWet;
    float m_fDry;
    // Set between StartProcess and StopProcess, so a layer that joins meanwhile sounds at once.
    bool m_bStarted;
};
