/*
 * Presents a CFilterWrap as a VST 2.3 AudioEffectX and swaps in a dispatcher that ignores closing.
 * Parameter and program changes from outside the owner run under the owner's lock, and the owner's
 * listener is then called.
 */
#include "AudioSuite/AudioSuiteHost/Effect.h"

#ifndef VT_COMPANY_NAME
#error "the build names the maker (VT_COMPANY_NAME)"
#endif

CEffect::CEffect(audioMasterCallback audioMaster, CFilterWrap* pEffect)
    : CVstEdge<vst23::AudioEffectX>(audioMaster, pEffect, VT_COMPANY_NAME),
      m_pEffect(pEffect),
      m_pfnDispatcher(cEffect.dispatcher)
{
    // The original dispatcher was saved in m_pfnDispatcher before this swap, and every opcode
    // except effClose is passed on to it.
    cEffect.dispatcher = &LentDispatcher;
    TakeEffectCounts();
    PresentEffect();
    hasVu(true);
    resume();
}

intptr_t CEffect::LentDispatcher(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    auto* p = static_cast<CEffect*>(AudioEffect::fromAeffect(e));
    // effClose returns 0 without reaching the original dispatcher, so the adaptor cannot be
    // deleted that way.
    if (!p || opcode == effClose)
        return 0;
    return p->m_pfnDispatcher(e, opcode, index, value, ptr, opt);
}

std::unique_lock<CProcessLock> CEffect::OwnerLock()
{
    // With no owner lock, an empty unique_lock is returned, which locks nothing.
    return m_pOwnerLock ? std::unique_lock<CProcessLock>(*m_pOwnerLock) : std::unique_lock<CProcessLock>();
}

void CEffect::setParameter(int32_t lIndex, float fValue)
{
    if (!m_pfnListener)
    {
        CVstEdge<vst23::AudioEffectX>::setParameter(lIndex, fValue);
        return;
    }
    const std::unique_lock<CProcessLock> lock = OwnerLock();
    // The listener is called only when the edge reports that it took the value.
    if (m_Edge.SetParameter(lIndex, fValue))
        m_pfnListener(m_pListenerRefCon, lIndex);
}

void CEffect::setProgram(int32_t lProgram)
{
    const std::unique_lock<CProcessLock> lock = OwnerLock();
    CVstEdge<vst23::AudioEffectX>::setProgram(lProgram);
    // -1 asks the listener to bring every parameter control up to date, because a program can
    // change all of them.
    if (m_pfnListener)
        m_pfnListener(m_pListenerRefCon, -1);
}

CEffect::~CEffect()
{
    // The editor belongs to the bridge, which has deleted it already.
    editor = nullptr;
    delete m_pEffect;
    m_pEffect = nullptr;
}

void CEffect::process(float** ppIn, float** ppOut, int32_t lFrames) { Render(ppIn, ppOut, lFrames, true); }
