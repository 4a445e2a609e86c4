// The binary interface between a VST 2.4 host and a plug-in: the effect record, the callback and
// dispatcher signatures, and the opcode and flag numbers. Plug-ins and our host share it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Base/vtbase.h"

struct AEffect;

// The host's callback; the plug-in passes its own record as effect so the host can tell which
// plug-in is asking.
typedef intptr_t (*audioMasterCallback)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                        float opt);
// The single entry for every opcode in AEffectOpcodes; index, value, ptr and opt mean whatever
// each opcode assigns them.
typedef intptr_t (*AEffectDispatcherProc)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                          float opt);
// Shared by the accumulating and replacing slots; inputs and outputs are arrays of per-channel
// sample buffers, each sampleFrames long.
typedef void (*AEffectProcessProc)(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames);
typedef void (*AEffectProcessDoubleProc)(AEffect* effect, double** inputs, double** outputs, int32_t sampleFrames);
typedef void (*AEffectSetParameterProc)(AEffect* effect, int32_t index, float parameter);
typedef float (*AEffectGetParameterProc)(AEffect* effect, int32_t index);

// The plug-in's entry, exported as VSTPluginMain.
typedef AEffect* (*VstPluginMainProc)(audioMasterCallback audioMaster);

// Written into the record's first field; a record whose first field differs is not treated as one
// of these records.
constexpr int32_t kEffectMagic = VTFourCC("VstP");
constexpr int32_t kVstVersion = 2400;

// The layout is a binary contract with hosts built separately, so fields may not be reordered,
// resized or removed.
struct AEffect
{
    // The four-byte magic at offset 0 is followed by four padding bytes on 64-bit, which puts
    // dispatcher at 8.
    int32_t magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;  // deprecated accumulating entry
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    // Pointer-wide, so on 64-bit resvd1 starts at 64, not at 60 straight after flags.
    intptr_t resvd1;
    intptr_t resvd2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    // Set by the plug-in to reach its object from the record; the host does not follow it.
    void* object;  // the plug-in's
    // Left to the host; the plug-in side zeroes it at construction and does not use it afterwards.
    void* user;    // the host's
    int32_t uniqueID;
    int32_t version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Pads the record to a fixed size: 136 + 56 = 192 bytes on 64-bit.
    char future[56];
};

#if UINTPTR_MAX == UINT64_MAX
// Checked only on 64-bit builds, where each pointer is 8 bytes; a changed field type or order
// fails to compile here rather than corrupting calls at run time.
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, resvd2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, realQualities) == 84);
static_assert(offsetof(AEffect, offQualities) == 88);
// ioRatio ends at 96, which is already 8-aligned, so object needs no padding.
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);
#endif

// Each flag is one bit of the record's flags field, set and cleared through SetFlag; bits 6, 7, 10
// and 11 have no name here.
enum VstAEffectFlags : int32_t
{
    effFlagsHasEditor = 1 << 0,
    effFlagsHasClip = 1 << 1,  // deprecated
    effFlagsHasVu = 1 << 2,    // deprecated
    effFlagsCanMono = 1 << 3,  // deprecated
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Requests of the host to the plug-in's dispatcher.
enum AEffectOpcodes : int32_t
{
    // These numbers are what travels through the dispatcher; the gaps are opcodes with no name
    // here, which the dispatchers answer with 0.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effStartProcess = 71,
    effStopProcess = 72,
};

// Requests of the plug-in to the host's callback.
enum AudioMasterOpcodes : int32_t
{
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

enum VstPlugCategory : int32_t
{
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
};

// Text buffer sizes in bytes, terminator included. Hosts are documented to pass 8 bytes for
// parameter texts but in practice pass 64 or more, and plug-ins commonly fill that.
constexpr size_t kVstMaxProgNameLen = 24;
// 64 bytes holds 63 characters plus the terminator.
constexpr size_t kVstMaxParamTextLen = 64;
constexpr size_t kVstMaxEffectNameLen = 32;
constexpr size_t kVstMaxVendorStrLen = 64;
constexpr size_t kVstMaxProductStrLen = 64;
