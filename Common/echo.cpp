/*
 * Runs a ping-pong echo. Each CEchoUnit keeps one delay line per channel. Every sample read from
 * channel c's line is smoothed by a one-pole damping filter and fed back, with the input, into the
 * other channel's line. CEcho drives two units from one preset, which holds Delay A and Delay B
 * plus shared feedback, damping and mix, and it sums their taps with the dry signal while holding
 * the object's critical region. CDJEcho changes only how a delay value becomes samples and text,
 * following the host tempo when there is one. It activates the preset again whenever that tempo
 * differs from the one it last used.
 */
#include "Common/echo.h"

#include <cmath>

// ---- CEchoUnit -------------------------------------------------------------------------------

CEchoUnit::CEchoUnit()
    : m_lChannels(0),
      m_fGain(0.0f),
      m_fFeedback(0.0f),
      m_fDamping(0.0f),
      m_fDampingRest(0.0f),
      m_fState{},
      m_bEnabled(false),
      m_bStarted(false)
{
}

// The delay arrives in samples, and each line is one sample longer than VTDelaySamples reports.
// m_fDampingRest is kept so ProcessSample need not form 1 - damping for every sample.
void CEchoUnit::Init(int32_t lChannels, float fDelay, float fGain, float fFeedback, float fDamping)
{
    VT_ASSERT(lChannels <= MAX_CHANNELS);
    // Also a delay that is not a number, and a unit without channels to feed, stay silent.
    if (!(static_cast<double>(fDelay) > 0.0001) || lChannels < 1)
    {
        m_bEnabled = false;
        return;
    }
    // Read before anything changes, so calling Init again on a unit that is already enabled keeps
    // its lines' content and changes only their length and settings.
    const bool bWasEnabled = m_bEnabled;
    m_lChannels = lChannels;
    m_fDamping = fDamping;
    m_fDampingRest = 1.0f - fDamping;
    const uint32_t dwLength = VTDelaySamples(fDelay, fDelay) + 1;
    for (int32_t c = 0; c < lChannels; ++c)
    {
        // A unit coming back on starts from silence, not from what it held when it went off.
        if (!bWasEnabled)
        {
            m_Delay[c].Clear();
            m_fState[c] = 0.0f;
        }
        m_Delay[c].SetDelayLength(dwLength);
        // Lines are started here only while the unit is between StartProcess and StopProcess;
        // otherwise StartProcess starts them later.
        if (m_bStarted)
            m_Delay[c].StartProcess();
    }
    m_fGain = fGain;
    m_fFeedback = fFeedback;
    m_bEnabled = true;
}

void CEchoUnit::StartProcess()
{
    m_bStarted = true;
    // Only the channels the last Init set up are started, and their damping state restarts from 0.
    for (int32_t c = 0; c < m_lChannels; ++c)
    {
        m_Delay[c].StartProcess();
        m_fState[c] = 0.0f;
    }
}

void CEchoUnit::StopProcess()
{
    m_bStarted = false;
    // Every line in the array is stopped, not only the first m_lChannels.
    for (CDelayUnit& rLine : m_Delay)
        rLine.StopProcess();
}

void CEchoUnit::Reset()
{
    for (int32_t c = 0; c < m_lChannels; ++c)
    {
        m_Delay[c].Clear();
        m_fState[c] = 0.0f;
    }
}

// ---- CEcho -----------------------------------------------------------------------------------

namespace
{
enum
{
    kDelayA,
    kDelayB,
    kFeedback,
    kDamping,
    kMix,
    kParamCount
};

bool IsDelay(int32_t i) { return i == kDelayA || i == kDelayB; }
}

const CFxParams<kParamCount> CEcho::kParams = {{
    {"Delay A", "", 0.1f},
    {"Delay B", "", 0.0f},
    {"Feedback", "", 0.4f},
    {"Damping", "", 0.5f},
    {"Mix", "", 0.5f},
}};

CEcho::CEcho() : m_fWet(0.0f), m_fDry(0.0f)
{
    // This runs while the CEcho part is being constructed, so DelaySamples resolves to CEcho's own
    // version; CDJEcho's constructor activates again with its own.
    CEcho::ActivatePreset();
}

CEcho::~CEcho() {}

void CEcho::GetParameterLabel(int32_t lParamID, char* pszLabel)
{
    if (IsDelay(lParamID))
        VTCopyText(pszLabel, DelayLabel(), kVTMaxNameChars);
    else
        kParams.Label(lParamID, pszLabel);
}

void CEcho::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    if (!kParams.Has(lParamID) || !pszText)
        return;
    float v = GetParameter(lParamID);
    switch (lParamID)
    {
    case kDelayA:
    case kDelayB:
        // A delay of 0 reaches Init as 0 samples, which disables that unit, hence "Off".
        if (v == 0.0f)
            VTCopyText(pszText, "Off", kVTMaxDisplayChars);
        else
            FormatDelay(v, pszText);
        break;
    case kFeedback:
        // Feedback is shown from -100 to +100 around the middle: 0.4 gives -20.0.
        VTFormatText(pszText, kVTMaxDisplayChars, "%.1f", static_cast<double>(v - 0.5f) * 200.0);
        break;
    case kDamping:
        VTFormatText(pszText, kVTMaxDisplayChars, "%.1f", static_cast<double>(v * 100.0f));
        break;
    case kMix:
        // Mix truncates toward zero: 0.5 shows 0, and 0.256 shows -48 (from -48.8).
        VTFormatText(pszText, kVTMaxDisplayChars, "%d", VTTruncToInt((v - 0.5f) * 200.0f));
        break;
    }
}

float CEcho::DelaySamples(float v)
{
    // Held to the one second the control spans.
    float fSamples = v * m_fSampleRate;
    // At 48000 Hz, 0.1 gives 4800 samples, and any value above 1 gives 48000.
    return fSamples > m_fSampleRate ? m_fSampleRate : fSamples;
}

void CEcho::FormatDelay(float v, char* pszText)
{
    // Milliseconds, truncated: 0.1 shows 100.
    VTFormatText(pszText, kVTMaxDisplayChars, "%d", VTTruncToInt(static_cast<double>(v) * 1000.0));
}

const char* CEcho::DelayLabel() { return "ms"; }

void CEcho::ActivatePreset()
{
    CFilterLock lock(this);
    // Feedback is centred on 0.5 and scaled to about ±0.995, so the default 0.4 gives -0.199 and
    // each recirculation flips the echo's sign. Damping 0.5 gives (1 - 0.495)² = 0.255025, the
    // weight of the new line sample against the held state.
    float fFeedback = (m_CurrentPreset.GetParameter(kFeedback) - 0.5f) * 1.99f;
    float fDampingRoot = 1.0f - 0.99f * m_CurrentPreset.GetParameter(kDamping);
    float fDamping = fDampingRoot * fDampingRoot;
    float fMix = m_CurrentPreset.GetParameter(kMix);
    m_fWet = fMix;
    m_fDry = 1.0f - fMix;
    // Both units get two channels and the wet level as their gain. A Delay B of 0 leaves unit 1
    // disabled, so only unit 0 sounds.
    for (int i = 0; i < 2; ++i)
        m_Unit[i].Init(2, DelaySamples(m_CurrentPreset.GetParameter(kDelayA + i)), m_fWet, fFeedback, fDamping);
}

bool CEcho::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    const CBlockChannels ch(ppIn, ppOut, VTChannelRule::kEachChannel);
    CFilterLock lock(this);
    const float fDry = m_fDry;
    // Channel 0 first: its write into line 1 is what channel 1 reads in the same frame.
    VTForEachFrame(ch, dwSamples, bAccumulate, VTNoFrameStep, [&](int c, float x) {
        float e = 0.0f;
        e += m_Unit[0].ProcessSample(c, x);
        e += m_Unit[1].ProcessSample(c, x);
        // The output is the dry input plus both units' damped, gain-scaled taps; with mix 0.5, the
        // dry signal and the echoes are each weighted 0.5.
        return x * fDry + e;
    });
    return true;
}

bool CEcho::Reset()
{
    CFilterLock lock(this);
    for (CEchoUnit& rUnit : m_Unit)
        rUnit.Reset();
    return true;
}

void CEcho::StartProcess()
{
    CFilterLock lock(this);
    for (CEchoUnit& rUnit : m_Unit)
        rUnit.StartProcess();
}

void CEcho::StopProcess()
{
    CFilterLock lock(this);
    for (CEchoUnit& rUnit : m_Unit)
        rUnit.StopProcess();
}

// ---- CDJEcho ---------------------------------------------------------------------------------

CDJEcho::CDJEcho() : m_dTempo(0.0) { CDJEcho::ActivatePreset(); }

IObject* CDJEcho::Clone() { return VTCloneFilter(this); }

IObject* CDJEcho::Create() { return new (std::nothrow) CDJEcho; }

void CDJEcho::GetEffectName(char* pszName) { VTCopyText(pszName, "DJEcho", kVTMaxEffectNameChars); }

int32_t CDJEcho::GetUniqueID() { return VTFourCC("Vdec"); }

double CDJEcho::CurrentTempo() const
{
    double dTempo = m_pTempo ? *m_pTempo : 0.0;
    // NaN, infinite, zero and negative tempos all read as 0, which selects the millisecond mode.
    return std::isfinite(dTempo) && dTempo > 0.0 ? dTempo : 0.0;
}

float CDJEcho::DelaySamples(float v)
{
    float fSamples;
    // Here 1.0 means two seconds without a tempo and four beats with one. For example, at 120 BPM
    // and 48000 Hz, 0.25 gives 0.25*60*48000*4/120 = 24000 samples, one beat. m_dTempo is the
    // tempo captured at the last activation, not read live.
    if (m_dTempo == 0.0)
        fSamples = v * m_fSampleRate * 2.0f;
    else
        fSamples = static_cast<float>(static_cast<double>(v * 60.0f * m_fSampleRate * 4.0f) / m_dTempo);
    // No tempo may ask for unbounded memory.
    const float fMax = kMaxDelaySeconds * m_fSampleRate;
    // At 48000 Hz the bound is 2880000 samples, which a very slow tempo can reach.
    return fSamples > fMax ? fMax : fSamples;
}

void CDJEcho::FormatDelay(float v, char* pszText)
{
    // The live tempo is used here, so the text can switch units before the next block activates
    // with it. Beats show v * 4 at one decimal, and milliseconds show v * 2000 truncated, so 0.1
    // shows 200.
    if (CurrentTempo() != 0.0)
        VTFormatText(pszText, kVTMaxDisplayChars, "%1.1f", static_cast<double>(v * 4.0f + 0.05f));
    else
        VTFormatText(pszText, kVTMaxDisplayChars, "%d", VTTruncToInt(static_cast<double>(v) * 2000.0));
}

const char* CDJEcho::DelayLabel() { return CurrentTempo() != 0.0 ? "beats" : "ms"; }

void CDJEcho::ActivatePreset()
{
    CFilterLock lock(this);
    // The tempo is captured before the base activation, so every DelaySamples call inside it sees
    // the same value.
    m_dTempo = CurrentTempo();
    CEcho::ActivatePreset();
}

void CDJEcho::StartProcess()
{
    CFilterLock lock(this);
    // A tempo changed while stopped is applied now, not only at the next change.
    if (CurrentTempo() != m_dTempo)
        ActivatePreset();
    CEcho::StartProcess();
}

bool CDJEcho::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    CFilterLock lock(this);
    // The tempo is followed at the start of each block.
    if (CurrentTempo() != m_dTempo)
        ActivatePreset();
    // The region is recursive, so the base's lock nests under this one.
    return CEcho::ProcessBlock(ppIn, ppOut, dwSamples, bAccumulate);
}
