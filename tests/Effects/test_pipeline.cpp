// The composite's runs of biquad sections go as one pipeline: it must sound, bit for bit, as the
// nodes run one by one through their own ProcessBlock, for every preset of the nine effects, for
// block sizes from 1 to 4096, with every vector width the machine can run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/biquad.h"
#include "Common/filterwrap.h"
#include "Common/gain.h"
#include "Common/sectionpipe.h"
#include "Effects/catalogue.h"
#include "support/stereo.h"

namespace
{

using Channels = std::vector<float>[2];

// The reference: the chains in ascending filter channel, each node's own ProcessBlock in node
// order in place on a copy of the input, each chain's result added to the output.
void NodeByNode(CFilterWrap& fx, const Channels& in, Channels& out, uint32_t dwFrom, uint32_t n, bool bAccumulate,
                bool bMono)
{
    std::set<int32_t> chains;
    for (int32_t i = 0; i < fx.GetFilterCount(); ++i)
        if (fx.GetFilterNode(i)->m_lChannel >= 0)
            chains.insert(fx.GetFilterNode(i)->m_lChannel);
    const std::vector<float> source[2] = {std::vector<float>(in[0].begin() + dwFrom, in[0].begin() + dwFrom + n),
                                          std::vector<float>(in[1].begin() + dwFrom, in[1].begin() + dwFrom + n)};
    for (int c = 0; c < (bMono ? 1 : 2); ++c)
        if (!bAccumulate)
            std::fill(out[c].begin() + dwFrom, out[c].begin() + dwFrom + n, 0.0f);
    for (int32_t lChain : chains)
    {
        std::vector<float> buf[2] = {source[0], source[1]};
        float* ap[2] = {buf[0].data(), bMono ? nullptr : buf[1].data()};
        for (int32_t i = 0; i < fx.GetFilterCount(); ++i)
            if (fx.GetFilterNode(i)->m_lChannel == lChain)
                fx.GetFilterNode(i)->m_pFilter->ProcessBlock(ap, ap, n, false);
        for (int c = 0; c < (bMono ? 1 : 2); ++c)
            for (uint32_t s = 0; s < n; ++s)
                out[c][dwFrom + s] += buf[c][s];
    }
}

// Noise with what the guards are for: a loud stretch that drives boosted sections past their
// bound, infinities, not-a-numbers, subnormals and signed zeros.
void TestSignal(Channels& in, uint32_t n)
{
    for (int c = 0; c < 2; ++c)
    {
        in[c] = vttest::Noise(n, 7 + c);
        for (uint32_t s = n / 3; s < n / 3 + 300 && s < n; ++s)
            in[c][s] *= 120.0f;
        for (uint32_t s = 97 + c; s < n; s += 1031)
        {
            in[c][s] = s % 2 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
            if (s + 1 < n)
                in[c][s + 1] = FLT_MIN / 8.0f;
            if (s + 2 < n)
                in[c][s + 2] = -0.0f;
        }
    }
}

using Factory = std::function<std::unique_ptr<CFilterWrap>()>;

std::unique_ptr<CFilterWrap> Prepared(const Factory& make, int32_t lPreset, uint32_t dwBlock)
{
    std::unique_ptr<CFilterWrap> fx = make();
    fx->SetPreset(lPreset);
    fx->SetBlockSize(dwBlock);
    fx->SetSampleRate(48000);
    std::srand(1);
    fx->Reset();
    return fx;
}

enum class Mode
{
    kSeparate,    // outputs apart from the inputs
    kAccumulate,  // added to what the outputs hold
    kInPlace,     // the outputs are the inputs
    kMono,        // no second channel: the sections go one by one
};

// Plays n frames through the effect in blocks of the given sizes (taken in turn), once through
// the composite and once node by node, moving control 0 now and then, and compares the bits.
void ExpectSameBits(const Factory& make, int32_t lPreset, const std::vector<uint32_t>& blocks, uint32_t n, Mode eMode)
{
    const uint32_t dwLargest = *std::max_element(blocks.begin(), blocks.end());
    auto piped = Prepared(make, lPreset, dwLargest);
    auto reference = Prepared(make, lPreset, dwLargest);
    char szName[64];
    piped->GetEffectName(szName);
    Channels in, outPiped, outReference;
    TestSignal(in, n);
    for (int c = 0; c < 2; ++c)
    {
        outPiped[c] = eMode == Mode::kInPlace ? in[c] : vttest::Noise(n, 20 + c);
        outReference[c] = outPiped[c];
    }
    uint32_t dwDone = 0;
    for (size_t k = 0; dwDone < n; ++k)
    {
        const uint32_t dwBlock = std::min(blocks[k % blocks.size()], n - dwDone);
        if (k % 5 == 4)
        {
            const float v = static_cast<float>((k * 37) % 100) / 99.0f;
            piped->SetParameter(0, v);
            reference->SetParameter(0, v);
        }
        std::srand(static_cast<unsigned>(1000 + k));
        const bool bMono = eMode == Mode::kMono;
        float* apIn[2] = {eMode == Mode::kInPlace ? outPiped[0].data() + dwDone : in[0].data() + dwDone,
                          eMode == Mode::kInPlace ? outPiped[1].data() + dwDone : in[1].data() + dwDone};
        float* apOut[2] = {outPiped[0].data() + dwDone, outPiped[1].data() + dwDone};
        if (bMono)
            apIn[1] = apOut[1] = nullptr;
        piped->ProcessBlock(apIn, apOut, dwBlock, eMode == Mode::kAccumulate);
        std::srand(static_cast<unsigned>(1000 + k));
        NodeByNode(*reference, eMode == Mode::kInPlace ? outReference : in, outReference, dwDone, dwBlock,
                   eMode == Mode::kAccumulate, bMono);
        dwDone += dwBlock;
    }
    for (int c = 0; c < 2; ++c)
        for (uint32_t s = 0; s < n; ++s)
            ASSERT_EQ(std::memcmp(&outPiped[c][s], &outReference[c][s], sizeof(float)), 0)
                << szName << " preset " << lPreset << ", channel " << c << ", frame "
                << s << ": " << outPiped[c][s] << " against " << outReference[c][s];
}

// Every width this machine runs, forced in turn.
std::vector<VTVectorWidth> Widths()
{
    std::vector<VTVectorWidth> widths;
    for (VTVectorWidth e : {VTVectorWidth::kBaseline, VTVectorWidth::kAVX2, VTVectorWidth::kAVX512})
        if (e <= VTMachineVectorWidth())
            widths.push_back(e);
    return widths;
}

const char* WidthName(VTVectorWidth e)
{
    return e == VTVectorWidth::kAVX512 ? "AVX-512" : e == VTVectorWidth::kAVX2 ? "AVX2" : "baseline";
}

struct ForcedWidth
{
    explicit ForcedWidth(VTVectorWidth e) { EXPECT_TRUE(VTForcePipelineWidth(e)); }
    ~ForcedWidth() { VTUnforcePipelineWidth(); }
};

TEST(Pipeline, EveryPresetOfEveryEffectSoundsAsNodeByNode)
{
    for (VTVectorWidth eWidth : Widths())
    {
        SCOPED_TRACE(WidthName(eWidth));
        ForcedWidth forced(eWidth);
        for (int32_t e = 0; e < kVTEffectCount; ++e)
        {
            const Factory make = [e] { return std::unique_ptr<CFilterWrap>(VTCreateEffect(e)); };
            for (int32_t p = 0; p < make()->GetPresetCount(); ++p)
            {
                ExpectSameBits(make, p, {512}, 6000, Mode::kSeparate);
                ExpectSameBits(make, p, {1, 7, 64, 13, 300}, 3000, Mode::kAccumulate);
                ExpectSameBits(make, p, {129, 2, 9, 8}, 3000, Mode::kInPlace);
                ExpectSameBits(make, p, {256, 3}, 1500, Mode::kMono);
            }
        }
    }
}

TEST(Pipeline, EveryBlockSizeFromOneTo4096)
{
    // Around the pipeline's edges (its sections' count, and the widths' lane counts) and at the
    // hosts' sizes, for the Graphic EQ's nine sections.
    const uint32_t adwSizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100,
                                 127, 128, 255, 256, 511, 512, 513, 1000, 1023, 1024, 2048, 4095, 4096};
    for (VTVectorWidth eWidth : Widths())
    {
        SCOPED_TRACE(WidthName(eWidth));
        ForcedWidth forced(eWidth);
        for (uint32_t dwBlock : adwSizes)
        {
            SCOPED_TRACE(dwBlock);
            const Factory make = [] { return std::unique_ptr<CFilterWrap>(VTCreateEffect(kVTGraphicEQ)); };
            ExpectSameBits(make, 4, {dwBlock}, std::max(3 * dwBlock, 1200u), Mode::kSeparate);
        }
    }
}

// A composite of its own: sections ("b", a biquad with values taken in turn from a table), gains
// ("g") and a section taken out of processing ("-"), each on the filter channel given beside it.
std::unique_ptr<CFilterWrap> Graph(const std::vector<std::pair<char, int32_t>>& nodes)
{
    static const float afValues[][4] = {
        {0.81f, 0.2344f, 0.5f, 0.9f},   {0.693f, 0.3245f, 0.6f, 0.1f}, {0.1f, 0.5f, 0.9f, 0.5f},
        {0.3f, 0.8f, 0.2f, 0.5f},       {0.693f, 0.7f, 0.95f, 1.0f},   {0.964f, 0.9479f, 0.5f, 0.0f},
        {0.5f, 0.45f, 0.99f, 0.5f},     {0.693f, 0.1f, 0.3f, 0.95f},
    };
    auto fx = std::make_unique<CFilterWrap>();
    int32_t k = 0;
    for (auto [cKind, lChannel] : nodes)
    {
        if (cKind == 'g')
        {
            CGain gain;
            gain.SetParameter(0, 0.7f);
            fx->InstallFilter(&gain, false, lChannel);
            continue;
        }
        CBiQuadFilter section;
        const float* pf = afValues[k++ % std::size(afValues)];
        for (int32_t i = 0; i < 4; ++i)
            section.SetParameter(i, pf[i]);
        fx->InstallFilter(&section, false, lChannel);
        if (cKind == '-')
            fx->SetFilterChannel(fx->GetFilterCount() - 1, -1);
    }
    // Control 0 moves the gain of node 0 when it is a section.
    const int32_t c = fx->AllocateParameter();
    CControlParam* pControl = fx->GetControlParam(c);
    pControl->m_lMapCount = 1;
    pControl->m_lMaps[0] = nodes[0].first == 'g' ? 0 : 3;
    return fx;
}

TEST(Pipeline, RunsAmongOtherNodesAndChainsSoundAsNodeByNode)
{
    const std::vector<std::vector<std::pair<char, int32_t>>> graphs = {
        // two chains interleaved, a gain splitting chain 0 into runs of two and three
        {{'b', 0}, {'b', 1}, {'b', 0}, {'g', 0}, {'b', 1}, {'b', 0}, {'b', 0}, {'b', 0}},
        // twelve sections, the most a composite holds
        {{'b', 0}, {'b', 0}, {'b', 0}, {'b', 0}, {'b', 0}, {'b', 0},
         {'b', 0}, {'b', 0}, {'b', 0}, {'b', 0}, {'b', 0}, {'b', 0}},
        // a section out of processing inside a run; a gain first
        {{'g', 2}, {'b', 2}, {'-', 2}, {'b', 2}, {'b', 2}, {'b', 5}},
        // five sections: on four lanes, groups of two and three
        {{'b', 0}, {'b', 0}, {'b', 0}, {'b', 0}, {'b', 0}},
    };
    for (VTVectorWidth eWidth : Widths())
    {
        SCOPED_TRACE(WidthName(eWidth));
        ForcedWidth forced(eWidth);
        for (size_t g = 0; g < graphs.size(); ++g)
        {
            SCOPED_TRACE(g);
            const Factory make = [&] { return Graph(graphs[g]); };
            ExpectSameBits(make, 0, {512, 1, 31}, 3000, Mode::kSeparate);
            ExpectSameBits(make, 0, {3, 200}, 2000, Mode::kAccumulate);
            ExpectSameBits(make, 0, {64}, 1000, Mode::kInPlace);
        }
    }
}

TEST(Pipeline, AWidthTheMachineLacksIsRefused)
{
    EXPECT_TRUE(VTForcePipelineWidth(VTVectorWidth::kBaseline));
    EXPECT_EQ(VTPipelineWidth(), VTVectorWidth::kBaseline);
    if (VTMachineVectorWidth() != VTVectorWidth::kAVX512)
    {
        EXPECT_FALSE(VTForcePipelineWidth(VTVectorWidth::kAVX512));
    }
    EXPECT_FALSE(VTForcePipelineWidth(static_cast<VTVectorWidth>(7)));
    VTUnforcePipelineWidth();
    EXPECT_EQ(VTPipelineWidth(), VTMachineVectorWidth());
}

}
