/*
 * Connects the host to the plug-in objects: plain C entries stored in the effect record, plus a
 * chain of virtual dispatchers. Each entry uses fromAeffect to turn the record back into its
 * object. It then drops arguments it rejects and swallows any exception, so a throw surfaces as 0
 * or as no effect. Host opcodes run from vst23::AudioEffectX::dispatcher to
 * AudioEffectX::dispatcher to AudioEffect::dispatcher. Each level answers its own opcodes and
 * passes the rest down. Texts reach host buffers through WriteHostText and come in through
 * ReadHostText; the constructor fills the record that all of this relies on.
 */
#include "Platform/VST/AudioEffectX.h"
#include "Platform/VST/AudioEffectX23.h"

#include <cstring>
#include <optional>

namespace
{

// The host passes value pointer-wide, so on 64-bit a program number such as 0x100000002 is refused
// here rather than truncated to 2.
bool FitsInt32(intptr_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// A text into the host's buffer of hostBytes, by the one rule for host texts; a null buffer gets
// nothing and answers 0.
template <typename Fill>
intptr_t WriteHostText(void* ptr, size_t hostBytes, Fill fill)
{
    // With a null buffer the fill lambda never runs, so the plug-in's getter is not called at all.
    return ptr ? VTWriteHostText(static_cast<char*>(ptr), hostBytes, fill) : 0;
}

// A host text of unknown length, read no further than maxBytes - 1 characters.
void ReadHostText(char* pszOut, const void* ptr, size_t maxBytes)
{
    // Callers pass sizeof of a local array, so for szName of kVstMaxProgNameLen (24) bytes at most
    // 23 characters are read, leaving the last byte for the terminator.
    VTCopyText(pszOut, static_cast<const char*>(ptr), maxBytes - 1);
}

// Answers 0 for a record this class did not make, so a foreign or damaged record never reaches a
// virtual operation.
intptr_t DispatcherEntry(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    AudioEffect* p = AudioEffect::fromAeffect(e);
    if (!p)
        return 0;
    intptr_t result = 0;
    try
    {
        result = p->dispatcher(opcode, index, value, ptr, opt);
    }
    catch (...)
    {
        // An exception from any dispatcher level becomes the answer 0.
        result = 0;
    }
    // Closing hands the object back: the plug-in frees itself and its record.
    if (opcode == effClose)
    {
        // Runs after dispatcher has already called close(), even if close threw, and the answer is
        // 1 either way; neither p nor e may be used once this returns.
        delete p;
        return 1;
    }
    return result;
}

// The 2.4 base ignores accumulating calls; the vst23 constructor installs a live entry in this
// slot instead.
void ProcessDeprecatedEntry(AEffect*, float**, float**, int32_t) {}

// The record offers this slot, but the constructor does not set effFlagsCanDoubleReplacing.
void ProcessDoubleEntry(AEffect*, double**, double**, int32_t) {}

// Both processing entries guard alike; Process names the operation of the object behind the record.
template <class T, void (T::*Process)(float**, float**, int32_t)>
void ProcessEntry(AEffect* e, float** inputs, float** outputs, int32_t sampleFrames)
{
    AudioEffect* p = AudioEffect::fromAeffect(e);
    // Null buffer arrays and frame counts that VTIsHostBlockSize rejects end the call before the
    // plug-in sees them.
    if (!p || !inputs || !outputs || !VTIsHostBlockSize(sampleFrames))
        return;
    try
    {
        (static_cast<T*>(p)->*Process)(inputs, outputs, sampleFrames);
    }
    catch (...)
    {
    }
}

// T is AudioEffect here, so the static_cast in ProcessEntry does not change the type.
constexpr AEffectProcessProc ProcessReplacingEntry = ProcessEntry<AudioEffect, &AudioEffect::processReplacing>;

void SetParameterEntry(AEffect* e, int32_t index, float value)
{
    AudioEffect* p = AudioEffect::fromAeffect(e);
    // The index is checked against the clamped parameter count, so a record with zero parameters
    // ignores every index.
    if (!p || index < 0 || index >= p->getNumParams())
        return;
    // An empty answer drops the call entirely; otherwise the held value, not the raw host value,
    // is what setParameter receives.
    const std::optional<float> held = VTHostParameterValue(value);
    if (!held)
        return;
    try
    {
        p->setParameter(index, *held);
    }
    catch (...)
    {
    }
}

float GetParameterEntry(AEffect* e, int32_t index)
{
    AudioEffect* p = AudioEffect::fromAeffect(e);
    // Reads outside the parameters, and reads that throw, both answer 0.0f.
    if (!p || index < 0 || index >= p->getNumParams())
        return 0.0f;
    try
    {
        return p->getParameter(index);
    }
    catch (...)
    {
        return 0.0f;
    }
}

}

// ---- AudioEffect ---------------------------------------------------------------------------

AudioEffect::AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams)
    : audioMaster(audioMaster),
      editor(nullptr),
      sampleRate(44100.0f),
      blockSize(1024),
      numPrograms(numPrograms > 0 ? numPrograms : 0),
      numParams(numParams > 0 ? numParams : 0),
      curProgram(0)
{
    // Zeroing first leaves flags, delays, reserved fields and future at 0, so SetFlag's bit
    // operations start from a known value.
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = DispatcherEntry;
    cEffect.process = ProcessDeprecatedEntry;
    cEffect.setParameter = SetParameterEntry;
    cEffect.getParameter = GetParameterEntry;
    // The clamped counts are used, so numPrograms -3 reaches both the object and the record as 0.
    cEffect.numPrograms = this->numPrograms;
    cEffect.numParams = this->numParams;
    // These defaults stand until the plug-in calls setNumInputs or setNumOutputs.
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    // fromAeffect follows this pointer back to the object and checks that it points here.
    cEffect.object = this;
    cEffect.uniqueID = VTFourCC("NoEf");
    cEffect.version = 1;
    // Both processing slots use guarded entries, so the host never calls a member function
    // directly.
    cEffect.processReplacing = ProcessReplacingEntry;
    cEffect.processDoubleReplacing = ProcessDoubleEntry;
}

AudioEffect::~AudioEffect()
{
    delete editor;
    // A host that keeps the pointer finds no object behind it.
    cEffect.object = nullptr;
    // With magic cleared, fromAeffect rejects this record at its first check.
    cEffect.magic = 0;
}

AudioEffect* AudioEffect::fromAeffect(AEffect* effect)
{
    if (!effect || effect->magic != kEffectMagic || !effect->object)
        return nullptr;
    AudioEffect* p = static_cast<AudioEffect*>(effect->object);
    // The last check rejects a record whose object field names some other AudioEffect, for example
    // a copy of the record made at another address.
    return &p->cEffect == effect ? p : nullptr;
}

void AudioEffect::SetFlag(int32_t flag, bool state)
{
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

intptr_t AudioEffect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // Without a host callback every request answers 0, so beginEdit and endEdit then report false.
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

void AudioEffect::setParameterAutomated(int32_t index, float value)
{
    // The plug-in's own value is set before the host hears of it, so the host's automation sees
    // the new value.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // Computed once so that the three text lambdas share the same bounds check against numParams.
    const bool bParam = index >= 0 && index < numParams;
    switch (opcode)
    {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 1;
    case effSetProgram:
        // An out-of-range program number is ignored, and the answer is still 0.
        if (FitsInt32(value))
            setProgram(static_cast<int32_t>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (ptr)
        {
            char szName[kVstMaxProgNameLen];
            ReadHostText(szName, ptr, sizeof(szName));
            setProgramName(szName);
        }
        return 0;
    case effGetProgramName:
        // The comma expression makes this request answer 0 whatever getProgramName writes.
        return WriteHostText(ptr, kVstMaxProgNameLen, [&](char* psz) { return getProgramName(psz), 0; });
    // An index outside the parameters reads as an empty text.
    case effGetParamLabel:
        return WriteHostText(ptr, kVstMaxParamTextLen, [&](char* psz) {
            if (bParam)
                getParameterLabel(index, psz);
            return 0;
        });
    case effGetParamDisplay:
        return WriteHostText(ptr, kVstMaxParamTextLen, [&](char* psz) {
            if (bParam)
                getParameterDisplay(index, psz);
            return 0;
        });
    case effGetParamName:
        return WriteHostText(ptr, kVstMaxParamTextLen, [&](char* psz) {
            if (bParam)
                getParameterName(index, psz);
            return 0;
        });
    case effSetSampleRate:
        // A rate that VTHostSampleRate rejects leaves sampleRate unchanged.
        if (VTHostSampleRate(opt))
            setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        if (VTIsHostBlockSize(value))
            setBlockSize(static_cast<int32_t>(value));
        return 0;
    case effMainsChanged:
        // Any nonzero value resumes and zero suspends.
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        // No editor: no rectangle.
        if (ptr)
            *static_cast<void**>(ptr) = nullptr;
        return 0;
    default:
        // Opcodes no level handles answer 0.
        return 0;
    }
}

// ---- AudioEffectX --------------------------------------------------------------------------

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode)
    {
    case effGetProgramNameIndexed:
        return WriteHostText(ptr, kVstMaxProgNameLen, [&](char* psz) -> intptr_t {
            // index is the program and value the category; a program outside numPrograms never
            // reaches the plug-in and answers 0.
            if (index < 0 || index >= numPrograms)
                return 0;
            return getProgramNameIndexed(static_cast<int32_t>(value), index, psz) ? 1 : 0;
        });
    case effCanBeAutomated:
        // An index outside the parameters answers 0 without asking canParameterBeAutomated.
        return index >= 0 && index < numParams && canParameterBeAutomated(index) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effGetEffectName:
        return WriteHostText(ptr, kVstMaxEffectNameLen, [&](char* psz) { return getEffectName(psz) ? 1 : 0; });
    case effGetVendorString:
        return WriteHostText(ptr, kVstMaxVendorStrLen, [&](char* psz) { return getVendorString(psz) ? 1 : 0; });
    case effGetProductString:
        return WriteHostText(ptr, kVstMaxProductStrLen, [&](char* psz) { return getProductString(psz) ? 1 : 0; });
    case effGetVendorVersion:
        return getVendorVersion();
    case effCanDo:
        if (ptr)
        {
            char szText[kVTHostTextScratchBytes];
            ReadHostText(szText, ptr, sizeof(szText));
            // The plug-in sees only a bounded, terminated copy of the host's text, never the
            // host's pointer.
            return canDo(szText);
        }
        return 0;
    case effGetVstVersion:
        // 2400 here; the vst23 level answers before this code is reached.
        return kVstVersion;
    case effStartProcess:
        return startProcess();
    case effStopProcess:
        return stopProcess();
    default:
        // Everything not handled at this level falls through to the base dispatcher.
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

// ---- the 2.3 flavour -------------------------------------------------------------------------

namespace vst23
{

AudioEffectX::AudioEffectX(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams)
    : ::AudioEffectX(audioMaster, numPrograms, numParams)
{
    // Overrides the 1024 set by the base constructor, so a 2.3 plug-in starts with 1920.
    blockSize = kVst23DefaultBlockSize;
    // Only records made here carry this entry, so the object behind it is of this class.
    cEffect.process = ProcessEntry<AudioEffectX, &AudioEffectX::process>;
}

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // Handled before delegating, so the host reads 2300 rather than the 2.4 answer.
    if (opcode == effGetVstVersion)
        return kVst23Version;
    return ::AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
}

}
