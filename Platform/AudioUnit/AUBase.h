// The base of every Audio Unit: scopes and elements, property and parameter requests, factory and
// present presets, saved state, and the render request.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Base/vtbase.h"
#include "Platform/AudioUnit/AUScopeElement.h"
#include "Platform/AudioUnit/AudioUnitProperties.h"
#include "Platform/AudioUnit/ComponentBase.h"

// Slices larger than this are refused, so the buffers sized from it stay within reason: as many
// frames as an effect is prepared for ahead.
constexpr uint32_t kAUMaxFramesPerSliceLimit = kVTMaxPreparedFrames;
constexpr uint32_t kAUDefaultMaxFramesPerSlice = 1156;

// How long a set-up waits for the renders inside to leave before it is refused. Far above what a
// render of the largest slice takes (well under a second, even in a sanitizer build): a render that
// stays longer waits on something, most likely the host that asks for the set-up.
constexpr std::chrono::milliseconds kAUSetUpWaitLimit{5000};

// Keeps a render and what frees or remakes what it uses apart. A render passes unless a set-up
// runs, and is then refused; a set-up waits, without spinning, for the renders that passed to
// leave, and is refused if they have not left within kAUSetUpWaitLimit (a render whose input
// callback waits on the host's thread that asks for the set-up), nothing changed, so that the host
// can let the render end and ask again. A render leaving takes no lock, calls the system for
// nothing and wakes no one unless a set-up waits or runs. Set-ups may close it together (the
// unit's lock then takes them one at a time) and may nest; one asked for from inside a render of
// the same unit (a host's input callback) cannot wait for it and is refused.
class AURenderGate
{
public:
    class Pass
    {
    public:
        explicit Pass(AURenderGate& gate);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const { return m_bPassed; }

    private:
        AURenderGate& m_Gate;
        bool m_bPassed;
    };
    class SetUp
    {
    public:
        explicit SetUp(AURenderGate& gate);
        ~SetUp();
        SetUp(const SetUp&) = delete;
        SetUp& operator=(const SetUp&) = delete;
        // False on a thread that is inside a render of the unit, or when the renders inside did
        // not leave in time: nothing may be changed then.
        explicit operator bool() const { return m_bAllowed; }

    private:
        AURenderGate& m_Gate;
        bool m_bAllowed;
    };

    // Only for tests, before any thread uses the gate: a refusal is then seen in a moment.
    void SetWaitLimitForTesting(std::chrono::milliseconds limit) { m_WaitLimit = limit; }

private:
    // The renders inside in the low half, the set-ups in the high half: one word, so that a render
    // leaving learns in the same step whether a set-up waits for it.
    static constexpr uint64_t kOneSetUp = uint64_t{1} << 32;
    static constexpr uint64_t kRendersMask = kOneSetUp - 1;
    void Leave();

    std::atomic<uint64_t> m_State{0};
    // A waiting set-up sleeps on m_Left; the render that leaves last wakes it holding m_Mutex.
    std::mutex m_Mutex;
    std::condition_variable m_Left;
    std::chrono::milliseconds m_WaitLimit = kAUSetUpWaitLimit;
};

class AUBase : public ComponentBase
{
public:
    AUBase(ComponentInstance inInstance, uint32_t numInputs, uint32_t numOutputs);
    ~AUBase() override;

    // Creates the input and output elements.
    void PostConstructor() override;
    // Cleans up a unit that is still initialised; refused as DoCleanup is (from inside the unit's
    // own render), so that a close there leaves the unit to the render that uses it.
    ComponentResult PreDestructor() override;

    // Initialise and clean up on behalf of the host: they keep the initialised state and the
    // element buffers (sized from the maximum frames per slice). Both hold the unit's lock and
    // refuse renders (kAudioUnitErr_Uninitialized) while they run. From inside the unit's own
    // render, and when a render does not leave within kAUSetUpWaitLimit, they are refused
    // (kAudioUnitErr_CannotDoInCurrentContext) with nothing changed, as is a new input callback.
    OSStatus DoInitialize();
    OSStatus DoCleanup();
    virtual OSStatus Initialize();
    virtual void Cleanup();
    virtual OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement);

    // Property requests: the Dispatch forms check the caller's sizes and hold the unit's lock, the
    // virtual forms serve them.
    OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                     uint32_t* outDataSize, bool* outWritable);
    OSStatus DispatchGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 void* outData, uint32_t* ioDataSize);
    OSStatus DispatchSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 const void* inData, uint32_t inDataSize);
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                     uint32_t& outDataSize, bool& outWritable);
    // outData has room for the size GetPropertyInfo gave.
    virtual OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 void* outData);
    virtual OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 const void* inData, uint32_t inDataSize);

    // Parameters of existing elements; an unknown parameter answers kAudioUnitErr_InvalidParameter.
    // The base's take no lock (each value is stored whole), and never the unit's: hosts set and read
    // parameters on their audio thread too. A unit that hands a set on to its effect does it under
    // the effect's lock, which its render holds too: the set waits for a block being rendered, and
    // a render for the set.
    virtual OSStatus GetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                  AudioUnitParameterValue& outValue);
    virtual OSStatus SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                  AudioUnitParameterValue inValue, uint32_t inBufferOffsetInFrames);
    // Answers kAudioUnitErr_InvalidParameter; units describe their parameters.
    virtual OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                      AudioUnitParameterInfo& outParameterInfo);

    // Class-info state: a dictionary with the component's type, subtype and manufacturer, the
    // present preset's name and the global parameters. The caller owns what SaveState returns.
    virtual OSStatus SaveState(CFPropertyListRef* outData);
    // Checks the whole dictionary before anything changes; each value is stored as
    // RestoredParameterValue gives it, and the present preset becomes {-1, saved name}.
    virtual OSStatus RestoreState(CFPropertyListRef inData);
    // Answers kAudioUnitErr_InvalidProperty; units with factory presets list them (a null out
    // pointer asks only whether there are any).
    virtual OSStatus GetPresets(CFArrayRef* outData) const;
    virtual OSStatus NewFactoryPresetSet(const AUPreset& inNewFactoryPreset);
    // The present preset becomes the given record (its name retained).
    OSStatus SetAFactoryPresetAsCurrent(const AUPreset& inPreset);
    // The present preset with a retained name the caller releases.
    AUPreset CopyPresentPreset() const;

    virtual double GetLatency();
    virtual double GetTailTime();
    virtual bool SupportsTail();
    // The channel configurations the unit supports; 0 for none stated.
    virtual uint32_t SupportedNumChannels(const AUChannelInfo** outInfo);
    virtual bool StreamFormatWritable(AudioUnitScope inScope, AudioUnitElement inElement);

    // The render request, from any thread: refused as uninitialised while the unit is being set
    // up on another, never made to wait for a set-up. What a unit's Render takes may make it wait:
    // see GetUnitLock. Checks the host's list (one mono buffer per output channel, each either
    // holding the slice or with null data, which the unit then points at its own samples).
    OSStatus DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                      uint32_t inBusNumber, uint32_t inFramesToProcess, AudioBufferList& ioData);
    // Renders into ioOutput, whose buffers with null data the unit points at samples of its own.
    virtual OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                            uint32_t inFramesToProcess, AudioBufferList& ioOutput) = 0;

    bool IsInitialized() const { return mInitialized.load(std::memory_order_acquire); }
    uint32_t GetMaxFramesPerSlice() const { return mMaxFramesPerSlice; }
    double GetSampleRate();

    AUScope* GetScope(AudioUnitScope inScope);
    AUElement* GetElement(AudioUnitScope inScope, AudioUnitElement inElement);
    AUElement* Globals() { return mGlobalScope.GetElement(0); }
    AUInputElement* GetInput(AudioUnitElement inElement);
    AUOutputElement* GetOutput(AudioUnitElement inElement);

    // Serves the Audio Unit requests and hands the rest to ComponentBase.
    static ComponentResult ComponentEntryDispatch(ComponentParameters* params, AUBase* This);

protected:
    // Guards everything a host reaches of the unit but its parameters and the render: properties,
    // the present preset, the state, initialising and cleaning up. The requests above hold it, and
    // a unit holds it around changes that must be seen whole; a unit may take its effect's lock
    // while it holds this one, never the reverse. The render never takes it (a host's input
    // callback may), so a set-up waits for the renders to leave before it takes this lock. The
    // render does take its effect's lock, which a unit also holds to set a parameter, choose a
    // preset, restore a state and read a name or a text from the effect: while another thread holds
    // it the render waits, for as long as that thread takes.
    std::recursive_mutex& GetUnitLock() const { return mUnitLock; }
    // Only for tests: see AURenderGate::SetWaitLimitForTesting.
    void SetSetUpWaitLimitForTesting(std::chrono::milliseconds limit) { mRenderGate.SetWaitLimitForTesting(limit); }
    // The value a restored global parameter is stored as, given the saved one; the base stores
    // what was saved. A unit holds it to the parameter's range here, before anyone can read it.
    virtual AudioUnitParameterValue RestoredParameterValue(AudioUnitParameterID inID, AudioUnitParameterValue inSaved);
    int ExpectedParamCount(int16_t selector) const override;
    // Answers kAudioUnitErr_InvalidScope or kAudioUnitErr_InvalidElement unless the scope is
    // global and the element 0.
    static OSStatus CheckGlobal(AudioUnitScope inScope, AudioUnitElement inElement);
    // The element, or kAudioUnitErr_InvalidScope / kAudioUnitErr_InvalidElement.
    OSStatus FindElement(AudioUnitScope inScope, AudioUnitElement inElement, AUElement*& outElement);

private:
    void DeallocateBuffers();
    bool IsSupportedFormat(AudioUnitScope inScope, const AudioStreamBasicDescription& format);

    uint32_t mNumInputs;
    uint32_t mNumOutputs;
    AUScope mGlobalScope;
    AUScope mInputScope;
    AUScope mOutputScope;
    std::atomic<bool> mInitialized{false};
    uint32_t mMaxFramesPerSlice = kAUDefaultMaxFramesPerSlice;
    // Recursive: requests nest (a property request restores the state, which sets the preset).
    mutable std::recursive_mutex mUnitLock;
    AURenderGate mRenderGate;
    AUPreset mCurrentPreset = {-1, nullptr};
};
