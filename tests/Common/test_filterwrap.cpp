/*
 * Tests CFilterWrap, which holds cloned child filters as nodes in chains keyed by channel number,
 * maps its own controls onto the children's parameters, and formats control displays. CTestWrap
 * adds setters and a control-wiring helper, so each test can build a graph by installing
 * CScaleFilter copies, add controls, then call ProcessBlock, SetParameter, presets, Copy or
 * sample-rate changes. The tests then check the output buffers, or the children's counters and
 * factors. Gains are chosen so that the expected output is the input times a sum of per-chain
 * products. The DeferredDesign tests compare activation counts against a baseline taken after one
 * flushing block.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Common/filterwrap.h"
#include "Common/test_filters.h"
#include "support/alloc_counter.h"
#include "support/stereo.h"

namespace
{

using vttest::CNoCloneFilter;
using vttest::CScaleFilter;
using vttest::CUnitDelayFilter;

// Gives tests direct control of the name, unique ID and control wiring, which a definition would
// otherwise supply.
class CTestWrap : public CFilterWrap
{
public:
    void SetName(const char* psz) { VTCopyText(m_szName, psz, kVTMaxEffectNameChars); }
    void SetID(int32_t l) { m_lUniqueID = l; }
    // dynamic_cast yields null for a node that is not a CScaleFilter, and callers dereference the
    // result, so use it only on scale nodes. Going through GetFilterNode matters:
    // WhatReachesAChildSeesItDesigned expects a node handed out this way to be designed already.
    CScaleFilter* Scale(int32_t i) { return dynamic_cast<CScaleFilter*>(GetFilterNode(i)->m_pFilter); }
    // One control driving map lMap over [fMin, fMax], shown in lDisplay.
    int32_t AddControl(const char* pszName, const char* pszLabel, int32_t lMap, float fMin, float fMax,
                       int32_t lDisplay = 0)
    {
        // Only the range is replaced. The map's filter and parameter indices stay as InstallFilter
        // set them: node index and parameter 0, per InstallBuildsMapsInOrder.
        CParamMap* pMap = GetParamMap(lMap);
        pMap->m_fMin = fMin;
        pMap->m_fMax = fMax;
        // Both links are set by hand: the map's m_lControl back to the control, and the control's
        // map list forward to the map. A control moves only the maps listed in its first
        // m_lMapCount entries.
        int32_t c = AllocateParameter();
        pMap->m_lControl = c;
        SetControlName(c, pszName, pszLabel);
        CControlParam* pControl = GetControlParam(c);
        pControl->m_lMapCount = 1;
        pControl->m_lMaps[0] = lMap;
        // Zero or a positive lDisplay picks an entry of the control's map list whose child formats
        // the text. Negative values select the wrapper's own formats, checked in
        // ModesGiveTheirTexts.
        pControl->m_lDisplay = lDisplay;
        return c;
    }
};

// Scale filters with the given factors (parameter = factor / 4) on the given channels.
void Install(CTestWrap& w, std::initializer_list<std::pair<float, int32_t>> nodes)
{
    // Each filter is a stack temporary. This works because InstallFilter stores a clone, which
    // InstallBuildsMapsInOrder confirms by comparing the node's pointer with the original.
    for (auto [fFactor, lChannel] : nodes)
    {
        // CScaleFilter multiplies by 4 x its parameter, so factor 2 installs as parameter 0.5 and
        // comes back as m_fFactor 2.
        CScaleFilter f(fFactor / 4.0f);
        ASSERT_NE(w.InstallFilter(&f, false, lChannel), nullptr);
    }
}

using vttest::Stereo;

// Two ramps, scaled by fBase.
Stereo Ramps(uint32_t n, float fBase = 1.0f)
{
    return Stereo::Made(n, [fBase](int c, uint32_t i) {
        // Channel 0 climbs from 0.5 in steps of 0.01, channel 1 from -0.25 in steps of 0.02, both
        // times fBase. With fBase 9 at i = 10, channel 0 is 9 x 0.6 = 5.4. Giving outputs a
        // different base makes any sample left unwritten show up.
        return c == 0 ? fBase * (0.5f + 0.01f * i) : fBase * (-0.25f + 0.02f * i);
    });
}

// The expected gain is the product of each chain's factors, summed over chains. For "chains 0 and
// 5", chain 5 gives 2 x 0.5 = 1 and chain 0 gives 3 x 2 = 6, for 7 in all, though the nodes were
// installed interleaved.
TEST(Graph, ChainsMultiplyAndChainsSum)
{
    struct Case
    {
        const char* pszName;
        std::vector<std::pair<float, int32_t>> nodes;
        float fGain;
    } cases[] = {
        {"one node", {{2.0f, 0}}, 2.0f},
        {"chain of three", {{2.0f, 0}, {0.5f, 0}, {3.0f, 0}}, 3.0f},
        {"two pass-through chains", {{1.0f, 0}, {1.0f, 1}}, 2.0f},
        {"chains 0 and 5, interleaved nodes", {{2.0f, 5}, {3.0f, 0}, {0.5f, 5}, {2.0f, 0}}, 7.0f},
        {"inactive node is skipped", {{2.0f, 0}, {100.0f, 0}}, 2.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CTestWrap w;
        for (auto [fFactor, lChannel] : c.nodes)
        {
            CScaleFilter f(fFactor / 4.0f);
            w.InstallFilter(&f, false, lChannel);
        }
        // Moving node 1, the x100 one, to a negative channel takes it out of processing while it
        // stays installed, so only the x2 node acts.
        if (std::string(c.pszName) == "inactive node is skipped")
            w.SetFilterChannel(1, -1);
        Stereo in = Ramps(64);
        // Outputs start at 9 x the ramp, so a non-accumulating block must overwrite every sample
        // to match.
        Stereo out = Ramps(64, 9.0f);
        ASSERT_TRUE(w.ProcessBlock(in.At(), out.At(), 64, false));
        for (uint32_t i = 0; i < 64; ++i)
        {
            EXPECT_FLOAT_EQ(out.ch[0][i], in.ch[0][i] * c.fGain);
            EXPECT_FLOAT_EQ(out.ch[1][i], in.ch[1][i] * c.fGain);
        }
    }
}

TEST(Graph, ChainRunsItsNodesInNodeOrder)
{
    // delay then x2 on chain 0: y[n] = 2 x[n-1].
    CTestWrap w;
    CUnitDelayFilter d;
    CScaleFilter s(0.5f);
    w.InstallFilter(&d, false, 0);
    w.InstallFilter(&s, false, 0);
    Stereo in = Ramps(16);
    Stereo out = Ramps(16);
    w.ProcessBlock(in.At(), out.At(), 16, false);
    // The delay's stored sample starts at 0, so the first output is 0 whatever the input.
    EXPECT_EQ(out.ch[0][0], 0.0f);
    for (uint32_t i = 1; i < 16; ++i)
        EXPECT_FLOAT_EQ(out.ch[0][i], 2.0f * in.ch[0][i - 1]);
}

TEST(Graph, AccumulateAddsToTheCallersContent)
{
    CTestWrap w;
    // Chain 0 gives x2 and chain 1 gives x1, so the block adds 3 x input to the caller's prior
    // output, saved in before.
    Install(w, {{2.0f, 0}, {1.0f, 1}});
    Stereo in = Ramps(32);
    Stereo out = Ramps(32, 3.0f);
    Stereo before = out;
    w.ProcessBlock(in.At(), out.At(), 32, true);
    for (uint32_t i = 0; i < 32; ++i)
    {
        EXPECT_FLOAT_EQ(out.ch[0][i], before.ch[0][i] + 3.0f * in.ch[0][i]);
        EXPECT_FLOAT_EQ(out.ch[1][i], before.ch[1][i] + 3.0f * in.ch[1][i]);
    }
}

// Covers all four combinations: an empty graph, or one node parked on channel -3, each with and
// without accumulate. Either way the input must reach the output unchanged, added to the old
// content when accumulating.
TEST(Graph, WithoutActiveNodesTheInputPasses)
{
    for (bool bWithInactiveNode : {false, true})
        for (bool bAccumulate : {false, true})
        {
            SCOPED_TRACE(std::to_string(bWithInactiveNode) + std::to_string(bAccumulate));
            CTestWrap w;
            if (bWithInactiveNode)
            {
                Install(w, {{5.0f, 0}});
                w.SetFilterChannel(0, -3);
            }
            Stereo in = Ramps(8);
            Stereo out = Ramps(8, 2.0f);
            Stereo before = out;
            w.ProcessBlock(in.At(), out.At(), 8, bAccumulate);
            for (uint32_t i = 0; i < 8; ++i)
            {
                EXPECT_FLOAT_EQ(out.ch[0][i], in.ch[0][i] + (bAccumulate ? before.ch[0][i] : 0.0f));
                EXPECT_FLOAT_EQ(out.ch[1][i], in.ch[1][i] + (bAccumulate ? before.ch[1][i] : 0.0f));
            }
        }
}

TEST(Graph, InPlaceMatchesSeparateBuffers)
{
    // kSameArray passes one pointer array as both input and output. kSameBuffers uses two arrays
    // aiming at the same buffers. kCrossed writes each channel into the other's input buffer.
    // kLeftOnlyShared aliases only channel 0.
    enum Layout
    {
        kSameArray,
        kSameBuffers,
        kCrossed,
        kLeftOnlyShared
    };
    // Indexed by the enum values, so both lists must keep the same order.
    const char* apszLayouts[] = {"same array", "same buffers", "crossed channels", "left shared"};
    for (bool bAccumulate : {false, true})
        for (Layout layout : {kSameArray, kSameBuffers, kCrossed, kLeftOnlyShared})
        {
            SCOPED_TRACE(std::string(apszLayouts[layout]) + (bAccumulate ? ", accumulate" : ""));
            auto make = [] {
                auto p = std::make_unique<CTestWrap>();
                // Chain 0 is 2 x 0.5 = 1, chain 1 is 3 and chain 2 is 1, giving a gain of 5. Two
                // nodes on chain 0 force a pass through intermediate storage while the outputs
                // alias the inputs.
                Install(*p, {{2.0f, 0}, {0.5f, 0}, {3.0f, 1}, {1.0f, 2}});
                return p;
            };
            const uint32_t n = 48;
            Stereo in = Ramps(n);
            Stereo other = Ramps(n, -1.5f);

            Stereo buf = in;
            float* apIn[2] = {buf.ch[0].data(), buf.ch[1].data()};
            float* apOut[2] = {buf.ch[0].data(), buf.ch[1].data()};
            float** ppOut = apOut;
            if (layout == kSameArray)
                ppOut = apIn;
            if (layout == kCrossed)
                std::swap(apOut[0], apOut[1]);
            if (layout == kLeftOnlyShared)
                apOut[1] = other.ch[1].data();

            // The reference gets separate inputs and outputs that start as the shared ones do.
            Stereo inCopy = in;
            // The reference outputs copy what ppOut points to before either run overwrites the
            // shared buffers. In kCrossed, ref0 therefore starts from channel 1's input. This way
            // accumulation begins from the same content in both runs.
            std::vector<float> ref0(ppOut[0], ppOut[0] + n), ref1(ppOut[1], ppOut[1] + n);
            float* apRefIn[2] = {inCopy.ch[0].data(), inCopy.ch[1].data()};
            float* apRefOut[2] = {ref0.data(), ref1.data()};
            // Each run uses a fresh wrapper from make, so no state from one run reaches the other.
            // The exact EXPECT_EQ below requires both paths to compute in the same order.
            make()->ProcessBlock(apRefIn, apRefOut, n, bAccumulate);

            make()->ProcessBlock(apIn, ppOut, n, bAccumulate);
            EXPECT_EQ(std::vector<float>(ppOut[0], ppOut[0] + n), ref0);
            EXPECT_EQ(std::vector<float>(ppOut[1], ppOut[1] + n), ref1);
        }
}

TEST(Graph, NullChannelsAreNeitherReadNorWritten)
{
    CTestWrap w;
    // One chain of 2 x 3, so each produced channel is 6 x its input.
    Install(w, {{2.0f, 0}, {3.0f, 0}});
    const uint32_t n = 16;
    Stereo in = Ramps(n);
    Stereo out = Ramps(n, 4.0f);
    Stereo before = out;

    // A null first output still leaves the second one produced and cleared.
    float* apIn[2] = {in.ch[0].data(), in.ch[1].data()};
    float* apOut[2] = {nullptr, out.ch[1].data()};
    w.ProcessBlock(apIn, apOut, n, false);
    for (uint32_t i = 0; i < n; ++i)
        EXPECT_FLOAT_EQ(out.ch[1][i], 6.0f * in.ch[1][i]);

    // A null second input: its output is cleared and nothing is produced into it, not even stale
    // scratch content from the block before.
    float* apInL[2] = {in.ch[0].data(), nullptr};
    float* apOut2[2] = {out.ch[0].data(), out.ch[1].data()};
    // The first call already used the right channel, so stale scratch content from that block
    // would show here if the wrapper reused it for the now-null input.
    w.ProcessBlock(apInL, apOut2, n, false);
    for (uint32_t i = 0; i < n; ++i)
    {
        EXPECT_FLOAT_EQ(out.ch[0][i], 6.0f * in.ch[0][i]);
        EXPECT_EQ(out.ch[1][i], 0.0f);
    }

    // Null arrays are taken as absent channels.
    EXPECT_TRUE(w.ProcessBlock(nullptr, nullptr, n, false));
    // A null output array with a real input array must also succeed.
    EXPECT_TRUE(w.ProcessBlock(apIn, nullptr, n, false));
}

TEST(Graph, LargerBlockGrowsTheBlockSize)
{
    CTestWrap w;
    Install(w, {{2.0f, 0}, {1.0f, 0}});
    // Before any block the wrapper reports 512. A 1024-frame block raises it, and each child's
    // SetBlockSize records the new size in m_dwLastBlockSize.
    EXPECT_EQ(w.GetBlockSize(), 512u);
    Stereo in = Ramps(1024);
    Stereo out = Ramps(1024);
    w.ProcessBlock(in.At(), out.At(), 1024, false);
    EXPECT_EQ(w.GetBlockSize(), 1024u);
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(w.Scale(i)->m_dwLastBlockSize, 1024u);
    for (uint32_t i = 0; i < 1024; ++i)
        EXPECT_FLOAT_EQ(out.ch[0][i], 2.0f * in.ch[0][i]);
}

TEST(Graph, NoAllocationAfterTheFirstBlockOfASize)
{
    CTestWrap w;
    Install(w, {{2.0f, 0}, {0.5f, 0}, {1.0f, 1}});
    Stereo in = Ramps(700);
    Stereo out = Ramps(700);
    float* apIn[2] = {in.ch[0].data(), in.ch[1].data()};
    float* apOut[2] = {out.ch[0].data(), out.ch[1].data()};
    // This first call of size 700 may allocate. Everything after it falls within the scope, which
    // is expected to count nothing.
    w.ProcessBlock(apIn, apOut, 700, false);  // grows
    vttest::CAllocationScope scope;
    for (int round = 0; round < 3; ++round)
    {
        w.ProcessBlock(apIn, apOut, 700, false);
        w.ProcessBlock(apIn, apIn, 700, false);  // in place
        // A smaller, in-place, accumulating block must reuse the buffers already grown for 700
        // frames.
        w.ProcessBlock(apIn, apIn, 300, true);   // in place, accumulating, smaller
        // No control exists here, since Install does not expose parameters, so this drives an
        // index with no control. Even that path must not allocate.
        w.SetParameter(0, 0.5f);
    }
    EXPECT_EQ(scope.Count(), 0u);
}

// Installing does not start a child. The first block starts each one once, and later blocks do not
// start it again. A child installed while processing is started at once. After StopProcess, Reset
// starts the children before resetting them, which brings the start count to 2.
TEST(Graph, ProcessingStartsOnFirstUseAndInstallStartsChildren)
{
    CTestWrap w;
    Install(w, {{1.0f, 0}});
    EXPECT_EQ(w.Scale(0)->m_nStarts, 0);
    Stereo in = Ramps(4);
    Stereo out = Ramps(4);
    w.ProcessBlock(in.At(), out.At(), 4, false);
    EXPECT_EQ(w.Scale(0)->m_nStarts, 1);
    w.ProcessBlock(in.At(), out.At(), 4, false);
    EXPECT_EQ(w.Scale(0)->m_nStarts, 1);
    Install(w, {{1.0f, 0}});  // installed while processing: started at once
    EXPECT_EQ(w.Scale(1)->m_nStarts, 1);
    w.StopProcess();
    EXPECT_TRUE(w.Reset());  // not processing: starts first, then resets
    EXPECT_EQ(w.Scale(0)->m_nStarts, 2);
    EXPECT_EQ(w.Scale(0)->m_nResets, 1);
}

TEST(Construction, InstallBuildsMapsInOrder)
{
    CTestWrap w;
    CScaleFilter a(0.3f), b(0.6f);
    // The negative channel given at install is stored as 0, unlike SetFilterChannel, where a
    // negative channel deactivates the node.
    EXPECT_NE(w.InstallFilter(&a, false, -5), nullptr);
    EXPECT_NE(w.InstallFilter(&b, false, 2), nullptr);
    EXPECT_EQ(w.GetFilterCount(), 2);
    EXPECT_EQ(w.GetParamMapCount(), 2);
    EXPECT_EQ(w.GetFilterNode(0)->m_lChannel, 0);
    EXPECT_EQ(w.GetFilterNode(1)->m_lChannel, 2);
    EXPECT_NE(w.GetFilterNode(0)->m_pFilter, &a);  // a clone
    // Each child parameter gets one map: filter is the node index, parameter 0, range 0..1, no
    // control, and a value equal to the child's parameter at install.
    for (int32_t m = 0; m < 2; ++m)
    {
        CParamMap* pMap = w.GetParamMap(m);
        EXPECT_EQ(pMap->m_lFilter, m);
        EXPECT_EQ(pMap->m_lParam, 0);
        EXPECT_EQ(pMap->m_fMin, 0.0f);
        EXPECT_EQ(pMap->m_fMax, 1.0f);
        EXPECT_EQ(pMap->m_lControl, -1);
    }
    EXPECT_FLOAT_EQ(w.GetParamMap(0)->m_fValue, 0.3f);
    EXPECT_FLOAT_EQ(w.GetParamMap(1)->m_fValue, 0.6f);
    EXPECT_EQ(w.GetParameterCount(), 0);

    // Both refusals, a clone returning null and a null filter, leave the node count at 2.
    CNoCloneFilter n;
    EXPECT_EQ(w.InstallFilter(&n, false, 0), nullptr);
    EXPECT_EQ(w.InstallFilter(nullptr, false, 0), nullptr);
    EXPECT_EQ(w.GetFilterCount(), 2);
}

TEST(Construction, ExposedChildParametersBecomeControls)
{
    CTestWrap w;
    CScaleFilter a(0.375f);
    // Exposing makes one control per child parameter. The control takes the child's name, label
    // and value, and is linked both ways to map 0.
    w.InstallFilter(&a, true, 0);
    ASSERT_EQ(w.GetParameterCount(), 1);
    CControlParam* pControl = w.GetControlParam(0);
    EXPECT_EQ(pControl->m_lMapCount, 1);
    EXPECT_EQ(pControl->m_lMaps[0], 0);
    EXPECT_EQ(pControl->m_lDisplay, 0);
    EXPECT_EQ(pControl->m_fValue, 0.375f);
    EXPECT_STREQ(pControl->m_szName, "Gain");
    EXPECT_STREQ(pControl->m_szLabel, "x");
    EXPECT_EQ(w.GetParamMap(0)->m_lControl, 0);
}

TEST(Construction, TablesRefuseWhenFull)
{
    CTestWrap w;
    for (int i = 0; i < kVTMaxFilters; ++i)
        Install(w, {{1.0f, 0}});
    CScaleFilter f;
    EXPECT_EQ(w.InstallFilter(&f, false, 0), nullptr);
    EXPECT_EQ(w.GetFilterCount(), kVTMaxFilters);

    CTestWrap c;
    for (int i = 0; i < kVTMaxControls; ++i)
        EXPECT_EQ(c.AllocateParameter(), i);
    EXPECT_EQ(c.AllocateParameter(), -1);
    EXPECT_EQ(c.GetParameterCount(), kVTMaxControls);
}

TEST(Construction, AllocateParameterGrowsEveryPreset)
{
    CTestWrap w;
    w.AllocateParameter();
    for (const char* psz : {"A", "B", "C"})
        w.AddPreset(psz);
    // Preset 1 has its slot 0 set before the second parameter exists. The new slot must appear as
    // 0 in every preset, while older values survive.
    w.SetPresetParameter(1, 0, 0.7f);
    EXPECT_EQ(w.AllocateParameter(), 1);
    for (int32_t p = 0; p < 3; ++p)
        EXPECT_EQ(w.GetPresetParameterIndexed(p, 1), 0.0f);
    EXPECT_EQ(w.GetPresetParameterIndexed(1, 0), 0.7f);
    EXPECT_EQ(w.GetParameterCount(), 2);
    w.SetPreset(1);
    EXPECT_EQ(w.GetParameter(0), 0.7f);
}

TEST(ConstructionDeathTest, IndexAssertionsGuardBothSides)
{
    // One node, one map and one control make index 1 the first out of range on the high side. The
    // expected messages are the assertion texts.
    CTestWrap w;
    Install(w, {{1.0f, 0}});
    w.AllocateParameter();
    EXPECT_DEATH(w.GetParamMap(1), "lParamID < m_lParamCount");
    EXPECT_DEATH(w.GetParamMap(-1), "lParamID >= 0");
    EXPECT_DEATH(w.GetControlParam(1), "lControlID < m_lControlCount");
    EXPECT_DEATH(w.GetControlParam(-1), "lControlID >= 0");
    EXPECT_DEATH(w.SetControlName(-2, "a", "b"), "lControlID >= 0");
    EXPECT_DEATH(w.GetFilterNode(1), "lFilterID < m_lFilterCount");
    EXPECT_DEATH(w.SetFilterChannel(-1, 0), "lFilterID >= 0");
}

TEST(Maps, ControlValuesMapOntoChildParameters)
{
    CTestWrap w;
    Install(w, {{1.0f, 0}, {1.0f, 0}});
    int32_t c = w.AddControl("Level", "dB", 0, 0.125f, 0.875f);
    w.SetParameter(c, 0.25f);
    // The mapping is linear: 0.125 + 0.25 x (0.875 - 0.125) = 0.3125.
    EXPECT_FLOAT_EQ(w.Scale(0)->GetParameter(0), 0.3125f);
    EXPECT_EQ(w.GetControlParam(c)->m_fValue, 0.25f);
    EXPECT_EQ(w.GetParameter(c), 0.25f);

    // A fixed map is set on every activation; out-of-range control indices change no control.
    w.GetParamMap(1)->m_fValue = 0.6f;
    w.SetParameter(5, 0.9f);
    EXPECT_FLOAT_EQ(w.Scale(1)->GetParameter(0), 0.6f);
    EXPECT_EQ(w.GetControlParam(c)->m_fValue, 0.25f);

    // An inactive node still gets its parameters.
    w.SetFilterChannel(0, -1);
    w.SetParameter(c, 1.0f);
    // 0.125 + 1.0 x 0.75 = 0.875, written although node 0 is inactive.
    EXPECT_FLOAT_EQ(w.Scale(0)->GetParameter(0), 0.875f);
}

TEST(Maps, OneControlMovesSeveralMapsAndTheLaterControlWins)
{
    CTestWrap w;
    Install(w, {{1.0f, 0}, {1.0f, 0}});
    int32_t c0 = w.AddControl("Both", "", 0, 0.0f, 1.0f);
    CControlParam* p0 = w.GetControlParam(c0);
    // Control 0 now lists maps 0 and 1, and control 1 also lists map 1. Map 1's back link names
    // control 0, yet the test expects control 1's 0.2 to remain there, because control 1 is
    // applied after control 0.
    p0->m_lMaps[1] = 1;
    p0->m_lMapCount = 2;
    w.GetParamMap(1)->m_lControl = c0;
    int32_t c1 = w.AllocateParameter();
    CControlParam* p1 = w.GetControlParam(c1);
    p1->m_lMaps[0] = 1;
    p1->m_lMapCount = 1;

    w.SetParameter(c1, 0.2f);
    w.SetParameter(c0, 0.7f);
    EXPECT_FLOAT_EQ(w.Scale(0)->GetParameter(0), 0.7f);
    EXPECT_FLOAT_EQ(w.Scale(1)->GetParameter(0), 0.2f);  // control 1 writes last
}

TEST(Maps, TheLaterControlWinsThroughAMapOfItsOwnOnTheSameParameter)
{
    // Maps 0 and 1 both write node 0's parameter, map 0 for control 0 and map 1 for control 1:
    // moving control 0 alone leaves control 1's value there, as a full activation does.
    CTestWrap w;
    Install(w, {{1.0f, 0}, {1.0f, 0}});
    w.AddControl("First", "", 0, 0.0f, 1.0f);
    w.AddControl("Second", "", 1, 0.0f, 0.5f);
    // Map 1 is redirected to node 0 parameter 0. Control 1 at 0.5 on range 0..0.5 writes 0.25, and
    // since map 1 is applied after map 0, moving control 0 leaves that 0.25.
    w.GetParamMap(1)->m_lFilter = 0;
    CFilter* pChild = w.GetFilterNode(0)->m_pFilter;
    w.SetParameter(1, 0.5f);
    EXPECT_FLOAT_EQ(pChild->GetParameter(0), 0.25f);
    for (float v : {0.7f, 0.9f})
    {
        w.SetParameter(0, v);
        EXPECT_FLOAT_EQ(pChild->GetParameter(0), 0.25f) << v;
    }
}

TEST(Maps, PresetsHoldControlValues)
{
    CTestWrap w;
    Install(w, {{1.0f, 0}});
    w.AddControl("Level", "", 0, 0.0f, 0.5f);
    w.AddPreset("Quiet");
    w.AddPreset("Loud");
    w.SetPresetParameter(0, 0, 0.2f);
    w.SetPresetParameter(1, 0, 1.0f);
    // Map range 0..0.5: preset Loud's 1.0 gives 0.5, and Quiet's 0.2 gives 0.1. The control keeps
    // the raw preset value.
    w.SetPreset(1);
    EXPECT_FLOAT_EQ(w.Scale(0)->GetParameter(0), 0.5f);
    EXPECT_EQ(w.GetControlParam(0)->m_fValue, 1.0f);
    w.SetPreset(0);
    EXPECT_FLOAT_EQ(w.Scale(0)->GetParameter(0), 0.1f);
}

std::string Display(CFilterWrap& w, int32_t c)
{
    char sz[128];
    // Filling with '#' lets byte 64 show whether the text plus terminator stayed within 64 bytes.
    // Tests expecting "" rely on the wrapper writing an empty string.
    std::memset(sz, '#', sizeof(sz));
    w.GetParameterDisplay(c, sz);
    EXPECT_EQ(sz[64], '#') << "display text longer than 63 characters";
    return sz;
}

// Three scale filters: control 0 drives nodes 0 and 1 (over 0..1 and 0..0.5), control 1 node 2.
// The children are returned as held before any change, so reading them reaches no node.
struct DeferredFixture
{
    DeferredFixture()
    {
        // Control 0 drives map 0 over 0..1 and map 1 over 0..0.5, and control 1 drives map 2. Both
        // are set to 0.25, then a block flushes their designs before the baseline counts are
        // taken.
        Install(w, {{1.0f, 0}, {1.0f, 0}, {1.0f, 0}});
        int32_t c0 = w.AddControl("Both", "", 0, 0.0f, 1.0f);
        CControlParam* p0 = w.GetControlParam(c0);
        p0->m_lMaps[1] = 1;
        p0->m_lMapCount = 2;
        CParamMap* pMap1 = w.GetParamMap(1);
        pMap1->m_lControl = c0;
        pMap1->m_fMax = 0.5f;
        w.AddControl("Third", "", 2, 0.0f, 1.0f);
        // The pointers are taken through Scale before any change, so the tests can later read
        // counters straight from them without calling GetFilterNode.
        for (int32_t i = 0; i < 3; ++i)
            child[i] = w.Scale(i);
        w.SetParameter(0, 0.25f);
        w.SetParameter(1, 0.25f);
        Block();
        for (int32_t i = 0; i < 3; ++i)
            before[i] = child[i]->m_nActivations;
    }
    void Block()
    {
        Stereo in = Ramps(8), out = Ramps(8);
        w.ProcessBlock(in.At(), out.At(), 8, false);
    }
    // Counts designs since construction, leaving out the fixture's own setup activations.
    int Designs(int32_t i) const { return child[i]->m_nActivations - before[i]; }
    CTestWrap w;
    CScaleFilter* child[3] = {};
    int before[3] = {};
};

TEST(DeferredDesign, ChildrenDesignOnceBeforeTheNextBlockFromTheLastValues)
{
    DeferredFixture f;
    for (float v : {0.5f, 0.75f, 1.0f})
        f.w.SetParameter(0, v);
    EXPECT_EQ(f.Designs(0), 0);
    EXPECT_EQ(f.Designs(1), 0);
    f.Block();
    EXPECT_EQ(f.Designs(0), 1);
    EXPECT_EQ(f.Designs(1), 1);
    EXPECT_EQ(f.Designs(2), 0);  // its values did not change
    EXPECT_FLOAT_EQ(f.child[0]->m_fFactor, 4.0f);
    EXPECT_FLOAT_EQ(f.child[1]->m_fFactor, 2.0f);
    f.Block();
    EXPECT_EQ(f.Designs(0), 1);
}

TEST(DeferredDesign, AnEqualValueDesignsNothing)
{
    DeferredFixture f;
    // Setting the value already held must schedule nothing, and SetPreset with no presets does
    // nothing.
    f.w.SetParameter(0, 0.25f);
    f.w.SetPreset(0);  // no presets: nothing
    f.Block();
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(f.Designs(i), 0) << i;
}

TEST(DeferredDesign, WhatReachesAChildSeesItDesigned)
{
    // A display, a node handed out and a rate change each find the child designed from the values.
    DeferredFixture f;
    f.w.SetParameter(0, 0.5f);
    // Control 0 displays through child 0, so the display designs it first: 4 x 0.5 gives "2.00".
    EXPECT_EQ(Display(f.w, 0), "2.00");
    EXPECT_EQ(f.Designs(0), 1);
    f.w.SetParameter(0, 0.75f);
    // Control 0 at 0.75 puts 0.375 on map 1, and fetching the node designs it: 4 x 0.375 = 1.5.
    EXPECT_FLOAT_EQ(f.w.Scale(1)->m_fFactor, 1.5f);
    EXPECT_EQ(f.Designs(1), 1);
    f.w.SetParameter(1, 0.5f);
    // The rate change designs child 2 with control 1's pending 0.5, giving factor 2 at 44100. The
    // following block then adds no further design.
    f.w.SetSampleRate(44100);
    EXPECT_EQ(f.child[2]->m_dwDesignRate, 44100u);
    EXPECT_FLOAT_EQ(f.child[2]->m_fFactor, 2.0f);
    f.Block();
    EXPECT_EQ(f.Designs(2), 1);  // the rate change's design was the one
}

TEST(DeferredDesign, AChildChangedDirectlyIsSetAgainByTheNextControlChange)
{
    // As with every full activation, the fixed map's value returns to the child.
    CTestWrap w;
    Install(w, {{1.0f, 0}, {1.0f, 0}});
    w.AddControl("Level", "", 0, 0.0f, 1.0f);
    w.GetParamMap(1)->m_fValue = 0.5f;
    w.SetParameter(0, 0.25f);
    // The direct write of 0.9 is replaced at the next control change by fixed map 1's 0.5.
    w.GetFilterNode(1)->m_pFilter->SetParameter(0, 0.9f);
    w.SetParameter(0, 0.5f);
    EXPECT_FLOAT_EQ(w.Scale(1)->GetParameter(0), 0.5f);
    // And a range changed by the definition takes effect at the next change.
    w.GetParamMap(0)->m_fMax = 0.5f;
    w.SetParameter(0, 1.0f);
    EXPECT_FLOAT_EQ(w.Scale(0)->GetParameter(0), 0.5f);
}

TEST(Display, ModesGiveTheirTexts)
{
    struct Case
    {
        int32_t lMode;
        uint32_t dwRate;
        float fValue;
        const char* pszText;
    } cases[] = {
        {-3, 48000, 0.456f, "45"},
        {-3, 48000, 1.0f, "100"},
        {-3, 48000, 0.29f, "29"},
        {-3, 48000, 0.0f, "0"},
        {-2, 44100, 0.0f, "10.00"},
        {-2, 44100, 0.5f, "469.57"},
        {-2, 44100, 1.0f, "22050.00"},
        {-2, 48000, 1.0f, "24000.01"},
        {-1, 48000, 0.5f, "-12.04"},
        {-1, 48000, 1.0f, "0.00"},
        {-1, 48000, 0.0001f, "-150"},
        {-1, 48000, 0.0f, "-150"},
        {0, 48000, 0.5f, "2.00"},  // the child's own display: factor 4 x 0.5
        {1, 48000, 0.5f, ""},      // beyond the control's one map
        {-4, 48000, 0.5f, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.lMode) + " at " + std::to_string(c.dwRate) + ", " + std::to_string(c.fValue));
        CTestWrap w;
        Install(w, {{1.0f, 0}});
        int32_t lControl = w.AddControl("P", "", 0, 0.0f, 1.0f, c.lMode);
        // The rate is set before the value because mode -2's texts differ by rate: value 1.0 gives
        // "22050.00" at 44100 and "24000.01" at 48000.
        w.SetSampleRate(c.dwRate);
        w.SetParameter(lControl, c.fValue);
        EXPECT_EQ(Display(w, lControl), c.pszText);
    }
}

TEST(Display, NamesLabelsAndInvalidIndices)
{
    CTestWrap w;
    Install(w, {{1.0f, 0}});
    w.SetName("An effect name longer than twenty-nine");
    w.AddControl("A parameter name over nineteen", "A label over nineteen chars", 0, 0.0f, 1.0f, -3);
    char sz[64];
    w.GetEffectName(sz);
    // Read back, the effect name is cut to 29 characters, and the parameter name and label below
    // to 19.
    EXPECT_STREQ(sz, "An effect name longer than tw");
    w.GetParameterName(0, sz);
    EXPECT_STREQ(sz, "A parameter name ov");
    w.GetParameterLabel(0, sz);
    EXPECT_STREQ(sz, "A label over ninete");
    for (int32_t lBad : {-1, 1, 40})
    {
        // Filling with "stale" shows that invalid indices clear the buffer rather than leave it
        // untouched.
        std::strcpy(sz, "stale");
        w.GetParameterName(lBad, sz);
        EXPECT_STREQ(sz, "");
        std::strcpy(sz, "stale");
        w.GetParameterLabel(lBad, sz);
        EXPECT_STREQ(sz, "");
        EXPECT_EQ(Display(w, lBad), "");
    }
    CFilterWrap plain;
    plain.GetEffectName(sz);
    EXPECT_STREQ(sz, "Construct-A-Filter");
}

TEST(SampleRate, ReachesChildrenAndRedesigns)
{
    CTestWrap w;
    Install(w, {{1.0f, 0}, {1.0f, 1}});
    w.AddControl("P", "", 0, 0.0f, 1.0f);
    w.SetPreset(0);  // no presets: nothing happens
    w.SetParameter(0, 0.5f);
    // 48000 is the rate a new wrapper designs at.
    EXPECT_EQ(w.Scale(0)->m_dwDesignRate, 48000u);
    w.SetSampleRate(44100);
    EXPECT_EQ(w.GetSampleRate(), 44100u);
    for (int32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(w.Scale(i)->GetSampleRate(), 44100u);
        EXPECT_EQ(w.Scale(i)->m_dwDesignRate, 44100u);
    }
    EXPECT_FLOAT_EQ(w.Scale(0)->GetParameter(0), 0.5f);
    // A zero rate is refused and changes neither the wrapper's nor the children's rate.
    EXPECT_FALSE(w.SetSampleRate(0));
    EXPECT_EQ(w.GetSampleRate(), 44100u);
    EXPECT_EQ(w.Scale(0)->GetSampleRate(), 44100u);

    // The channel count also reaches the children.
    w.SetChannels(1);
    EXPECT_EQ(w.Scale(1)->GetChannels(), 1u);
}

TEST(SampleRate, NewEffectKeepsTheValuesItsDefinitionGave)
{
    // Controls still hold 0 before any preset is chosen; a rate change must not push those zeros.
    CTestWrap w;
    Install(w, {{3.0f, 0}});
    w.AddControl("P", "", 0, 0.0f, 1.0f);
    w.SetSampleRate(96000);
    EXPECT_EQ(w.Scale(0)->m_dwDesignRate, 96000u);
    EXPECT_FLOAT_EQ(w.Scale(0)->m_fFactor, 3.0f);
}

TEST(Copy, CopiesGraphMapsControlsAndValues)
{
    CTestWrap source;
    source.SetName("Source effect");
    source.SetID(VTFourCC("test"));
    Install(source, {{2.0f, 0}, {3.0f, 1}});
    source.AddControl("Level", "dB", 0, 0.0f, 0.5f, -3);
    source.AddPreset("Stored");
    source.SetSampleRate(44100);
    source.SetParameter(0, 0.8f);

    CTestWrap target;
    Install(target, {{7.0f, 0}, {7.0f, 0}, {7.0f, 0}});  // replaced, not leaked
    // The target's three nodes are freed and two clones made, so the live count of CFilter objects
    // falls by one net.
    int32_t lLive = CFilter::m_slAllocated;
    ASSERT_TRUE(target.Copy(static_cast<CFilter*>(&source)));
    EXPECT_EQ(CFilter::m_slAllocated, lLive - 1);
    EXPECT_EQ(target.GetFilterCount(), 2);
    EXPECT_EQ(target.GetParameterCount(), 1);
    EXPECT_EQ(target.GetSampleRate(), 44100u);
    EXPECT_EQ(target.GetParameter(0), 0.8f);
    // Copy takes over the graph, maps, controls, values, name and rate. The test expects presets
    // and unique ID not to be copied.
    EXPECT_EQ(target.GetPresetCount(), 0);
    EXPECT_EQ(target.GetUniqueID(), 0);
    char sz[64];
    target.GetEffectName(sz);
    EXPECT_STREQ(sz, "Source effect");
    // Control value 0.8 in display mode -3 gives "80".
    EXPECT_EQ(Display(target, 0), "80");
    EXPECT_NE(target.GetFilterNode(0)->m_pFilter, source.GetFilterNode(0)->m_pFilter);

    Stereo in = Ramps(32);
    Stereo a = Ramps(32);
    Stereo b = Ramps(32);
    source.ProcessBlock(in.At(), a.At(), 32, false);
    target.ProcessBlock(in.At(), b.At(), 32, false);
    EXPECT_EQ(a.ch[0], b.ch[0]);
    EXPECT_EQ(a.ch[1], b.ch[1]);
}

TEST(Copy, FailedCloneLeavesAConsistentGraph)
{
    CTestWrap source;
    Install(source, {{2.0f, 0}});
    CNoCloneFilter n;
    // Install the uncloneable one directly into the node table through a cloneable stand-in.
    CScaleFilter s;
    source.InstallFilter(&s, false, 0);
    // Node 1 is replaced after install with a filter whose Clone returns null, so Copy meets it
    // partway through the graph.
    source.GetFilterNode(1)->m_pFilter->Delete();
    source.GetFilterNode(1)->m_pFilter = new CNoCloneFilter;
    source.AddControl("Second", "", 1, 0.0f, 1.0f);

    CTestWrap target;
    EXPECT_FALSE(target.Copy(static_cast<CFilter*>(&source)));
    // After the failed copy the target keeps only node 0 and its map. Its control still lists map
    // 1, which no longer exists, and the calls below must cope with that.
    EXPECT_EQ(target.GetFilterCount(), 1);
    EXPECT_EQ(target.GetParamMapCount(), 1);
    // The control that names the missing node's map is harmless.
    target.SetParameter(0, 0.5f);
    EXPECT_EQ(Display(target, 0), "");
    Stereo in = Ramps(8);
    Stereo out = Ramps(8);
    EXPECT_TRUE(target.ProcessBlock(in.At(), out.At(), 8, false));
}

TEST(Concurrency, ParameterChangesNeverTearABlock)
{
    // Every block must be processed with one gain from start to end.
    CTestWrap w;
    Install(w, {{1.0f, 0}, {1.0f, 0}});
    w.AddControl("Gain A", "", 0, 0.0f, 1.0f);
    w.AddControl("Gain B", "", 1, 0.0f, 1.0f);
    std::atomic<bool> bStop{false};
    // The thread alternates between controls 0 and 1 with values from 0.125 to 0.875 and reads
    // displays, so changes and design flushes race the main thread's blocks.
    std::thread changer([&] {
        for (int i = 0; !bStop; ++i)
        {
            w.SetParameter(i & 1, (i % 7) / 8.0f + 0.125f);
            char sz[64];
            w.GetParameterDisplay(i & 1, sz);
        }
    });
    const uint32_t n = 256;
    std::vector<float> in(n, 1.0f), out(n);
    int nTorn = 0;
    for (int block = 0; block < 2000; ++block)
    {
        // The input is constant 1.0, so every sample of a block must equal the product of the two
        // factors. Only the left output is produced and checked.
        float* apIn[2] = {in.data(), in.data()};
        float* apOut[2] = {out.data(), nullptr};
        w.ProcessBlock(apIn, apOut, n, false);
        for (uint32_t i = 1; i < n; ++i)
            if (out[i] != out[0])
            {
                ++nTorn;
                break;
            }
    }
    bStop = true;
    changer.join();
    EXPECT_EQ(nTorn, 0);
}

}
