// The effect presented as a VST 2.3 plug-in object, so that the process and the editor window use
// it through the VST operations. No VST host is involved: the process passes no host callback.
// The VST operations are the host edge's (VST/VstEdge.h).
#pragma once

#include <mutex>

#include "Common/filterwrap.h"
#include "Platform/VST/AudioEffectX23.h"
#include "VST/VstEdge.h"

class CEffect : public CVstEdge<vst23::AudioEffectX>
{
public:
    // Takes over the effect and deletes it with itself.
    CEffect(audioMasterCallback audioMaster, CFilterWrap* pEffect);
    ~CEffect() override;
    CEffect(const CEffect&) = delete;
    CEffect& operator=(const CEffect&) = delete;

    void process(float** ppIn, float** ppOut, int32_t lFrames) override;

    // Told after a host chose a program through the lent record, so that its owner's controls
    // follow. The choice and the telling both run under the owner's lock, so that none of the
    // owner's calls sees the one without the other.
    typedef void (*ProgramListener)(void* pRefCon);
    void SetProgramListener(ProgramListener pfn, void* pRefCon, std::recursive_mutex* pOwnerLock)
    {
        m_pfnProgramListener = pfn;
        m_pProgramRefCon = pRefCon;
        m_pOwnerLock = pOwnerLock;
    }

private:
    // The record's own entry, but for closing: the process owns the adaptor and deletes it, so a
    // host that closes the record it was lent leaves the adaptor alive.
    static intptr_t LentDispatcher(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                   float opt);

    CFilterWrap* m_pEffect;
    AEffectDispatcherProc m_pfnDispatcher;
    ProgramListener m_pfnProgramListener = nullptr;
    void* m_pProgramRefCon = nullptr;
    std::recursive_mutex* m_pOwnerLock = nullptr;
};
