// What the Audio Unit tests share: a unit's effect, and rendering channels slice by slice through
// a unit or through an effect directly.
#pragma once

#include <vector>

#include "AudioUnits/AUHost/VTBaseUnit.h"
#include "support/stereo.h"
#include "tools/vthost/AuDriver.h"

namespace vttest
{

using vthost::CAuDriver;

using Channels = std::vector<std::vector<float>>;

// The unit an open driver talks to.
inline VTEffectUnit* UnitOf(CAuDriver& host)
{
    return static_cast<VTEffectUnit*>(static_cast<AUBase*>(host.Unit()->storage));
}

// What every unit of the wrapper reports alike: its version, no latency and a 0.5 s tail.
inline void ExpectVersionLatencyAndTail(CAuDriver& host)
{
    EXPECT_EQ(host.Version(), 0x00010003);
    double latency = -1.0, tail = -1.0;
    ASSERT_EQ(host.Get(kAudioUnitProperty_Latency, latency), noErr);
    ASSERT_EQ(host.Get(kAudioUnitProperty_TailTime, tail), noErr);
    EXPECT_EQ(latency, 0.0);
    EXPECT_EQ(tail, 0.5);
}

// One or two channels through the unit in slices of `slice` frames.
inline Channels RenderUnit(CAuDriver& host, const Channels& in, uint32_t slice)
{
    Channels out(in.size(), std::vector<float>(in[0].size()));
    for (size_t done = 0; done < in[0].size(); done += slice)
    {
        const float* pin[2] = {};
        float* pout[2] = {};
        for (size_t c = 0; c < in.size(); ++c)
            pin[c] = in[c].data() + done, pout[c] = out[c].data() + done;
        EXPECT_EQ(host.Render(pin, pout, static_cast<uint32_t>(in.size()), slice), noErr);
    }
    return out;
}

// The same through the effect's ProcessBlock.
inline Channels RenderDirect(IAudioEffect& effect, const Channels& in, uint32_t slice)
{
    Channels out(in.size(), std::vector<float>(in[0].size()));
    for (size_t done = 0; done < in[0].size(); done += slice)
    {
        float* pin[2] = {};
        float* pout[2] = {};
        for (size_t c = 0; c < in.size(); ++c)
            pin[c] = const_cast<float*>(in[c].data()) + done, pout[c] = out[c].data() + done;
        effect.ProcessBlock(pin, pout, slice, false);
    }
    return out;
}

}
