// The stereo reverberator behind CReverb: per channel eight damped feedback combs in parallel, then
// four all-pass sections in series, with a width control that crosses the two wet signals.
// Delay lengths are fixed sample counts; all storage lives inside the model.
#pragma once

#include <bit>
#include <cstdint>

#include "Common/audioeffect.h"

// Zero or subnormal: no exponent bit set.
inline bool VTIsSubnormalOrZero(float v) { return (std::bit_cast<uint32_t>(v) & 0x7F800000u) == 0; }
// Infinity or NaN: every exponent bit set.
inline bool VTIsNonFinite(float v) { return (std::bit_cast<uint32_t>(v) & 0x7F800000u) == 0x7F800000u; }
// Values that must not recirculate in a feedback path.
inline bool VTIsFlushable(float v) { return VTIsSubnormalOrZero(v) || VTIsNonFinite(v); }

class comb : public CSource
{
public:
    void setbuffer(float* buf, int size);
    void mute();
    void setdamp(float val);
    float getdamp() const { return damp1; }
    void setfeedback(float val) { feedback = val; }
    float getfeedback() const { return feedback; }

    float process(float input)
    {
        float output = buffer[bufidx];
        if (VTIsFlushable(output))
            output = 0.0f;
        filterstore = output * damp2 + filterstore * damp1;
        if (VTIsFlushable(filterstore) || filterstore > 1000.0f || filterstore < -1000.0f)
            filterstore = 0.0f;
        buffer[bufidx] = input + filterstore * feedback;
        if (++bufidx >= bufsize)
            bufidx = 0;
        return output;
    }

private:
    float feedback = 0.0f;
    float filterstore = 0.0f;
    float damp1 = 0.0f;
    float damp2 = 0.0f;
    float* buffer = nullptr;
    int bufsize = 0;
    int bufidx = 0;
};

// Not a true all-pass: its magnitude swings between 1 and 5/3. Kept as the model has always sounded.
class allpass : public CSource
{
public:
    void setbuffer(float* buf, int size);
    void mute();
    void setfeedback(float val) { feedback = val; }
    float getfeedback() const { return feedback; }

    float process(float input)
    {
        float bufout = buffer[bufidx];
        // Only subnormals and runaway values are dropped here; the combs keep NaN out.
        if (VTIsSubnormalOrZero(bufout) || bufout > 1000.0f || bufout < -1000.0f)
            bufout = 0.0f;
        float output = bufout - input;
        buffer[bufidx] = input + bufout * feedback;
        if (++bufidx >= bufsize)
            bufidx = 0;
        return output;
    }

private:
    float feedback = 0.0f;
    float* buffer = nullptr;
    int bufsize = 0;
    int bufidx = 0;
};

constexpr int numcombs = 8;
constexpr int numallpasses = 4;
constexpr int stereospread = 23;
// Left-channel lengths; the right channel adds stereospread.
constexpr int combtuning[numcombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int allpasstuning[numallpasses] = {556, 441, 341, 225};

constexpr int RevmodelStorageSize()
{
    int n = 0;
    for (int len : combtuning)
        n += 2 * len + stereospread;
    for (int len : allpasstuning)
        n += 2 * len + stereospread;
    return n;
}

class revmodel : public CSource
{
public:
    revmodel();
    // The filters point into this object's own storage.
    revmodel(const revmodel&) = delete;
    revmodel& operator=(const revmodel&) = delete;

    void mute();
    void processreplace(float* inputL, float* inputR, float* outputL, float* outputR, int32_t numsamples, int skip);
    void processmix(float* inputL, float* inputR, float* outputL, float* outputR, int32_t numsamples, int skip);
    void update();

    void setroomsize(float value);
    float getroomsize() const;
    void setdamp(float value);
    float getdamp() const;
    void setwet(float value);
    float getwet() const { return wet; }
    void setdry(float value);
    float getdry() const { return dry; }
    void setwidth(float value);
    float getwidth() const { return width; }
    void setmode(float value);
    float getmode() const;

    // Read-only views for checking the tuning.
    const comb& combL(int i) const { return combsL[i]; }
    const comb& combR(int i) const { return combsR[i]; }
    float getgain() const { return gain; }
    float getwet1() const { return wet1; }
    float getwet2() const { return wet2; }

private:
    template <bool bMix>
    void process(float* inputL, float* inputR, float* outputL, float* outputR, int32_t numsamples, int skip);

    float gain;
    float roomsize, roomsize1;
    float damp, damp1;
    float wet, wet1, wet2;
    float dry;
    float width;
    float mode;

    comb combsL[numcombs];
    comb combsR[numcombs];
    allpass allpassesL[numallpasses];
    allpass allpassesR[numallpasses];

    // comb 1 L, comb 1 R, ..., comb 8 R, then all-pass 1 L, all-pass 1 R, ..., all-pass 4 R.
    float storage[RevmodelStorageSize()];
};
