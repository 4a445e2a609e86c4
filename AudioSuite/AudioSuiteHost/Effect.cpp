#include "AudioSuite/AudioSuiteHost/Effect.h"

#ifndef VT_COMPANY_NAME
#error "the build names the maker (VT_COMPANY_NAME)"
#endif

CEffect::CEffect(audioMasterCallback audioMaster, CFilterWrap* pEffect)
    : CVstEdge<vst23::AudioEffectX>(audioMaster, pEffect, VT_COMPANY_NAME),
      m_pEffect(pEffect),
      m_pfnDispatcher(cEffect.dispatcher)
{
    cEffect.dispatcher = &LentDispatcher;
    TakeEffectCounts();
    PresentEffect();
    hasVu(true);
    resume();
}

intptr_t CEffect::LentDispatcher(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    auto* p = static_cast<CEffect*>(AudioEffect::fromAeffect(e));
    if (!p || opcode == effClose)
        return 0;
    std::unique_lock<std::recursive_mutex> lock;
    if (opcode == effSetProgram && p->m_pOwnerLock)
        lock = std::unique_lock<std::recursive_mutex>(*p->m_pOwnerLock);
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

void CEffect::process(float** ppIn, float** ppOut, int32_t lFrames) { Render(ppIn, ppOut, lFrames, true); }
