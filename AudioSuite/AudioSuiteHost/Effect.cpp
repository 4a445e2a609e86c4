#include "AudioSuite/AudioSuiteHost/Effect.h"

#include <cmath>
#include <optional>

#include "Base/vtbase.h"

#ifndef VT_COMPANY_NAME
#error "the build names the maker (VT_COMPANY_NAME)"
#endif

namespace
{
constexpr int32_t kVendorVersion = 1000;
}

CEffect::CEffect(audioMasterCallback audioMaster, CFilterWrap* pEffect)
    : vst23::AudioEffectX(audioMaster, 0, 0), m_pEffect(pEffect), m_pfnDispatcher(cEffect.dispatcher)
{
    cEffect.dispatcher = &LentDispatcher;
    numPrograms = cEffect.numPrograms = m_pEffect->GetPresetCount();
    numParams = cEffect.numParams = m_pEffect->GetParameterCount();

    curProgram = 0;
    m_pEffect->SetPreset(0);
    if (editor)
        editor->RedrawKnobs();

    setNumInputs(2);
    setNumOutputs(2);
    hasVu(true);
    canProcessReplacing(true);
    setUniqueID(m_pEffect->GetUniqueID());

    if (blockSize != 0)
        m_pEffect->SetBlockSize(static_cast<uint32_t>(blockSize.load()));
    if (sampleRate != 0.0f)
        m_pEffect->SetSampleRate(static_cast<uint32_t>(VTTruncToInt(sampleRate.load())));
    m_pEffect->Reset();
}

intptr_t CEffect::LentDispatcher(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    auto* p = static_cast<CEffect*>(AudioEffect::fromAeffect(e));
    if (!p || opcode == effClose)
        return 0;
    const intptr_t result = p->m_pfnDispatcher(e, opcode, index, value, ptr, opt);
    if (opcode == effSetProgram && p->m_pfnProgramListener)
        p->m_pfnProgramListener(p->m_pProgramRefCon);
    return result;
}

CEffect::~CEffect()
{
    // The editor belongs to the bridge, which has deleted it already.
    editor = nullptr;
    delete m_pEffect;
    m_pEffect = nullptr;
}

void CEffect::setParameter(int32_t lIndex, float fValue)
{
    const std::optional<float> held = VTHostParameterValue(fValue);
    if (!held)
        return;
    m_pEffect->SetParameter(lIndex, *held);
    if (editor)
        editor->setParameter(lIndex, *held);
}

float CEffect::getParameter(int32_t lIndex) { return m_pEffect->GetParameter(lIndex); }

void CEffect::process(float** ppIn, float** ppOut, int32_t lFrames)
{
    if (lFrames > 0)
        m_pEffect->ProcessBlock(ppIn, ppOut, static_cast<uint32_t>(lFrames), true);
}

void CEffect::processReplacing(float** ppIn, float** ppOut, int32_t lFrames)
{
    if (lFrames > 0)
        m_pEffect->ProcessBlock(ppIn, ppOut, static_cast<uint32_t>(lFrames), false);
}

void CEffect::setProgram(int32_t lProgram)
{
    // A number outside the presets is ignored whole, so the program number stays true.
    {
        CFilterLock lock(m_pEffect);
        if (lProgram < 0 || lProgram >= m_pEffect->GetPresetCount())
            return;
        curProgram = lProgram;
        m_pEffect->SetPreset(lProgram);
    }
    if (editor)
        editor->RedrawKnobs();
}

void CEffect::setProgramName(char* pszName)
{
    CFilterLock lock(m_pEffect);
    m_pEffect->SetPresetName(pszName);
}

void CEffect::getProgramName(char* pszName)
{
    CFilterLock lock(m_pEffect);
    m_pEffect->GetPresetName(pszName);
}

void CEffect::getParameterLabel(int32_t lIndex, char* pszLabel) { m_pEffect->GetParameterLabel(lIndex, pszLabel); }

void CEffect::getParameterDisplay(int32_t lIndex, char* pszText) { m_pEffect->GetParameterDisplay(lIndex, pszText); }

void CEffect::getParameterName(int32_t lIndex, char* pszName) { m_pEffect->GetParameterName(lIndex, pszName); }

void CEffect::setSampleRate(float fSampleRate)
{
    // A rate that is no whole hertz or more is no rate: the effect keeps the one it has. The
    // effect redesigns its present values for a new rate.
    if (!std::isfinite(fSampleRate) || VTTruncToInt(fSampleRate) <= 0)
        return;
    vst23::AudioEffectX::setSampleRate(fSampleRate);
    m_pEffect->SetSampleRate(static_cast<uint32_t>(VTTruncToInt(fSampleRate)));
}

void CEffect::setBlockSize(int32_t lBlockSize)
{
    if (lBlockSize <= 0)
        return;
    vst23::AudioEffectX::setBlockSize(lBlockSize);
    m_pEffect->SetBlockSize(static_cast<uint32_t>(lBlockSize));
}

void CEffect::suspend() { m_pEffect->Reset(); }

void CEffect::resume() { m_pEffect->Reset(); }

bool CEffect::getProgramNameIndexed(int32_t, int32_t lIndex, char* pszText)
{
    CFilterLock lock(m_pEffect);
    return m_pEffect->GetPresetNameIndexed(lIndex, pszText);
}

int32_t CEffect::getPlugCategory() { return kPlugCategEffect; }

bool CEffect::getEffectName(char* pszName)
{
    m_pEffect->GetEffectName(pszName);
    return true;
}

bool CEffect::getVendorString(char* pszText)
{
    VTCopyText(pszText, VT_COMPANY_NAME, kVstMaxVendorStrLen - 1);
    return true;
}

bool CEffect::getProductString(char* pszText)
{
    m_pEffect->GetEffectName(pszText);
    return true;
}

int32_t CEffect::getVendorVersion() { return kVendorVersion; }

int32_t CEffect::startProcess()
{
    m_pEffect->Reset();
    return 0;
}

int32_t CEffect::stopProcess() { return 0; }
