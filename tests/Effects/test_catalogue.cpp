#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Effects/catalogue.h"
#include "Effects/effect_tables.h"
#include "Effects/effects.h"
#include "support/effect_texts.h"

namespace
{

std::string PresetName(CFilter& f, int32_t p)
{
    char sz[64] = "<none>";
    f.GetPresetNameIndexed(p, sz);
    return sz;
}

TEST(Catalogue, EntriesInCatalogueOrder)
{
    struct Row
    {
        const char* pszClass;
        const char* pszName;
        const char* pszID;
        const char* pszUnitEntry;
        const char* pszVST;
        int32_t lAudioSuite;
        const char* pszCreator;
        int32_t lHelp;
    } rows[] = {
        {"CHighShelf", "Vantrel Adjust Highs", "vths", "AdjustHighsUnitEntry", "VantrelHighShelf", 1, "NewHighShelfProcess", 2},
        {"CLowShelf", "Vantrel Adjust Lows", "vtls", "AdjustLowsUnitEntry", "VantrelLowShelf", 2, "NewLowShelfProcess", 3},
        {"CFilterSweep", "Vantrel Filter Sweep", "vtfs", "FilterSweepUnitEntry", "VantrelFilterSweep", 3,
         "NewFilterSweepProcess", 4},
        {"CGraphicEQ", "Vantrel Graphic EQ", "vtgq", "GraphicEQUnitEntry", "VantrelGraphicEQ", 4, "NewGraphicEQProcess", 5},
        {"CParametric", "Vantrel Parametric EQ", "vtpq", "ParametricUnitEntry", "VantrelParametricEQ", 0, nullptr, 6},
        {"CLowPass", "Vantrel Remove Highs", "vtlp", "RemoveHighsUnitEntry", "VantrelLowPass", 5, "NewLowPassProcess", 7},
        {"CHighPass", "Vantrel Remove Lows", "vthp", "RemoveLowsUnitEntry", "VantrelHighPass", 6, "NewHighPassProcess", 8},
        {"CSwirl", "Vantrel Swirl", "vtsw", "SwirlUnitEntry", "VantrelFilterSwirl", 7, "NewSwirlProcess", 9},
        {"CToneEliminator", "Vantrel Tone Eliminator", "vtte", "ToneEliminatorUnitEntry", "VantrelToneEliminator", 8,
         "NewToneEliminatorProcess", 10},
    };
    ASSERT_EQ(kVTEffectCount, 9);
    for (int32_t i = 0; i < kVTEffectCount; ++i)
    {
        SCOPED_TRACE(rows[i].pszName);
        const VTEffectInfo& e = g_VTEffects[i];
        const Row& r = rows[i];
        EXPECT_STREQ(e.pszClass, r.pszClass);
        EXPECT_STREQ(e.pszDisplayName, r.pszName);
        EXPECT_EQ(e.lUniqueID, (int32_t(r.pszID[0]) << 24) | (int32_t(r.pszID[1]) << 16) | (int32_t(r.pszID[2]) << 8) |
                                   int32_t(r.pszID[3]));
        EXPECT_STREQ(e.pszUnitEntry, r.pszUnitEntry);
        EXPECT_EQ(e.lUnitSubtype, e.lUniqueID) << "the component's subtype is the effect's unique ID";
        EXPECT_STREQ(e.pszVSTDeliverable, r.pszVST);
        EXPECT_EQ(e.lAudioSuitePosition, r.lAudioSuite);
        if (r.pszCreator)
            EXPECT_STREQ(e.pszAudioSuiteCreator, r.pszCreator);
        else
            EXPECT_EQ(e.pszAudioSuiteCreator, nullptr);
        EXPECT_EQ(e.lHelpID, r.lHelp);
        EXPECT_EQ(VTHelpIDForName(r.pszName), r.lHelp);
        EXPECT_EQ(VTFindEffectByName(r.pszName), i);
        EXPECT_GT(std::string(e.pszChildren).size(), 0u);
    }
    // Names the catalogue does not hold, including the editor's short names, give help ID 11.
    for (const char* psz : {"Adjust Highs", "Vantrel adjust highs", "", "Vantrel Swirl "})
        EXPECT_EQ(VTHelpIDForName(psz), 11) << psz;
    EXPECT_EQ(VTHelpIDForName(nullptr), 11);
    EXPECT_EQ(VTFindEffectByName(nullptr), -1);
}

TEST(Catalogue, EachEffectAnswersItsEntry)
{
    std::unique_ptr<CFilterWrap> byClass[] = {
        std::make_unique<CHighShelf>(), std::make_unique<CLowShelf>(), std::make_unique<CFilterSweep>(),
        std::make_unique<CGraphicEQ>(), std::make_unique<CParametric>(), std::make_unique<CLowPass>(),
        std::make_unique<CHighPass>(),  std::make_unique<CSwirl>(),      std::make_unique<CToneEliminator>()};
    for (int32_t i = 0; i < kVTEffectCount; ++i)
    {
        std::unique_ptr<CFilterWrap> made(VTCreateEffect(i));
        ASSERT_NE(made, nullptr);
        for (CFilterWrap* p : {made.get(), byClass[i].get()})
        {
            char sz[64];
            p->GetEffectName(sz);
            EXPECT_STREQ(sz, g_VTEffects[i].pszDisplayName);
            EXPECT_EQ(p->GetUniqueID(), g_VTEffects[i].lUniqueID);
        }
    }
    EXPECT_EQ(VTCreateEffect(-1), nullptr);
    EXPECT_EQ(VTCreateEffect(kVTEffectCount), nullptr);
}

// ---- the definitions, table by table -----------------------------------------------------------

TEST(Definitions, IdentityControlsPresetsAndGraph)
{
    const auto& effects = vtfx::Effects();
    for (int32_t i = 0; i < kVTEffectCount; ++i)
    {
        const vtfx::Effect& x = effects[i];
        SCOPED_TRACE(x.name);
        std::unique_ptr<CFilterWrap> fx(VTCreateEffect(i));
        char sz[64];
        fx->GetEffectName(sz);
        EXPECT_EQ(sz, x.name);
        EXPECT_EQ(fx->GetUniqueID(), x.id);

        // Controls: names, labels, initial values, displays and maps; the current record holds 0
        // for every control until a preset or parameter is set.
        ASSERT_EQ(fx->GetParameterCount(), static_cast<int32_t>(x.controls.size()));
        for (int32_t c = 0; c < fx->GetParameterCount(); ++c)
        {
            const vtfx::Control& xc = x.controls[c];
            EXPECT_EQ(vttest::Name(*fx, c), xc.name);
            EXPECT_EQ(vttest::Label(*fx, c), xc.label);
            const CControlParam* pc = fx->GetControlParam(c);
            EXPECT_EQ(pc->m_fValue, xc.initial) << xc.name;
            EXPECT_EQ(pc->m_lDisplay, xc.display) << xc.name;
            ASSERT_EQ(pc->m_lMapCount, static_cast<int32_t>(xc.maps.size())) << xc.name;
            for (size_t k = 0; k < xc.maps.size(); ++k)
                EXPECT_EQ(pc->m_lMaps[k], xc.maps[k]) << xc.name;
            EXPECT_EQ(fx->GetParameter(c), 0.0f);
        }
        EXPECT_EQ(vttest::Name(*fx, fx->GetParameterCount()), "");

        // Presets in order, each with a value per control.
        ASSERT_EQ(fx->GetPresetCount(), static_cast<int32_t>(x.presets.size()));
        for (int32_t p = 0; p < fx->GetPresetCount(); ++p)
        {
            EXPECT_EQ(PresetName(*fx, p), x.presets[p].name);
            for (int32_t c = 0; c < fx->GetParameterCount(); ++c)
                EXPECT_EQ(fx->GetPresetParameterIndexed(p, c), x.presets[p].values[c]) << x.presets[p].name;
        }

        // Nodes on their filter channels, all not exposed, and every map's six fields.
        ASSERT_EQ(fx->GetFilterCount(), static_cast<int32_t>(x.channels.size()));
        for (int32_t n = 0; n < fx->GetFilterCount(); ++n)
            EXPECT_EQ(fx->GetFilterNode(n)->m_lChannel, x.channels[n]) << "node " << n;
        ASSERT_EQ(fx->GetParamMapCount(), static_cast<int32_t>(x.maps.size()));
        for (int32_t m = 0; m < fx->GetParamMapCount(); ++m)
        {
            const CParamMap* pm = fx->GetParamMap(m);
            const vtfx::Map& xm = x.maps[m];
            EXPECT_EQ(pm->m_lFilter, xm.node) << "map " << m;
            EXPECT_EQ(pm->m_lParam, xm.param) << "map " << m;
            EXPECT_EQ(pm->m_fMin, xm.min) << "map " << m;
            EXPECT_EQ(pm->m_fMax, xm.max) << "map " << m;
            EXPECT_EQ(pm->m_fValue, xm.value) << "map " << m;
            EXPECT_EQ(pm->m_lControl, xm.control) << "map " << m;

            // Each child starts where the controls' initial values put it, to four places.
            const float fChild = fx->GetFilterNode(xm.node)->m_pFilter->GetParameter(xm.param);
            const float fExpected = xm.control < 0 ? xm.value : vtfx::Mapped(xm, x.controls[xm.control].initial);
            EXPECT_NEAR(fChild, fExpected, 1e-4) << "map " << m;
        }

        // A composite cannot be cloned; Create gives an empty composite, not the effect.
        EXPECT_EQ(fx->Clone(), nullptr);
        std::unique_ptr<IObject> created(fx->Create());
        auto* pPlain = dynamic_cast<CFilterWrap*>(created.get());
        ASSERT_NE(pPlain, nullptr);
        EXPECT_EQ(pPlain->GetFilterCount(), 0);
        pPlain->GetEffectName(sz);
        EXPECT_STREQ(sz, "Construct-A-Filter");
    }
}

TEST(Definitions, ChildrenAreTheBuildingBlocksTheCatalogueNames)
{
    const std::vector<std::vector<std::string>> children = {
        {"BiQuad Filter"}, {"BiQuad Filter"}, {"Multi Filter"}, std::vector<std::string>(9, "BiQuad Filter"),
        {"Tone Remover"},  {"BiQuad Filter"}, {"BiQuad Filter"}, {"Multi Filter", "Multi Filter", "Gain", "Gain"},
        {"Tone Remover"}};
    for (int32_t i = 0; i < kVTEffectCount; ++i)
    {
        std::unique_ptr<CFilterWrap> fx(VTCreateEffect(i));
        ASSERT_EQ(fx->GetFilterCount(), static_cast<int32_t>(children[i].size()));
        for (int32_t n = 0; n < fx->GetFilterCount(); ++n)
        {
            char sz[64];
            fx->GetFilterNode(n)->m_pFilter->GetEffectName(sz);
            EXPECT_EQ(sz, children[i][n]) << g_VTEffects[i].pszDisplayName << " node " << n;
        }
    }
}

}
