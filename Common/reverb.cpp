/*
 * Creates the reverb model on start and frees it on stop, shows the six parameters as text, and
 * hands their values to the model. The model's settings are set only in ActivatePreset, which does
 * nothing before StartProcess has made a model. Processing, reset, preset and stop calls all take
 * the filter lock before they touch the model.
 */
#include "Common/reverb.h"

#include <algorithm>
#include <climits>
#include <new>

#include "Common/revmodel.h"

namespace
{
enum EParam
{
    kMode,
    kRoomSize,
    kDamping,
    kWidth,
    kWetLevel,
    kDryLevel
};
}

CReverb::CReverb() : m_pModel(nullptr) { CReverb::ActivatePreset(); }

CReverb::~CReverb() { CReverb::StopProcess(); }

void CReverb::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    if (!IsParam(lParamID))
        return;
    const float v = Value(lParamID);
    switch (lParamID)
    {
    case kMode:
        VTCopyText(pszText, v >= 0.5f ? "Freeze" : "Normal", kVTMaxDisplayChars);
        break;
    case kRoomSize:
        // Shows the comb feedback the model derives, with the same 0.28 scale and 0.7 offset. A
        // value of 0.5 shows 0.840, and the range runs from 0.700 to 0.980.
        VTFormatText(pszText, kVTMaxDisplayChars, "%0.3f", static_cast<double>(v * 0.28f + 0.7f));
        break;
    case kDamping:
    case kWidth:
        // Whole percent, truncated: 0.555 shows 55.
        VTFormatText(pszText, kVTMaxDisplayChars, "%d", VTTruncToInt(v * 100.0f));
        break;
    default:
        VTFormatText(pszText, kVTMaxDisplayChars, "%0.3f", static_cast<double>(v));
        break;
    }
}

void CReverb::ActivatePreset()
{
    CFilterLock lock(this);
    if (!m_pModel)
        return;
    m_pModel->setmode(Value(kMode));
    m_pModel->setroomsize(Value(kRoomSize));
    m_pModel->setdamp(Value(kDamping));
    m_pModel->setwet(Value(kWetLevel));
    m_pModel->setdry(Value(kDryLevel));
    m_pModel->setwidth(Value(kWidth));
}

void CReverb::StartProcess()
{
    CFilterLock lock(this);
    // An existing model is kept, so a repeated start keeps its tail.
    if (m_pModel)
        return;
    // Without a model the effect leaves its outputs alone, as before a start.
    m_pModel = new (std::nothrow) revmodel;
    if (m_pModel)
        ActivatePreset();
}

void CReverb::StopProcess()
{
    CFilterLock lock(this);
    delete m_pModel;
    m_pModel = nullptr;
}

bool CReverb::Reset()
{
    CFilterLock lock(this);
    // In Freeze mode the model's mute returns without clearing, so a reset keeps the frozen sound.
    if (m_pModel)
        m_pModel->mute();
    return true;
}

bool CReverb::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    const CBlockChannels ch(ppIn, ppOut, VTChannelRule::kEachChannel);
    CFilterLock lock(this);
    if (!m_pModel)
        return true;
    float* pInL = ch.in[0];
    float* pInR = ch.in[1];
    float* pOutL = ch.out[0];
    float* pOutR = ch.out[1];
    // A missing second channel is the model's business; a missing first one would be read through.
    if (pInL && pOutL)
        Run(pInL, pInR, pOutL, pOutR, dwSamples, bAccumulate);
    else if (pInR && pOutR)
        Run(pInL ? pInL : pInR, pInR, nullptr, pOutR, dwSamples, bAccumulate);
    return true;
}

void CReverb::Run(float* pInL, float* pInR, float* pOutL, float* pOutR, uint32_t dwSamples, bool bAccumulate)
{
    // Without a left output the left result goes to a scratch piece and is dropped. The model
    // counts frames in a signed 32-bit integer.
    float afDropped[256];
    // With a left output the block goes in one call unless it passes the int32 range. Without one
    // it goes in 256-sample pieces that fit the scratch, so 600 samples run as 256, 256 and 88.
    const uint32_t dwChunk = pOutL ? static_cast<uint32_t>(INT32_MAX) : 256u;
    for (uint32_t dwDone = 0; dwDone < dwSamples;)
    {
        const uint32_t n = std::min(dwSamples - dwDone, dwChunk);
        float* pL = afDropped;
        // The scratch is zeroed because processmix adds into it. Run never reads it back.
        if (pOutL)
            pL = pOutL + dwDone;
        else
            std::fill(afDropped, afDropped + n, 0.0f);
        float* pInR1 = pInR ? pInR + dwDone : nullptr;
        float* pOutR1 = pOutR ? pOutR + dwDone : nullptr;
        // A skip of 1 means each buffer holds one channel, sample after sample.
        if (bAccumulate)
            m_pModel->processmix(pInL + dwDone, pInR1, pL, pOutR1, static_cast<int32_t>(n), 1);
        else
            m_pModel->processreplace(pInL + dwDone, pInR1, pL, pOutR1, static_cast<int32_t>(n), 1);
        dwDone += n;
    }
}
