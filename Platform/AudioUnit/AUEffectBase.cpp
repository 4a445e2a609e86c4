/*
 * Implements the effect base. Initialize checks the input and output formats against each other
 * and against the unit's channel table. The property overrides add the bypass and in-place flags
 * as 4-byte integers. Render pulls the input through input element 0 and gives output buffers that
 * lack data somewhere to write. It then either copies the input through (bypass) or hands both
 * lists to ProcessBufferLists. Both flags are atomics, so Render can read them while property
 * requests on another thread change them.
 */
#include "Platform/AudioUnit/AUEffectBase.h"

#include <cstring>

// The base is always built with exactly one input and one output element; the in-place flag starts
// as the caller gives it.
AUEffectBase::AUEffectBase(ComponentInstance inInstance, bool inProcessesInPlace)
    : AUBase(inInstance, 1, 1), mProcessInPlace(inProcessesInPlace)
{
}

OSStatus AUEffectBase::Initialize()
{
    const AudioStreamBasicDescription& in = GetInput(0)->GetStreamFormat();
    const AudioStreamBasicDescription& out = GetOutput(0)->GetStreamFormat();
    // Example: a 2-channel 48000 Hz input feeding a 1-channel 48000 Hz output is refused here,
    // before the channel table is looked at.
    if (in.mChannelsPerFrame != out.mChannelsPerFrame || in.mSampleRate != out.mSampleRate)
        return kAudioUnitErr_FormatNotSupported;
    const AUChannelInfo* table = nullptr;
    const uint32_t count = SupportedNumChannels(&table);
    // A unit that states no configurations accepts any format that passed the check above.
    if (count == 0 || !table)
        return noErr;
    // Example: with a table of {1,1} and {2,2}, a stereo input and output match the second entry;
    // a 2-in, 2-out format with table {1,1} alone falls through to the refusal below.
    for (uint32_t i = 0; i < count; ++i)
        if (table[i].inChannels == static_cast<int32_t>(in.mChannelsPerFrame) &&
            table[i].outChannels == static_cast<int32_t>(out.mChannelsPerFrame))
            return noErr;
    return kAudioUnitErr_FormatNotSupported;
}

void AUEffectBase::Cleanup() {}

OSStatus AUEffectBase::Reset(AudioUnitScope inScope, AudioUnitElement inElement) { return AUBase::Reset(inScope, inElement); }

uint32_t AUEffectBase::GetNumberOfChannels() { return GetOutput(0)->NumberChannels(); }

void AUEffectBase::SetBypassEffect(bool bypass)
{
    // exchange returns the previous value, so only an on-to-off change resets; setting off while
    // already off, or setting on, leaves the effect's state alone.
    const bool was = mBypassEffect.exchange(bypass, std::memory_order_relaxed);
    // Leaving bypass: the effect starts from rest rather than from the state it had before.
    if (was && !bypass && IsInitialized())
        Reset(kAudioUnitScope_Global, 0);
}

OSStatus AUEffectBase::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                       uint32_t& outDataSize, bool& outWritable)
{
    if (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing)
    {
        outDataSize = sizeof(uint32_t);
        outWritable = true;
        // Size and writability are filled in even when the scope or element is wrong; the result
        // of the scope check is what is returned.
        return CheckGlobal(inScope, inElement);
    }
    return AUBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus AUEffectBase::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                   void* outData)
{
    if (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing)
    {
        // Answers for whatever scope and element were given; no scope check is made on this path.
        const bool on = inID == kAudioUnitProperty_BypassEffect ? ShouldBypassEffect() : ProcessesInPlace();
        *static_cast<uint32_t*>(outData) = on ? 1 : 0;
        return noErr;
    }
    return AUBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus AUEffectBase::SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                   const void* inData, uint32_t inDataSize)
{
    if (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing)
    {
        uint32_t v;
        // Any nonzero value turns the flag on, so 1 and 0xFFFFFFFF both mean on.
        std::memcpy(&v, inData, sizeof v);
        if (inID == kAudioUnitProperty_BypassEffect)
            SetBypassEffect(v != 0);
        else
            SetProcessesInPlace(v != 0);
        return noErr;
    }
    return AUBase::SetProperty(inID, inScope, inElement, inData, inDataSize);
}

OSStatus AUEffectBase::Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                              uint32_t inFramesToProcess, AudioBufferList& ioOutput)
{
    AUInputElement* input = GetInput(0);
    // A failed pull returns before any output buffer is touched, so ioOutput is left as the host
    // passed it.
    OSStatus result = input->PullInput(ioActionFlags, inTimeStamp, 0, inFramesToProcess);
    if (result != noErr)
        return result;
    AudioBufferList& in = input->GetBufferList();
    AUBufferList& own = GetOutput(0)->Buffers();
    const bool inPlace = ProcessesInPlace();
    for (uint32_t c = 0; c < ioOutput.mNumberBuffers; ++c)
    {
        AudioBuffer& b = ioOutput.mBuffers[c];
        if (b.mData)
            continue;
        // In place, a null output buffer is pointed at the same memory as the input channel, so
        // the bypass copy below skips it by the pointer comparison.
        b.mData = inPlace ? in.mBuffers[c].mData : own.Channel(c);
        // The byte size covers exactly this slice, for example 512 frames give 2048 bytes.
        b.mDataByteSize = static_cast<uint32_t>(inFramesToProcess * sizeof(float));
    }
    if (ShouldBypassEffect())
    {
        for (uint32_t c = 0; c < ioOutput.mNumberBuffers; ++c)
            if (ioOutput.mBuffers[c].mData != in.mBuffers[c].mData)
                std::memmove(ioOutput.mBuffers[c].mData, in.mBuffers[c].mData, inFramesToProcess * sizeof(float));
        return noErr;
    }
    // When not bypassed, the derived unit writes the output and may change the silence flag in
    // ioActionFlags.
    return ProcessBufferLists(ioActionFlags, in, ioOutput, inFramesToProcess);
}
