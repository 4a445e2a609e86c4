/*
 * Implements the base of an audio unit: the component-call dispatcher, property and parameter
 * access, saved state, initialization and rendering, plus a gate that keeps set-up work apart from
 * rendering. ComponentEntryDispatch checks each call's parameter count and routes it to a Do or
 * Dispatch method, which validates the call and then calls overridable hooks such as Initialize,
 * GetProperty, SetProperty and Render. Calls that change what a render uses (initialize,
 * uninitialize, a new input callback) first take an AURenderGate::SetUp and then the recursive
 * unit lock. The SetUp turns new renders away and waits for running ones, while DoRender takes
 * only an AURenderGate::Pass. The property dispatchers run GetPropertyInfo before GetProperty or
 * SetProperty, so those two can rely on its scope, element and size checks.
 */
#include "Platform/AudioUnit/AUBase.h"

#include <cstring>
#include <optional>

#include "Platform/CoreFoundation/CoreFoundation.h"

namespace
{
// Keys of the class-info dictionary.
constexpr const char* kStateVersionKey = "version";
constexpr const char* kStateTypeKey = "type";
constexpr const char* kStateSubtypeKey = "subtype";
constexpr const char* kStateManufacturerKey = "manufacturer";
constexpr const char* kStateDataKey = "data";
constexpr const char* kStateNameKey = "name";
// Written under the version key by SaveState; RestoreState rejects any dictionary whose version
// differs from this value.
constexpr int32_t kStateVersion = 0;

// A key or value string the caller releases.
CFStringRef NewString(const char* psz) { return CFStringCreateWithCString(kCFAllocatorDefault, psz, kCFStringEncodingUTF8); }

// Looks up a value by a C-string key and returns it only if its CF type matches, otherwise null.
// The pointer is borrowed from the dictionary: the caller neither retains nor releases it. The
// temporary key is released before returning whether or not the lookup succeeded.
const void* DictionaryValue(CFDictionaryRef dict, const char* key, CFTypeID type)
{
    CFStringRef cfKey = NewString(key);
    const void* value = cfKey ? CFDictionaryGetValue(dict, cfKey) : nullptr;
    if (cfKey)
        CFRelease(cfKey);
    return value && CFGetTypeID(value) == type ? value : nullptr;
}

// Fails when the key is missing, the value is not a CFNumber, or CFNumberGetValue reports that the
// value does not fit a signed 32-bit integer exactly.
bool DictionaryInt(CFDictionaryRef dict, const char* key, int32_t& out)
{
    const void* number = DictionaryValue(dict, key, CFNumberGetTypeID());
    return number && CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt32Type, &out);
}

// Consumes one reference to value: the dictionary retains what it stores, and the creator's
// reference is released here. A null value, for example from a failed create call, leaves the key
// absent. A null key leaves the dictionary unchanged, and the value is still released.
void SetDictionaryValue(CFMutableDictionaryRef dict, const char* key, CFTypeRef value)
{
    CFStringRef cfKey = NewString(key);
    if (cfKey && value)
        CFDictionarySetValue(dict, cfKey, value);
    if (cfKey)
        CFRelease(cfKey);
    if (value)
        CFRelease(value);
}

// Returns a new number the caller owns; SaveState hands it straight to SetDictionaryValue, which
// releases it.
CFNumberRef NewInt(int32_t v) { return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &v); }
}

// ---- the render gate ------------------------------------------------------------------------------

namespace
{
// The gates of the renders this thread is inside, innermost last. Renders nested deeper than this
// (a render's input callback rendering another unit, and so on) are counted but not named.
constexpr int kMaxNamedRenders = 16;
// A per-thread stack of the gates whose renders this thread is inside. SetUp scans it to refuse a
// set-up made from within a render of the same gate.
thread_local const AURenderGate* t_apRendering[kMaxNamedRenders];
// Counts every open Pass on this thread, including those beyond the named ones, so that each
// destructor's decrement matches its constructor's increment.
thread_local int t_nRendering = 0;
}

// Both sides announce themselves and see the other in one step, so that either the render sees
// the set-up or the set-up sees the render.
AURenderGate::Pass::Pass(AURenderGate& gate) : m_Gate(gate)
{
    // The low bits under kRendersMask count renders and the bits above count set-ups. fetch_add
    // returns the old state, so the render passes only if no set-up bit was set at the moment it
    // counted itself in. Example: with two renders running and no set-up, the old value has no
    // bits outside the mask, so this render passes and the count becomes three.
    m_bPassed = (m_Gate.m_State.fetch_add(1, std::memory_order_seq_cst) & ~kRendersMask) == 0;
    if (!m_bPassed)
    {
        // The increment has already happened, so a turned-away render must still leave. That may
        // wake a waiting set-up if this was the last counted render.
        m_Gate.Leave();
        return;
    }
    // Only the first kMaxNamedRenders gates are recorded. Deeper renders still raise the count.
    if (t_nRendering < kMaxNamedRenders)
        t_apRendering[t_nRendering] = &m_Gate;
    ++t_nRendering;
}

AURenderGate::Pass::~Pass()
{
    if (!m_bPassed)
        return;
    // Passes are scoped objects and unwind innermost first, so dropping the count removes exactly
    // this render's slot.
    --t_nRendering;
    m_Gate.Leave();
}

// Without a set-up the render's last touch of the gate is the one exchange: a set-up that sees it
// gone may free the unit. With one, it leaves under the mutex, which the set-up holds when it looks,
// so the set-up goes on only once the render has let go of the mutex.
void AURenderGate::Leave()
{
    uint64_t state = m_State.load(std::memory_order_relaxed);
    // Fast path while no set-up is announced. A failed compare_exchange_weak reloads state, so if
    // a set-up arrives mid-loop the loop exits to the mutex path instead of leaving silently.
    while ((state & ~kRendersMask) == 0)
        if (m_State.compare_exchange_weak(state, state - 1, std::memory_order_seq_cst, std::memory_order_relaxed))
            return;
    const std::lock_guard<std::mutex> lock(m_Mutex);
    // fetch_sub returns the old count, so 1 means this was the last render. Notifying under the
    // mutex means a set-up checking its predicate under that same mutex cannot miss the wake-up.
    if ((m_State.fetch_sub(1, std::memory_order_seq_cst) & kRendersMask) == 1)
        m_Left.notify_all();
}

AURenderGate::SetUp::SetUp(AURenderGate& gate) : m_Gate(gate), m_bAllowed(true)
{
    // A set-up made from inside a render of this gate, such as from an input callback, would wait
    // for its own render forever, so it is refused. Only the named depths are checked.
    for (int i = 0; i < t_nRendering && i < kMaxNamedRenders; ++i)
        if (t_apRendering[i] == &m_Gate)
            m_bAllowed = false;
    if (!m_bAllowed)
        return;
    // If no render was counted when the set-up announced itself, it is allowed at once. Any Pass
    // from then on sees the set-up bits and is turned away.
    if ((m_Gate.m_State.fetch_add(kOneSetUp, std::memory_order_seq_cst) & kRendersMask) == 0)
        return;
    std::unique_lock<std::mutex> lock(m_Gate.m_Mutex);
    // Waits at most m_WaitLimit, rechecking the render count under the mutex on each wake. The
    // result is false only if renders were still inside when the limit ran out.
    m_bAllowed = m_Gate.m_Left.wait_for(lock, m_Gate.m_WaitLimit, [this] {
        return (m_Gate.m_State.load(std::memory_order_seq_cst) & kRendersMask) == 0;
    });
    // A timed-out set-up withdraws its announcement so renders can pass again. The destructor then
    // skips its own decrement because m_bAllowed is false.
    if (!m_bAllowed)
        m_Gate.m_State.fetch_sub(kOneSetUp, std::memory_order_seq_cst);
}

AURenderGate::SetUp::~SetUp()
{
    if (m_bAllowed)
        m_Gate.m_State.fetch_sub(kOneSetUp, std::memory_order_seq_cst);
}

// ---- the unit -------------------------------------------------------------------------------------

AUBase::AUBase(ComponentInstance inInstance, uint32_t numInputs, uint32_t numOutputs)
    : ComponentBase(inInstance), mNumInputs(numInputs), mNumOutputs(numOutputs)
{
    // The global scope always has one element; the input and output scopes are sized in
    // PostConstructor.
    mGlobalScope.Initialize(kAudioUnitScope_Global, 1);
}

AUBase::~AUBase()
{
    // mCurrentPreset owns one reference to its name, taken in SetAFactoryPresetAsCurrent.
    if (mCurrentPreset.presetName)
        CFRelease(mCurrentPreset.presetName);
}

void AUBase::PostConstructor()
{
    // Sizes the input and output scopes from the bus counts given to the constructor. GetInput,
    // GetOutput and every loop over elements depend on this having run.
    mInputScope.Initialize(kAudioUnitScope_Input, mNumInputs);
    mOutputScope.Initialize(kAudioUnitScope_Output, mNumOutputs);
}

// Runs DoCleanup, so an initialized unit calls Cleanup and frees its buffers here.
ComponentResult AUBase::PreDestructor() { return DoCleanup(); }

// ---- life cycle -----------------------------------------------------------------------------------

// A set-up lets the renders out before it takes the unit's lock: a render's input callback may ask
// the unit for a property.
OSStatus AUBase::DoInitialize()
{
    // A quick check without the gate or the lock. It is repeated under the lock because another
    // thread may initialize the unit in between.
    if (IsInitialized())
        return noErr;
    const AURenderGate::SetUp setUp(mRenderGate);
    if (!setUp)
        return kAudioUnitErr_CannotDoInCurrentContext;
    const std::lock_guard<std::recursive_mutex> lock(mUnitLock);
    if (IsInitialized())
        return noErr;
    // Each input and output element gets one buffer per channel, sized for mMaxFramesPerSlice
    // frames. That is why the MaximumFramesPerSlice and StreamFormat properties refuse changes
    // once the unit is initialized.
    for (uint32_t i = 0; i < mInputScope.GetNumberOfElements(); ++i)
        GetInput(i)->Buffers().Allocate(GetInput(i)->NumberChannels(), mMaxFramesPerSlice);
    for (uint32_t i = 0; i < mOutputScope.GetNumberOfElements(); ++i)
        GetOutput(i)->Buffers().Allocate(GetOutput(i)->NumberChannels(), mMaxFramesPerSlice);
    OSStatus result = Initialize();
    if (result != noErr)
    {
        // A failed Initialize leaves no buffers behind and the unit uninitialized.
        DeallocateBuffers();
        return result;
    }
    // Set only after the buffers and Initialize have succeeded. It is a release store, so a reader
    // that loads it with acquire ordering also sees the allocated buffers.
    mInitialized.store(true, std::memory_order_release);
    return noErr;
}

void AUBase::DeallocateBuffers()
{
    for (uint32_t i = 0; i < mInputScope.GetNumberOfElements(); ++i)
        GetInput(i)->Buffers().Deallocate();
    for (uint32_t i = 0; i < mOutputScope.GetNumberOfElements(); ++i)
        GetOutput(i)->Buffers().Deallocate();
}

OSStatus AUBase::DoCleanup()
{
    if (!IsInitialized())
        return noErr;
    const AURenderGate::SetUp setUp(mRenderGate);
    if (!setUp)
        return kAudioUnitErr_CannotDoInCurrentContext;
    const std::lock_guard<std::recursive_mutex> lock(mUnitLock);
    if (!IsInitialized())
        return noErr;
    // Cleared before Cleanup and the deallocation, so a render that passes the gate after this
    // set-up ends reads false and returns kAudioUnitErr_Uninitialized without touching the freed
    // buffers.
    mInitialized.store(false, std::memory_order_release);
    Cleanup();
    DeallocateBuffers();
    return noErr;
}

OSStatus AUBase::Initialize() { return noErr; }

void AUBase::Cleanup() {}

OSStatus AUBase::Reset(AudioUnitScope, AudioUnitElement) { return noErr; }

// ---- scopes and elements ----------------------------------------------------------------------------

AUScope* AUBase::GetScope(AudioUnitScope inScope)
{
    switch (inScope)
    {
    case kAudioUnitScope_Global:
        return &mGlobalScope;
    case kAudioUnitScope_Input:
        return &mInputScope;
    case kAudioUnitScope_Output:
        return &mOutputScope;
    default:
        return nullptr;
    }
}

AUElement* AUBase::GetElement(AudioUnitScope inScope, AudioUnitElement inElement)
{
    AUScope* scope = GetScope(inScope);
    return scope ? scope->GetElement(inElement) : nullptr;
}

AUInputElement* AUBase::GetInput(AudioUnitElement inElement)
{
    return static_cast<AUInputElement*>(mInputScope.GetElement(inElement));
}

AUOutputElement* AUBase::GetOutput(AudioUnitElement inElement)
{
    return static_cast<AUOutputElement*>(mOutputScope.GetElement(inElement));
}

double AUBase::GetSampleRate()
{
    AUOutputElement* out = GetOutput(0);
    // Falls back to 44100 only when the unit has no output element 0.
    return out ? out->GetStreamFormat().mSampleRate : 44100.0;
}

OSStatus AUBase::CheckGlobal(AudioUnitScope inScope, AudioUnitElement inElement)
{
    // The scope is checked before the element, so a wrong scope reports InvalidScope whatever the
    // element is.
    if (inScope != kAudioUnitScope_Global)
        return kAudioUnitErr_InvalidScope;
    if (inElement != 0)
        return kAudioUnitErr_InvalidElement;
    return noErr;
}

OSStatus AUBase::FindElement(AudioUnitScope inScope, AudioUnitElement inElement, AUElement*& outElement)
{
    AUScope* scope = GetScope(inScope);
    if (!scope)
        return kAudioUnitErr_InvalidScope;
    outElement = scope->GetElement(inElement);
    if (!outElement)
        return kAudioUnitErr_InvalidElement;
    return noErr;
}

// ---- properties -----------------------------------------------------------------------------------

OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                         uint32_t* outDataSize, bool* outWritable)
{
    // Either out pointer may be null. Neither is written when GetPropertyInfo fails.
    const std::lock_guard<std::recursive_mutex> lock(mUnitLock);
    uint32_t size = 0;
    bool writable = false;
    OSStatus result = GetPropertyInfo(inID, inScope, inElement, size, writable);
    if (result != noErr)
        return result;
    if (outDataSize)
        *outDataSize = size;
    if (outWritable)
        *outWritable = writable;
    return noErr;
}

OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                     void* outData, uint32_t* ioDataSize)
{
    // With outData null, the call returns only the size, the usual way a host asks how much to
    // allocate.
    if (!ioDataSize)
        return paramErr;
    const std::lock_guard<std::recursive_mutex> lock(mUnitLock);
    uint32_t size = 0;
    bool writable = false;
    OSStatus result = GetPropertyInfo(inID, inScope, inElement, size, writable);
    if (result != noErr)
        return result;
    if (!outData)
    {
        *ioDataSize = size;
        return noErr;
    }
    // A buffer smaller than the reported size is refused before GetProperty writes anything. On
    // success *ioDataSize is set to the size actually used.
    if (*ioDataSize < size)
        return kAudioUnitErr_InvalidPropertyValue;
    result = GetProperty(inID, inScope, inElement, outData);
    if (result == noErr)
        *ioDataSize = size;
    return result;
}

OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                     const void* inData, uint32_t inDataSize)
{
    // A new input callback is what a render calls: the renders go out first, as for a set-up.
    std::optional<AURenderGate::SetUp> setUp;
    // The optional holds a SetUp only for the render-callback property, keeping renders out until
    // this function returns, past SetProperty. Every other property takes only the unit lock.
    if (inID == kAudioUnitProperty_SetRenderCallback && !setUp.emplace(mRenderGate))
        return kAudioUnitErr_CannotDoInCurrentContext;
    const std::lock_guard<std::recursive_mutex> lock(mUnitLock);
    uint32_t size = 0;
    bool writable = false;
    OSStatus result = GetPropertyInfo(inID, inScope, inElement, size, writable);
    if (result != noErr)
        return result;
    if (!writable)
        return kAudioUnitErr_PropertyNotWritable;
    // inDataSize must be at least the size GetPropertyInfo reports; a larger size is accepted.
    if (!inData || inDataSize < size)
        return kAudioUnitErr_InvalidPropertyValue;
    return SetProperty(inID, inScope, inElement, inData, inDataSize);
}

OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 uint32_t& outDataSize, bool& outWritable)
{
    outWritable = false;
    // The first switch handles properties with their own scope rules. Everything that falls
    // through must be addressed to global scope, element 0.
    switch (inID)
    {
    case kAudioUnitProperty_ParameterList:
    {
        AUElement* element = nullptr;
        OSStatus result = FindElement(inScope, inElement, element);
        if (result == noErr)
            outDataSize = element->GetNumberOfParameters() * sizeof(AudioUnitParameterID);
        return result;
    }
    case kAudioUnitProperty_ParameterInfo:
        // Any known scope is accepted here, and the element is not checked.
        if (!GetScope(inScope))
            return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(AudioUnitParameterInfo);
        return noErr;
    case kAudioUnitProperty_StreamFormat:
        if (inScope != kAudioUnitScope_Input && inScope != kAudioUnitScope_Output)
            return kAudioUnitErr_InvalidScope;
        if (!GetElement(inScope, inElement))
            return kAudioUnitErr_InvalidElement;
        outDataSize = sizeof(AudioStreamBasicDescription);
        // A subclass may override StreamFormatWritable; the base allows writes only while
        // uninitialized.
        outWritable = StreamFormatWritable(inScope, inElement);
        return noErr;
    case kAudioUnitProperty_SetRenderCallback:
        if (inScope != kAudioUnitScope_Input)
            return kAudioUnitErr_InvalidScope;
        if (!GetInput(inElement))
            return kAudioUnitErr_InvalidElement;
        outDataSize = sizeof(AURenderCallbackStruct);
        outWritable = true;
        return noErr;
    default:
        break;
    }

    // For the global properties below, the scope and element error is carried in result. Most of
    // them still set the size and writable flag before returning it.
    OSStatus result = CheckGlobal(inScope, inElement);
    switch (inID)
    {
    case kAudioUnitProperty_ClassInfo:
        outDataSize = sizeof(CFPropertyListRef);
        outWritable = true;
        return result;
    case kAudioUnitProperty_Latency:
        outDataSize = sizeof(double);
        return result;
    case kAudioUnitProperty_TailTime:
        // Checked before the scope, so an unsupported tail reports InvalidProperty whatever scope
        // is asked for.
        if (!SupportsTail())
            return kAudioUnitErr_InvalidProperty;
        outDataSize = sizeof(double);
        return result;
    case kAudioUnitProperty_SupportedNumChannels:
    {
        // Called with null it only counts entries. Zero means the property is absent. Example: 3
        // entries need 3 * sizeof(AUChannelInfo) bytes.
        uint32_t count = SupportedNumChannels(nullptr);
        if (count == 0)
            return kAudioUnitErr_InvalidProperty;
        outDataSize = count * sizeof(AUChannelInfo);
        return result;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        outDataSize = sizeof(uint32_t);
        // Writable only while uninitialized, matching the check in SetProperty.
        outWritable = !IsInitialized();
        return result;
    case kAudioUnitProperty_FactoryPresets:
    {
        if (result != noErr)
            return result;
        // Called with null only to ask whether presets exist. Its status is what this case
        // returns, and the base GetPresets reports InvalidProperty.
        OSStatus presets = GetPresets(nullptr);
        outDataSize = sizeof(CFArrayRef);
        return presets;
    }
    case kAudioUnitProperty_PresentPreset:
        outDataSize = sizeof(AUPreset);
        outWritable = true;
        return result;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus AUBase::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             void* outData)
{
    switch (inID)
    {
    case kAudioUnitProperty_ClassInfo:
        // SaveState builds a new dictionary that the caller owns.
        return SaveState(static_cast<CFPropertyListRef*>(outData));
    case kAudioUnitProperty_ParameterList:
        // No null check here: the dispatcher's earlier GetPropertyInfo call already failed for a
        // missing scope or element.
        GetElement(inScope, inElement)->GetParameterList(static_cast<AudioUnitParameterID*>(outData));
        return noErr;
    case kAudioUnitProperty_ParameterInfo:
    {
        AudioUnitParameterInfo& info = *static_cast<AudioUnitParameterInfo*>(outData);
        // Zeroed so that fields GetParameterInfo leaves unset are returned as zero.
        std::memset(&info, 0, sizeof info);
        return GetParameterInfo(inScope, inElement, info);
    }
    case kAudioUnitProperty_StreamFormat:
        *static_cast<AudioStreamBasicDescription*>(outData) =
            static_cast<AUIOElement*>(GetElement(inScope, inElement))->GetStreamFormat();
        return noErr;
    case kAudioUnitProperty_Latency:
        *static_cast<double*>(outData) = GetLatency();
        return noErr;
    case kAudioUnitProperty_TailTime:
        *static_cast<double*>(outData) = GetTailTime();
        return noErr;
    case kAudioUnitProperty_SupportedNumChannels:
    {
        const AUChannelInfo* table = nullptr;
        uint32_t count = SupportedNumChannels(&table);
        // The dispatcher has already checked that the buffer holds count entries.
        if (count && table)
            std::memcpy(outData, table, count * sizeof(AUChannelInfo));
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        *static_cast<uint32_t*>(outData) = mMaxFramesPerSlice;
        return noErr;
    case kAudioUnitProperty_FactoryPresets:
        return GetPresets(static_cast<CFArrayRef*>(outData));
    case kAudioUnitProperty_PresentPreset:
        *static_cast<AUPreset*>(outData) = CopyPresentPreset();
        return noErr;
    default:
        // Write-only or served by a subclass.
        return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             const void* inData, uint32_t)
{
    switch (inID)
    {
    case kAudioUnitProperty_ClassInfo:
        return RestoreState(*static_cast<const CFPropertyListRef*>(inData));
    case kAudioUnitProperty_StreamFormat:
    {
        AudioStreamBasicDescription format;
        std::memcpy(&format, inData, sizeof format);
        // Format and frame-size changes are refused once initialized, because the buffers were
        // allocated from them.
        if (IsInitialized())
            return kAudioUnitErr_Initialized;
        if (!IsSupportedFormat(inScope, format))
            return kAudioUnitErr_FormatNotSupported;
        static_cast<AUIOElement*>(GetElement(inScope, inElement))->SetStreamFormat(format);
        return noErr;
    }
    case kAudioUnitProperty_SetRenderCallback:
    {
        AURenderCallbackStruct callback;
        std::memcpy(&callback, inData, sizeof callback);
        // DispatchSetProperty has let the renders out.
        GetInput(inElement)->SetRenderCallback(callback);
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
    {
        uint32_t frames;
        std::memcpy(&frames, inData, sizeof frames);
        if (IsInitialized())
            return kAudioUnitErr_Initialized;
        // The value must pass VTIsHostBlockSize and be no more than kAUMaxFramesPerSliceLimit;
        // otherwise mMaxFramesPerSlice keeps its old value.
        if (!VTIsHostBlockSize(frames) || frames > kAUMaxFramesPerSliceLimit)
            return kAudioUnitErr_InvalidPropertyValue;
        mMaxFramesPerSlice = frames;
        return noErr;
    }
    case kAudioUnitProperty_PresentPreset:
    {
        AUPreset preset;
        std::memcpy(&preset, inData, sizeof preset);
        // A preset number of zero or more selects a factory preset through NewFactoryPresetSet,
        // which the base refuses. A negative number marks a named user preset and needs a name.
        if (preset.presetNumber >= 0)
            return NewFactoryPresetSet(preset);
        if (!preset.presetName)
            return kAudioUnitErr_InvalidPropertyValue;
        return SetAFactoryPresetAsCurrent(preset);
    }
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

bool AUBase::StreamFormatWritable(AudioUnitScope, AudioUnitElement) { return !IsInitialized(); }

bool AUBase::IsSupportedFormat(AudioUnitScope inScope, const AudioStreamBasicDescription& format)
{
    // Accepts only native-endian, non-interleaved 32-bit float linear PCM: 4 bytes per frame means
    // one channel per buffer, and the sample rate must pass VTHostSampleRate.
    const AudioFormatFlags required = kAudioFormatFlagIsFloat | kAudioFormatFlagIsNonInterleaved;
    const AudioFormatFlags refused = kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger;
    if (format.mFormatID != kAudioFormatLinearPCM || (format.mFormatFlags & required) != required ||
        (format.mFormatFlags & refused) != 0 || format.mBitsPerChannel != 32 || format.mBytesPerFrame != 4 ||
        format.mBytesPerPacket != 4 || format.mFramesPerPacket != 1 || !VTHostSampleRate(format.mSampleRate))
        return false;
    const AUChannelInfo* table = nullptr;
    const uint32_t count = SupportedNumChannels(&table);
    // With no channel table, mono and stereo are the only channel counts accepted.
    if (count == 0 || !table)
        return format.mChannelsPerFrame >= 1 && format.mChannelsPerFrame <= 2;
    for (uint32_t i = 0; i < count; ++i)
    {
        // The scope picks which column of the table to match. Zero or negative entries never
        // match. Example: with one entry of 1 in and 2 out, a 1-channel input format passes but a
        // 2-channel input format fails.
        const int16_t n = inScope == kAudioUnitScope_Input ? table[i].inChannels : table[i].outChannels;
        if (n > 0 && static_cast<uint32_t>(n) == format.mChannelsPerFrame)
            return true;
    }
    return false;
}

// ---- parameters -----------------------------------------------------------------------------------

OSStatus AUBase::GetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                              AudioUnitParameterValue& outValue)
{
    AUElement* element = nullptr;
    OSStatus result = FindElement(inScope, inElement, element);
    // Both scope and element errors come from FindElement. An unknown parameter on a found element
    // becomes InvalidParameter.
    if (result == noErr && !element->GetParameter(inID, outValue))
        result = kAudioUnitErr_InvalidParameter;
    return result;
}

OSStatus AUBase::SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                              AudioUnitParameterValue inValue, uint32_t)
{
    AUElement* element = nullptr;
    OSStatus result = FindElement(inScope, inElement, element);
    // SetExistingParameter sets only parameters the element already has; a new ID gives
    // InvalidParameter rather than being added.
    if (result == noErr && !element->SetExistingParameter(inID, inValue))
        result = kAudioUnitErr_InvalidParameter;
    return result;
}

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&)
{
    return kAudioUnitErr_InvalidParameter;
}

// ---- presets and state ------------------------------------------------------------------------------

OSStatus AUBase::GetPresets(CFArrayRef*) const { return kAudioUnitErr_InvalidProperty; }

OSStatus AUBase::NewFactoryPresetSet(const AUPreset&) { return kAudioUnitErr_InvalidProperty; }

OSStatus AUBase::SetAFactoryPresetAsCurrent(const AUPreset& inPreset)
{
    const std::lock_guard<std::recursive_mutex> lock(mUnitLock);
    // The new name is retained before the old one is released, so setting the name the unit
    // already holds does not free it in between.
    if (inPreset.presetName)
        CFRetain(inPreset.presetName);
    if (mCurrentPreset.presetName)
        CFRelease(mCurrentPreset.presetName);
    mCurrentPreset = inPreset;
    return noErr;
}

AUPreset AUBase::CopyPresentPreset() const
{
    const std::lock_guard<std::recursive_mutex> lock(mUnitLock);
    // The copy gets its own reference, so the caller's release cannot free the name the unit
    // keeps.
    AUPreset preset = mCurrentPreset;
    if (preset.presetName)
        CFRetain(preset.presetName);
    else
        preset.presetName = NewString("Untitled");
    return preset;
}

AudioUnitParameterValue AUBase::RestoredParameterValue(AudioUnitParameterID, AudioUnitParameterValue inSaved)
{
    return inSaved;
}

OSStatus AUBase::SaveState(CFPropertyListRef* outData)
{
    if (!outData)
        return paramErr;
    *outData = nullptr;
    // The parameters and the name of one moment: no restore or preset choice comes between.
    const std::lock_guard<std::recursive_mutex> lock(mUnitLock);
    // The dictionary retains its keys and values through the CFType callbacks, which is why
    // SetDictionaryValue can release each value it stores.
    CFMutableDictionaryRef dict =
        CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (!dict)
        return memFullErr;
    const ComponentDescription desc = GetComponentDescription();
    SetDictionaryValue(dict, kStateVersionKey, NewInt(kStateVersion));
    // The four-character codes are stored as signed 32-bit numbers. RestoreState casts them back
    // to OSType and compares bit for bit.
    SetDictionaryValue(dict, kStateTypeKey, NewInt(static_cast<int32_t>(desc.componentType)));
    SetDictionaryValue(dict, kStateSubtypeKey, NewInt(static_cast<int32_t>(desc.componentSubType)));
    SetDictionaryValue(dict, kStateManufacturerKey, NewInt(static_cast<int32_t>(desc.componentManufacturer)));
    // The parameter values come from the global scope only, serialized by its SaveState.
    const std::vector<uint8_t> data = Globals()->SaveState();
    SetDictionaryValue(dict, kStateDataKey, CFDataCreate(kCFAllocatorDefault, data.data(), static_cast<CFIndex>(data.size())));
    AUPreset preset = CopyPresentPreset();
    // SetDictionaryValue releases the reference CopyPresentPreset returned.
    SetDictionaryValue(dict, kStateNameKey, preset.presetName);
    *outData = dict;
    return noErr;
}

OSStatus AUBase::RestoreState(CFPropertyListRef inData)
{
    // Only a CFDictionary is accepted. Everything read from it is borrowed, so nothing here needs
    // releasing except untitled.
    if (!inData || CFGetTypeID(inData) != CFDictionaryGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;
    const std::lock_guard<std::recursive_mutex> lock(mUnitLock);
    CFDictionaryRef dict = static_cast<CFDictionaryRef>(inData);
    const ComponentDescription desc = GetComponentDescription();
    int32_t version = -1, type = 0, subtype = 0, manufacturer = 0;
    // The checks short-circuit in order: version, type, subtype, manufacturer. State saved by a
    // unit with a different description is refused before any parameter changes.
    if (!DictionaryInt(dict, kStateVersionKey, version) || version != kStateVersion ||
        !DictionaryInt(dict, kStateTypeKey, type) || static_cast<OSType>(type) != desc.componentType ||
        !DictionaryInt(dict, kStateSubtypeKey, subtype) || static_cast<OSType>(subtype) != desc.componentSubType ||
        !DictionaryInt(dict, kStateManufacturerKey, manufacturer) ||
        static_cast<OSType>(manufacturer) != desc.componentManufacturer)
        return kAudioUnitErr_InvalidPropertyValue;
    CFDataRef data = static_cast<CFDataRef>(DictionaryValue(dict, kStateDataKey, CFDataGetTypeID()));
    if (!data)
        return kAudioUnitErr_InvalidPropertyValue;
    // The name is optional and ignored unless it is a CFString.
    CFStringRef name = static_cast<CFStringRef>(DictionaryValue(dict, kStateNameKey, CFStringGetTypeID()));
    // Each saved value passes through RestoredParameterValue before it is applied. The base
    // returns it unchanged; a subclass may adjust or clamp it.
    const auto hold = [this](AudioUnitParameterID id, AudioUnitParameterValue v) { return RestoredParameterValue(id, v); };
    // If the global scope rejects the bytes, the call fails and the current preset keeps its name.
    if (!Globals()->RestoreState(CFDataGetBytePtr(data), static_cast<size_t>(CFDataGetLength(data)), hold))
        return kAudioUnitErr_InvalidPropertyValue;
    CFStringRef untitled = name ? nullptr : NewString("Untitled");
    // A restored state is marked as a user preset (number -1). SetAFactoryPresetAsCurrent retains
    // the name, so the temporary "Untitled" can be released right after.
    SetAFactoryPresetAsCurrent(AUPreset{-1, name ? name : untitled});
    if (untitled)
        CFRelease(untitled);
    return noErr;
}

// ---- latency, tail, channels ------------------------------------------------------------------------

double AUBase::GetLatency() { return 0.0; }

double AUBase::GetTailTime() { return 0.0; }

bool AUBase::SupportsTail() { return false; }

uint32_t AUBase::SupportedNumChannels(const AUChannelInfo**) { return 0; }

// ---- render ---------------------------------------------------------------------------------------

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                          uint32_t inBusNumber, uint32_t inFramesToProcess, AudioBufferList& ioData)
{
    // Held for the whole render. It is turned away while a set-up is announced, and that case
    // reports the same error as an uninitialized unit.
    const AURenderGate::Pass pass(mRenderGate);
    if (!pass || !IsInitialized())
        return kAudioUnitErr_Uninitialized;
    AUOutputElement* output = GetOutput(inBusNumber);
    if (!output)
        return kAudioUnitErr_InvalidElement;
    if (inFramesToProcess > mMaxFramesPerSlice)
        return kAudioUnitErr_TooManyFramesToProcess;
    const uint32_t channels = output->NumberChannels();
    if (ioData.mNumberBuffers != channels)
        return paramErr;
    // Computed in 64 bits so the multiply cannot overflow. Example: 512 frames need 2048 bytes per
    // buffer, and a stereo output needs two such mono buffers.
    const uint64_t ullBytes = static_cast<uint64_t>(inFramesToProcess) * sizeof(float);
    for (uint32_t c = 0; c < channels; ++c)
    {
        const AudioBuffer& b = ioData.mBuffers[c];
        // A buffer with null mData skips the size check; only a supplied buffer must be large
        // enough.
        if (b.mNumberChannels != 1 || (b.mData && b.mDataByteSize < ullBytes))
            return paramErr;
    }
    OSStatus result = Render(ioActionFlags, inTimeStamp, inFramesToProcess, ioData);
    if (result == noErr)
        for (uint32_t c = 0; c < channels; ++c)
            ioData.mBuffers[c].mDataByteSize = static_cast<uint32_t>(ullBytes);
    return result;
}

// ---- requests -------------------------------------------------------------------------------------

int AUBase::ExpectedParamCount(int16_t selector) const
{
    // Gives the minimum number of parameters each selector reads. Unknown selectors defer to
    // ComponentBase.
    switch (selector)
    {
    case kAudioUnitInitializeSelect:
    case kAudioUnitUninitializeSelect:
        return 0;
    case kAudioUnitResetSelect:
        return 2;
    case kAudioUnitGetParameterSelect:
        return 4;
    case kAudioUnitGetPropertyInfoSelect:
    case kAudioUnitGetPropertySelect:
    case kAudioUnitSetPropertySelect:
    case kAudioUnitSetParameterSelect:
    case kAudioUnitRenderSelect:
        return 5;
    default:
        return ComponentBase::ExpectedParamCount(selector);
    }
}

ComponentResult AUBase::ComponentEntryDispatch(ComponentParameters* params, AUBase* This)
{
    if (!This)
        return badComponentInstance;
    if (!params)
        return paramErr;
    const int expected = This->ExpectedParamCount(params->what);
    // A negative expected count skips the check; otherwise a call carrying fewer parameters than
    // the selector reads is refused before any are read.
    if (expected >= 0 && ComponentParamCount(params) < expected)
        return paramErr;

    switch (params->what)
    {
    case kAudioUnitInitializeSelect:
        return This->DoInitialize();
    case kAudioUnitUninitializeSelect:
        return This->DoCleanup();
    case kAudioUnitGetPropertyInfoSelect:
        return This->DispatchGetPropertyInfo(ComponentParam<AudioUnitPropertyID>(params, 0),
                                             ComponentParam<AudioUnitScope>(params, 1),
                                             ComponentParam<AudioUnitElement>(params, 2),
                                             ComponentParam<uint32_t*>(params, 3), ComponentParam<bool*>(params, 4));
    case kAudioUnitGetPropertySelect:
        return This->DispatchGetProperty(ComponentParam<AudioUnitPropertyID>(params, 0),
                                         ComponentParam<AudioUnitScope>(params, 1),
                                         ComponentParam<AudioUnitElement>(params, 2), ComponentParam<void*>(params, 3),
                                         ComponentParam<uint32_t*>(params, 4));
    case kAudioUnitSetPropertySelect:
        return This->DispatchSetProperty(ComponentParam<AudioUnitPropertyID>(params, 0),
                                         ComponentParam<AudioUnitScope>(params, 1),
                                         ComponentParam<AudioUnitElement>(params, 2),
                                         ComponentParam<const void*>(params, 3), ComponentParam<uint32_t>(params, 4));
    case kAudioUnitGetParameterSelect:
    {
        // The out pointer is checked here because GetParameter takes a reference.
        AudioUnitParameterValue* outValue = ComponentParam<AudioUnitParameterValue*>(params, 3);
        if (!outValue)
            return paramErr;
        return This->GetParameter(ComponentParam<AudioUnitParameterID>(params, 0), ComponentParam<AudioUnitScope>(params, 1),
                                  ComponentParam<AudioUnitElement>(params, 2), *outValue);
    }
    case kAudioUnitSetParameterSelect:
        return This->SetParameter(ComponentParam<AudioUnitParameterID>(params, 0), ComponentParam<AudioUnitScope>(params, 1),
                                  ComponentParam<AudioUnitElement>(params, 2),
                                  ComponentParam<AudioUnitParameterValue>(params, 3), ComponentParam<uint32_t>(params, 4));
    case kAudioUnitResetSelect:
        return This->Reset(ComponentParam<AudioUnitScope>(params, 0), ComponentParam<AudioUnitElement>(params, 1));
    case kAudioUnitRenderSelect:
    {
        // Parameter order for render: 0 flags, 1 time stamp, 2 bus number, 3 frame count, 4 buffer
        // list. The three pointers are checked because DoRender takes references.
        AudioUnitRenderActionFlags* flags = ComponentParam<AudioUnitRenderActionFlags*>(params, 0);
        const AudioTimeStamp* timeStamp = ComponentParam<const AudioTimeStamp*>(params, 1);
        AudioBufferList* ioData = ComponentParam<AudioBufferList*>(params, 4);
        if (!flags || !timeStamp || !ioData)
            return paramErr;
        return This->DoRender(*flags, *timeStamp, ComponentParam<uint32_t>(params, 2), ComponentParam<uint32_t>(params, 3),
                              *ioData);
    }
    default:
        // Selectors not handled here go to ComponentBase's dispatcher.
        return ComponentBase::ComponentEntryDispatch(params, This);
    }
}
