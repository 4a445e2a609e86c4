/*
 * Checks each effect of the catalogue against its row in the effect tables: the control values
 * each preset sets, the values each map writes into child nodes, the texts the controls show, that
 * a control changes only the nodes it maps, and that presets and controls out of range change
 * nothing. Every check starts from a new effect made by VTCreateEffect. Child values are read
 * straight from the node's filter, so a test sees what the composite actually wrote into its
 * children.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Common/biquad.h"
#include "Common/filterwrap.h"
#include "Common/toneremove.h"
#include "Effects/catalogue.h"
#include "Effects/effect_tables.h"
#include "support/effect_texts.h"

namespace
{

// Reads parameter lParam of the filter held by node lNode; nothing checks the indices, so the
// caller must keep lNode below the composite's filter count.
float Child(CFilterWrap& fx, int32_t lNode, int32_t lParam)
{
    return fx.GetFilterNode(lNode)->m_pFilter->GetParameter(lParam);
}

TEST(Presets, EachPresetSetsItsControlsAndTheirChildren)
{
    for (const vtfx::Effect& x : vtfx::Effects())
    {
        // The table reaches the catalogue by name, so a table row whose name no catalogue entry
        // carries fails here, before any of its presets is tried.
        const int32_t i = VTFindEffectByName(x.name.c_str());
        ASSERT_GE(i, 0) << x.name << ": no row of the catalogue has this name";
        for (int32_t p = 0; p < static_cast<int32_t>(x.presets.size()); ++p)
        {
            SCOPED_TRACE(x.name + ", " + x.presets[p].name);
            // A new effect for each preset, so each preset is checked from a freshly made effect
            // and not after the one before it.
            std::unique_ptr<CFilterWrap> fx(VTCreateEffect(i));
            ASSERT_EQ(fx->GetParameterCount(), static_cast<int32_t>(x.controls.size()));
            // The table's own preset row must hold one value per control, or indexing values[c]
            // and values[xm.control] below would run past its end.
            ASSERT_EQ(x.presets[p].values.size(), x.controls.size()) << "the table's preset";
            fx->SetPreset(p);
            EXPECT_EQ(fx->GetPreset(), p);
            char sz[64];
            fx->GetPresetName(sz);
            EXPECT_EQ(sz, x.presets[p].name);
            for (int32_t c = 0; c < fx->GetParameterCount(); ++c)
            {
                // Floats are compared exactly: both the composite's getter and the control's
                // stored value must equal the tabled value bit for bit.
                EXPECT_EQ(fx->GetParameter(c), x.presets[p].values[c]) << x.controls[c].name;
                EXPECT_EQ(fx->GetControlParam(c)->m_fValue, x.presets[p].values[c]) << x.controls[c].name;
            }
            for (size_t m = 0; m < x.maps.size(); ++m)
            {
                const vtfx::Map& xm = x.maps[m];
                ASSERT_LT(xm.node, fx->GetFilterCount()) << "map " << m;
                ASSERT_LT(xm.control, static_cast<int32_t>(x.controls.size())) << "map " << m;
                // A map with a negative control writes a fixed value whatever the preset; any
                // other map's child value follows from the preset's value for that control through
                // Mapped.
                const float fExpected = xm.control < 0 ? xm.value : vtfx::Mapped(xm, x.presets[p].values[xm.control]);
                EXPECT_EQ(Child(*fx, xm.node, xm.param), fExpected) << "map " << m;
            }
        }
    }
}

TEST(Presets, SwirlGivesItsChildrenTheTabledValues)
{
    // Frequency, Q, low-pass chain gain (node 3), high-pass chain gain (node 2), low-pass and
    // high-pass sweep rates, magnitude.
    const float expected[4][7] = {{0.583f, 0.269f, 0.5587f, 0.5697f, 0.9202f, 0.8366f, 0.6004f},
                                  {0.8446f, 1.0f, 0.153f, 0.153f, 1.0f, 0.9039f, 0.47f},
                                  {0.3851f, 0.0f, 0.708f, 0.723f, 0.9371f, 0.8509f, 0.5728f},
                                  {0.5358f, 0.948f, 0.1819f, 0.1826f, 0.7288f, 0.6753f, 0.9131f}};
    // Swirl has four presets here, one per row of expected; the values are given to four places,
    // hence the 1e-4 tolerance.
    for (int32_t p = 0; p < 4; ++p)
    {
        std::unique_ptr<CFilterWrap> fx(VTCreateEffect(kVTSwirl));
        fx->SetPreset(p);
        const float* e = expected[p];
        // Both sweeping nodes must share frequency, Q and magnitude (parameters 1, 2 and 6), while
        // parameter 5 differs: e[4] on node 0, e[5] on node 1.
        for (int32_t node : {0, 1})
        {
            EXPECT_NEAR(Child(*fx, node, 1), e[0], 1e-4) << p;
            EXPECT_NEAR(Child(*fx, node, 2), e[1], 1e-4) << p;
            EXPECT_NEAR(Child(*fx, node, 6), e[6], 1e-4) << p;
        }
        EXPECT_NEAR(Child(*fx, 3, 0), e[2], 1e-4) << p;
        EXPECT_NEAR(Child(*fx, 2, 0), e[3], 1e-4) << p;
        EXPECT_NEAR(Child(*fx, 0, 5), e[4], 1e-4) << p;
        EXPECT_NEAR(Child(*fx, 1, 5), e[5], 1e-4) << p;
    }
}

TEST(Presets, ControlTextsComeFromTheChildren)
{
    struct Case
    {
        VTEffectIndex eEffect;
        int32_t lControl;
        float v;
        const char* psz;
    } cases[] = {
        {kVTAdjustHighs, 0, 0.746f, "3323"},     {kVTAdjustHighs, 0, 1.0f, "24000"},
        {kVTAdjustHighs, 1, 0.627f, "7.6"},      {kVTAdjustHighs, 1, 0.5f, "0.0"},
        {kVTAdjustHighs, 1, 0.0f, "-30.0"},      {kVTAdjustHighs, 1, 1.0f, "30.0"},
        {kVTAdjustLows, 1, 0.59f, "5.4"},        {kVTFilterSweep, 0, 1.0f, "Notch"},
        {kVTFilterSweep, 0, 0.3f, "High P"},     {kVTFilterSweep, 0, 0.0f, "Low P"},
        {kVTFilterSweep, 1, 0.649f, "1562"},     {kVTFilterSweep, 2, 0.522f, "1.16"},
        {kVTFilterSweep, 3, 1.0f, "Square"},     {kVTFilterSweep, 3, 0.567f, "Saw"},
        {kVTFilterSweep, 3, 0.0f, "Sine"},       {kVTFilterSweep, 4, 1.0f, "20.00"},
        {kVTFilterSweep, 5, 0.851f, "85.10"},    {kVTGraphicEQ, 0, 0.5f, "0.0"},
        {kVTGraphicEQ, 4, 1.0f, "24.0"},         {kVTGraphicEQ, 8, 0.0f, "-24.0"},
        {kVTParametricEQ, 0, 0.5f, "489.9"},     {kVTParametricEQ, 1, 0.754f, "1.137"},
        {kVTParametricEQ, 2, 0.0f, "-40.0"},     {kVTRemoveHighs, 1, 0.5f, "1.00"},
        {kVTRemoveHighs, 1, 0.0f, "0.03"},       {kVTRemoveHighs, 1, 1.0f, "32.00"},
        {kVTRemoveLows, 1, 0.36f, "0.38"},       {kVTSwirl, 0, 0.0f, "115"},
        {kVTSwirl, 1, 0.0f, "0.03"},             {kVTSwirl, 1, 1.0f, "32.00"},
        {kVTSwirl, 2, 0.164f, "16"},             {kVTSwirl, 2, 1.0f, "100"},
        {kVTToneEliminator, 0, 0.231f, "60.4"},  {kVTToneEliminator, 1, 0.261f, "26"},
        {kVTToneEliminator, 2, 0.097f, "-32.2"}, {kVTToneEliminator, 3, 0.0f, "1"},
        {kVTToneEliminator, 3, 0.134f, "3"},     {kVTToneEliminator, 3, 1.0f, "20"},
    };
    // Each case starts from preset 0 and moves a single control, so the text depends on that
    // control alone; for example the Filter Sweep's control 0 shows "Low P" at 0, "High P" at 0.3
    // and "Notch" at 1.
    for (const Case& c : cases)
    {
        std::unique_ptr<CFilterWrap> fx(VTCreateEffect(c.eEffect));
        fx->SetPreset(0);
        fx->SetParameter(c.lControl, c.v);
        EXPECT_EQ(vttest::Display(*fx, c.lControl), c.psz)
            << g_VTEffects[c.eEffect].pszDisplayName << " control " << c.lControl << " at " << c.v;
    }
}

TEST(Presets, ControlsMoveOnlyWhatTheyMap)
{
    // Setting the third band of the graphic equalizer changes node 2's coefficients alone.
    std::unique_ptr<CFilterWrap> eq(VTCreateEffect(kVTGraphicEQ));
    eq->SetPreset(0);
    // Copies of the taps by value, so the comparison below sees the state from before the control
    // moved.
    _FilterTaps before[9];
    for (int32_t n = 0; n < 9; ++n)
        before[n] = static_cast<CBiQuadFilter*>(eq->GetFilterNode(n)->m_pFilter)->GetTaps();
    eq->SetParameter(2, 0.9f);
    for (int32_t n = 0; n < 9; ++n)
    {
        const _FilterTaps& after = static_cast<CBiQuadFilter*>(eq->GetFilterNode(n)->m_pFilter)->GetTaps();
        // The whole tap struct is compared byte for byte: it must differ for node 2 and stay
        // identical for the other eight.
        EXPECT_EQ(std::memcmp(&before[n], &after, sizeof after) == 0, n != 2) << "node " << n;
    }
    // Control 2 at 0.9 is expected to give node 2's parameter 3 a value of 0.2 + 0.6 × 0.9, about
    // 0.74, evaluated in float and required to match exactly.
    EXPECT_EQ(Child(*eq, 2, 3), (0.8f - 0.2f) * 0.9f + 0.2f);

    // The Tone Eliminator's width never reaches zero; its harmonics keep what fits below the limit.
    std::unique_ptr<CFilterWrap> te(VTCreateEffect(kVTToneEliminator));
    te->SetPreset(0);
    te->SetParameter(1, 0.0f);
    // At 0 the width child still holds 0.022, and at 1 it holds 0.263.
    EXPECT_EQ(Child(*te, 0, 1), 0.022f);
    te->SetParameter(1, 1.0f);
    EXPECT_EQ(Child(*te, 0, 1), 0.263f);
    // The rate is set first, so the harmonic count below is limited at 44100 Hz: control 3 at 1
    // yields 20 sections and at 0 yields 1.
    te->SetSampleRate(44100);
    te->SetParameter(3, 1.0f);
    EXPECT_EQ(static_cast<CToneRemove*>(te->GetFilterNode(0)->m_pFilter)->GetSectionCount(), 20u);
    te->SetParameter(3, 0.0f);
    EXPECT_EQ(static_cast<CToneRemove*>(te->GetFilterNode(0)->m_pFilter)->GetSectionCount(), 1u);

    // The Parametric EQ runs one section whatever its controls do.
    std::unique_ptr<CFilterWrap> pq(VTCreateEffect(kVTParametricEQ));
    for (int32_t p = 0; p < 4; ++p)
    {
        pq->SetPreset(p);
        // Node 0 of the Parametric EQ is read as a CToneRemove, and its section count must be 1
        // for each of the four presets.
        EXPECT_EQ(static_cast<CToneRemove*>(pq->GetFilterNode(0)->m_pFilter)->GetSectionCount(), 1u);
    }
}

TEST(Presets, InvalidPresetsAndControlsChangeNothing)
{
    for (int32_t i = 0; i < kVTEffectCount; ++i)
    {
        std::unique_ptr<CFilterWrap> fx(VTCreateEffect(i));
        fx->SetPreset(0);
        const float fBefore = fx->GetParameter(0);
        // Preset -1 and a preset equal to the count are both one past the valid range on either
        // side; the same holds for the two control indices after them.
        fx->SetPreset(-1);
        fx->SetPreset(fx->GetPresetCount());
        fx->SetParameter(fx->GetParameterCount(), 0.3f);
        fx->SetParameter(-1, 0.3f);
        EXPECT_EQ(fx->GetPreset(), 0);
        EXPECT_EQ(fx->GetParameter(0), fBefore);
        // Reading a control out of range gives 0.0, and its display text is empty.
        EXPECT_EQ(fx->GetParameter(fx->GetParameterCount()), 0.0f);
        EXPECT_EQ(vttest::Display(*fx, fx->GetParameterCount()), "");
    }
}

}
