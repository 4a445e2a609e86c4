// What every effect owes a host while it processes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "Common/filterwrap.h"
#include "Effects/catalogue.h"
#include "support/alloc_counter.h"
#include "support/stereo.h"

namespace
{

// One warm-up block runs first; the eight rounds after it cover accumulating and separate
// 512-frame blocks as well as 256-frame blocks run in place, and each of these paths must allocate
// nothing.
TEST(Processing, AllocatesNothingAfterTheFirstBlock)
{
    for (int32_t i = 0; i < kVTEffectCount; ++i)
    {
        std::unique_ptr<CFilterWrap> fx(VTCreateEffect(i));
        fx->SetPreset(0);
        fx->SetSampleRate(48000);
        std::vector<float> inL = vttest::Noise(512, 1), inR = vttest::Noise(512, 2), l(512), r(512);
        float* apIn[2] = {inL.data(), inR.data()};
        float* apOut[2] = {l.data(), r.data()};
        fx->ProcessBlock(apIn, apOut, 512, false);
        // The scope opens only after the first block, so allocations made on first use are not
        // counted.
        vttest::CAllocationScope scope;
        for (int k = 0; k < 8; ++k)
        {
            fx->ProcessBlock(apIn, apOut, 512, k % 2 == 1);
            // The outputs serve as the inputs, so this call exercises the in-place path.
            fx->ProcessBlock(apOut, apOut, 256, false);  // in place
        }
        EXPECT_EQ(scope.Count(), 0u) << g_VTEffects[i].pszDisplayName;
    }
}

TEST(Processing, HostsChangingParametersWhileProcessingMeetNoHalfBlock)
{
    // A host thread sweeps every control and the presets while the audio thread runs; the
    // sanitizers watch for races and the output stays finite.
    for (int32_t i = 0; i < kVTEffectCount; ++i)
    {
        std::unique_ptr<CFilterWrap> fx(VTCreateEffect(i));
        fx->SetPreset(0);
        std::atomic<bool> bDone{false};
        // The host lambda captures fx by reference; every 50th step it moves to the next preset,
        // and on the other steps it sets control k modulo the count to a value from 0 to 1 in
        // steps of 0.1.
        std::thread host([&] {
            // bDone is atomic, so this loop sees the audio thread's stop without a data race of
            // its own.
            for (int k = 0; !bDone; ++k)
            {
                if (k % 50 == 0)
                    fx->SetPreset((k / 50) % fx->GetPresetCount());
                else
                    fx->SetParameter(k % fx->GetParameterCount(), static_cast<float>(k % 11) / 10.0f);
            }
        });
        std::vector<float> inL = vttest::Noise(256, 3), inR = vttest::Noise(256, 4), l(256), r(256);
        for (int block = 0; block < 100; ++block)
        {
            float* apIn[2] = {inL.data(), inR.data()};
            float* apOut[2] = {l.data(), r.data()};
            fx->ProcessBlock(apIn, apOut, 256, false);
            for (uint32_t s = 0; s < 256; ++s)
                ASSERT_TRUE(std::isfinite(l[s]) && std::isfinite(r[s])) << g_VTEffects[i].pszDisplayName;
        }
        // The host is stopped and joined before fx goes out of scope, because the lambda still
        // refers to it.
        bDone = true;
        host.join();
    }
}

}
