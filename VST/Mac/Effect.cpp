#include "VST/Mac/Effect.h"

#include "VST/Mac/Loader.h"

#ifndef VT_COMPANY_NAME
#error "the build names the maker (VT_COMPANY_NAME)"
#endif

namespace
{
constexpr int32_t kVendorVersion = 1000;
char s_szSuiteName[] = "Vantrel Tonevarium";
}

CEffect::CEffect(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, 0, 0), central(nullptr)
{
    numPrograms = cEffect.numPrograms = effect.GetPresetCount();
    numParams = cEffect.numParams = effect.GetParameterCount();

    if (fpRoutine)
    {
        central = fpRoutine(this, s_szSuiteName);
        if (central)
            editor = central->GetEditor();
    }

    setProgram(0);
    setNumInputs(2);
    setNumOutputs(2);
    __hasVuDeprecated(true);
    canProcessReplacing(true);
    setUniqueID(effect.GetUniqueID());

    if (blockSize != 0)
        effect.SetBlockSize(static_cast<uint32_t>(blockSize.load()));
    if (sampleRate != 0.0f)
        effect.SetSampleRate(static_cast<uint32_t>(VTTruncToInt(sampleRate.load())));
    resume();
}

CEffect::~CEffect()
{
    if (central)
        central->Release();
    // The editor belonged to the central object, which has destroyed it.
    editor = nullptr;
}

void CEffect::suspend() { effect.Reset(); }

void CEffect::resume()
{
    effect.Reset();
    AudioEffectX::resume();
}

void CEffect::setSampleRate(float fSampleRate)
{
    // A rate that truncates to no whole hertz is no rate; the previous one stays.
    int32_t lRate = VTTruncToInt(fSampleRate);
    if (lRate <= 0)
        return;
    AudioEffectX::setSampleRate(fSampleRate);
    effect.SetSampleRate(static_cast<uint32_t>(lRate));
}

void CEffect::setBlockSize(int32_t lBlockSize)
{
    AudioEffectX::setBlockSize(lBlockSize);
    effect.SetBlockSize(static_cast<uint32_t>(lBlockSize));
}

void CEffect::processReplacing(float** ppIn, float** ppOut, int32_t lFrames)
{
    effect.ProcessBlock(ppIn, ppOut, static_cast<uint32_t>(lFrames), false);
}

void CEffect::process(float** ppIn, float** ppOut, int32_t lFrames)
{
    effect.ProcessBlock(ppIn, ppOut, static_cast<uint32_t>(lFrames), true);
}

void CEffect::setParameter(int32_t lIndex, float fValue)
{
    effect.SetParameter(lIndex, fValue);
    if (editor)
        editor->setParameter(lIndex, fValue);
}

float CEffect::getParameter(int32_t lIndex) { return effect.GetParameter(lIndex); }

void CEffect::setProgram(int32_t lProgram)
{
    // A number outside the presets is ignored whole, so the host's idea of the program stays true.
    {
        CFilterLock lock(&effect);
        if (lProgram < 0 || lProgram >= effect.GetPresetCount())
            return;
        curProgram = lProgram;
        effect.SetPreset(lProgram);
    }
    if (editor)
        editor->RedrawKnobs();
}

void CEffect::setProgramName(char* pszName)
{
    CFilterLock lock(&effect);
    effect.SetPresetName(pszName);
}

void CEffect::getProgramName(char* pszName)
{
    CFilterLock lock(&effect);
    effect.GetPresetName(pszName);
}

void CEffect::getParameterLabel(int32_t lIndex, char* pszLabel) { effect.GetParameterLabel(lIndex, pszLabel); }

void CEffect::getParameterDisplay(int32_t lIndex, char* pszText) { effect.GetParameterDisplay(lIndex, pszText); }

void CEffect::getParameterName(int32_t lIndex, char* pszName) { effect.GetParameterName(lIndex, pszName); }

bool CEffect::getProgramNameIndexed(int32_t, int32_t lIndex, char* pszText)
{
    CFilterLock lock(&effect);
    return effect.GetPresetNameIndexed(lIndex, pszText);
}

int32_t CEffect::startProcess()
{
    effect.Reset();
    return 0;
}

int32_t CEffect::stopProcess() { return 0; }

bool CEffect::getEffectName(char* pszName)
{
    effect.GetEffectName(pszName);
    return true;
}

bool CEffect::getVendorString(char* pszText)
{
    VTCopyText(pszText, VT_COMPANY_NAME, kVstMaxVendorStrLen - 1);
    return true;
}

bool CEffect::getProductString(char* pszText)
{
    effect.GetEffectName(pszText);
    return true;
}

int32_t CEffect::getVendorVersion() { return kVendorVersion; }

int32_t CEffect::getPlugCategory() { return kPlugCategEffect; }

// ---- entry -----------------------------------------------------------------------------------

extern "C" VT_EXPORT AEffect* main_macho(audioMasterCallback audioMaster)
{
    if (!audioMaster)
        return nullptr;
    try
    {
        if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
            return nullptr;
        CEffect* pEffect = new CEffect(audioMaster);
        if (oome)
        {
            delete pEffect;
            return nullptr;
        }
        return pEffect->getAeffect();
    }
    catch (...)
    {
        return nullptr;
    }
}

// The name Linux hosts look up.
extern "C" VT_EXPORT AEffect* VSTPluginMain(audioMasterCallback audioMaster) __attribute__((alias("main_macho")));
