// The plug-in side of VST 2.4: the base classes a plug-in derives from, over the effect record
// and dispatcher of VstEffectRecord.h. Only what our plug-ins use is here.
//
// Host calls arrive through the record's entries, which guard what the host hands over before a
// virtual operation sees it: no null record or buffer array, no frame count or program number out
// of range, no parameter index outside the parameters; parameter values, sample rates, block sizes
// and texts by the rules every format keeps (Base/vtbase.h): values held to 0..1 (NaN ignored), a
// rate or block size outside them ignored, texts bounded and terminated. No exception leaves an
// entry. The deprecated accumulating entry does nothing, and editor requests answer that there
// is no editor.
#pragma once

#include <atomic>
#include <cstdint>

#include "Platform/VST/VstEffectRecord.h"

class AudioEffect;

// An editor's rectangle in its window.
struct ERect
{
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

class AEffEditor
{
public:
    explicit AEffEditor(AudioEffect* effect = nullptr) : effect(effect), systemWindow(nullptr) {}
    virtual ~AEffEditor() {}

    // The editor's rectangle, or false when it has none.
    virtual bool getRect(ERect** rect)
    {
        *rect = nullptr;
        return false;
    }
    // Opens in the host's window.
    virtual bool open(void* ptr)
    {
        systemWindow = ptr;
        return false;
    }
    virtual void close() {}
    virtual void idle() {}

    // What a plug-in tells its editor: a parameter changed; a program was selected.
    virtual void setParameter(int32_t /*index*/, float /*value*/) {}
    virtual void RedrawKnobs() {}

protected:
    AudioEffect* effect;
    void* systemWindow;
};

class AudioEffect
{
public:
    AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);
    virtual ~AudioEffect();

    AEffect* getAeffect() { return &cEffect; }
    // The editor the plug-in shows (owned by whoever made it unless the plug-in keeps it), and the
    // record's has-editor flag with it.
    void setEditor(AEffEditor* pEditor)
    {
        editor = pEditor;
        SetFlag(effFlagsHasEditor, pEditor != nullptr);
    }
    AEffEditor* getEditor() const { return editor; }
    // The object behind a record made by this class, or null.
    static AudioEffect* fromAeffect(AEffect* effect);

    // Host requests, already checked by the record's entries.
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float newSampleRate) { sampleRate = newSampleRate; }
    virtual void setBlockSize(int32_t newBlockSize) { blockSize = newBlockSize; }
    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) = 0;

    virtual void setProgram(int32_t program) { curProgram = program; }
    virtual int32_t getProgram() { return curProgram; }
    virtual void setProgramName(char* /*name*/) {}
    virtual void getProgramName(char* name) { name[0] = '\0'; }

    virtual void setParameter(int32_t /*index*/, float /*value*/) {}
    virtual float getParameter(int32_t /*index*/) { return 0.0f; }
    // Sets the parameter and tells the host, as an editor does.
    virtual void setParameterAutomated(int32_t index, float value);
    virtual void getParameterLabel(int32_t /*index*/, char* label) { label[0] = '\0'; }
    virtual void getParameterDisplay(int32_t /*index*/, char* text) { text[0] = '\0'; }
    virtual void getParameterName(int32_t /*index*/, char* text) { text[0] = '\0'; }

    float getSampleRate() const { return sampleRate; }
    int32_t getBlockSize() const { return blockSize; }
    int32_t getNumParams() const { return numParams; }

    void setUniqueID(int32_t iD) { cEffect.uniqueID = iD; }
    void setNumInputs(int32_t inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(int32_t outputs) { cEffect.numOutputs = outputs; }
    void canProcessReplacing(bool state = true) { SetFlag(effFlagsCanReplacing, state); }

    // Asks the host's callback; 0 without one.
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

protected:
    void SetFlag(int32_t flag, bool state);

    audioMasterCallback audioMaster;
    AEffEditor* editor;
    std::atomic<float> sampleRate;
    std::atomic<int32_t> blockSize;
    int32_t numPrograms;
    int32_t numParams;
    std::atomic<int32_t> curProgram;
    AEffect cEffect;
};

class AudioEffectX : public AudioEffect
{
public:
    AudioEffectX(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams)
        : AudioEffect(audioMaster, numPrograms, numParams)
    {
    }

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    virtual bool getProgramNameIndexed(int32_t /*category*/, int32_t /*index*/, char* /*text*/) { return false; }
    virtual bool canParameterBeAutomated(int32_t /*index*/) { return true; }
    virtual int32_t startProcess() { return 0; }
    virtual int32_t stopProcess() { return 0; }
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    virtual int32_t getPlugCategory() { return kPlugCategUnknown; }
    virtual int32_t canDo(char* /*text*/) { return 0; }

    // A user's edit of a parameter begins and ends, as an editor tells the host; false without one.
    virtual bool beginEdit(int32_t index) { return callHost(audioMasterBeginEdit, index) != 0; }
    virtual bool endEdit(int32_t index) { return callHost(audioMasterEndEdit, index) != 0; }

    void __hasVuDeprecated(bool state = true) { SetFlag(effFlagsHasVu, state); }
};
