// The effect presented as a VST 2.3 plug-in object, so that the process and the editor window use
// it through the VST operations. No VST host is involved: the process passes no host callback.
// The VST operations are the host edge's (VST/VstEdge.h).
#pragma once

#include <mutex>

#include "Common/filterwrap.h"
#include "Platform/AudioSuite/PlugInLibrary.h"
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

    // The process that owns the adaptor. A parameter or program set on the adaptor from outside the
    // owner (the lent record, the editor) is the owner's change: under the owner's lock, the
    // effect takes it and the listener brings the owner's controls to the effect (parameter
    // lParameter, or -1 for every one), so that none of the owner's calls sees the one without
    // the other.
    typedef void (*ChangeListener)(void* pRefCon, int32_t lParameter);
    void SetOwner(ChangeListener pfn, void* pRefCon, CProcessLock* pOwnerLock)
    {
        m_pfnListener = pfn;
        m_pListenerRefCon = pRefCon;
        m_pOwnerLock = pOwnerLock;
    }
    void setParameter(int32_t lIndex, float fValue) override;
    void setProgram(int32_t lProgram) override;
    // The owner's own change of the effect: the effect's value alone, the owner tells its view.
    void SetEffectParameter(int32_t lIndex, float fValue) { m_Edge.SetParameter(lIndex, fValue); }

private:
    // The record's own entry, but for closing: the process owns the adaptor and deletes it, so a
    // host that closes the record it was lent leaves the adaptor alive.
    static intptr_t LentDispatcher(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                   float opt);

    CFilterWrap* m_pEffect;
    AEffectDispatcherProc m_pfnDispatcher;
    // An owner's lock held around the change, when there is an owner.
    std::unique_lock<CProcessLock> OwnerLock();

    ChangeListener m_pfnListener = nullptr;
    void* m_pListenerRefCon = nullptr;
    CProcessLock* m_pOwnerLock = nullptr;
};
