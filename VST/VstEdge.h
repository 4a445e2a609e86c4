// The VST operations of an effect, over the host edge, for both VST flavours: the 2.4 plug-in
// shell (VST/Mac) and the 2.3 adaptor of the AudioSuite bundle derive their CEffect from this over
// their SDK base. Every guard is the edge's, so a dispatcher of any build of the SDK base may hand
// over what a host sent. Each operation that reaches the effect holds the effect's critical region
// as the host edge says (PlugIn/HostEdge.h): a render waits while another thread is inside.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "PlugIn/HostEdge.h"
#include "Platform/VST/AudioEffectX.h"

template <class TBase>
class CVstEdge : public TBase
{
public:
    // pEffect may be a member of the derived class that is not constructed yet: nothing reaches it
    // before TakeEffectCounts. pszVendor is the maker's company name, kept by pointer.
    CVstEdge(audioMasterCallback audioMaster, CFilterWrap* pEffect, const char* pszVendor)
        : TBase(audioMaster, 0, 0), m_Edge(pEffect), m_pszVendor(pszVendor)
    {
    }

    CHostEdge& Edge() { return m_Edge; }

    void suspend() override { m_Edge.Reset(); }
    void resume() override
    {
        m_Edge.Reset();
        TBase::resume();
    }
    void setSampleRate(float fSampleRate) override
    {
        if (m_Edge.SetSampleRate(fSampleRate))
            TBase::setSampleRate(fSampleRate);
    }
    void setBlockSize(int32_t lBlockSize) override
    {
        if (!CHostEdge::IsBlockSize(lBlockSize))
            return;
        TBase::setBlockSize(lBlockSize);
        m_Edge.SetBlockSize(lBlockSize);
    }
    void processReplacing(float** ppIn, float** ppOut, int32_t lFrames) override { Render(ppIn, ppOut, lFrames, false); }
    void setParameter(int32_t lIndex, float fValue) override
    {
        const std::optional<float> held = m_Edge.SetParameter(lIndex, fValue);
        if (held && this->editor)
            this->editor->setParameter(lIndex, *held);
    }
    float getParameter(int32_t lIndex) override { return m_Edge.GetParameter(lIndex); }
    // A number outside the presets is ignored whole, so the host's idea of the program stays true:
    // the effect's program and the record's number change under one hold of the effect's region.
    // The editor redraws after it is left.
    void setProgram(int32_t lProgram) override
    {
        {
            CFilterLock lock(m_Edge.Effect());
            if (!m_Edge.SetProgram(lProgram))
                return;
            this->curProgram = lProgram;
        }
        if (this->editor)
            this->editor->RedrawKnobs();
    }
    void setProgramName(char* pszName) override { m_Edge.SetProgramName(pszName); }
    void getProgramName(char* pszName) override { m_Edge.ProgramName(pszName, kVstMaxProgNameLen); }
    void getParameterLabel(int32_t lIndex, char* pszLabel) override
    {
        m_Edge.ParameterLabel(lIndex, pszLabel, kVstMaxParamTextLen);
    }
    void getParameterDisplay(int32_t lIndex, char* pszText) override
    {
        m_Edge.ParameterDisplay(lIndex, pszText, kVstMaxParamTextLen);
    }
    void getParameterName(int32_t lIndex, char* pszName) override
    {
        m_Edge.ParameterName(lIndex, pszName, kVstMaxParamTextLen);
    }
    bool getProgramNameIndexed(int32_t, int32_t lIndex, char* pszText) override
    {
        return m_Edge.ProgramNameIndexed(lIndex, pszText, kVstMaxProgNameLen);
    }
    int32_t startProcess() override
    {
        m_Edge.Reset();
        return 0;
    }
    int32_t stopProcess() override { return 0; }
    bool getEffectName(char* pszName) override
    {
        m_Edge.EffectName(pszName, kVstMaxEffectNameLen);
        return true;
    }
    bool getVendorString(char* pszText) override
    {
        if (pszText)
            VTCopyText(pszText, m_pszVendor, kVstMaxVendorStrLen - 1);
        return true;
    }
    bool getProductString(char* pszText) override
    {
        m_Edge.EffectName(pszText, kVstMaxProductStrLen);
        return true;
    }
    int32_t getVendorVersion() override { return kVendorVersion; }
    int32_t getPlugCategory() override { return kPlugCategEffect; }

protected:
    static constexpr int32_t kVendorVersion = 1000;

    // Construction, once the effect exists: the program and parameter counts the host sees...
    void TakeEffectCounts()
    {
        CFilterWrap* pEffect = m_Edge.Effect();
        this->numPrograms = this->cEffect.numPrograms = pEffect->GetPresetCount();
        this->numParams = this->cEffect.numParams = pEffect->GetParameterCount();
    }
    // ...then program 0, two inputs and two outputs, replacing processing, the effect's unique ID,
    // and the base's block size and rate handed to the effect.
    void PresentEffect()
    {
        setProgram(0);
        this->setNumInputs(2);
        this->setNumOutputs(2);
        this->canProcessReplacing(true);
        this->setUniqueID(m_Edge.Effect()->GetUniqueID());
        if (this->blockSize != 0)
            m_Edge.SetBlockSize(this->blockSize.load());
        if (this->sampleRate != 0.0f)
            m_Edge.SetSampleRate(this->sampleRate.load());
    }
    // A block of as many channels as the record declares.
    void Render(float** ppIn, float** ppOut, int32_t lFrames, bool bAccumulate)
    {
        const int32_t lChannels = std::min(this->cEffect.numInputs, this->cEffect.numOutputs);
        m_Edge.Process(ppIn, ppOut, static_cast<uint32_t>(std::max(lChannels, 0)), lFrames, bAccumulate);
    }

    CHostEdge m_Edge;

private:
    const char* m_pszVendor;
};
