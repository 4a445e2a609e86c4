// The base of effect units: one input and one output bus of equal channel count, the input pulled
// from the host's callback, bypass and in-place processing.
#pragma once

#include <atomic>

#include "Platform/AudioUnit/AUBase.h"

class AUEffectBase : public AUBase
{
public:
    AUEffectBase(ComponentInstance inInstance, bool inProcessesInPlace = true);

    // Refuses formats whose input and output differ in channels or rate, or that the channel
    // configurations do not list.
    OSStatus Initialize() override;
    void Cleanup() override;
    OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement) override;

    // Adds bypass (21) and in-place processing (29).
    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             uint32_t& outDataSize, bool& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         const void* inData, uint32_t inDataSize) override;

    // Pulls the input, then copies it through when bypassed or hands both lists to
    // ProcessBufferLists. Output buffers without data get the input's (in place) or the output
    // element's.
    OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                    uint32_t inFramesToProcess, AudioBufferList& ioOutput) override;
    // ioActionFlags carries the input's silence flag in and the output's out.
    virtual OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
                                        AudioBufferList& outBuffer, uint32_t inFramesToProcess) = 0;

    uint32_t GetNumberOfChannels();
    bool ShouldBypassEffect() const { return mBypassEffect.load(std::memory_order_relaxed); }
    void SetBypassEffect(bool bypass);
    bool ProcessesInPlace() const { return mProcessInPlace.load(std::memory_order_relaxed); }
    void SetProcessesInPlace(bool inPlace) { mProcessInPlace.store(inPlace, std::memory_order_relaxed); }

protected:
    // Silence handling of the unit's processing: frames left before silent input may be reported
    // as silent output, and whether the next silent slice starts the count again.
    int32_t mSilenceCountdown = 0;
    bool mRearmSilence = true;

private:
    std::atomic<bool> mBypassEffect{false};
    std::atomic<bool> mProcessInPlace;
};
