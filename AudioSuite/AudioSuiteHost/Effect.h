// The effect presented as a VST 2.3 plug-in object, so that the process and the editor window use
// it through the VST operations. No VST host is involved: the process passes no host callback.
#pragma once

#include "Common/filterwrap.h"
#include "Platform/VST/AudioEffectX23.h"

class CEffect : public vst23::AudioEffectX
{
public:
    // Takes over the effect and deletes it with itself.
    CEffect(audioMasterCallback audioMaster, CFilterWrap* pEffect);
    ~CEffect() override;
    CEffect(const CEffect&) = delete;
    CEffect& operator=(const CEffect&) = delete;

    void setParameter(int32_t lIndex, float fValue) override;
    float getParameter(int32_t lIndex) override;
    void process(float** ppIn, float** ppOut, int32_t lFrames) override;
    void processReplacing(float** ppIn, float** ppOut, int32_t lFrames) override;
    void setProgram(int32_t lProgram) override;
    void setProgramName(char* pszName) override;
    void getProgramName(char* pszName) override;
    void getParameterLabel(int32_t lIndex, char* pszLabel) override;
    void getParameterDisplay(int32_t lIndex, char* pszText) override;
    void getParameterName(int32_t lIndex, char* pszName) override;
    void setSampleRate(float fSampleRate) override;
    void setBlockSize(int32_t lBlockSize) override;
    void suspend() override;
    void resume() override;
    bool getProgramNameIndexed(int32_t lCategory, int32_t lIndex, char* pszText) override;
    int32_t getPlugCategory() override;
    bool getEffectName(char* pszName) override;
    bool getVendorString(char* pszText) override;
    bool getProductString(char* pszText) override;
    int32_t getVendorVersion() override;
    int32_t startProcess() override;
    int32_t stopProcess() override;

    // Told after a host chose a program through the lent record, so that its owner's controls follow.
    typedef void (*ProgramListener)(void* pRefCon);
    void SetProgramListener(ProgramListener pfn, void* pRefCon)
    {
        m_pfnProgramListener = pfn;
        m_pProgramRefCon = pRefCon;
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
};
