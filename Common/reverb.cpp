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
    kDryLevel,
    kParamCount
};

struct SParamInfo
{
    const char* pszName;
    const char* pszLabel;
    float fDefault;
};

const SParamInfo kParams[kParamCount] = {
    {"Mode", "mode", 0.0f},        {"Room size", "size", 0.5f},  {"Damping", "%", 0.5f},
    {"Width", "%", 1.0f},          {"Wet level", "dB", 0.44f},   {"Dry level", "dB", 0.95f},
};

bool IsParam(int32_t lParamID) { return lParamID >= 0 && lParamID < kParamCount; }
}

CReverb::CReverb() : m_pModel(nullptr)
{
    m_CurrentPreset.Init(kParamCount);
    for (int32_t i = 0; i < kParamCount; ++i)
        m_CurrentPreset.SetParameter(i, kParams[i].fDefault);
    CReverb::ActivatePreset();
}

CReverb::~CReverb() { CReverb::StopProcess(); }

IObject* CReverb::Clone()
{
    CReverb* p = new (std::nothrow) CReverb;
    if (p)
        p->Copy(static_cast<CFilter*>(this));
    return p;
}

IObject* CReverb::Create() { return new (std::nothrow) CReverb; }

void CReverb::GetEffectName(char* pszName) { VTCopyText(pszName, "Reverb", kVTMaxEffectNameChars); }

int32_t CReverb::GetUniqueID() { return VTFourCC("VTrv"); }

int32_t CReverb::GetParameterCount() { return kParamCount; }

void CReverb::GetParameterName(int32_t lParamID, char* pszName)
{
    if (IsParam(lParamID))
        VTCopyText(pszName, kParams[lParamID].pszName, kVTMaxNameChars);
}

void CReverb::GetParameterLabel(int32_t lParamID, char* pszLabel)
{
    if (IsParam(lParamID))
        VTCopyText(pszLabel, kParams[lParamID].pszLabel, kVTMaxNameChars);
}

void CReverb::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    if (!IsParam(lParamID))
        return;
    const float v = m_CurrentPreset.GetParameter(lParamID);
    switch (lParamID)
    {
    case kMode:
        VTCopyText(pszText, v >= 0.5f ? "Freeze" : "Normal", kVTMaxDisplayChars);
        break;
    case kRoomSize:
        VTFormatText(pszText, kVTMaxDisplayChars, "%0.3f", static_cast<double>(v * 0.28f + 0.7f));
        break;
    case kDamping:
    case kWidth:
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
    m_pModel->setmode(m_CurrentPreset.GetParameter(kMode));
    m_pModel->setroomsize(m_CurrentPreset.GetParameter(kRoomSize));
    m_pModel->setdamp(m_CurrentPreset.GetParameter(kDamping));
    m_pModel->setwet(m_CurrentPreset.GetParameter(kWetLevel));
    m_pModel->setdry(m_CurrentPreset.GetParameter(kDryLevel));
    m_pModel->setwidth(m_CurrentPreset.GetParameter(kWidth));
}

void CReverb::StartProcess()
{
    CFilterLock lock(this);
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
    if (m_pModel)
        m_pModel->mute();
    return true;
}

void CReverb::Delete() { delete this; }

bool CReverb::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    CFilterLock lock(this);
    if (!m_pModel || !ppIn || !ppOut)
        return true;
    float* pInL = ppIn[0];
    float* pInR = ppIn[1];
    float* pOutL = ppOut[0];
    float* pOutR = ppOut[1];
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
    const uint32_t dwChunk = pOutL ? static_cast<uint32_t>(INT32_MAX) : 256u;
    for (uint32_t dwDone = 0; dwDone < dwSamples;)
    {
        const uint32_t n = std::min(dwSamples - dwDone, dwChunk);
        float* pL = afDropped;
        if (pOutL)
            pL = pOutL + dwDone;
        else
            std::fill(afDropped, afDropped + n, 0.0f);
        float* pInR1 = pInR ? pInR + dwDone : nullptr;
        float* pOutR1 = pOutR ? pOutR + dwDone : nullptr;
        if (bAccumulate)
            m_pModel->processmix(pInL + dwDone, pInR1, pL, pOutR1, static_cast<int32_t>(n), 1);
        else
            m_pModel->processreplace(pInL + dwDone, pInR1, pL, pOutR1, static_cast<int32_t>(n), 1);
        dwDone += n;
    }
}
