// What every building block answers a block whose channel arrays are missing: a missing array is
// two absent channels, so the block is processed (true) and no output is touched.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Common/biquad.h"
#include "Common/chorus.h"
#include "Common/clip.h"
#include "Common/compander.h"
#include "Common/delay.h"
#include "Common/echo.h"
#include "Common/gain.h"
#include "Common/multifilter.h"
#include "Common/noisegate.h"
#include "Common/noisereduction.h"
#include "Common/reverb.h"
#include "Common/steroidfilter.h"
#include "Common/toneremove.h"

namespace
{

// One row of the table: the name shown by SCOPED_TRACE on a failure, a factory whose object the
// caller owns, and whether the outputs are checked afterwards.
struct SBlock
{
    const char* pszName;
    std::function<CFilter*()> make;
    bool bReadsInput;  // a generator writes its outputs without inputs
};

// The lambda captures nothing, so each call of make builds a fresh, default-constructed T. Every
// row leaves bReadsInput at true except noise.
template <class T>
SBlock Block(const char* pszName, bool bReadsInput = true)
{
    return {pszName, [] { return new T; }, bReadsInput};
}

TEST(BlockContract, MissingChannelArraysAreAbsentChannels)
{
    const SBlock blocks[] = {
        Block<CBiQuadFilter>("biquad"),     Block<CToneRemove>("tone remover"), Block<CMultiFilter>("multi filter"),
        Block<CGain>("gain"),               Block<CChorus>("chorus"),           Block<CCompander>("compander"),
        Block<CDelayFilter>("delay"),       Block<CEcho>("echo"),               Block<CDJEcho>("DJ echo"),
        Block<CReverb>("reverb"),           Block<CMonoFilter>("mono"),         Block<CNoiseReduction>("noise reduction"),
        Block<CNoiseGate>("noise gate"),    Block<CClip>("clip"),               Block<CFade>("fade"),
        Block<CNoise>("noise", false),      Block<CRectify>("rectifier"),       Block<CRingMod>("ring modulator"),
        Block<CSteroidFilter>("steroid filter"),
    };
    constexpr uint32_t n = 64;
    for (const SBlock& b : blocks)
    {
        SCOPED_TRACE(b.pszName);
        // The unique_ptr owns what make returns, so each block is deleted at the end of its own
        // round.
        std::unique_ptr<CFilter> f(b.make());
        f->StartProcess();
        // The outputs are filled with 7.0 so any write to them shows as a change. The 0.5 input is
        // only handed over in the call where the outputs are missing.
        std::vector<float> in(n, 0.5f), left(n, 7.0f), right(n, 7.0f);
        float* apIn[2] = {in.data(), in.data()};
        float* apOut[2] = {left.data(), right.data()};
        for (bool bAccumulate : {false, true})
        {
            // Three calls per flag: both arrays missing, then only the outputs missing, then only
            // the inputs missing. Each call must return true.
            EXPECT_TRUE(f->ProcessBlock(nullptr, nullptr, n, bAccumulate));
            EXPECT_TRUE(f->ProcessBlock(apIn, nullptr, n, bAccumulate));
            EXPECT_TRUE(f->ProcessBlock(nullptr, apOut, n, bAccumulate));
            // With no input channels, a block that reads input must leave both outputs at 7.0, in
            // both overwrite and accumulate mode. Noise skips this check.
            if (b.bReadsInput)
            {
                EXPECT_EQ(left, std::vector<float>(n, 7.0f));
                EXPECT_EQ(right, std::vector<float>(n, 7.0f));
            }
        }
        f->StopProcess();
    }
}

}
