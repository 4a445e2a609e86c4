// Elements and scopes of an Audio Unit: parameter storage, stream formats, the buffers a unit
// renders into and the input connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Platform/AudioUnit/AudioUnitProperties.h"

// True when a list carries exactly `channels` mono buffers that each hold `frames` samples.
bool AUBufferListHolds(const AudioBufferList& list, uint32_t channels, uint32_t frames);

// Buffers of one element: one mono float buffer per channel, sized once, and the list that
// points at them.
class AUBufferList
{
public:
    // Frees what was there and makes channels x frames zeroed samples.
    void Allocate(uint32_t channels, uint32_t frames);
    void Deallocate();
    // Points the list at the own buffers and sets their byte size to `frames` samples.
    AudioBufferList& Prepare(uint32_t frames);
    AudioBufferList& GetList() { return *reinterpret_cast<AudioBufferList*>(m_List.get()); }
    uint32_t GetChannels() const { return m_dwChannels; }
    uint32_t GetFrames() const { return m_dwFrames; }
    float* Channel(uint32_t c) { return m_Samples.data() + static_cast<size_t>(c) * m_dwFrames; }

private:
    std::vector<float> m_Samples;
    std::unique_ptr<std::max_align_t[]> m_List;
    uint32_t m_dwChannels = 0;
    uint32_t m_dwFrames = 0;
};

// Parameter storage. Parameters are created by the unit (SetParameter) before any host call;
// afterwards only their values change, from any thread.
class AUElement
{
public:
    virtual ~AUElement() = default;

    // Creates the parameter when it does not exist.
    void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value);
    // False when there is no such parameter.
    bool GetParameter(AudioUnitParameterID id, AudioUnitParameterValue& value) const;
    // Changes an existing parameter only; false when there is no such parameter.
    bool SetExistingParameter(AudioUnitParameterID id, AudioUnitParameterValue value);
    uint32_t GetNumberOfParameters() const { return static_cast<uint32_t>(m_Parameters.size()); }
    // Writes the IDs in ascending order into out (room for GetNumberOfParameters()).
    void GetParameterList(AudioUnitParameterID* out) const;

    // Saved form: a big-endian count, then per parameter its ID and the bits of its value.
    std::vector<uint8_t> SaveState() const;
    // Sets each saved parameter that exists to what hold makes of its saved value; false (and
    // nothing set) when the data is malformed.
    bool RestoreState(const uint8_t* data, size_t size,
                      const std::function<AudioUnitParameterValue(AudioUnitParameterID, AudioUnitParameterValue)>& hold);

private:
    std::map<AudioUnitParameterID, std::atomic<AudioUnitParameterValue>> m_Parameters;
};

// An input or output bus: its stream format and its buffers.
class AUIOElement : public AUElement
{
public:
    AUIOElement();
    const AudioStreamBasicDescription& GetStreamFormat() const { return m_Format; }
    void SetStreamFormat(const AudioStreamBasicDescription& format) { m_Format = format; }
    uint32_t NumberChannels() const { return m_Format.mChannelsPerFrame; }
    AUBufferList& Buffers() { return m_Buffers; }

private:
    AudioStreamBasicDescription m_Format;
    AUBufferList m_Buffers;
};

class AUOutputElement : public AUIOElement
{
};

class AUInputElement : public AUIOElement
{
public:
    void SetRenderCallback(const AURenderCallbackStruct& callback) { m_Callback = callback; }
    bool IsConnected() const { return m_Callback.inputProc != nullptr; }
    // Asks the connected callback for `frames` frames into the element's buffers and checks what
    // came back. Silence and the callback's own flags arrive in ioFlags.
    OSStatus PullInput(AudioUnitRenderActionFlags& ioFlags, const AudioTimeStamp& timeStamp, AudioUnitElement bus,
                       uint32_t frames);
    // The list PullInput filled.
    AudioBufferList& GetBufferList() { return Buffers().GetList(); }

private:
    AURenderCallbackStruct m_Callback = {nullptr, nullptr};
};

// The elements of one scope, by index.
class AUScope
{
public:
    void Initialize(AudioUnitScope scope, uint32_t elements);
    AudioUnitScope GetScope() const { return m_Scope; }
    uint32_t GetNumberOfElements() const { return static_cast<uint32_t>(m_Elements.size()); }
    // Null when there is no such element.
    AUElement* GetElement(AudioUnitElement element) const;

private:
    AudioUnitScope m_Scope = kAudioUnitScope_Global;
    std::vector<std::unique_ptr<AUElement>> m_Elements;
};
