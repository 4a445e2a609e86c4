/*
 * Implements the reverberator. The constructor carves the single storage array into the delay
 * lines. Each setter stores its scaled value and, except for dry, calls update, which derives the
 * comb feedback, comb damping, input gain and the two crossed wet gains. process runs each sample
 * through each channel's comb bank and all-pass chain, then mixes wet and dry. Freeze mode sets
 * the feedback to 1 and the damping and input gain to 0, and makes mute return early, so the comb
 * contents keep circulating.
 */
#include "Common/revmodel.h"

#include <algorithm>

namespace
{
// Gain on the sum of both inputs in normal mode; freeze uses muted instead.
const float fixedgain = 0.015f;
const float muted = 0.0f;
const float scalewet = 1.0f;
const float scaledry = 1.0f;
// Damping 0..1 becomes 0..0.4, so 0.5 gives 0.2.
const float scaledamp = 0.4f;
// Room size 0..1 becomes comb feedback 0.7..0.98, so 0.5 gives 0.84.
const float scaleroom = 0.28f;
const float offsetroom = 0.7f;
const float freezemode = 0.5f;
const float initialroom = 0.5f;
const float initialdamp = 0.5f;
const float initialwet = 0.5f;
const float initialdry = 0.6f;
const float initialwidth = 1.0f;
const float initialmode = 0.0f;
const float allpassfeedback = 0.5f;
}

// ---- comb, allpass --------------------------------------------------------------------------------

void comb::setbuffer(float* buf, int size)
{
    buffer = buf;
    bufsize = size;
}

void comb::mute() { std::fill(buffer, buffer + bufsize, 0.0f); }

void comb::setdamp(float val)
{
    // This is a one-pole low-pass whose cutoff falls as val rises: damp1 weights the previous
    // state and damp2 the new delay output. With 0.2 the state becomes 0.8 times the output plus
    // 0.2 times itself.
    damp1 = val;
    damp2 = 1.0f - val;
}

void allpass::setbuffer(float* buf, int size)
{
    buffer = buf;
    bufsize = size;
}

void allpass::mute() { std::fill(buffer, buffer + bufsize, 0.0f); }

// ---- revmodel ----------------------------------------------------------------------------------

revmodel::revmodel()
    : gain(fixedgain),
      roomsize(0.0f),
      roomsize1(0.0f),
      damp(0.0f),
      damp1(0.0f),
      wet(0.0f),
      wet1(0.0f),
      wet2(0.0f),
      dry(0.0f),
      width(0.0f),
      mode(initialmode)
{
    // The slices lie back to back. Comb 1 L takes 1116 floats and comb 1 R the next 1139, and so
    // on, ending exactly at the size RevmodelStorageSize computes from the same tables.
    float* p = storage;
    for (int i = 0; i < numcombs; ++i)
    {
        combsL[i].setbuffer(p, combtuning[i]);
        p += combtuning[i];
        combsR[i].setbuffer(p, combtuning[i] + stereospread);
        p += combtuning[i] + stereospread;
    }
    for (int i = 0; i < numallpasses; ++i)
    {
        allpassesL[i].setbuffer(p, allpasstuning[i]);
        p += allpasstuning[i];
        allpassesR[i].setbuffer(p, allpasstuning[i] + stereospread);
        p += allpasstuning[i] + stereospread;
        // All-pass feedback is set only here; update leaves it alone.
        allpassesL[i].setfeedback(allpassfeedback);
        allpassesR[i].setfeedback(allpassfeedback);
    }

    setwet(initialwet);
    setroomsize(initialroom);
    setdry(initialdry);
    setdamp(initialdamp);
    setwidth(initialwidth);
    setmode(initialmode);

    // In normal mode this clears all storage.
    mute();
}

void revmodel::mute()
{
    // In freeze mode nothing is cleared, so the held sound survives.
    if (getmode() >= freezemode)
        return;
    for (int i = 0; i < numcombs; ++i)
    {
        combsL[i].mute();
        combsR[i].mute();
    }
    for (int i = 0; i < numallpasses; ++i)
    {
        allpassesL[i].mute();
        allpassesR[i].mute();
    }
}

void revmodel::update()
{
    // Width 1 with wet 0.5 gives wet1 0.5 and wet2 0, so there is no crossfeed. Width 0 gives 0.25
    // for each, so both outputs get the same wet mix.
    wet1 = (width * 0.5f + 0.5f) * wet;
    wet2 = (1.0f - width) * 0.5f * wet;

    if (mode >= freezemode)
    {
        roomsize1 = 1.0f;
        damp1 = 0.0f;
        gain = muted;
    }
    else
    {
        roomsize1 = roomsize;
        damp1 = damp;
        gain = fixedgain;
    }

    for (int i = 0; i < numcombs; ++i)
    {
        combsL[i].setfeedback(roomsize1);
        combsR[i].setfeedback(roomsize1);
    }
    for (int i = 0; i < numcombs; ++i)
    {
        combsL[i].setdamp(damp1);
        combsR[i].setdamp(damp1);
    }
}

void revmodel::setroomsize(float value)
{
    roomsize = value * scaleroom + offsetroom;
    update();
}

float revmodel::getroomsize() const { return (roomsize - offsetroom) / scaleroom; }

void revmodel::setdamp(float value)
{
    damp = value * scaledamp;
    update();
}

float revmodel::getdamp() const { return damp / scaledamp; }

void revmodel::setwet(float value)
{
    wet = value * scalewet;
    update();
}

// No update(): the loops read dry directly.
void revmodel::setdry(float value) { dry = value * scaledry; }

void revmodel::setwidth(float value)
{
    width = value;
    update();
}

void revmodel::setmode(float value)
{
    mode = value;
    update();
}

// Collapses the stored mode to 0 or 1 at the freeze threshold.
float revmodel::getmode() const { return mode >= freezemode ? 1.0f : 0.0f; }

void revmodel::processreplace(float* inputL, float* inputR, float* outputL, float* outputR, int32_t numsamples,
                              int skip)
{
    process<false>(inputL, inputR, outputL, outputR, numsamples, skip);
}

void revmodel::processmix(float* inputL, float* inputR, float* outputL, float* outputR, int32_t numsamples, int skip)
{
    process<true>(inputL, inputR, outputL, outputR, numsamples, skip);
}

template <bool bMix>
void revmodel::process(float* inputL, float* inputR, float* outputL, float* outputR, int32_t numsamples, int skip)
{
    // A missing right input reads the left one; a missing right output lands on the left one.
    if (!inputR)
        inputR = inputL;
    if (!outputR)
        outputR = outputL;
    for (int32_t n = 0; n < numsamples; ++n)
    {
        // One mono sum feeds every comb of both channels. The channels differ only because the
        // right lines are 23 samples longer.
        float input = (*inputL + *inputR) * gain;
        if (bMix && VTIsNonFinite(input))
            input = 0.0f;

        float outL = 0.0f;
        float outR = 0.0f;
        // The eight combs run in parallel and their outputs add. The four all-passes then run in
        // series on that sum.
        for (int i = 0; i < numcombs; ++i)
        {
            outL += combsL[i].process(input);
            outR += combsR[i].process(input);
        }
        for (int i = 0; i < numallpasses; ++i)
        {
            outL = allpassesL[i].process(outL);
            outR = allpassesR[i].process(outR);
        }

        // Both results before either write, so any aliasing of inputs and outputs is safe.
        const float resultL = outL * wet1 + outR * wet2 + *inputL * dry;
        const float resultR = outR * wet1 + outL * wet2 + *inputR * dry;
        if (bMix)
        {
            *outputL += resultL;
            *outputR += resultR;
        }
        else
        {
            *outputL = resultL;
            *outputR = resultR;
        }

        // skip is the stride between one channel's samples in every buffer.
        inputL += skip;
        inputR += skip;
        outputL += skip;
        outputR += skip;
    }
}
