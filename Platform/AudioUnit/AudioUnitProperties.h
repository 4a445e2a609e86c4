// Every number and record the Audio Unit layer speaks: request selectors, scopes, properties,
// status codes, flags, and the records properties carry. Hosts and units agree on these and on
// nothing else.
//
// The property numbers follow the published Audio Unit interface, so a record keeps its meaning
// across hosts. Only the properties listed here exist; any other number answers
// kAudioUnitErr_InvalidProperty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/AudioUnit/Components.h"

typedef uint32_t AudioUnitPropertyID;
typedef uint32_t AudioUnitScope;
typedef uint32_t AudioUnitElement;
typedef uint32_t AudioUnitParameterID;
typedef float AudioUnitParameterValue;
typedef uint32_t AudioUnitRenderActionFlags;
typedef uint32_t AudioUnitParameterUnit;
typedef uint32_t AudioFormatID;
typedef uint32_t AudioFormatFlags;
typedef ComponentInstance AudioUnit;

// Core Foundation types carried by properties (the objects come from Platform/CoreFoundation).
typedef const struct __CFString* CFStringRef;
typedef const struct __CFArray* CFArrayRef;
typedef const void* CFPropertyListRef;

constexpr OSType kAudioUnitType_Effect = static_cast<OSType>(VTFourCC("aufx"));

// ---- request selectors (beside the component selectors of Components.h) -------------------------
//
// Arguments of each request, in slot order:
enum : int16_t
{
    kAudioUnitInitializeSelect = 1,       // none
    kAudioUnitUninitializeSelect = 2,     // none
    kAudioUnitGetPropertyInfoSelect = 3,  // property, scope, element, uint32_t* size out, bool* writable out
    kAudioUnitGetPropertySelect = 4,      // property, scope, element, void* data, uint32_t* size in/out
    kAudioUnitSetPropertySelect = 5,      // property, scope, element, const void* data, uint32_t size
    kAudioUnitGetParameterSelect = 6,     // parameter, scope, element, float* value out
    kAudioUnitSetParameterSelect = 7,     // parameter, scope, element, float value, uint32_t buffer offset
    kAudioUnitResetSelect = 9,            // scope, element
    kAudioUnitRenderSelect = 14,          // flags*, const AudioTimeStamp*, bus, frames, AudioBufferList*
};

// ---- scopes ---------------------------------------------------------------------------------------
enum : AudioUnitScope
{
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
};

// ---- properties -----------------------------------------------------------------------------------
//
// number  name                      scope          value                          access
enum : AudioUnitPropertyID
{
    kAudioUnitProperty_ClassInfo = 0,                  // global  CFPropertyListRef (dictionary)  read (host releases) / write
    kAudioUnitProperty_ParameterList = 3,              // any     AudioUnitParameterID[]           read
    kAudioUnitProperty_ParameterInfo = 4,              // any, element = parameter ID, AudioUnitParameterInfo, read
    kAudioUnitProperty_StreamFormat = 8,               // input/output 0  AudioStreamBasicDescription  read / write while uninitialised
    kAudioUnitProperty_Latency = 12,                   // global  double, seconds               read
    kAudioUnitProperty_SupportedNumChannels = 13,      // global  AUChannelInfo[]               read
    kAudioUnitProperty_MaximumFramesPerSlice = 14,     // global  uint32_t                      read / write while uninitialised
    kAudioUnitProperty_TailTime = 20,                  // global  double, seconds               read (units that support a tail)
    kAudioUnitProperty_BypassEffect = 21,              // global  uint32_t, 0 or 1              read / write
    kAudioUnitProperty_SetRenderCallback = 23,         // input 0 AURenderCallbackStruct        write
    kAudioUnitProperty_FactoryPresets = 24,            // global  CFArrayRef of const AUPreset*  read (host releases the array)
    kAudioUnitProperty_InPlaceProcessing = 29,         // global  uint32_t, 0 or 1              read / write
    kAudioUnitProperty_ParameterStringFromValue = 33,  // global  AudioUnitParameterStringFromValue  read (host releases the string)
    kAudioUnitProperty_PresentPreset = 36,             // global  AUPreset                      read (host releases the name) / write
};

// ---- status codes ---------------------------------------------------------------------------------
enum : OSStatus
{
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_Initialized = -10849,
};

// ---- render ---------------------------------------------------------------------------------------
enum : AudioUnitRenderActionFlags
{
    // Set by whoever produced a buffer list whose samples are all silence.
    kAudioUnitRenderAction_OutputIsSilence = 0x10,
};

struct AudioTimeStamp
{
    double mSampleTime;
    uint64_t mHostTime;
    double mRateScalar;
    uint64_t mWordClockTime;
    uint32_t mFlags;
    uint32_t mReserved;
};

enum : uint32_t
{
    kAudioTimeStampSampleTimeValid = 1,
};

struct AudioBuffer
{
    uint32_t mNumberChannels;
    uint32_t mDataByteSize;
    void* mData;
};

// mNumberBuffers records follow; a list for n buffers takes AudioBufferListSize(n) bytes.
struct AudioBufferList
{
    uint32_t mNumberBuffers;
    AudioBuffer mBuffers[1];
};

constexpr size_t AudioBufferListSize(uint32_t n)
{
    return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * (n ? n : 1);
}

// Pulls the input of a unit: fill ioData with inNumberFrames frames (the buffers are the unit's;
// replacing a buffer's mData with memory of your own is allowed).
typedef OSStatus (*AURenderCallback)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                                     uint32_t inNumberFrames, AudioBufferList* ioData);

struct AURenderCallbackStruct
{
    AURenderCallback inputProc;  // null disconnects the input
    void* inputProcRefCon;
};

// ---- stream formats -------------------------------------------------------------------------------
constexpr AudioFormatID kAudioFormatLinearPCM = static_cast<AudioFormatID>(VTFourCC("lpcm"));

enum : AudioFormatFlags
{
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsSignedInteger = 1u << 2,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,
    // The one sample layout units accept: one buffer per channel of native 32-bit floats.
    kAudioFormatFlagsNativeFloatNonInterleaved =
        kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved,
};

struct AudioStreamBasicDescription
{
    double mSampleRate;
    AudioFormatID mFormatID;
    AudioFormatFlags mFormatFlags;
    uint32_t mBytesPerPacket;
    uint32_t mFramesPerPacket;
    uint32_t mBytesPerFrame;
    uint32_t mChannelsPerFrame;
    uint32_t mBitsPerChannel;
    uint32_t mReserved;
};

// A non-interleaved 32-bit float format of the given rate and channel count.
inline AudioStreamBasicDescription AUCanonicalFormat(double rate, uint32_t channels)
{
    return AudioStreamBasicDescription{rate, kAudioFormatLinearPCM, kAudioFormatFlagsNativeFloatNonInterleaved, 4, 1, 4,
                                       channels, 32, 0};
}

// ---- channels, presets, parameters ----------------------------------------------------------------
struct AUChannelInfo
{
    int16_t inChannels;
    int16_t outChannels;
};

struct AUPreset
{
    int32_t presetNumber;  // a factory preset's index, or -1 for a state the host restored or named
    CFStringRef presetName;
};

enum : AudioUnitParameterUnit
{
    kAudioUnitParameterUnit_Generic = 0,
    kAudioUnitParameterUnit_CustomUnit = 26,  // unitName names the unit
};

enum : uint32_t
{
    kAudioUnitParameterFlag_HasCFNameString = 0x00000010,
    kAudioUnitParameterFlag_ValuesHaveStrings = 0x00200000,
    // The host releases cfNameString, and unitName when the unit is the custom unit.
    kAudioUnitParameterFlag_CFNameRelease = 0x08000000,
    kAudioUnitParameterFlag_IsReadable = 0x40000000,
    kAudioUnitParameterFlag_IsWritable = 0x80000000,
};

struct AudioUnitParameterInfo
{
    char name[52];
    CFStringRef unitName;
    uint32_t clumpID;
    CFStringRef cfNameString;
    AudioUnitParameterUnit unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    uint32_t flags;
};

// Property 33: the host fills inParamID and inValue (null: the current value); the unit answers
// outString.
struct AudioUnitParameterStringFromValue
{
    AudioUnitParameterID inParamID;
    const AudioUnitParameterValue* inValue;
    CFStringRef outString;
};
