// The calls a host makes on an open Audio Unit, each one request through the component's entry.
#pragma once

#include "Platform/AudioUnit/AudioUnitProperties.h"

// Each wrapper passes its arguments unchanged to CallComponent with its own selector, so what the
// call does and returns is decided by the component's entry.
inline ComponentResult AudioUnitInitialize(AudioUnit unit) { return CallComponent(unit, kAudioUnitInitializeSelect); }

inline ComponentResult AudioUnitUninitialize(AudioUnit unit) { return CallComponent(unit, kAudioUnitUninitializeSelect); }

// The size and writability come back through the pointers; AUBase's Dispatch form checks the
// caller's sizes before its virtual form fills them.
inline ComponentResult AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                                AudioUnitElement element, uint32_t* outDataSize, bool* outWritable)
{
    return CallComponent(unit, kAudioUnitGetPropertyInfoSelect, id, scope, element, outDataSize, outWritable);
}

// With null data only the size is answered.
inline ComponentResult AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                            AudioUnitElement element, void* outData, uint32_t* ioDataSize)
{
    return CallComponent(unit, kAudioUnitGetPropertySelect, id, scope, element, outData, ioDataSize);
}

// The size goes with the data so the unit can check it; the effect base's bypass and in-place
// properties read 4 bytes as an integer.
inline ComponentResult AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                            AudioUnitElement element, const void* inData, uint32_t inDataSize)
{
    return CallComponent(unit, kAudioUnitSetPropertySelect, id, scope, element, inData, inDataSize);
}

// Parameter calls do not take the unit's lock in the base, so a host may make them from its audio
// thread.
inline ComponentResult AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                                             AudioUnitElement element, AudioUnitParameterValue* outValue)
{
    return CallComponent(unit, kAudioUnitGetParameterSelect, id, scope, element, outValue);
}

inline ComponentResult AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                                             AudioUnitElement element, AudioUnitParameterValue value,
                                             uint32_t bufferOffsetInFrames)
{
    // The frame offset and value are passed through untouched for the unit's SetParameter to use.
    return CallComponent(unit, kAudioUnitSetParameterSelect, id, scope, element, value, bufferOffsetInFrames);
}

inline ComponentResult AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element)
{
    return CallComponent(unit, kAudioUnitResetSelect, scope, element);
}

inline ComponentResult AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                                       const AudioTimeStamp* inTimeStamp, uint32_t inOutputBusNumber,
                                       uint32_t inNumberFrames, AudioBufferList* ioData)
{
    // Each buffer in ioData either holds the slice already or has null data, which the unit then
    // points at samples of its own.
    return CallComponent(unit, kAudioUnitRenderSelect, ioActionFlags, inTimeStamp, inOutputBusNumber, inNumberFrames,
                         ioData);
}
