// The VST 2.4 plug-in of one effect. The build names the effect's header and class, from the
// effect's row of the catalogue; the shell knows the class as CVTEffect.
#pragma once

#include "Platform/VST/AudioEffectX.h"
#include "VST/PakCentral/IPlugCentral.h"

#include VT_EFFECT_HEADER
typedef VT_EFFECT_CLASS CVTEffect;

class CEffect : public AudioEffectX
{
public:
    explicit CEffect(audioMasterCallback audioMaster);
    ~CEffect() override;

    void suspend() override;
    void resume() override;
    void setSampleRate(float fSampleRate) override;
    void setBlockSize(int32_t lBlockSize) override;
    void processReplacing(float** ppIn, float** ppOut, int32_t lFrames) override;
    void setParameter(int32_t lIndex, float fValue) override;
    float getParameter(int32_t lIndex) override;
    void setProgram(int32_t lProgram) override;
    void setProgramName(char* pszName) override;
    void getProgramName(char* pszName) override;
    void getParameterLabel(int32_t lIndex, char* pszLabel) override;
    void getParameterDisplay(int32_t lIndex, char* pszText) override;
    void getParameterName(int32_t lIndex, char* pszName) override;
    bool getProgramNameIndexed(int32_t lCategory, int32_t lIndex, char* pszText) override;
    int32_t startProcess() override;
    int32_t stopProcess() override;
    bool getEffectName(char* pszName) override;
    bool getVendorString(char* pszText) override;
    bool getProductString(char* pszText) override;
    int32_t getVendorVersion() override;
    int32_t getPlugCategory() override;

    // Accumulating processing; the record's deprecated entry never calls it.
    virtual void process(float** ppIn, float** ppOut, int32_t lFrames);

protected:
    CVTEffect effect;
    IPlugCentral* central;
};
