// Ping-pong echo with feedback and damping, and the two effects that run two of them side by side:
// "Echo" (up to one second) and "DJEcho" (up to two seconds, or four beats at the host's tempo).
#pragma once

#include "Common/delayunit.h"
#include "Common/simplefilter.h"

class CEchoUnit : public CSource
{
public:
    static constexpr int32_t MAX_CHANNELS = 2;

    CEchoUnit();

    // A delay (in samples) of 0.0001 or less disables the unit; its lines keep their content.
    void Init(int32_t lChannels, float fDelay, float fGain, float fFeedback, float fDamping);
    void StartProcess();
    void StopProcess();
    void Reset();

    // Reads channel c's line, damps it, writes the input plus feedback into the next channel's line.
    float ProcessSample(int32_t c, float x)
    {
        if (!m_bEnabled || c < 0 || c >= m_lChannels)
            return 0.0f;
        float d = m_Delay[c].GetLastSample();
        float s = d * m_fDamping + m_fDampingRest * m_fState[c];
        if (!(s > -1000.0f && s < 1000.0f))
            s = 0.0f;
        m_fState[c] = s;
        m_Delay[c + 1 < m_lChannels ? c + 1 : 0].PutSample(x + s * m_fFeedback);
        return s * m_fGain;
    }

    bool IsEnabled() const { return m_bEnabled; }
    const CDelayUnit& GetDelayLine(int c) const { return m_Delay[c & 1]; }

private:
    CDelayUnit m_Delay[MAX_CHANNELS];
    int32_t m_lChannels;
    float m_fGain;
    float m_fFeedback;
    float m_fDamping;
    float m_fDampingRest;
    float m_fState[MAX_CHANNELS];
    bool m_bEnabled;
    // Set between StartProcess and StopProcess, so a unit enabled meanwhile gets its lines at once.
    bool m_bStarted;
};

class CEcho : public CSimpleFilter<CEcho>
{
public:
    static constexpr const char* kName = "Echo";
    static constexpr int32_t kID = VTFourCC("VTec");
    static const CFxParams<5> kParams;

    CEcho();
    ~CEcho() override;

    // The delays' labels follow the effect (DelayLabel).
    void GetParameterLabel(int32_t lParamID, char* pszLabel) override;
    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void StartProcess() override;
    void StopProcess() override;
    void ActivatePreset() override;

    const CEchoUnit& GetUnit(int i) const { return m_Unit[i & 1]; }

protected:
    // Delay time in samples of a "Delay A" or "Delay B" value.
    virtual float DelaySamples(float v);
    // The delay-time display and label.
    virtual void FormatDelay(float v, char* pszText);
    virtual const char* DelayLabel();

    CEchoUnit m_Unit[2];
    float m_fWet;
    float m_fDry;
};

class CDJEcho : public CEcho
{
public:
    CDJEcho();

    IObject* Clone() override;
    IObject* Create() override;
    void GetEffectName(char* pszName) override;
    int32_t GetUniqueID() override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    void StartProcess() override;
    void ActivatePreset() override;

    // The longest delay any tempo may ask for.
    static constexpr float kMaxDelaySeconds = 60.0f;

protected:
    float DelaySamples(float v) override;
    void FormatDelay(float v, char* pszText) override;
    const char* DelayLabel() override;

private:
    // The tempo at the reference, or 0 (no tempo) when there is none or it is not finite and above 0.
    double CurrentTempo() const;

    double m_dTempo;
};
