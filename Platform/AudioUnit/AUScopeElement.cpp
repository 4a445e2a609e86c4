/*
 * Holds the per-element storage of a unit. AUBufferList owns zeroed float samples plus a
 * max_align_t block laid out as an AudioBufferList; Prepare points that list's buffers at the
 * samples, so Allocate must run before Prepare. AUElement keeps parameters in a map of atomic
 * values. It saves them as a big-endian byte record and restores from one. AUInputElement fills
 * its buffers by calling the host's input callback and then checks the result. AUScope builds the
 * element type that its scope calls for.
 */
#include "Platform/AudioUnit/AUScopeElement.h"

#include <algorithm>
#include <cstring>

// Example: 2 channels of 512 frames need exactly 2 buffers, each mono, non-null and at least 2048
// bytes long; the size is computed in 64 bits so a large frame count cannot wrap.
bool AUBufferListHolds(const AudioBufferList& list, uint32_t channels, uint32_t frames)
{
    if (list.mNumberBuffers != channels)
        return false;
    const uint64_t ullBytes = static_cast<uint64_t>(frames) * sizeof(float);
    for (uint32_t c = 0; c < channels; ++c)
    {
        const AudioBuffer& b = list.mBuffers[c];
        if (b.mNumberChannels != 1 || !b.mData || b.mDataByteSize < ullBytes)
            return false;
    }
    return true;
}

// ---- AUBufferList ---------------------------------------------------------------------------------

void AUBufferList::Allocate(uint32_t channels, uint32_t frames)
{
    Deallocate();
    // Rounds the list's byte size up to whole max_align_t words so the list is aligned for any
    // type; the trailing () zero-fills the block.
    const size_t words = (AudioBufferListSize(channels) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    m_List.reset(new std::max_align_t[words]());
    // All channels share this one zeroed vector; its length is channels × frames, computed in
    // size_t.
    m_Samples.assign(static_cast<size_t>(channels) * frames, 0.0f);
    m_dwChannels = channels;
    m_dwFrames = frames;
    // The list is ready for a full slice as soon as allocation ends.
    Prepare(frames);
}

void AUBufferList::Deallocate()
{
    m_Samples.clear();
    // Also asks the vector to give back its memory, not just to drop its contents.
    m_Samples.shrink_to_fit();
    m_List.reset();
    m_dwChannels = m_dwFrames = 0;
}

AudioBufferList& AUBufferList::Prepare(uint32_t frames)
{
    AudioBufferList& list = GetList();
    list.mNumberBuffers = m_dwChannels;
    for (uint32_t c = 0; c < m_dwChannels; ++c)
        list.mBuffers[c] = AudioBuffer{1, static_cast<uint32_t>(std::min(frames, m_dwFrames) * sizeof(float)), Channel(c)};
    return list;
}

// ---- AUElement ------------------------------------------------------------------------------------

void AUElement::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value)
{
    // try_emplace only inserts when the id is absent; an existing atomic cannot be replaced, so
    // its value is stored instead.
    auto [it, bCreated] = m_Parameters.try_emplace(id, value);
    if (!bCreated)
        it->second.store(value, std::memory_order_relaxed);
}

bool AUElement::GetParameter(AudioUnitParameterID id, AudioUnitParameterValue& value) const
{
    auto it = m_Parameters.find(id);
    if (it == m_Parameters.end())
        return false;
    value = it->second.load(std::memory_order_relaxed);
    return true;
}

// Unlike SetParameter this never adds an id, so a restore cannot create parameters the unit did
// not declare.
bool AUElement::SetExistingParameter(AudioUnitParameterID id, AudioUnitParameterValue value)
{
    auto it = m_Parameters.find(id);
    if (it == m_Parameters.end())
        return false;
    it->second.store(value, std::memory_order_relaxed);
    return true;
}

void AUElement::GetParameterList(AudioUnitParameterID* out) const
{
    // out must have room for one id per stored parameter; the ids are written in the map's
    // iteration order.
    for (const auto& [id, value] : m_Parameters)
        *out++ = id;
}

namespace
{
void PutBigEndian(std::vector<uint8_t>& out, uint32_t v)
{
    // Most significant byte first: 0x01020304 is written as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

uint32_t GetBigEndian(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 8) |
           static_cast<uint32_t>(p[3]);
}
}

std::vector<uint8_t> AUElement::SaveState() const
{
    std::vector<uint8_t> out;
    // Layout: a 4-byte count, then an 8-byte record per parameter (id, then the float's bits); 3
    // parameters give 28 bytes.
    out.reserve(4 + 8 * m_Parameters.size());
    PutBigEndian(out, static_cast<uint32_t>(m_Parameters.size()));
    for (const auto& [id, value] : m_Parameters)
    {
        const float v = value.load(std::memory_order_relaxed);
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        PutBigEndian(out, id);
        PutBigEndian(out, bits);
    }
    return out;
}

bool AUElement::RestoreState(const uint8_t* data, size_t size,
                             const std::function<AudioUnitParameterValue(AudioUnitParameterID, AudioUnitParameterValue)>& hold)
{
    if (!data || size < 4)
        return false;
    const uint32_t count = GetBigEndian(data);
    // The first test bounds count before it is multiplied, and the second demands an exact length:
    // 20 bytes pass only with a count of 2.
    if (count > (size - 4) / 8 || size != 4 + static_cast<size_t>(count) * 8)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* p = data + 4 + static_cast<size_t>(i) * 8;
        const uint32_t bits = GetBigEndian(p + 4);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        const AudioUnitParameterID id = GetBigEndian(p);
        // Saved ids the element does not have are skipped, and the result is still true; each kept
        // value goes through hold first.
        if (m_Parameters.count(id))
            SetExistingParameter(id, hold(id, v));
    }
    return true;
}

// ---- AUIOElement, AUInputElement --------------------------------------------------------------------

AUIOElement::AUIOElement() : m_Format(AUCanonicalFormat(44100.0, 2)) {}

OSStatus AUInputElement::PullInput(AudioUnitRenderActionFlags& ioFlags, const AudioTimeStamp& timeStamp,
                                   AudioUnitElement bus, uint32_t frames)
{
    if (!IsConnected())
        return kAudioUnitErr_NoConnection;
    AudioBufferList& list = Buffers().Prepare(frames);
    // The callback gets buffers that point at the element's own samples and may point them
    // elsewhere.
    OSStatus result = m_Callback.inputProc(m_Callback.inputProcRefCon, &ioFlags, &timeStamp, bus, frames, &list);
    if (result != noErr)
        return result;
    // The callback may have pointed buffers elsewhere; they must still hold the whole slice.
    if (!AUBufferListHolds(list, NumberChannels(), frames))
        return paramErr;
    return noErr;
}

// ---- AUScope --------------------------------------------------------------------------------------

void AUScope::Initialize(AudioUnitScope scope, uint32_t elements)
{
    m_Scope = scope;
    m_Elements.clear();
    // The scope picks the element type, so the input scope holds AUInputElement objects and the
    // output scope holds AUOutputElement objects.
    for (uint32_t i = 0; i < elements; ++i)
    {
        if (scope == kAudioUnitScope_Input)
            m_Elements.push_back(std::make_unique<AUInputElement>());
        else if (scope == kAudioUnitScope_Output)
            m_Elements.push_back(std::make_unique<AUOutputElement>());
        else
            m_Elements.push_back(std::make_unique<AUElement>());
    }
}

AUElement* AUScope::GetElement(AudioUnitElement element) const
{
    // An element past the end gives nullptr, which callers must check.
    return element < m_Elements.size() ? m_Elements[element].get() : nullptr;
}
